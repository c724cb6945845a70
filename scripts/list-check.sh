#!/usr/bin/env bash
# Checks that lists of objects a spreadsheet writes load as the program loads them: a sample list
# made into a LibreOffice Calc document, headless, then saved back as CSV twice, as a
# Russian-locale Calc saves it (';', UTF-8) and as a Russian Excel's "CSV (разделители — запятые)"
# is (',', Windows-1251); each is loaded by bench/list_sample. Installs LibreOffice Calc when
# missing. Not part of ./test.
# Usage: scripts/list-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
start_calc_check list_sample
# The monitoring centre's sheet: numbers as text (="…"), a column of its own, Cyrillic headers.
cat >"$work/source.csv" <<'CSV'
Объект;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4
Склад, ул. Лесная 1;="007";="+79990000001";="+79990000002";="89990000003";=""
Магазин "Берёзка";="008";="+79990000011";="+79990000012";="+79990000013";="+79990000014"
CSV
echo "== converted with $(soffice --version | head -n 1)"
HOME=$work soffice --headless --infilter="CSV:59,34,76,1" --convert-to ods --outdir "$work" \
    "$work/source.csv" >/dev/null 2>&1
mkdir -p "$work/utf8" "$work/cp1251"
# Filter options: separator, text delimiter, character set (76 UTF-8, 34 Windows-1251), first line.
HOME=$work soffice --headless --convert-to "csv:Text - txt - csv (StarCalc):59,34,76,1" \
    --outdir "$work/utf8" "$work/source.ods" >/dev/null 2>&1
HOME=$work soffice --headless --convert-to "csv:Text - txt - csv (StarCalc):44,34,34,1" \
    --outdir "$work/cp1251" "$work/source.ods" >/dev/null 2>&1

expected="$(printf '%s\n' \
    "2: 007 +79990000001 +79990000002 89990000003 " \
    "3: 008 +79990000011 +79990000012 +79990000013 +79990000014")"
failed=0
for list in "$work/utf8/source.csv" "$work/cp1251/source.csv"; do
    echo "== $(basename "$(dirname "$list")"): as Calc saved it"
    cat "$list"
    echo "-- loaded"
    if ! loaded=$(build-bench/bench/list_sample "$list"); then
        failed=1
        continue
    fi
    echo "$loaded"
    if [ "$(tail -n +2 <<<"$loaded")" != "$expected" ]; then
        echo "not the rows of the sheet" >&2
        failed=1
    fi
done
if iconv -f UTF-8 -t UTF-8 "$work/cp1251/source.csv" >/dev/null 2>&1; then
    echo "the Windows-1251 list came out as UTF-8: nothing was checked there" >&2
    failed=1
fi
((failed == 0)) || { echo "list check failed" >&2; exit 1; }
echo "list check passed: both of Calc's lists loaded"
