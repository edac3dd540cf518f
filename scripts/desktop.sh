# Sourced by the screenshot scripts: a private folder ($work), Xvfb on a free display with openbox,
# and the program's lock kept in that folder, apart from any copy the developer runs. Not a test:
# the fixed waits are only for a picture.
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
exec 3<> "$work/display"
Xvfb -displayfd 3 -noreset -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
export DISPLAY=":$(head -1 "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
mkdir "$work/tmp"
export XDG_RUNTIME_DIR=$work KYD32_LOCK_DIR=$work
