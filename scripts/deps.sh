#!/usr/bin/env bash
# Installs what building and running kyd32 needs, skipping what is already there.
#   scripts/deps.sh           building and running
#   scripts/deps.sh test      that, and the tools of the tests, the benchmark and the source checks
#   scripts/deps.sh --list run|test   prints that list, one package a line, and installs nothing
set -euo pipefail

run_packages=(
  cmake g++ make pkg-config qt6-base-dev libgl-dev libfontconfig-dev
  fonts-dejavu-core fonts-liberation
  qt6-wayland
)
test_packages=(
  libgtest-dev googletest
  xvfb xauth openbox xdotool x11-utils imagemagick
  dbus dbus-x11 python3-dbusmock python3-dbus python3-gi python3-xlib faketime locales time
  desktop-file-utils appstream man-db dpkg-dev file clang-format clang-tidy clang libclang-rt-14-dev
  xfce4-session mate-session-manager weston at-spi2-core python3-pyatspi
  plasma-workspace kwin-x11 gnome-session-bin cinnamon-session cinnamon-settings-daemon cinnamon-common
  xfce4-panel xfconf
)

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

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # Some of these recommend an init system; never pull one in.
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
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
