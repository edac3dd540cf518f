#!/usr/bin/env bash
# Builds the fuzz targets with clang (into build-fuzz/) and runs each for the given time,
# starting from the seed corpus (a scratch copy: the seeds in git stay as they are).
#   tests/fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_words fuzz_minutes fuzz_time fuzz_cmdline)

scripts/deps.sh test
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKYD32_FUZZ=ON -DKYD32_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}" >/dev/null

export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for t in "${targets[@]}"; do
  work=$(mktemp -d)
  cp -r "tests/fuzz/corpus/$t/." "$work/"
  log=$(mktemp)
  if ! "build-fuzz/tests/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 "$work" >"$log" 2>&1; then
    tail -40 "$log"
    echo "$t: FAILED"
    exit 1
  fi
  runs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
  echo "$t: ${runs} executions in ${seconds} s, clean"
  rm -rf "$work" "$log"
done
