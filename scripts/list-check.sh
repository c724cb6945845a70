#!/usr/bin/env bash
# Checks that lists of objects a spreadsheet writes load as the program loads them: a sample list
# made into a LibreOffice Calc document, headless, then saved back as CSV twice, as a
# Russian-locale Calc saves it (';', UTF-8) and as a Russian Excel's "CSV (разделители — запятые)"
# is (',', Windows-1251); each is loaded by bench/list_sample. Then two sheets as centres' sheets
# go wrong: one with a sum row under the table, which loads passed over and counted, and one
# where Calc took a few object numbers as numbers and dropped their zeros, which loads with the
# warning that names them. Installs LibreOffice Calc when missing. Not part of ./test.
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
    if [ "$(grep -E '^[0-9]+: ' <<<"$loaded")" != "$expected" ]; then
        echo "not the rows of the sheet" >&2
        failed=1
    fi
done
if iconv -f UTF-8 -t UTF-8 "$work/cp1251/source.csv" >/dev/null 2>&1; then
    echo "the Windows-1251 list came out as UTF-8: nothing was checked there" >&2
    failed=1
fi

# A sheet as Calc saves it (';', UTF-8) and what its list must say.
# check_sheet NAME EXPECTED-LINE: the source is $work/NAME.csv.
check_sheet() {
    local name=$1 line=$2
    HOME=$work soffice --headless --infilter="CSV:59,34,76,1" --convert-to ods --outdir "$work" \
        "$work/$name.csv" >/dev/null 2>&1
    mkdir -p "$work/$name"
    HOME=$work soffice --headless --convert-to "csv:Text - txt - csv (StarCalc):59,34,76,1" \
        --outdir "$work/$name" "$work/$name.ods" >/dev/null 2>&1
    echo "== $name: as Calc saved it"
    cat "$work/$name/$name.csv"
    echo "-- loaded"
    if ! loaded=$(build-bench/bench/list_sample "$work/$name/$name.csv"); then
        failed=1
        return
    fi
    echo "$loaded"
    if ! grep -qF -- "$line" <<<"$loaded"; then
        echo "the list does not say: $line" >&2
        failed=1
    fi
}
# A sum row in the text column, the number columns left empty in it.
cat >"$work/footer.csv" <<'CSV'
Объект;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4
Склад;="007";="+79990000001";="+79990000002";="89990000003";=""
Магазин;="008";="+79990000011";="+79990000012";="+79990000013";="+79990000014"
Итого: 2 объекта;;;;;
CSV
check_sheet footer ": 2 строки, пропущено строк без значений: 1"
# Object numbers typed without the ="…" that keeps them text: Calc makes 009 and 010 the numbers
# 9 and 10.
cat >"$work/digits.csv" <<'CSV'
Объект;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4
Склад;="007";="+79990000001";="+79990000002";="+79990000003";=""
Магазин;="008";="+79990000011";="+79990000012";="+79990000013";="+79990000014"
Почта;009;="+79990000021";="+79990000022";="+79990000023";=""
Аптека;="011";="+79990000031";="+79990000032";="+79990000033";=""
Школа;010;="+79990000041";="+79990000042";="+79990000043";=""
CSV
check_sheet digits "в столбце «Номер объекта» строки 4, 6 короче остальных: возможно, таблица убрала нули"

((failed == 0)) || { echo "list check failed" >&2; exit 1; }
echo "list check passed: Calc's lists loaded, the sum row passed over, the dropped zeros named"
