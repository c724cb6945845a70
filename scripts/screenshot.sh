#!/usr/bin/env bash
# Makes docs/window.png: the configurator's window as it opens, on a virtual X screen.
# Installs xvfb, x11-utils and imagemagick when missing; builds the program if needed (in
# $BUILD_DIR, default build).
# Inside a virtual X screen already (INSIDE_XVFB=1), it shoots the window of the command it is
# given, or of the configurator, into $SCREENSHOT_OUT (default docs/window.png).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}

if [ -z "${INSIDE_XVFB:-}" ]; then
    scripts/deps.sh screenshot
    . scripts/common.sh
    # The options ./run uses, so that both share one build.
    configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELRIS_BUILD_TESTS=OFF \
        -DVELRIS_BUILD_BENCH=OFF
    cmake --build "$build" -j"$(nproc)" --target velris-configurator
    BUILD_DIR=$build INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$0" "$@"
fi

out=${SCREENSHOT_OUT:-docs/window.png}
mkdir -p "$(dirname "$out")"
if (($#)); then
    "$@" &
else
    "$build"/ui/velris-configurator &
fi
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

# The window is up once the X server knows it by its caption.
window=
for _ in $(seq 300); do
    window=$(xwininfo -root -tree | awk '/Велрис-М/ { print $1; exit }')
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "the window did not appear" >&2
    exit 1
fi
# Let it paint once.
sleep 1
import -window "$window" "$out"
echo "wrote $out ($(identify -format '%wx%h' "$out"))"
