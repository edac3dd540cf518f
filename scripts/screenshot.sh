#!/usr/bin/env bash
# Makes docs/main-window.png: the main window with a job armed, under Xvfb and openbox, as a dry
# run on a private bus (nothing can be ended).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh >/dev/null
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
exec 3<> "$work/display"
Xvfb -displayfd 3 -noreset -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
export DISPLAY=":$(head -1 "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
sleep 1
mkdir "$work/tmp"  # the lock's places, apart from any copy the developer runs
export XDG_RUNTIME_DIR=$work KYD32_LOCK_DIR=$work KYD32_DRY_RUN=1 DBUS_SESSION_BUS_ADDRESS="unix:path=$work/none"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/none" LC_TIME=ru_RU.UTF-8
build/kyd32 job=exit typedt=1 dt=45 >/dev/null 2>&1 &
sleep 2
window=$(xdotool search --name '^Exit ' | head -1)
xdotool windowactivate --sync "$window"
sleep 1
mkdir -p docs
import -window root -crop "$(xwininfo -id "$window" -frame | awk '/Width/{w=$2}/Height/{h=$2}/Absolute upper-left X/{x=$4}/Absolute upper-left Y/{y=$4}END{print w+2 "x" h+23 "+" x-1 "+" y-21}')" docs/main-window.png
echo "docs/main-window.png"
