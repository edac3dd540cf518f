#!/usr/bin/env bash
# Runs a command of the project inside a root of another Debian release, made with Debian's
# debootstrap and kept between runs:
#   scripts/root.sh RELEASE COMMAND [ARG...]      e.g. scripts/root.sh trixie scripts/test.sh
# The root lives in $KYD32_ROOTS/RELEASE (/var/cache/kyd32/roots/RELEASE) with the test packages of
# that release installed (scripts/deps.sh test, run inside at each run: a package added to its
# lists comes then). It is made anew when stale: older than $KYD32_ROOT_DAYS days (7), or holding a
# package that scripts/deps.sh's lists no longer name.
# The repository's files (tracked and untracked, less what git ignores) are copied to /src/kyd32 in
# the root at each run; the build folders there are the root's own and are kept.
# The command runs in new mount and PID namespaces: whatever it leaves running ends with it, and the
# root's mounts (/proc, /sys, /dev, /dev/pts, /dev/shm) are taken down after it, deepest first.
# The Debian archive is the one this machine's apt sources name ($KYD32_MIRROR to choose another).
# One run at a time on a root: a run holds a lock on $KYD32_ROOTS/RELEASE.lock (flock) from before
# the root is checked or made until its command has ended; a second run on the same root waits for
# it (runs on roots of different releases go side by side).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 RELEASE COMMAND [ARG...]" >&2
  exit 2
}

# The mounts a root needs while something runs in it, in the order they are made.
mounts=(proc sys dev dev/pts dev/shm)

unmount_all() {
  local root=$1 i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    if mountpoint -q "$root/${mounts[i]}"; then
      umount "$root/${mounts[i]}" 2>/dev/null || umount -l "$root/${mounts[i]}"
    fi
  done
}

# Said true while anything is mounted at or below the folder: such a folder is never removed.
has_mounts() {
  local dir
  dir=$(realpath -m "$1")
  awk -v d="$dir" '$5 == d || index($5, d "/") == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo
}

