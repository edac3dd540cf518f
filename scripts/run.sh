#!/usr/bin/env bash
# Installs what is missing, builds, and starts kyd32 with the given keys, e.g.
#   scripts/run.sh job=exit typedt=1 dt=30
# KYD32_DRY_RUN=1 in the environment names the request instead of sending it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# The tests need tools that running does not: they are scripts/test.sh's.
scripts/build.sh -DKYD32_TESTS=OFF
exec build/kyd32 "$@"
