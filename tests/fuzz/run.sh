#!/usr/bin/env bash
# Builds the fuzz targets with clang (into build-fuzz/) and runs each for the given time,
# starting from the seed corpus (a scratch copy: the seeds in git stay as they are).
#   tests/fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]
# scripts/test.sh runs it for a few seconds a target, so that a target that stops building or
# finds a fault fails the test command; run it long (the default minute, or more) to search.
# Extra cmake arguments in the environment: FUZZ_CMAKE_ARGS="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache".
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_words fuzz_minutes fuzz_time fuzz_cmdline)

scripts/deps.sh test
read -r -a FUZZ_CMAKE_ARGS <<<"${FUZZ_CMAKE_ARGS:-}"
# A target that no longer builds fails here, with the compiler's messages.
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKYD32_FUZZ=ON -DKYD32_TESTS=OFF "${FUZZ_CMAKE_ARGS[@]}" >/dev/null
build_log=$(mktemp)
if ! cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}" >"$build_log" 2>&1; then
  grep -E -B2 -A6 'error|undefined reference' "$build_log" | head -80 || tail -n 40 "$build_log"
  rm -f "$build_log"
  echo "fuzz targets: BUILD FAILED"
  exit 1
fi
rm -f "$build_log"
mkdir -p build-fuzz/artifacts

export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for t in "${targets[@]}"; do
  work=$(mktemp -d)
  cp -r "tests/fuzz/corpus/$t/." "$work/"
  log=$(mktemp)
  if ! "build-fuzz/tests/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$PWD/build-fuzz/artifacts/$t-" "$work" >"$log" 2>&1; then
    tail -40 "$log"
    echo "$t: FAILED (the input that failed is in build-fuzz/artifacts/)"
    exit 1
  fi
  runs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
  echo "$t: ${runs} executions in ${seconds} s, clean"
  rm -rf "$work" "$log"
done
