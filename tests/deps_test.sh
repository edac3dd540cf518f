#!/usr/bin/env bash
# scripts/run.sh installs what building and running need and no test tool: no package of the test
# list may be among the run list's dependencies (recommendations left out, as the install does).
# This reads the package index, so it holds for a fresh machine whatever is installed here.
#   deps_test.sh SOURCE_DIR
set -euo pipefail
deps=$1/scripts/deps.sh
mapfile -t run < <("$deps" --list run)
mapfile -t test < <("$deps" --list test)
if ! apt-cache show "${run[0]}" >/dev/null 2>&1; then
  echo "no package index (apt-get update): nothing to compare"
  exit 77
fi
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances "${run[@]}" | grep -v '^ ' | tr -d '<>' | sort -u)
pulled=()
for p in "${test[@]}"; do
  grep -qxF "$p" <<<"$closure" && pulled+=("$p")
done
if ((${#pulled[@]})); then
  echo "scripts/run.sh would install test tools: ${pulled[*]}"
  exit 1
fi
echo "1 passed, 0 failed"
