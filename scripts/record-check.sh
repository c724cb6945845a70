#!/usr/bin/env bash
# Checks that a spreadsheet reads the record of units written as intended: writes a sample record
# the way the program does (bench/record_sample), converts it with LibreOffice Calc, headless, and
# checks that each number column arrived as text ("+7…" and leading zeros whole) and the rest as
# the columns they are. Installs LibreOffice Calc when missing. Not part of ./test.
# Usage: scripts/record-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
start_calc_check record_sample
build-bench/bench/record_sample "$work/record.csv"
echo "== the sample record"
cat "$work/record.csv"

# As a Russian-locale Calc opens it: ';' between fields, '"' around text, UTF-8 (76), from line 1.
echo "== converted with $(soffice --version | head -n 1)"
HOME=$work soffice --headless --infilter="CSV:59,34,76,1" --convert-to xlsx --outdir "$work" \
    "$work/record.csv" >/dev/null 2>&1
unzip -q -o "$work/record.xlsx" -d "$work/xlsx"

# Every cell as "ref type value", strings looked up in the shared table.
cells=$(python3 - "$work/xlsx" <<'PY'
import sys, xml.etree.ElementTree as ET
ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
root = sys.argv[1]
shared = [si.findtext(".//m:t", "", ns) for si in ET.parse(root + "/xl/sharedStrings.xml").getroot()]
for c in ET.parse(root + "/xl/worksheets/sheet1.xml").getroot().iter("{%s}c" % ns["m"]):
    kind = c.get("t", "n")
    value = c.findtext("m:v", "", ns)
    if kind == "s":
        value = shared[int(value)]
    print(c.get("r"), kind, value)
PY
)
echo "$cells"

failed=0
expect() {
    local ref=$1 want=$2
    if ! grep -qx "$ref $want" <<<"$cells"; then
        echo "cell $ref: expected \"$want\"" >&2
        failed=1
    fi
}
# Columns D to H hold the object number and the four numbers: text, whatever they look like.
expect D2 "str 007"
expect E2 "str +79990000001"
expect F2 "str 89990000002"
expect G2 "str 007999000003"
expect H2 "str "
expect F4 "str +70000000002"
expect C2 "s COM33 (/dev/ttyUSB0)"
expect I4 "s не совпадают: НОМЕР 2"
expect A1 "s Дата"
if ((failed)); then
    echo "record check failed" >&2
    exit 1
fi
echo "record check passed: the numbers reached the spreadsheet as text"
