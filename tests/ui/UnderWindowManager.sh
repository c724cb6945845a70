#!/bin/sh
# Runs a test program on a virtual X screen of its own, under a real window manager (openbox),
# which frames, places and stacks its windows as an installer's desktop does; ends both after it.
# Usage: UnderWindowManager.sh WIDTHxHEIGHT PROGRAM [ARGUMENTS...]
set -eu
size=$1
shift
work=$(mktemp -d)
xvfb=
wm=
finish() {
    [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
    [ -z "$wm" ] || wait "$wm" 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    [ -z "$xvfb" ] || wait "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 143' TERM INT HUP
# The server picks a free display itself and writes its number once it takes connections: two
# runs at once never race for one.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -dpi 96 -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r display <"$work/display" || {
    cat "$work/xvfb.log" >&2
    exit 1
}
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
# Under AddressSanitizer: libxkbcommon-x11 copies the server's names with strndup from buffers
# that hold no NUL, within their length, which the strict string checks take for an overflow.
[ -z "${ASAN_OPTIONS:-}" ] || export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
# It runs its start-up command once it manages the screen.
openbox --sm-disable --startup "touch $work/managing" >"$work/openbox.log" 2>&1 &
wm=$!
tries=0
until [ -e "$work/managing" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$wm" 2>/dev/null; then
        echo "openbox did not start" >&2
        cat "$work/openbox.log" >&2
        exit 1
    fi
    sleep 0.05
done
# Well inside the test's own time limit, so that the server and the window manager are ended here.
status=0
timeout 45 "$@" || status=$?
exit "$status"
