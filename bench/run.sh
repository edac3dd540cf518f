#!/usr/bin/env bash
# Builds a Release kyd32 and the baseline window, then prints the benchmark table.
#   bench/run.sh [--runs 5] [--start-runs 30] [--seconds 60] [--firings 10] [--lag-seconds 30] [--start-only]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKYD32_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target kyd32 >/dev/null
cmake -S bench/baseline -B build-release/baseline -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release/baseline -j"$(nproc)" >/dev/null
# A stale font cache would be paid by whichever program starts first.
fc-cache >/dev/null 2>&1 || true
exec /usr/bin/python3 bench/bench.py build-release/kyd32 build-release/baseline/baseline "$@"
