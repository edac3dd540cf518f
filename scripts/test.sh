#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit and widget tests, the real D-Bus
# requester, the end-to-end tests of the real binary, packaging and source checks; then the same
# suite again built with AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan/). In between,
# the fuzz targets are built with clang (in build-fuzz/) and each runs a few seconds on its seeds.
# Arguments go to both ctest runs (e.g. -R e2e).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

scripts/build.sh -DKYD32_TESTS=ON
(cd "${BUILD_DIR:-build}" && ctest --output-on-failure -j2 "$@")

# A step of its own rather than a ctest entry: it needs its own clang build, once, not once per
# build above; a target that does not build or finds a fault ends the script with a failure.
tests/fuzz/run.sh "${FUZZ_SECONDS:-5}"

BUILD_DIR=build-asan scripts/build.sh -DKYD32_TESTS=ON -DKYD32_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
# Packaging and the source checks say nothing new about a sanitized build.
(cd build-asan && ctest --output-on-failure -j2 -E '^(packaging|format|clang_tidy)$' "$@")
