#!/usr/bin/env bash
# Checks that a spreadsheet reads the record of units written as intended: writes a sample record
# the way the program does (bench/record_sample), converts it with LibreOffice Calc, headless, and
# checks that each number column arrived as text ("+7…" and leading zeros whole) and the rest as
# the columns they are. Then the record's chain against a spreadsheet: Calc saves the record back
# as CSV, every value kept, and velris-cli verify-record passes it (with the sample's tip); that
# file opened again as a plain CSV, Calc takes the numbers as numbers and drops their zeros, and
# verify-record names the first row so changed. Installs LibreOffice Calc when missing. Not part
# of ./test.
# Usage: scripts/record-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
start_calc_check record_sample
cmake --build build-bench --target velris-cli >/dev/null
tip=$(build-bench/bench/record_sample "$work/record.csv")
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
# Columns D to H hold the object number and the four numbers: text, whatever they look like; so
# do M to Q, the values the unit held before.
expect D2 "str 007"
expect E2 "str +79990000001"
expect F2 "str 89990000002"
expect G2 "str 007999000003"
expect H2 "str "
expect F4 "str 89990000002"
expect C2 "s COM33 (/dev/ttyUSB0)"
expect I4 "s не совпадают: НОМЕР 2 +70000000002"
expect J2 "s Иванов"
expect K2 "s office-pc"
expect M2 "str 045"
expect N2 "str +79160000001"
expect A1 "s Дата"
expect R1 "s Хеш"
expect R4 "s $tip"

# Saved back as a Russian-locale Calc saves CSV (';', '"', UTF-8): every value kept, the chain
# holds, up to the tip. Then that file opened as any CSV: its numbers lose their zeros.
verify() {
    local want=$1
    shift
    local said code=0
    said=$(build-bench/cli/velris-cli verify-record "$@") || code=$?
    echo "$said"
    if ((code != want)); then
        echo "verify-record $*: exit $code, expected $want" >&2
        failed=1
    fi
}
saveback() {
    local from=$1 to=$2
    mkdir -p "$to"
    HOME=$work soffice --headless --infilter="CSV:59,34,76,1,,1049" --convert-to ods \
        --outdir "$to" "$from" >/dev/null 2>&1
    HOME=$work soffice --headless --convert-to "csv:Text - txt - csv (StarCalc):59,34,76,1" \
        --outdir "$to" "$to/$(basename "${from%.*}").ods" >/dev/null 2>&1
}
echo "== saved back by Calc, every value kept"
saveback "$work/record.csv" "$work/saved"
cat "$work/saved/record.csv"
verify 0 "$work/saved/record.csv" --tip "$tip"
echo "== opened again and saved: the numbers' zeros dropped"
cp "$work/saved/record.csv" "$work/again.csv"
saveback "$work/again.csv" "$work/again"
cat "$work/again/again.csv"
verify 1 "$work/again/again.csv"
if ! grep -q "строка 2 изменена" <<<"$(build-bench/cli/velris-cli verify-record "$work/again/again.csv")"; then
    echo "verify-record did not name line 2" >&2
    failed=1
fi

if ((failed)); then
    echo "record check failed" >&2
    exit 1
fi
echo "record check passed: the numbers reached the spreadsheet as text, and the chain holds" \
    "through a re-save that keeps every value and breaks where one is lost"
