#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit and widget tests, the real D-Bus
# requester, the end-to-end tests of the real binary, packaging and source checks; then the same
# suite again built with AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan/).
# Arguments go to both ctest runs (e.g. -R e2e).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

scripts/build.sh -DKYD32_TESTS=ON
(cd "${BUILD_DIR:-build}" && ctest --output-on-failure -j2 "$@")

BUILD_DIR=build-asan scripts/build.sh -DKYD32_TESTS=ON -DKYD32_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
# Packaging and the source checks say nothing new about a sanitized build.
(cd build-asan && ctest --output-on-failure -j2 -E '^(packaging|format|clang_tidy)$' "$@")
