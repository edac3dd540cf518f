#!/usr/bin/env bash
# Source hygiene: the code follows .clang-format, and .clang-tidy finds nothing.
#   lint_test.sh format|tidy SOURCE_DIR BUILD_DIR
set -euo pipefail
mode=$1
src=$2
build=$3
cd "$src"
mapfile -t files < <(find About app kyd1 platform __Str tests packaging -name '*.cpp' -o -name '*.h' | sort)
case $mode in
  format)
    clang-format --dry-run --Werror "${files[@]}"
    ;;
  tidy)
    cpp=()
    for f in "${files[@]}"; do [[ $f == *.cpp ]] && cpp+=("$src/$f"); done
    # A finding is an error (WarningsAsErrors); the counts of what was suppressed in Qt's headers are noise.
    status=0
    out=$(printf '%s\0' "${cpp[@]}" | xargs -0 -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet 2>&1) || status=$?
    grep -v -E '^[0-9]+ warnings generated\.$|^Suppressed |^Use -header-filter' <<<"$out" || true
    [ "$status" -eq 0 ] || exit "$status"
    ;;
esac
echo "1 passed, 0 failed"
