#!/usr/bin/env bash
# Makes docs/main-window.png: the main window with a job armed, under Xvfb and openbox, as a dry
# run on a private bus (nothing can be ended).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh >/dev/null
source scripts/desktop.sh
sleep 1
export KYD32_DRY_RUN=1 DBUS_SESSION_BUS_ADDRESS="unix:path=$work/none"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/none" LC_TIME=ru_RU.UTF-8
build/kyd32 job=exit typedt=1 dt=45 >/dev/null 2>&1 &
sleep 2
window=$(xdotool search --name '^Exit ' | head -1)
xdotool windowactivate --sync "$window"
sleep 1
mkdir -p docs
import -window root -crop "$(xwininfo -id "$window" -frame | awk '/Width/{w=$2}/Height/{h=$2}/Absolute upper-left X/{x=$4}/Absolute upper-left Y/{y=$4}END{print w+2 "x" h+23 "+" x-1 "+" y-21}')" docs/main-window.png
echo "docs/main-window.png"
