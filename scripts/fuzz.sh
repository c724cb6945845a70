#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan on) and runs each one.
# Usage: scripts/fuzz.sh SECONDS [RUNS]
#   SECONDS  how long each target runs at the most
#   RUNS     stop a target after this many executions instead (0: no limit)
# Warnings are errors when VELRIS_WERROR=ON (./test sets it).
# Corpora are kept in build-fuzz/corpus/<target> so that later runs start from what was found.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
runs=${2:-0}

CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELRIS_FUZZ=ON \
    -DVELRIS_SANITIZE=ON -DVELRIS_BUILD_UI=OFF -DVELRIS_BUILD_TESTS=OFF \
    -DVELRIS_WERROR="${VELRIS_WERROR:-OFF}" >/dev/null
cmake --build build-fuzz -j"$(nproc)" >/dev/null

for target in frames_fuzz exchange_fuzz; do
    corpus=build-fuzz/corpus/$target
    mkdir -p "$corpus"
    # Short inputs still hold dozens of operations, and run several times as fast as long ones.
    args=(-max_total_time="$seconds" -max_len=512 -print_final_stats=1 -artifact_prefix=build-fuzz/"$target"-)
    if [ "$runs" -gt 0 ]; then args+=(-runs="$runs"); fi
    echo "== $target"
    log=build-fuzz/$target.log
    status=0
    build-fuzz/fuzz/$target "${args[@]}" "$corpus" >"$log" 2>&1 || status=$?
    grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)' "$log"
    if [ "$status" -ne 0 ]; then
        grep -E 'ERROR|SUMMARY|artifact' "$log" >&2 || true
        echo "$target failed (exit $status); the input is saved under build-fuzz/$target-*" >&2
        exit 1
    fi
done
