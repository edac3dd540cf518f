#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit and widget tests, the real D-Bus
# requester, the end-to-end tests of the real binary, packaging and source checks; then the same
# suite again built with AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan/). In between,
# the fuzz targets are built with clang (in build-fuzz/) and each runs a few seconds on its seeds.
#   scripts/test.sh [--on RELEASE] [--parts LIST] [CTEST ARGUMENTS...]
# --on trixie (or sid, ...) runs the same inside a root of that Debian release (scripts/root.sh).
# --parts chooses among ctest,fuzz,sanitized (all three by default). Every part runs whatever failed
# before it; the script fails at the end, naming what failed. Other arguments go to both ctest runs
# (e.g. -R e2e).
set -euo pipefail
cd "$(dirname "$0")/.."

on=""
parts=ctest,fuzz,sanitized
while (($#)); do
  case "$1" in
    --on) on=${2:?--on needs a release}; shift 2 ;;
    --on=*) on=${1#--on=}; shift ;;
    --parts) parts=${2:?--parts needs a list}; shift 2 ;;
    --parts=*) parts=${1#--parts=}; shift ;;
    *) break ;;
  esac
done
for part in ${parts//,/ }; do
  case "$part" in
    ctest | fuzz | sanitized) ;;
    *) echo "usage: $0 [--on RELEASE] [--parts ctest,fuzz,sanitized] [CTEST ARGUMENTS...]" >&2; exit 2 ;;
  esac
done
if [ -n "$on" ]; then
  exec scripts/root.sh "$on" scripts/test.sh --parts "$parts" "$@"
fi

scripts/deps.sh test

failed=()
times=()
# Runs one part and notes how long it took and whether it failed; ctest's failed tests are named.
part() {
  local name=$1 build=$2 start=$SECONDS status=0
  shift 2
  echo "=== $name"
  "$@" || status=$?
  times+=("$name $((SECONDS - start)) s")
  if ((status)); then
    local tests=""
    if [ -n "$build" ] && [ -s "$build/Testing/Temporary/LastTestsFailed.log" ]; then
      tests=" ($(cut -d: -f2- "$build/Testing/Temporary/LastTestsFailed.log" | paste -sd' '))"
    fi
    failed+=("$name$tests")
  fi
}

ctest_pass() {
  local build=$1
  shift
  rm -f "$build/Testing/Temporary/LastTestsFailed.log"
  (cd "$build" && ctest --output-on-failure -j2 "$@")
}

plain() {
  scripts/build.sh -DKYD32_TESTS=ON && ctest_pass "${BUILD_DIR:-build}" "$@"
}

# A step of its own rather than a ctest entry: it needs its own clang build, once, not once per
# build above; a target that does not build or finds a fault fails this part.
fuzz() {
  tests/fuzz/run.sh "${FUZZ_SECONDS:-5}"
}

sanitized() {
  BUILD_DIR=build-asan scripts/build.sh -DKYD32_TESTS=ON -DKYD32_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug &&
    # Packaging and the source checks say nothing new about a sanitized build.
    ctest_pass build-asan -E '^(packaging|format|clang_tidy)$' "$@"
}

for p in ${parts//,/ }; do
  case "$p" in
    ctest) part "ctest" "${BUILD_DIR:-build}" plain "$@" ;;
    fuzz) part "fuzz" "" fuzz ;;
    sanitized) part "sanitized ctest" build-asan sanitized "$@" ;;
  esac
done

echo "=== times: $(printf '%s; ' "${times[@]}")"
if ((${#failed[@]})); then
  echo "=== FAILED: $(printf '%s; ' "${failed[@]}")"
  exit 1
fi
echo "=== all passed: ${parts}"
