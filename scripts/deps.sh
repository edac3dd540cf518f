#!/usr/bin/env bash
# Installs what building and running kyd32 needs, skipping what is already there.
#   scripts/deps.sh           building and running
#   scripts/deps.sh test      that, and the tools of the tests, the benchmark and the source checks
#   scripts/deps.sh --list run|test   prints that list, one package a line, and installs nothing
set -euo pipefail

run_packages=(
  cmake g++ make pkg-config qt6-base-dev libgl-dev libfontconfig-dev libice-dev
  fonts-dejavu-core fonts-liberation
  qt6-wayland
)
test_packages=(
  libgtest-dev googletest
  xvfb xauth openbox xdotool x11-utils imagemagick
  dbus dbus-x11 python3-dbusmock python3-dbus python3-gi python3-xlib faketime locales time
  desktop-file-utils appstream man-db dpkg-dev file lintian python3-debian
  clang-format clang-tidy clang
  xfce4-session mate-session-manager weston sway at-spi2-core python3-pyatspi
  plasma-workspace kwin-x11 gnome-session-bin cinnamon-session cinnamon-settings-daemon cinnamon-common
  xfce4-panel xfconf xfce4-power-manager gnome-settings-daemon gnome-shell mate-power-manager
  debootstrap
)

# The sanitizers' and libFuzzer's runtime is packaged under clang's major version
# (libclang-rt-14-dev on Debian 12, -19- on 13): the one of the clang installed, or else the one apt
# would install.
clang_rt() {
  local version
  version=$(dpkg-query -W -f='${db:Status-Abbrev}${Version}' clang 2>/dev/null | sed -n 's/^ii *//p')
  [ -n "$version" ] ||
    version=$(apt-cache policy clang 2>/dev/null | awk '$1 == "Candidate:" && $2 != "(none)" { print $2 }')
  version=${version#*:}
  version=${version%%[.-]*}
  [ -n "$version" ] && echo "libclang-rt-$version-dev"
}
rt=$(clang_rt) || true
[ -z "$rt" ] || test_packages+=("$rt")

if [ "${1:-}" = "--list" ]; then
  case "${2:-}" in
    run) printf '%s\n' "${run_packages[@]}" ;;
    test) printf '%s\n' "${test_packages[@]}" ;;
    *) echo "usage: $0 --list run|test" >&2; exit 2 ;;
  esac
  exit 0
fi

packages=("${run_packages[@]}")
case "${1:-}" in
  "") ;;
  test) packages+=("${test_packages[@]}") ;;
  *) echo "usage: $0 [test]" >&2; exit 2 ;;
esac

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Debian's unattended upgrades hold apt's and dpkg's locks for minutes at a time: a held lock is
# waited for, up to 10 minutes, and said once. apt waits for dpkg's locks itself
# (DPkg::Lock::Timeout) but not for its own (package lists, downloads): those are tried again.
lock_told=""
apt_get() {
  local err status timeout=0 until=""
  err=$(mktemp)
  while :; do
    status=0
    $SUDO env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -qq -o DPkg::Lock::Timeout="$timeout" "$@" \
      2>"$err" || status=$?
    if ((status == 0)) || ! grep -q -E '^E: (Could not get lock|Unable to (lock|acquire))' "$err" ||
       { [ -n "$until" ] && ((SECONDS >= until)); }; then
      cat "$err" >&2
      rm -f "$err"
      return "$status"
    fi
    if [ -z "$until" ]; then
      until=$((SECONDS + 600))
      if [ -z "$lock_told" ]; then
        echo "$(grep -m1 '^E: ' "$err" | cut -c4-). Waiting for it, at most 10 minutes." >&2
        lock_told=1
      fi
    fi
    timeout=$((until - SECONDS))
    sleep 2 # a lock of apt's own is tried again at this pace
  done
}

if ((${#missing[@]})) || { [ "${1:-}" = "test" ] && [ -z "$rt" ]; }; then
  apt_get update
  if [ "${1:-}" = "test" ] && [ -z "$rt" ]; then
    rt=$(clang_rt) || { echo "apt knows no clang: no package for its runtime" >&2; exit 1; }
    missing+=("$rt")
  fi
  # Some of these recommend an init system; never pull one in.
  apt_get install -y --no-install-recommends "${missing[@]}"
fi

[ "${1:-}" = "test" ] || exit 0

# Locales the time-format tests read for real: two UTF-8 ones and two 12-hour ones in legacy
# character sets, whose am/pm words are not UTF-8.
have_locales=$(locale -a 2>/dev/null | grep -ci -E '^((ru_RU|en_US)\.utf-?8|el_GR\.iso88597|ar_EG\.iso88596)$' || true)
if [ "$have_locales" -lt 4 ]; then
  $SUDO sed -i -E 's/^# *(en_US.UTF-8 UTF-8|ru_RU.UTF-8 UTF-8)/\1/' /etc/locale.gen
  for entry in "el_GR.ISO-8859-7 ISO-8859-7" "ar_EG.ISO-8859-6 ISO-8859-6"; do
    grep -qxF "$entry" /etc/locale.gen || echo "$entry" | $SUDO tee -a /etc/locale.gen >/dev/null
  done
  $SUDO locale-gen --keep-existing >/dev/null
fi
