#!/usr/bin/env bash
# Makes docs/protocol.png and docs/sites.png: the first page of each report of a morning of ten
# units (bench/report_sample: unit 6 read back with another НОМЕР 2, unit 8 never read back), made
# by velris-report and rendered by pdftoppm. Builds into build-bench; leaves the PDFs in
# build-bench/report-shots for a look.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test >/dev/null
. scripts/common.sh
configure build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELRIS_BUILD_BENCH=ON \
    -DVELRIS_BUILD_TESTS=OFF
cmake --build build-bench -j"${VELRIS_JOBS:-$(nproc)}" --target velris-report report_sample >/dev/null
out=build-bench/report-shots
rm -rf "$out"
mkdir -p "$out"
# From the folder of the files, as an operator names them.
(
    cd "$out"
    ../bench/report_sample units.csv centre-may.csv
    ../report/velris-report protocol units.csv --list centre-may.csv -o protocol.pdf
    ../report/velris-report sites units.csv --list centre-may.csv -o sites.pdf
)
pdftoppm -png -singlefile -r 96 -f 1 -l 1 "$out/protocol.pdf" docs/protocol
pdftoppm -png -singlefile -r 72 -f 1 -l 1 "$out/sites.pdf" docs/sites
# The QR codes scan from the pictures themselves.
for picture in docs/protocol.png docs/sites.png; do
    echo "$picture: $(zbarimg -q --raw "$picture" 2>/dev/null || echo 'no QR code')"
done
