#!/usr/bin/env bash
# Builds the benchmarks and harnesses and runs them all, printing every figure.
# Usage: scripts/bench.sh [all|protocol|latency|startup|idle|portidle|plug|open|soak|logflood|cli|batch|list|record|store|report]
#   all       everything below (the default)
#   protocol  Google Benchmark of frames and the signature hunt
#   latency   last report byte -> settings shown, 1000 exchanges, under Xvfb
#   startup   the configurator against a minimal Qt window: start-up and peak memory, under Xvfb;
#             then the time the window's construction spends on ports
#   idle      CPU used in 10 s with the port open, under Xvfb
#   portidle  wake-ups in 60 s with the port closed and /dev watched, under Xvfb
#   plug      a link made in the device folder -> its log line, 50 times, under Xvfb
#   open      a read's start (port opened, request out), 100 times, with and without 1,000 idle
#             processes more (offscreen)
#   soak      1000 read-back cycles, 1000 cut attempts, 10 MiB flood, hang-ups (offscreen)
#   logflood  60 s of a line repeating 11 00 00 00 (a log line per 4 bytes), under Xvfb
#   cli       velris-cli: --help and ports from fork to exit, and a read against the device
#             paced at 9600 bit/s against the bytes' own time on the wire
#   batch     velris-cli batch over 1, 2, 4, 8 and 16 paced devices against one port doing the
#             same 4N rows: wall time, ratio, CPU time and peak memory
#   list      a list of objects of 1 000 to 100 000 rows loaded, alone and against a record
#   record    a record of 1 000 000 rows read for resuming, alone and with a list of 100 000
#   store     velris-cli list-load and status of a list of 100 000 rows, against a PostgreSQL
#             server it starts, beside a bulk load (COPY) of the same rows
#   report    velris-report on a year's record of 10 000 units and its list: the protocol and
#             the sites' sheets, wall time and peak memory
# Builds into build-bench. Close other work first: the figures are only as quiet as the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
scripts/deps.sh test >/dev/null

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELRIS_BUILD_BENCH=ON \
    -DVELRIS_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" >/dev/null
bin=build-bench/bench

XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$XDG_RUNTIME_DIR"
}
trap cleanup EXIT

# One X server for the runs that want a real window system.
start_xvfb() {
    [ -n "$xvfb_pid" ] && return
    local display
    for display in $(seq 90 120); do
        [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ] && continue
        Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 100); do
            [ -e "/tmp/.X11-unix/X$display" ] && break
            sleep 0.05
        done
        export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
        return
    done
    echo "no free X display" >&2
    exit 1
}

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'), $(free -g | awk '/^Mem:/ {print $2}') GiB," \
    "$(. /etc/os-release && echo "$PRETTY_NAME"), Qt $(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null)"

run_protocol() {
    echo "== protocol_bench"
    "$bin/protocol_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
}
run_latency() {
    start_xvfb
    echo "== latency (platform $QT_QPA_PLATFORM)"
    "$bin/program_bench" latency 1000
}
run_startup() {
    start_xvfb
    echo "== start-up and peak memory, 20 runs each, taking turns"
    "$bin/startup_probe" --runs 20 configurator=build-bench/ui/velris-configurator \
        minimal-window="$bin/minimal_window"
    echo "== what the window's construction spends on ports"
    "$bin/port_bench" start
}
run_idle() {
    start_xvfb
    echo "== idle with the port open (platform $QT_QPA_PLATFORM)"
    "$bin/program_bench" idle 10
}
run_portidle() {
    start_xvfb
    echo "== idle with the port closed, watching /dev (platform $QT_QPA_PLATFORM)"
    "$bin/port_bench" idle 60
}
run_plug() {
    start_xvfb
    echo "== a port plugged in: link made -> log line (platform $QT_QPA_PLATFORM)"
    "$bin/port_bench" plug 50
}
run_open() {
    echo "== a read's start, with and without 1,000 idle processes more (offscreen)"
    QT_QPA_PLATFORM=offscreen "$bin/port_bench" open 100
}
run_logflood() {
    start_xvfb
    echo "== log flood, 60 s (platform $QT_QPA_PLATFORM)"
    "$bin/program_bench" logflood 60
}
run_cli() {
    echo "== velris-cli"
    "$bin/cli_bench" build-bench/cli/velris-cli 50
}
run_batch() {
    echo "== velris-cli batch, N ports against one"
    "$bin/batch_bench" build-bench/cli/velris-cli 1 2 4 8 16
}
run_list() {
    echo "== list_bench"
    "$bin/list_bench" --benchmark_min_time=0.5
}
run_record() {
    echo "== record_bench"
    "$bin/record_bench" 1000000 100000
}
run_store() {
    echo "== store_bench"
    "$bin/store_bench" build-bench/cli/velris-cli 100000 10
}
run_report() {
    echo "== report_bench"
    "$bin/report_bench" build-bench/report/velris-report 10000 3
}
run_soak() {
    echo "== soak (offscreen)"
    QT_QPA_PLATFORM=offscreen "$bin/soak" 1000 1000 10
}

case "$what" in
all)
    run_protocol
    run_latency
    run_startup
    run_idle
    run_portidle
    run_plug
    run_open
    run_soak
    run_logflood
    run_cli
    run_batch
    run_list
    run_record
    run_store
    run_report
    ;;
protocol | latency | startup | idle | portidle | plug | open | soak | logflood | cli | batch | list | record | store | report) "run_$what" ;;
*)
    echo "usage: $0 [all|protocol|latency|startup|idle|portidle|plug|open|soak|logflood|cli|batch|list|record|store|report]" >&2
    exit 2
    ;;
esac
