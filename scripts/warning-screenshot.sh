#!/usr/bin/env bash
# Makes docs/warning-notification.png: the warning a minute before a job, as Debian's
# notification-daemon draws it, under Xvfb and openbox on a private session bus, as a dry run
# under a fake clock (nothing can be ended). Needs notification-daemon, which nothing else needs.
set -euo pipefail
cd "$(dirname "$0")/.."
daemon=/usr/lib/notification-daemon/notification-daemon
[ -x "$daemon" ] || { echo "needs notification-daemon (apt-get install --no-install-recommends notification-daemon)"; exit 1; }
scripts/build.sh >/dev/null
source scripts/desktop.sh
dbus-daemon --session --nofork --address="unix:path=$work/bus" >/dev/null 2>&1 &
sleep 1
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
"$daemon" >/dev/null 2>&1 &
export KYD32_DRY_RUN=1 DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/none" LC_TIME=ru_RU.UTF-8
# Due at 17:01: the warning comes at the first tick of 17:00.
LD_PRELOAD=$(ls /usr/lib/*/faketime/libfaketime.so.1) FAKETIME="@2026-12-14 16:59:57" FAKETIME_DONT_FAKE_MONOTONIC=1 \
  build/kyd32 job=exit typedt=0 dt=17:01 q=false >/dev/null 2>&1 &
sleep 2
window=$(xdotool search --name '^Exit ' | head -1)
xdotool windowactivate --sync "$window" 2>/dev/null
sleep 6
mkdir -p docs
import -window root docs/warning-notification.png
echo "docs/warning-notification.png"