# Inside the namespaces (PID 1 of the new PID namespace): mounts, runs, ends what is left, unmounts.
if [ "${1:-}" = "--inside" ]; then
  root=$2
  shift 2
  trap 'unmount_all "$root"' EXIT
  mount -t proc proc "$root/proc"
  mount --bind /sys "$root/sys"
  mount -o remount,bind,ro "$root/sys"
  mount --bind /dev "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
  mount --bind /dev/shm "$root/dev/shm"
  status=0
  keep=()
  for name in CI TERM FUZZ_SECONDS BUILD_DIR; do
    [ -z "${!name:-}" ] || keep+=("$name=${!name}")
  done
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 "${keep[@]}" /bin/bash -c 'cd /src/kyd32 2>/dev/null || cd /; exec "$@"' - "$@" || status=$?
  # Whatever the command left behind: every other process of this PID namespace, by its PID (the
  # namespace's own /proc, in the root, lists only them).
  for pass in TERM KILL; do
    left=()
    for p in "$root"/proc/[0-9]*; do
      p=${p##*/}
      [ "$p" = 1 ] || left+=("$p")
    done
    ((${#left[@]})) || break
    kill -s "$pass" "${left[@]}" 2>/dev/null || true
    for _ in $(seq 50); do
      alive=0
      for p in "${left[@]}"; do
        [ -e "$root/proc/$p" ] && alive=1
      done
      ((alive)) || break
      sleep 0.1
    done
  done
  exit "$status"
fi

(($# >= 2)) || usage
release=$1
shift
case "$release" in
  *[!a-z0-9-]* | "") usage ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "$0: a root is made and entered as root (sudo $0 ...)" >&2; exit 1; }

roots=${KYD32_ROOTS:-/var/cache/kyd32/roots}
root=$roots/$release
max_days=${KYD32_ROOT_DAYS:-7}
# The packages the root was made with, as scripts/deps.sh names them (the clang runtime's name is
# the root's own clang's, not this machine's).
wanted() {
  { scripts/deps.sh --list run; scripts/deps.sh --list test; } | grep -v "^libclang-rt-" | LC_ALL=C sort -u
}

mirror() {
  if [ -n "${KYD32_MIRROR:-}" ]; then
    echo "$KYD32_MIRROR"
    return
  fi
  # The first Debian archive (not its security archive) of this machine's apt sources, one-line
  # or deb822 form.
  local site
  site=$({
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '$1 == "URIs:" { for (i = 2; i <= NF; i++) print $i }'
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed -E 's/\[[^]]*\]//' | awk '$1 == "deb" { print $2 }'
  } | grep -E '/debian/?$' | head -n 1 || true)
  [ -n "$site" ] && echo "$site"
}

enter() {
  local dir=$1
  shift
  unshare --mount --pid --fork --propagation private -- "$PWD/scripts/root.sh" --inside "$dir" "$@"
}

copy_sources() {
  local dest=$1/src/kyd32 stage
  mkdir -p "$dest"
  if has_mounts "$dest"; then
    echo "$0: something is mounted in $dest; nothing copied" >&2
    exit 1
  fi
  stage=$(mktemp -d "$1/src/.copy.XXXXXX")
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do
        [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"
      done | tar --null -T - -cf - | tar -xf - -C "$stage"
  else
    tar --exclude='./build*' -cf - . | tar -xf - -C "$stage"
  fi
  # Only what changed is written, at the time of the copy: the root's own build, kept between runs,
  # rebuilds what changed since its last run, whatever the files' times here.
  (cd "$dest" && find . -path './build*' -prune -o ! -type d -print0) |
    while IFS= read -r -d '' f; do
      [ -e "$stage/$f" ] || [ -L "$stage/$f" ] || rm -f "$dest/$f"
    done
  (cd "$stage" && find . ! -type d -print0) |
    while IFS= read -r -d '' f; do
      if ! cmp -s "$stage/$f" "$dest/$f"; then
        mkdir -p "$(dirname "$dest/$f")"
        rm -f "$dest/$f"
        cp -P --preserve=mode "$stage/$f" "$dest/$f"
      fi
    done
  rm -rf "$stage"
}

stale_reason() {
  local stamp=$root/etc/kyd32-root
  [ -f "$stamp" ] || { echo "not made yet"; return; }
  local age=$((($(date +%s) - $(sed -n 1p "$stamp")) / 86400))
  ((age < max_days)) || { echo "$age days old"; return; }
  local dropped
  dropped=$(LC_ALL=C comm -23 <(tail -n +2 "$stamp") <(wanted) | paste -sd' ')
  [ -z "$dropped" ] || echo "scripts/deps.sh no longer names $dropped"
}

make_root() {
  local new=$root.new site
  site=$(mirror) || { echo "$0: no Debian archive in this machine's apt sources (KYD32_MIRROR=...)" >&2; exit 1; }
  command -v debootstrap >/dev/null || scripts/deps.sh test
  mkdir -p "$roots"
  if [ -e "$new" ]; then
    if has_mounts "$new"; then
      echo "$0: $new has something mounted in it; left as it is" >&2
      exit 1
    fi
    rm -rf "$new"
  fi
  echo "Making a $release root in $root from $site"
  debootstrap --variant=minbase "$release" "$new" "$site" >"$roots/$release.log" 2>&1 ||
    { tail -n 20 "$roots/$release.log" >&2; echo "$0: debootstrap failed (log: $roots/$release.log)" >&2; exit 1; }
  # Nothing installed in the root starts a service.
  printf '#!/bin/sh\nexit 101\n' >"$new/usr/sbin/policy-rc.d"
  chmod 755 "$new/usr/sbin/policy-rc.d"
  # The archive may be a snapshot: sid's Release files say they expire within days.
  echo 'Acquire::Check-Valid-Until "false";' >"$new/etc/apt/apt.conf.d/99kyd32-snapshot"
  copy_sources "$new"
  enter "$new" scripts/deps.sh test
  { date +%s; wanted; } >"$new/etc/kyd32-root"
  if [ -e "$root" ]; then
    if has_mounts "$root"; then
      echo "$0: $root has something mounted in it; left as it is" >&2
      exit 1
    fi
    rm -rf "$root"
  fi
  mv "$new" "$root"
}

mkdir -p "$roots"
exec {lock}>"$roots/$release.lock"
if ! flock -n "$lock"; then
  echo "The $release root is in use by another run; waiting for it to end"
  flock "$lock"
fi
reason=$(stale_reason)
if [ -n "$reason" ]; then
  echo "The $release root: $reason; making it anew"
  make_root
fi
copy_sources "$root"
enter "$root" "$@"
