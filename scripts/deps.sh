#!/usr/bin/env bash
# Installs what building, running and testing kyd32 needs, skipping what is already there.
set -euo pipefail

packages=(
  cmake g++ make pkg-config qt6-base-dev libgl-dev libxcb1-dev libfontconfig-dev libgtest-dev googletest
  xvfb xauth openbox xdotool x11-utils imagemagick
  dbus python3 python3-dbusmock python3-dbus python3-gi python3-xlib faketime locales time
  fonts-dejavu-core fonts-liberation
  desktop-file-utils appstream man-db dpkg-dev file clang-format clang-tidy clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # Some of these recommend an init system; never pull one in.
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Locales the time-format tests read for real.
have_locales=$(locale -a 2>/dev/null | grep -ci -E '^(ru_RU|en_US)\.utf-?8$' || true)
if [ "$have_locales" -lt 2 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO sed -i -E 's/^# *(en_US.UTF-8 UTF-8|ru_RU.UTF-8 UTF-8)/\1/' /etc/locale.gen
  $SUDO locale-gen >/dev/null
fi
