#!/usr/bin/env bash
# Builds the configurator for 64-bit Windows, runs its tests under wine64, packs
# dist/velris-configurator-<version>-win64.zip and builds the installer
# dist/velris-configurator-<version>-win64-setup.exe from the same folder, then tries the installer
# under wine64: installs, starts, installs again, upgrades and uninstalls, all silently.
#
# Qt for Windows is built once from Debian's qt6-base source (and Qt's qtserialport from
# ../shared/third_party) into ~/.cache/velris/qt-<version>-mingw64 and reused after that; so is
# PostgreSQL's client library, for Qt's PostgreSQL driver, from Debian's postgresql-15 source
# into ~/.cache/velris/libpq-15-ssl-mingw64, with SSL through OpenSSL built from Debian's openssl
# source into ~/.cache/velris/openssl-3-mingw64, and libqrencode, for the reports' QR codes, from
# Debian's qrencode source into ~/.cache/velris/qrencode-4-mingw64.
# Run it as root, or as a user who may use sudo for apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
. scripts/common.sh

qt_version=6.4.2
version=$(sed -n 's/^project(VelrisConfigurator VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=velris-configurator-$version-win64
# The installer names its Start-menu shortcut, its folder and its uninstall entry as the Linux
# desktop entry names the program; the shortcut's tooltip is the entry's Russian comment. The
# publisher is the copyright holder of packaging/copyright.
desktop_entry=ui/resources/velris-configurator.desktop.in
app_name=$(sed -n 's/^Name=//p' "$desktop_entry")
app_comment=$(sed -n 's/^Comment\[ru\]=//p' "$desktop_entry")
copyright=$(sed -n 's/^Copyright: //p' packaging/copyright | head -n 1)
publisher=${copyright#[0-9]* }
serialport_tarball=$repo/../shared/third_party/qtserialport-$qt_version.tar.xz
serialport_sha256=55057973ea7a3de4eefcde242d7c293d534246ab2659904645bba2d92a639cea
cache=${XDG_CACHE_HOME:-$HOME/.cache}/velris
qt=$cache/qt-$qt_version-mingw64
# PostgreSQL's client library for Qt's PostgreSQL driver, from Debian's source of this major,
# with SSL through Debian's OpenSSL 3; their sources apart from Qt's.
pg_major=15
libpq=$cache/libpq-$pg_major-ssl-mingw64
openssl=$cache/openssl-3-mingw64
ssl_src=$cache/ssl-src
gtest= # known once the googletest package is in
# libqrencode for the reports' QR codes, from Debian's source of this major.
qrencode_major=4
qrencode=$cache/qrencode-$qrencode_major-mingw64
build=$repo/build-windows
host_build=$repo/build-host
dist=$repo/dist
setup=$dist/$package-setup.exe
toolchain=$repo/cmake/mingw-w64.cmake
triple=x86_64-w64-mingw32
# VELRIS_JOBS: fewer parallel jobs on a machine shared with others.
jobs=${VELRIS_JOBS:-$(nproc)}
# Debian's wine64 package installs its loader here, with no command in PATH.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

# Each stage prints how long it took; the summary comes again at the end.
timings=()
stage() {
    local name=$1 start=$SECONDS
    shift
    echo "== $name"
    "$@"
    local took=$((SECONDS - start))
    timings+=("$(printf '%-10s %4d:%02d' "$name" $((took / 60)) $((took % 60)))")
    echo "== $name took ${took}s"
}

install_packages() {
    scripts/deps.sh windows
}

# Debian's source packages, fetched through a sources list of our own so /etc/apt stays as it
# is: deb-src lines for the mirrors the machine already uses. qt6-base of this Qt version, and
# PostgreSQL's for its client library.
fetch_sources() {
    local apt=$cache/apt
    # An interrupted build left them: they are used again.
    if [ -e "$cache/src/.complete" ] && [ -n "$(find "$cache/src" -maxdepth 1 -type d \
        -name "postgresql-$pg_major-*")" ]; then
        echo "sources already in $cache/src"
        return
    fi
    rm -rf "$apt" "$cache/src"
    mkdir -p "$apt/lists/partial" "$cache/src"
    debian_mirrors /etc/apt | sed 's/^deb /deb-src /' >"$apt/sources.list"
    if [ ! -s "$apt/sources.list" ]; then
        echo "no Debian mirror found in /etc/apt/sources.list*" >&2
        return 1
    fi
    echo "source lists:"
    sed 's/^/  /' "$apt/sources.list"

    local opts=(-o Dir::Etc::sourcelist="$apt/sources.list" -o Dir::Etc::sourceparts=-
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
        -o APT::Sandbox::User="$(id -un)")
    apt-get "${opts[@]}" update -qq
    # The newest Debian revision of this Qt version, whatever newer Qt the archive may also have.
    local revision
    revision=$(apt-cache "${opts[@]}" showsrc qt6-base |
        sed -n "s/^Version: \($qt_version+.*\)/\1/p" | sort -V | tail -n 1)
    if [ -z "$revision" ]; then
        echo "Debian's archive has no qt6-base $qt_version source" >&2
        return 1
    fi
    (cd "$cache/src" && apt-get "${opts[@]}" source -qq "qt6-base=$revision")
    (cd "$cache/src" && apt-get "${opts[@]}" source -qq "postgresql-$pg_major")
    rm -rf "$apt"

    echo "$serialport_sha256  $serialport_tarball" | sha256sum -c -
    tar -C "$cache/src" -xf "$serialport_tarball"
    touch "$cache/src/.complete"
}

# The sources of OpenSSL and of PostgreSQL's client library, from Debian's source packages, into
# $ssl_src.
fetch_ssl_sources() {
    if [ -e "$ssl_src/.complete" ]; then
        echo "sources already in $ssl_src"
        return
    fi
    fetch_debian_source "$ssl_src" openssl "postgresql-$pg_major"
    touch "$ssl_src/.complete"
}

# fetch_debian_source DIR PACKAGE...: Debian's source packages unpacked into DIR (made afresh),
# through a sources list of our own, as fetch_sources fetches Qt's: deb-src lines for the mirrors
# the machine uses, /etc/apt left as it is.
fetch_debian_source() {
    local dir=$1 apt=$cache/apt-${1##*/}
    shift
    rm -rf "$apt" "$dir"
    mkdir -p "$apt/lists/partial" "$dir"
    debian_mirrors /etc/apt | sed 's/^deb /deb-src /' >"$apt/sources.list"
    if [ ! -s "$apt/sources.list" ]; then
        echo "no Debian mirror found in /etc/apt/sources.list*" >&2
        return 1
    fi
    local opts=(-o Dir::Etc::sourcelist="$apt/sources.list" -o Dir::Etc::sourceparts=-
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
        -o APT::Sandbox::User="$(id -un)")
    apt-get "${opts[@]}" update -qq
    (cd "$dir" && apt-get "${opts[@]}" source -qq "$@")
    rm -rf "$apt"
}

# OpenSSL 3's libcrypto and libssl as DLLs for x86_64-w64-mingw32, with their headers and import
# libraries: what libpq's SSL links. No programs, tests or engines: nothing here runs them.
build_openssl() {
    local src work=$cache/work/openssl
    src=$(find "$ssl_src" -maxdepth 1 -type d -name "openssl-3*" | head -n 1)
    rm -rf "$work" "$openssl"
    cp -a "$src" "$work"
    (cd "$work" && ./Configure mingw64 --cross-compile-prefix="$triple-" CC=gcc-posix \
        --prefix="$openssl" --libdir=lib shared no-tests no-engine no-module \
        >configure.log 2>&1) || { tail -n 30 "$work/configure.log" >&2; return 1; }
    nice -n 15 make -C "$work" -j"$jobs" -s build_libs >"$work/build.log" 2>&1 ||
        { tail -n 30 "$work/build.log" >&2; return 1; }
    make -C "$work" -s install_dev >/dev/null
    "$triple-strip" --strip-unneeded "$openssl"/bin/*.dll
    sed -n 's/^# *define OPENSSL_FULL_VERSION_STR "\(.*\)"/\1/p' \
        "$openssl/include/openssl/opensslv.h" >"$openssl/version"
    echo "OpenSSL $(cat "$openssl/version"): $(cd "$openssl/bin" && echo *.dll)"
    touch "$openssl/.complete"
    rm -rf "$work"
}

# PostgreSQL's client library, libpq.dll, for x86_64-w64-mingw32: what Qt's PostgreSQL driver
# links. With SSL (OpenSSL, its two DLLs put beside libpq.dll), without GSSAPI, LDAP, readline,
# zlib or ICU: each of those would be one more library to build and to ship, and an office's
# server is reached by password.
build_libpq() {
    local src work=$cache/work/postgresql
    src=$(find "$ssl_src" -maxdepth 1 -type d -name "postgresql-$pg_major-*" | head -n 1)
    rm -rf "$work" "$libpq"
    mkdir -p "$work"
    (cd "$work" && "$src/configure" --host="$triple" --prefix="$libpq" CC="$triple-gcc-posix" \
        --with-ssl=openssl CPPFLAGS="-I$openssl/include" LDFLAGS="-L$openssl/lib" \
        --without-gssapi --without-ldap --without-readline --without-zlib \
        --without-icu --without-llvm --disable-nls >configure.log 2>&1) ||
        { tail -n 30 "$work/configure.log" >&2; return 1; }
    nice -n 15 make -C "$work/src/interfaces/libpq" -j"$jobs" -s
    make -C "$work/src/include" -s install
    make -C "$work/src/interfaces/libpq" -s install
    "$triple-strip" --strip-unneeded "$libpq/bin/libpq.dll"
    cp "$openssl"/bin/*.dll "$libpq/bin/"
    sed -n 's/^#define PG_VERSION "\(.*\)"/\1/p' "$libpq/include/pg_config.h" >"$libpq/version"
    local imports
    imports=$(LC_ALL=C "$triple-objdump" -p "$libpq/bin/libpq.dll" |
        sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')
    echo "libpq $(cat "$libpq/version"), imports: $imports"
    if [[ $imports != *libssl-3-x64.dll* ]]; then
        echo "libpq.dll was built without SSL" >&2
        return 1
    fi
    touch "$libpq/.complete"
    rm -rf "$work"
}

# qtbase for x86_64-w64-mingw32, with the Linux Qt as its host tools. Network, XML, printing and
# OpenGL are left out: the configurator uses none of them. Of Qt SQL only the PostgreSQL driver,
# against the libpq built above. Tablet events need wintab headers that Debian's source leaves
# out; DirectWrite 3 needs Direct2D to link.
build_qt() {
    local src work=$cache/work
    src=$(find "$cache/src" -maxdepth 1 -type d -name "qt6-base-$qt_version*" | head -n 1)
    # A build that was stopped goes on where it stopped.
    if [ ! -e "$work/qtbase/build.ninja" ]; then
        rm -rf "$work/qtbase" "$qt"
        mkdir -p "$work/qtbase"
        (cd "$work/qtbase" && "$src/configure" -prefix "$qt" -xplatform win32-g++ \
            -qt-host-path /usr -release -shared -no-opengl -no-dbus -no-icu \
            -nomake examples -nomake tests -no-feature-network -no-feature-concurrent \
            -no-feature-xml -no-feature-printsupport -no-feature-tabletevent -no-feature-direct2d \
            -no-feature-directwrite3 -no-feature-vulkan -no-feature-zstd -qt-zlib -qt-libpng \
            -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre -sql-psql -no-sql-sqlite \
            -no-sql-odbc -no-sql-mysql -no-sql-db2 -no-sql-ibase -no-sql-oci -- -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
            -DPostgreSQL_INCLUDE_DIR="$libpq/include" -DPostgreSQL_LIBRARY="$libpq/lib/libpq.a")
    fi
    nice -n 15 cmake --build "$work/qtbase" -j"$jobs"
    cmake --install "$work/qtbase" >/dev/null
    if [ ! -e "$qt/plugins/sqldrivers/qsqlpsql.dll" ]; then
        echo "Qt was built without its PostgreSQL driver" >&2
        return 1
    fi

    local serialport
    serialport=$(find "$cache/src" -maxdepth 1 -type d -name "qtserialport*" | head -n 1)
    rm -rf "$work/qtserialport"
    mkdir -p "$work/qtserialport"
    (cd "$work/qtserialport" && "$qt/bin/qt-configure-module" "$serialport")
    nice -n 15 cmake --build "$work/qtserialport" -j"$jobs"
    cmake --install "$work/qtserialport" >/dev/null

    touch "$qt/.complete"
    rm -rf "$work" "$cache/src"
    du -sh "$qt"
}

# GoogleTest from Debian's source package, for the tests' Windows build.
build_googletest() {
    rm -rf "$cache/work/googletest" "$gtest"
    cmake -S /usr/src/googletest -B "$cache/work/googletest" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$gtest" -DBUILD_GMOCK=OFF >/dev/null
    nice -n 15 cmake --build "$cache/work/googletest" -j"$jobs"
    cmake --install "$cache/work/googletest" >/dev/null
    touch "$gtest/.complete"
    rm -rf "$cache/work/googletest"
}

# --- The reports: libqrencode, the font, velris-report.exe tried from the packed folder.

# libqrencode.dll for x86_64-w64-mingw32, from Debian's qrencode source: the library alone (its
# command-line tool would need libpng). A DLL of its own beside the program, as LGPL code is best
# shipped.
build_qrencode() {
    local work=$cache/work/qrencode src
    fetch_debian_source "$work/src" qrencode
    src=$(find "$work/src" -maxdepth 1 -type d -name "qrencode-$qrencode_major.*" | head -n 1)
    if [ -z "$src" ]; then
        echo "Debian's qrencode source is not of version $qrencode_major" >&2
        return 1
    fi
    rm -rf "$qrencode"
    cmake -S "$src" -B "$work/build" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qrencode" -DBUILD_SHARED_LIBS=ON \
        -DWITH_TOOLS=OFF -DWITH_TESTS=OFF -DWITHOUT_PNG=ON >/dev/null
    nice -n 15 cmake --build "$work/build" -j"$jobs" >/dev/null
    cmake --install "$work/build" >/dev/null
    "$triple-strip" --strip-unneeded "$qrencode/lib/libqrencode.dll"
    echo "${src##*/qrencode-}" >"$qrencode/version"
    echo "libqrencode $(cat "$qrencode/version"), imports: $(LC_ALL=C "$triple-objdump" -p \
        "$qrencode/lib/libqrencode.dll" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')"
    touch "$qrencode/.complete"
    rm -rf "$work"
}

# What the zip holds for the reports, beside what the programs import: velris-report.exe, Qt's
# offscreen platform (it needs no display, on Windows either) and the font the PDFs embed, DejaVu
# Sans from Debian's fonts-dejavu-core, with its licence.
pack_report_files() {
    local stage=$1 fonts=/usr/share/fonts/truetype/dejavu
    cp "$build/report/velris-report.exe" "$stage/"
    cp "$qt/plugins/platforms/qoffscreen.dll" "$stage/platforms/"
    mkdir -p "$stage/fonts"
    cp "$fonts/DejaVuSans.ttf" "$fonts/DejaVuSans-Bold.ttf" "$stage/fonts/"
    cp /usr/share/doc/fonts-dejavu-core/copyright "$stage/fonts/LICENSE-DejaVu.txt"
}

# velris-report.exe from a copy of the packed folder, with no other folder on Wine's path: a
# protocol and the sheets of a small morning, read back here (the text by pdftotext, the font by
# pdffonts, a sheet's QR code by zbarimg); a record that is none ends with exit code 3, said in
# Russian. libqrencode.dll, the offscreen platform and the font come from the copy.
packed_report_check() {
    local copy=$build/packed-report-check log=$build/packed-report-check.log code=0 text dll
    local record list protocol sheets codes loaded
    rm -rf "$copy"
    cp -a "$1" "$copy"
    record=$copy/units.csv list=$copy/centre.csv protocol=$copy/protocol.pdf sheets=$copy/sites.pdf
    {
        printf '\xef\xbb\xbf'
        printf '%s\r\n' '"Дата";"Время";"Порт";"Номер объекта";"НОМЕР 1";"НОМЕР 2";"НОМЕР 3";"НОМЕР 4";"Результат"' \
            '"2026-05-04";"10:00:05";"COM1";="007";="+79990000001";="+79990000002";="";="";"записано"' \
            '"2026-05-04";"10:00:30";"COM1";="007";="+79990000001";="+79990000002";="";="";"совпадают"' \
            '"2026-05-04";"10:03:05";"COM1";="008";="+79990000011";="";="";="";"записано"'
    } >"$record"
    printf '%s\r\n' 'Объект;Адрес;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4' \
        'Склад;ул. Лесная, 1;007;+79990000001;+79990000002;;' 'Гараж;ул. Садовая, 2;008;+79990000011;;;' \
        >"$list"
    WINEPATH= WINEDEBUG=-all,+loaddll "$wine" "$copy/velris-report.exe" protocol "$(winpath "$record")" \
        --list "$(winpath "$list")" -o "$(winpath "$protocol")" >"$log" 2>&1 || code=$?
    if ((code)) || [ ! -s "$protocol" ]; then
        grep -v ':trace:loaddll:' "$log" >&2
        echo "velris-report.exe protocol failed (exit code $code)" >&2
        return 1
    fi
    text=$(pdftotext -layout "$protocol" -)
    for want in 'Протокол записи приборов ЛОРК "Велрис-М" для пульта' 'Проверено: 1' \
        'отложены): 1' 'Склад' 'ул. Садовая, 2' 'стр. 1 из 1'; do
        if ! grep -qF "$want" <<<"$text"; then
            echo "the protocol made under Wine lacks \"$want\":" >&2
            echo "$text" >&2
            return 1
        fi
    done
    if ! pdffonts "$protocol" | grep -q '^DejaVuSans .* yes '; then
        echo "the protocol made under Wine has no DejaVu Sans embedded:" >&2
        pdffonts "$protocol" >&2
        return 1
    fi
    loaded=$(sed -n 's/.*Loaded L"\(.*\)" at .*/\1/p' "$log" | sed 's/\\\\/\\/g')
    for dll in libqrencode.dll platforms\\qoffscreen.dll Qt6Gui.dll; do
        if ! grep -qixF "$(winpath "$copy")\\$dll" <<<"$loaded"; then
            echo "$dll was not loaded from the packed folder; loaded:" >&2
            echo "$loaded" >&2
            return 1
        fi
    done
    WINEPATH= "$wine" "$copy/velris-report.exe" sites "$(winpath "$record")" \
        --list "$(winpath "$list")" -o "$(winpath "$sheets")" >/dev/null 2>&1 || code=$?
    pdftoppm -r 150 -png -singlefile "$sheets" "$copy/sheet"
    codes=$(zbarimg -q --raw "$copy/sheet.png" 2>/dev/null || true)
    if ((code)) || [ "$codes" != 'OBJ=007;N1=+79990000001;N2=+79990000002;N3=;N4=;HASH=' ]; then
        echo "the sheet made under Wine (exit code $code) holds the QR code \"$codes\"" >&2
        return 1
    fi
    code=0
    text=$(WINEPATH= "$wine" "$copy/velris-report.exe" protocol "$(winpath "$list")" \
        -o "$(winpath "$protocol.2")" 2>&1 >/dev/null) || code=$?
    if ((code != 3)) || ! grep -qF 'не протокол записи' <<<"$text"; then
        echo "a list given as the record: exit code $code, said: $text" >&2
        return 1
    fi
    echo "velris-report.exe from the packed folder: protocol and sheet read back, its font" \
        "embedded, the QR code scanned, a record that is none refused with exit code 3"
    rm -rf "$copy"
}

# The configurator and its tests for Windows; the virtual device for Linux, to stand on COM1.
build_project() {
    configure "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_ROOT_PATH="$qt;$gtest;$qrencode" \
        -DCMAKE_PREFIX_PATH="$qt;$gtest;$qrencode" -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DVELRIS_BUILD_TESTS=ON -DVELRIS_BUILD_BENCH=OFF \
        -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
        -DVELRIS_LIBPQ_INCLUDE_DIR="$libpq/include"
    cmake --build "$build" -j"$jobs"
    configure "$host_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELRIS_BUILD_TESTS=OFF \
        -DVELRIS_BUILD_BENCH=OFF
    cmake --build "$host_build" -j"$jobs" --target velris-virtual-device
}

# A Windows path for a Linux one: Wine shows / as drive Z:.
winpath() {
    local p=${1//\//\\}
    echo "Z:$p"
}

# Where MinGW keeps its runtime DLLs (libstdc++, libgcc_s, winpthread).
mingw_runtime_dirs() {
    dirname "$("$triple-g++-posix" -print-libgcc-file-name)"
    echo "/usr/$triple/lib"
}

# Wine's server for the prefix, started anew with the environment as it now is; one left
# running by an interrupted run would refuse a second start.
restart_wineserver() {
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w || true
    "$wineserver" -p
}

setup_wine() {
    export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEARCH=win64
    local dirs path= d
    mapfile -t dirs < <(echo "$qt/bin"; echo "$libpq/bin"; echo "$qrencode/lib"; mingw_runtime_dirs)
    for d in "${dirs[@]}"; do path+="$(winpath "$d");"; done
    export WINEPATH=$path
    if [ ! -e "$WINEPREFIX/system.reg" ]; then
        "$wine" wineboot --init >/dev/null 2>&1
    fi
    restart_wineserver
}

# The system's ANSI code page follows the locale Wine starts in: Russian Windows is 1251. The
# locale is made here, so the machine's own locales stay as they are. (This shell cannot use it,
# not knowing LOCPATH: its complaint about that is dropped.)
russian_locale() {
    local locales=$build/locale
    if [ ! -d "$locales/ru_RU.UTF-8" ]; then
        mkdir -p "$locales"
        localedef -i ru_RU -f UTF-8 "$locales/ru_RU.UTF-8"
    fi
    export LOCPATH=$locales
    export LC_ALL=ru_RU.UTF-8 2>/dev/null
}

# Runs one test program under Wine; a non-zero exit fails the stage after all have run.
failed=0
run_windows_test() {
    echo "-- $*"
    if ! "$wine" "$@"; then
        failed=1
    fi
}

# velris-cli.exe as a console program under Wine, with the virtual device on COM1: its help, the
# ports (COM1 among them), a usage error, each with its exit code, and Cyrillic as UTF-8; then a
# batch on COM1 and COM2, with a second device there. DEVICE-LOG DEVICE-2-LOG: the devices' logs.
check_cli() {
    local cli=$build/cli/velris-cli.exe out err code ok=0
    expect() { # WHAT CODE WANTED-CODE
        if [ "$2" = "$3" ]; then echo "   ok: $1 (exit $2)"; else
            echo "   FAILED: $1: exit $2, not $3"
            ok=1
        fi
    }
    echo "-- velris-cli.exe"
    out=$("$wine" "$cli" --help 2>/dev/null) && code=0 || code=$?
    expect "--help" "$code" 0
    if grep -q 'Коды завершения:' <<<"$out"; then echo "   ok: Cyrillic, as UTF-8"; else
        echo "   FAILED: no Cyrillic in: $out"
        ok=1
    fi
    out=$("$wine" "$cli" ports 2>/dev/null) && code=0 || code=$?
    expect "ports" "$code" 0
    if grep -q '^COM1\b' <<<"$out"; then echo "   ok: COM1 listed: $(grep '^COM1' <<<"$out" | tr -d '\r')"; else
        echo "   FAILED: COM1 not among the ports: $out"
        ok=1
    fi
    "$wine" "$cli" read >/dev/null 2>&1 && code=0 || code=$?
    expect "read without a port" "$code" 2
    "$wine" "$cli" read COM99 >/dev/null 2>&1 && code=0 || code=$?
    expect "read COM99, which is not there" "$code" 3
    # Wine never signals the bytes that arrive (see the window's COM test), and velris-cli does
    # not start reads by itself, which Windows does not need: its read opens COM1, sends its
    # request and the unit answers, but nothing is read, so the wait runs out.
    err=$("$wine" "$cli" read COM1 --wait 2 2>&1 >/dev/null) && code=0 || code=$?
    expect "read COM1 under Wine: request sent, nothing read" "$code" 4
    if grep -q 'Открыт порт COM1' <<<"$err"; then echo "   ok: COM1 opened"; else
        echo "   FAILED: COM1 not opened: $err"
        ok=1
    fi

    # batch on two ports, a unit on each: both open and ask their unit for its settings, and
    # then, nothing read, each gives up after its wait; the run ends with its totals, nothing
    # recorded. A port given twice is refused before any port opens.
    local list=$build/batch-list.csv record=$build/batch-record.csv
    printf '%s\r\n' 'Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4' \
        '001;+79990000011;+79990000012;+79990000013;+79990000014' \
        '002;+79990000021;+79990000022;+79990000023;+79990000024' >"$list"
    rm -f "$record"
    local requests=()
    for log in "$@"; do requests+=("$(grep -c 'setup request' "$log" || true)"); done
    out=$("$wine" "$cli" batch COM1 COM2 --list "$(winpath "$list")" \
        --record "$(winpath "$record")" --wait 2 --json 2>"$build/batch.err") && code=0 || code=$?
    err=$(tr -d '\r' <"$build/batch.err")
    expect "batch COM1 COM2 under Wine: requests sent, nothing read" "$code" 4
    for port in COM1 COM2; do
        if grep -q "Открыт порт $port" <<<"$err"; then echo "   ok: $port opened"; else
            echo "   FAILED: $port not opened: $err"
            ok=1
        fi
    done
    local i=0
    for log in "$@"; do
        if (($(grep -c 'setup request' "$log" || true) > requests[i])); then
            echo "   ok: COM$((i + 1))'s unit was asked for its settings"
        else
            echo "   FAILED: no request reached COM$((i + 1))'s unit"
            ok=1
        fi
        i=$((i + 1))
    done
    if grep -q '"exitCode":4' <<<"$out"; then echo "   ok: totals: $(tail -n 1 <<<"$out" | tr -d '\r')"; else
        echo "   FAILED: no totals with exit code 4: $out"
        ok=1
    fi
    if [ ! -e "$record" ] || [ "$(wc -l <"$record")" -le 1 ]; then echo "   ok: nothing recorded"; else
        echo "   FAILED: the record has rows: $(cat "$record")"
        ok=1
    fi
    local before
    before=$(grep -c 'setup request' "$1" || true)
    "$wine" "$cli" batch COM1 COM1 --list "$(winpath "$list")" --record "$(winpath "$record")" \
        >/dev/null 2>&1 && code=0 || code=$?
    expect "batch COM1 COM1: a port given twice" "$code" 2
    if [ "$(grep -c 'setup request' "$1" || true)" = "$before" ]; then
        echo "   ok: nothing sent to COM1"
    else
        echo "   FAILED: a request went to COM1"
        ok=1
    fi
    return "$ok"
}

# A PostgreSQL server for the shared database's test under Wine, as the Linux tests start theirs
# (tests/support/PgServer.h): Debian's server programs, a cluster in a temporary folder, listening
# on 127.0.0.1 at a free port, as the postgres user when run as root (PostgreSQL refuses root).
# It holds the database velris of the user bench; pg_url names it, PGPASSWORD logs in. It speaks
# SSL too, with a self-signed certificate of its own (pg_cert), and logs each connection.
pg_dir= pg_pid= pg_url= pg_cert=
start_pg_server() {
    local bin as=() port log ready
    bin=$(find /usr/lib/postgresql -mindepth 2 -maxdepth 2 -name bin | sort -V | tail -n 1)
    pg_dir=$(mktemp -d)
    echo velris-test-admin >"$pg_dir/pw"
    if [ "$(id -u)" -eq 0 ]; then
        chown -R postgres: "$pg_dir"
        as=(setpriv --reuid=postgres --regid=postgres --clear-groups --)
    fi
    if ! "${as[@]}" "$bin/initdb" -D "$pg_dir/data" -U postgres --pwfile="$pg_dir/pw" \
        --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --no-locale --no-sync \
        >"$pg_dir/initdb.log" 2>&1; then
        cat "$pg_dir/initdb.log" >&2
        return 1
    fi
    server_certificate
    log=$pg_dir/server.log
    # A port taken meanwhile by another program: another one.
    for _ in 1 2 3 4 5; do
        port=$((20000 + RANDOM % 40000))
        "${as[@]}" "$bin/postgres" -D "$pg_dir/data" -p "$port" -c listen_addresses=127.0.0.1 \
            -c unix_socket_directories="$pg_dir" -c fsync=off -c ssl=on \
            -c ssl_cert_file="$pg_cert" -c ssl_key_file="$pg_dir/server.key" \
            -c log_connections=on >"$log" 2>&1 &
        pg_pid=$!
        ready=
        for _ in $(seq 300); do
            if grep -q 'ready to accept connections' "$log"; then ready=1; break; fi
            kill -0 "$pg_pid" 2>/dev/null || break
            sleep 0.1
        done
        [ -n "$ready" ] && break
        kill "$pg_pid" 2>/dev/null || true
        wait "$pg_pid" 2>/dev/null || true
        pg_pid=
    done
    if [ -z "$pg_pid" ]; then
        cat "$log" >&2
        return 1
    fi
    "$bin/psql" -h "$pg_dir" -p "$port" -U postgres -d postgres -q -v ON_ERROR_STOP=1 \
        -c "CREATE ROLE bench LOGIN PASSWORD 'velris-bench'" -c 'CREATE DATABASE velris OWNER bench'
    pg_url=postgresql://bench@127.0.0.1:$port/velris
    echo "-- PostgreSQL $("$bin/postgres" --version | awk '{print $3}') at $pg_url"
}

# The test server's certificate, self-signed for 127.0.0.1, and its key, which the server reads
# only when no one else may.
server_certificate() {
    pg_cert=$pg_dir/server.crt
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
        -addext subjectAltName=IP:127.0.0.1 -keyout "$pg_dir/server.key" -out "$pg_cert" \
        >"$pg_dir/openssl.log" 2>&1 || { cat "$pg_dir/openssl.log" >&2; return 1; }
    chmod 600 "$pg_dir/server.key"
    if [ "$(id -u)" -eq 0 ]; then chown postgres: "$pg_dir/server.key" "$pg_cert"; fi
}

# SSL through the libpq the package ships: the shared database's test over connections that must
# be encrypted; velris-cli.exe verifying the server's certificate against the one it was given,
# refusing a server it cannot verify, and with sslmode=disable not encrypting. The server's log
# says which connections were encrypted, each named by its application_name.
check_ssl() {
    local cli=$build/cli/velris-cli.exe log=$pg_dir/server.log root ok=0 code name
    root=$(winpath "$pg_cert")
    echo "-- SSL (sslmode=require, verify-full, disable)"
    VELRIS_TEST_DB_URL="$pg_url?sslmode=require&application_name=velris-require" \
        PGPASSWORD=velris-bench run_windows_test "$build/tests/shared/shared_store_remote_tests.exe"
    for mode in "verify-full&sslrootcert=$root" disable; do
        name=velris-${mode%%&*}
        if PGPASSWORD=velris-bench "$wine" "$cli" status \
            --db "$pg_url?sslmode=$mode&application_name=$name" --list wine 2>/dev/null |
            grep -q 'осталось 1'; then
            echo "   ok: velris-cli.exe status with sslmode=${mode%%&*}"
        else
            echo "   FAILED: velris-cli.exe status with sslmode=${mode%%&*}"
            ok=1
        fi
    done
    PGPASSWORD=velris-bench "$wine" "$cli" status --db "$pg_url?sslmode=verify-full" \
        >/dev/null 2>&1 && code=0 || code=$?
    if [ "$code" = 8 ]; then echo "   ok: verify-full with no root certificate to verify by: exit 8"; else
        echo "   FAILED: verify-full with no root certificate: exit $code, not 8"
        ok=1
    fi
    # Each connection as the server saw it: encrypted or not.
    for name in velris-require velris-verify-full velris-disable; do
        local lines encrypted
        lines=$(grep -c "connection authorized: .*application_name=$name\b" "$log" || true)
        encrypted=$(grep -c "connection authorized: .*application_name=$name SSL enabled" "$log" ||
            true)
        if { [ "$name" = velris-disable ] && ((lines > 0 && encrypted == 0)); } ||
            { [ "$name" != velris-disable ] && ((lines > 0 && encrypted == lines)); }; then
            echo "   ok: $name: $encrypted of $lines connections encrypted"
        else
            echo "   FAILED: $name: $encrypted of $lines connections encrypted"
            ok=1
        fi
    done
    echo "   the server's log: $(grep -m 1 -o 'SSL enabled.*' "$log")"
    return "$ok"
}

stop_pg_server() {
    if [ -n "$pg_pid" ]; then
        kill -INT "$pg_pid" 2>/dev/null || true
        wait "$pg_pid" 2>/dev/null || true
        pg_pid=
    fi
    if [ -n "$pg_dir" ]; then rm -rf "$pg_dir"; fi
    pg_dir=
}

run_tests() {
    setup_wine
    russian_locale
    # Wine keeps QT_* variables from Windows programs; WINE-prefixed ones reach them. The
    # offscreen screen is a common laptop's (1366x768 at 96 dpi), not Qt's 800x800: Wine's
    # stand-in for the message font is wider than Windows' own, and on so narrow a screen the
    # help box would wrap lines that stand whole on a real one. The path has no drive letter,
    # since Qt splits the platform's options at colons; Wine takes it on drive Z:.
    local screen=$build/offscreen-screen.json
    echo '{"screens": [{"name": "laptop", "width": 1366, "height": 768, "logicalDpi": 96}]}' \
        >"$screen"
    export WINEQT_QPA_PLATFORM=offscreen:configfile=$screen
    export WINEQT_QPA_FONTDIR=$(winpath /usr/share/wine/fonts)

    failed=0
    run_windows_test "$build/tests/protocol/protocol_tests.exe"
    run_windows_test "$build/tests/provision/provision_tests.exe"
    # The shared database through the driver and libpq the package ships, against a server here.
    trap stop_pg_server EXIT
    start_pg_server
    VELRIS_TEST_DB_URL=$pg_url PGPASSWORD=velris-bench \
        run_windows_test "$build/tests/shared/shared_store_remote_tests.exe"
    # velris-cli.exe itself through the same driver: a list loaded and its counts read back.
    printf 'Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\r\n001;+79990000001;;;\r\n' \
        >"$build/wine-list.csv"
    if PGPASSWORD=velris-bench "$wine" "$build/cli/velris-cli.exe" list-load --db "$pg_url" \
        "$(winpath "$build/wine-list.csv")" --name wine >/dev/null 2>&1 \
        && PGPASSWORD=velris-bench "$wine" "$build/cli/velris-cli.exe" status --db "$pg_url" \
            --list wine 2>/dev/null | grep -q 'осталось 1'; then
        echo "   ok: velris-cli.exe list-load and status --db through the driver it ships with"
    else
        echo "   FAILED: velris-cli.exe --db"
        failed=1
    fi
    check_ssl || failed=1
    stop_pg_server

    # The window tests expect no port behind the numbers they try, and COM1 only where the
    # virtual device stands. Wine's mount manager gives this machine's serial ports (/dev/ttyS0 …)
    # COM numbers each time Wine starts, and its registry cannot leave a number free; so it
    # stays off for the tests (drive links and dosdevices/comN links work without it).
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;mountmgr.sys=d"
    restart_wineserver
    local dosdevices=$WINEPREFIX/dosdevices
    find "$dosdevices" -maxdepth 1 -name 'com*' -delete
    # Qt's own Russian texts, from the translations folder beside the program, as in the zip.
    mkdir -p "$build/tests/ui/translations"
    cp /usr/share/qt6/translations/qtbase_ru.qm "$build/tests/ui/translations/"
    run_windows_test "$build/tests/ui/ui_tests.exe" --gtest_filter='-ComPort.*'

    # Then the window on COM1, with the Linux virtual device there: Wine opens
    # $WINEPREFIX/dosdevices/com1, here a link to the device's pseudo-terminal.
    local com1=$dosdevices/com1 device_log=$build/virtual-device.log
    "$host_build/tools/velris-virtual-device" --link "$com1" >"$device_log" 2>&1 &
    local device=$!
    # A second unit on COM2, for the batch on two ports.
    local com2=$dosdevices/com2 device2_log=$build/virtual-device-2.log
    "$host_build/tools/velris-virtual-device" --link "$com2" >"$device2_log" 2>&1 &
    local device2=$!
    for _ in $(seq 100); do [ -e "$com1" ] && [ -e "$com2" ] && break; sleep 0.1; done
    VELRIS_TEST_COM_PORT=1 run_windows_test "$build/tests/ui/ui_tests.exe" \
        --gtest_filter='ComPort.*'
    # velris-cli lists the ports Windows lists, which under Wine are those its mount manager
    # made: it comes back for the command line, told that COM1 is the device's terminal.
    "$wine" reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$(head -1 "$device_log")" /f \
        >/dev/null
    "$wine" reg add 'HKLM\Software\Wine\Ports' /v COM2 /d "$(head -1 "$device2_log")" /f \
        >/dev/null
    export WINEDLLOVERRIDES=${WINEDLLOVERRIDES%;mountmgr.sys=d}
    restart_wineserver
    check_cli "$device_log" "$device2_log" || failed=1
    # Wine's server goes first: it holds the device's terminal as its controlling one, and the
    # hang-up when the device closes it would make the server dump all its objects to the output.
    "$wineserver" -k || true
    "$wineserver" -w || true
    kill "$device" "$device2"
    wait "$device" "$device2" || true
    echo "-- the virtual devices' logs (COM1, COM2):"
    sed 's/^/   /' "$device_log"
    sed 's/^/   /' "$device2_log"
    return "$failed"
}

# The DLLs that the programs and plugins in a folder import, copied in beside the program from
# Qt's, libpq's and MinGW's folders, until nothing is missing; what Windows itself provides stays out.
# Fails on an import found in neither. objdump speaks English here, whatever locale the tests set.
copy_dependencies() {
    local folder=$1 system32=$build/wine/drive_c/windows/system32 copied=1 file dll
    while ((copied)); do
        copied=0
        while read -r dll; do
            [ -n "$(find "$folder" -maxdepth 1 -iname "$dll")" ] && continue
            # API sets: names the Windows loader maps to its own DLLs; Wine lacks some of them.
            case ${dll,,} in api-ms-win-* | ext-ms-win-*) continue ;; esac
            # Any case: libpq's import library names LIBPQ.dll.
            local found= there
            for d in "$qt/bin" "$libpq/bin" "$qrencode/lib" $(mingw_runtime_dirs); do
                there=$(find "$d" -maxdepth 1 -iname "$dll" | head -n 1)
                if [ -n "$there" ]; then found=$there; fi
            done
            if [ -n "$found" ]; then
                cp "$found" "$folder/"
                copied=1
            elif [ -z "$(find "$system32" -maxdepth 1 -iname "$dll")" ]; then
                echo "no $dll for the package" >&2
                return 1
            fi
        done < <(find "$folder" -iname '*.exe' -o -iname '*.dll' | while read -r file; do
            LC_ALL=C "$triple-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p'
        done | sort -u)
    done
}

# The packed folder reaches the shared database as it is: the shared database's test program,
# put in a copy of the folder and run with no Qt, libpq or MinGW folder on the path, passes
# against a server here over SSL (sslmode=require), with Qt's PostgreSQL driver, libpq and
# OpenSSL's DLLs loaded from that copy.
packed_store_check() {
    local copy=$build/packed-store-check log=$build/packed-store-check.log loaded dll code=0
    rm -rf "$copy"
    cp -a "$1" "$copy"
    cp "$build/tests/shared/shared_store_remote_tests.exe" "$copy/"
    start_pg_server
    WINEPATH= WINEDEBUG=-all,+loaddll VELRIS_TEST_DB_URL="$pg_url?sslmode=require" \
        PGPASSWORD=velris-bench "$wine" "$copy/shared_store_remote_tests.exe" >"$log" 2>&1 ||
        code=$?
    stop_pg_server
    if ((code)) || ! grep -q '^\[  PASSED  \] 2 tests' "$log"; then
        grep -v ':trace:loaddll:' "$log" >&2
        echo "the packed folder's test of the shared database failed (exit code $code)" >&2
        return 1
    fi
    loaded=$(sed -n 's/.*Loaded L"\(.*\)" at .*/\1/p' "$log" | sed 's/\\\\/\\/g')
    for dll in sqldrivers\\qsqlpsql.dll libpq.dll Qt6Sql.dll libssl-3-x64.dll libcrypto-3-x64.dll; do
        if ! grep -qixF "$(winpath "$copy")\\$dll" <<<"$loaded"; then
            echo "$dll was not loaded from the packed folder; loaded:" >&2
            echo "$loaded" >&2
            return 1
        fi
    done
    echo "the packed folder reached PostgreSQL over SSL: Qt's driver, libpq.dll and OpenSSL's" \
        "DLLs loaded from it"
    rm -rf "$copy"
}

pack_zip() {
    local stage=$build/$package
    rm -rf "$stage"
    # The layout windeployqt gives: DLLs beside the program, plugins in folders by kind.
    mkdir -p "$stage/platforms" "$stage/styles" "$stage/sqldrivers" "$stage/translations"
    cp "$build/ui/velris-configurator.exe" "$build/cli/velris-cli.exe" "$stage/"
    cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
    cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
    # The shared database's driver; libpq.dll, which it imports, comes beside the program.
    cp "$qt/plugins/sqldrivers/qsqlpsql.dll" "$stage/sqldrivers/"
    # Qt's own texts in Russian, as the window's are; the files are the same on every system.
    cp /usr/share/qt6/translations/qtbase_ru.qm "$stage/translations/"
    pack_report_files "$stage"
    copy_dependencies "$stage"
    find "$stage" -iname '*.exe' -o -iname '*.dll' | xargs "$triple-strip" --strip-unneeded
    packed_store_check "$stage"
    packed_report_check "$stage"
    # Notepad reads UTF-8 by its byte order mark; Windows line ends.
    { printf '\xef\xbb\xbf'; sed 's/$/\r/' scripts/windows-README.txt; } >"$stage/README.txt"

    mkdir -p "$dist"
    rm -f "$dist/$package.zip"
    (cd "$build" && zip -qr9 "$dist/$package.zip" "$package")
    unzip -l "$dist/$package.zip"
    echo "$dist/$package.zip: $(du -k "$dist/$package.zip" | cut -f1) KiB"
}

# The installer's file lists, from the folder it is built from: InstallFiles puts each file in its
# place, RemoveFiles deletes each by name and then the subfolders, deepest first, once empty.
installer_file_lists() {
    local folder=$1 dir
    (cd "$folder" && find . -type f -printf '%P\n' | LC_ALL=C sort) | awk '
        function nsis(s) { gsub(/\$/, "$$", s); return s }
        function win(s) { gsub("/", "\\", s); return nsis(s) }
        BEGIN { print "!macro InstallFiles" }
        {
            files[NR] = $0
            dir = $0
            if (!sub("/[^/]*$", "", dir)) dir = ""
            if (NR == 1 || dir != last)
                print "    SetOutPath \"$INSTDIR" (dir == "" ? "" : "\\" win(dir)) "\""
            last = dir
            print "    File \"${SOURCE}/" nsis($0) "\""
        }
        END {
            print "!macroend"
            print "!macro RemoveFiles"
            for (i = 1; i <= NR; i++) print "    Delete \"$INSTDIR\\" win(files[i]) "\""
        }'
    # A subfolder sorts after its parent, so in reverse before it.
    (cd "$folder" && find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort -r) |
        while read -r dir; do echo "    RMDir \"\$INSTDIR\\${dir//\//\\}\""; done
    echo '!macroend'
}

# makensis_for FOLDER VERSION OUTFILE: the installer of what FOLDER holds, as VERSION.
makensis_for() {
    local folder=$1 version=$2 out=$3 work=$build/installer file_version=$2
    # Windows' version information has four numbers.
    while [ "$(tr -cd . <<<"$file_version")" != ... ]; do file_version+=.0; done
    mkdir -p "$work"
    installer_file_lists "$folder" >"$work/files-$version.nsh"
    makensis -V2 -WX -INPUTCHARSET UTF8 -DVERSION="$version" -DFILE_VERSION="$file_version" \
        -DNAME="$app_name" -DCOMMENT="$app_comment" -DPUBLISHER="$publisher" \
        -DCOPYRIGHT="© $copyright" -DSOURCE="$folder" -DFILES="$work/files-$version.nsh" \
        -DICON="$repo/ui/resources/velris-configurator.ico" -DWIZARD_BITMAP="$work/wizard.bmp" \
        -DOUTFILE="$out" packaging/windows/velris-configurator.nsi
}

# dist/<package>-setup.exe from the folder the zip was packed from.
build_installer() {
    local work=$build/installer
    rm -rf "$work"
    mkdir -p "$work"
    # The picture beside the first and last pages: the program's icon on its own blue.
    convert -size 164x314 gradient:'#2f5f8f-#1d3b5a' \
        \( ui/resources/velris-configurator.png -resize 112x112 \) -gravity north \
        -geometry +0+48 -composite -type TrueColor BMP3:"$work/wizard.bmp"
    rm -f "$setup"
    makensis_for "$build/$package" "$version" "$setup"
    # No administrator rights asked for: the manifest says so to Windows before it starts.
    local level info
    level=$(grep -ao 'requestedExecutionLevel level="[A-Za-z]*"' "$setup" | head -n 1)
    echo "manifest: $level"
    if [ "$level" != 'requestedExecutionLevel level="asInvoker"' ]; then
        echo "the installer would ask for administrator rights" >&2
        return 1
    fi
    # The version the file's properties show, in UTF-16 among its resources.
    info=$("$triple-strings" -el "$setup" | grep -A1 -x -e ProductVersion -e FileVersion |
        grep -vx -e ProductVersion -e FileVersion -e -- | sort -u)
    echo "version information: $info"
    if [ "$info" != "$version" ]; then
        echo "the installer's version is not $version" >&2
        return 1
    fi
    echo "$setup: $(du -k "$setup" | cut -f1) KiB"
}

# The installer's own Wine prefix, made afresh: a Russian locale, no Qt or MinGW folders on the
# path, a home of its own (Wine would link the prefix's Desktop and Documents to the real one),
# and no menu entries made on this machine from the Start-menu shortcuts (winemenubuilder).
setup_wine_prefix() {
    export WINEPREFIX=$build/wine-setup WINEARCH=win64 WINEDEBUG=-all WINEPATH=
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" HOME=$build/wine-setup-home
    unset WINEQT_QPA_PLATFORM WINEQT_QPA_FONTDIR
    russian_locale
    if [ -d "$WINEPREFIX" ]; then "$wineserver" -k 2>/dev/null || true; fi
    rm -rf "$WINEPREFIX" "$HOME"
    mkdir -p "$HOME"
    "$wine" wineboot --init >/dev/null 2>&1
    "$wineserver" -w
    # Even so, Desktop, Documents and the like are links to that home: here they become folders
    # of the prefix, as on Windows.
    find "$WINEPREFIX/drive_c/users" -mindepth 2 -maxdepth 2 -type l |
        while read -r link; do rm "$link" && mkdir "$link"; done
}

# wine_env NAME: a variable of the Windows environment. unix_path PATH: a path on drive C:, here.
wine_env() {
    "$wine" cmd /c echo "%$1%" | tr -d '\r'
}
unix_path() {
    local p=${1#[Cc]:}
    echo "$WINEPREFIX/drive_c${p//\\//}"
}

# link_target FILE: the path a shell link (.lnk) names, from its LinkInfo, in UTF-8. The local path
# there is in the ANSI code page (1251 in the prefix's Russian locale) unless the link also has it
# in UTF-16.
link_target() {
    perl -e '
        local $/;
        open(my $f, "<:raw", $ARGV[0]) or die "$ARGV[0]: $!\n";
        my $d = <$f>;
        die "not a shell link\n" unless length($d) > 0x4c && unpack("V", $d) == 0x4c;
        my $flags = unpack("V", substr($d, 0x14, 4));
        my $at = 0x4c;
        # The target as an ID list first, if there is one.
        $at += 2 + unpack("v", substr($d, $at, 2)) if $flags & 1;
        die "no LinkInfo\n" unless $flags & 2;
        my (undef, $header, $info, undef, $base, undef, $suffix) =
            unpack("V7", substr($d, $at, 28));
        die "no local path\n" unless $info & 1;
        if ($header >= 0x24) {
            my @at = unpack("V2", substr($d, $at + 28, 8));
            my @chars;
            for my $start (@at) {
                for (my $i = $at + $start; (my $c = unpack("v", substr($d, $i, 2))); $i += 2) {
                    push @chars, $c;
                }
            }
            binmode(STDOUT, ":utf8");
            print "utf-16\n", pack("U*", @chars), "\n";
        } else {
            print "ansi\n", unpack("Z*", substr($d, $at + $base)),
                unpack("Z*", substr($d, $at + $suffix)), "\n";
        }' "$1" | {
        local encoding
        read -r encoding
        if [ "$encoding" = ansi ]; then iconv -f CP1251 -t UTF-8; else cat; fi
    }
}

# reg_values KEY: the values of a registry key as NAME=VALUE lines, strings unquoted and DWORDs
# in decimal. Fails if there is no such key.
reg_values() {
    local file=$WINEPREFIX/drive_c/reg-export.reg
    rm -f "$file"
    "$wine" reg export "$1" 'C:\reg-export.reg' /y >/dev/null 2>&1 || return 1
    iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r' | sed -n 's/^"\([^"]*\)"=/\1=/p' |
        while IFS= read -r line; do
            local value=${line#*=}
            case $value in
            dword:*) value=$((16#${value#dword:})) ;;
            \"*)
                value=${value#\"} value=${value%\"}
                value=${value//\\\\/\\} value=${value//\\\"/\"}
                ;;
            esac
            echo "${line%%=*}=$value"
        done
    rm -f "$file"
}

uninstall_key="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$app_name"

# step WHAT COMMAND...: one step of the installer's test, with its result; the first that fails
# ends the test. The commands say what they found, and fail with what was wrong.
step() {
    local what=$1 out
    shift
    if out=$("$@" 2>&1); then
        echo "ok      $what${out:+: ${out//$'\n'/$'\n'        }}"
    else
        echo "FAILED  $what${out:+: ${out//$'\n'/$'\n'        }}"
        exit 1
    fi
}

# setup_silently SETUP [/D=FOLDER]: a silent install, which must end with exit code 0. The
# installer takes /D= unquoted, whatever spaces the folder has, as the last thing on its command
# line; Wine would quote an argument with spaces, so the folder goes in as words.
setup_silently() {
    local start=$SECONDS code=0 folder=()
    if (($# > 1)); then read -ra folder <<<"$2"; fi
    "$wine" "$1" /S "${folder[@]}" || code=$?
    if ((code)); then
        echo "exit code $code"
        return 1
    fi
    echo "exit code 0 after $((SECONDS - start)) s"
}

# uninstall_silently FOLDER: uninstall.exe /S from there. The uninstaller copies itself to the
# temporary folder and goes on from that copy, so the test waits until Wine has no process left.
uninstall_silently() {
    local code=0
    "$wine" "$1\\uninstall.exe" /S || code=$?
    timeout 120 "$wineserver" -w || { echo "the uninstaller did not finish"; return 1; }
    if ((code)); then
        echo "exit code $code"
        return 1
    fi
    echo "exit code 0"
}

# installed_files FOLDER PACKED: FOLDER holds what the folder PACKED holds, byte for byte, and
# uninstall.exe; nothing more.
installed_files() {
    local dir want got file
    dir=$(unix_path "$1")
    want=$( (cd "$2" && find . -type f -printf '%P\n' && echo uninstall.exe) | LC_ALL=C sort)
    if ! got=$(cd "$dir" 2>/dev/null && find . -type f -printf '%P\n' | LC_ALL=C sort); then
        echo "no folder $1"
        return 1
    fi
    if [ "$want" != "$got" ]; then
        diff <(echo "$want") <(echo "$got") | sed -n 's/^</missing:/p; s/^>/not packed:/p'
        return 1
    fi
    while read -r file; do
        if [ "$file" != uninstall.exe ] && ! cmp -s "$2/$file" "$dir/$file"; then
            echo "$file is not the packed one"
            return 1
        fi
    done <<<"$want"
    echo "$1 holds the $(($(wc -l <<<"$want") - 1)) packed files and uninstall.exe"
}

# shortcuts_of FOLDER: the Start menu's shortcut and the desktop's name the program in FOLDER.
shortcuts_of() {
    local link target
    for link in "$start_menu_link" "$desktop_link"; do
        if [ ! -f "$(unix_path "$link")" ]; then
            echo "no $link"
            return 1
        fi
        target=$(link_target "$(unix_path "$link")") || return 1
        if [ "${target,,}" != "${1,,}\\velris-configurator.exe" ]; then
            echo "$link names $target"
            return 1
        fi
        echo "$link -> $target"
    done
}

# uninstall_entry FOLDER VERSION: the uninstall entry of VERSION in FOLDER, as "Apps and features"
# reads it.
uninstall_entry() {
    local values name_ value want
    if ! values=$(reg_values "HKCU\\$uninstall_key"); then
        echo "no key HKCU\\$uninstall_key"
        return 1
    fi
    while IFS='|' read -r name_ want; do
        value=$(sed -n "s/^$name_=//p" <<<"$values")
        if [ "$value" != "$want" ]; then
            echo "$name_ is \"$value\", not \"$want\""
            return 1
        fi
    done <<EOT
DisplayName|$app_name
DisplayVersion|$2
Publisher|$publisher
DisplayIcon|$1\\velris-configurator.exe
InstallLocation|$1
UninstallString|"$1\\uninstall.exe"
QuietUninstallString|"$1\\uninstall.exe" /S
NoModify|1
NoRepair|1
EOT
    value=$(sed -n 's/^EstimatedSize=//p' <<<"$values")
    if ! [ "${value:-0}" -gt 0 ]; then
        echo "EstimatedSize is \"$value\""
        return 1
    fi
    echo "HKCU\\$uninstall_key: $app_name $2, $value KiB, in $1"
}

# nothing_left FOLDER [LEFT]: no file, shortcut or uninstall entry of the program is left; only
# LEFT, a file of the user's, may stay in FOLDER. Nothing else on drive C: is named after it either.
nothing_left() {
    local dir left
    dir=$(unix_path "$1")
    if [ -n "${2:-}" ]; then
        left=$(cd "$dir" && find . -mindepth 1 -printf '%P\n')
        if [ "$left" != "$2" ]; then
            echo "$1 holds: ${left:-nothing}; only $2 should be left"
            return 1
        fi
    elif [ -e "$dir" ]; then
        echo "$1 is still there: $(cd "$dir" && find . -mindepth 1 -printf '%P ')"
        return 1
    fi
    for link in "$start_menu_link" "$desktop_link"; do
        if [ -e "$(unix_path "$link")" ]; then
            echo "$link is still there"
            return 1
        fi
    done
    if "$wine" reg query "HKCU\\$uninstall_key" >/dev/null 2>&1; then
        echo "HKCU\\$uninstall_key is still there"
        return 1
    fi
    left=$(find "$WINEPREFIX/drive_c" -iname '*velris*')
    if [ -n "$left" ]; then
        echo "left on drive C: $left"
        return 1
    fi
    echo "no files, shortcuts or uninstall entry left${2:+, only $2}"
}

# program_starts: the program the Start menu's shortcut names starts from there (offscreen) and
# still runs a few seconds later, with Qt's and MinGW's DLLs from its own folder. While it runs, an
# install over it stops (exit code 2) rather than replace its files.
program_starts() {
    local target dir log=$build/wine-setup-program.log pid code=0 loaded dll others
    target=$(link_target "$(unix_path "$start_menu_link")") || return 1
    dir=${target%\\*}
    # The offscreen platform is no part of the package: Qt's platforms folder lends it, and only it.
    WINEDEBUG=-all,+loaddll WINEQT_QPA_PLATFORM=offscreen \
        WINEQT_QPA_PLATFORM_PLUGIN_PATH="$(winpath "$qt/plugins/platforms")" \
        "$wine" "$target" >"$log" 2>&1 &
    pid=$!
    sleep 3
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" || code=$?
        echo "$target ended within 3 s, exit code $code"
        return 1
    fi
    "$wine" "$setup" /S || code=$?
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    "$wineserver" -w
    if ((code != 2)); then
        echo "an install over the running program ended with exit code $code, not 2"
        return 1
    fi
    loaded=$(sed -n 's/.*Loaded L"\(.*\)" at .*/\1/p' "$log" | sed 's/\\\\/\\/g')
    for dll in Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6SerialPort.dll libstdc++-6.dll; do
        if ! grep -qixF "$dir\\$dll" <<<"$loaded"; then
            echo "$dll was not loaded from $dir; loaded:"
            echo "$loaded"
            return 1
        fi
    done
    others=$(grep -viF -e "$dir\\" -e "C:\\windows\\" \
        -e "$(winpath "$qt/plugins/platforms/qoffscreen.dll")" <<<"$loaded" || true)
    if [ -n "$others" ]; then
        echo "loaded from elsewhere: $others"
        return 1
    fi
    dll=$(grep -iF "$dir\\" <<<"$loaded" | grep -ci '\.dll$')
    echo "$target still ran after 3 s, with $dll DLLs (Qt, MinGW) from its folder;" \
        "an install over it meanwhile stopped with exit code 2"
}

# The installer under Wine, in a prefix made for it, as an administrator's silent runs would use
# it and as "Apps and features" would see it. Each step prints its result; the first that fails
# fails the stage. Runs in a subshell: the prefix, home and locale stay in it.
test_installer() (
    setup_wine_prefix
    start_menu_link="$(wine_env APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\$app_name.lnk"
    desktop_link="$(wine_env USERPROFILE)\\Desktop\\$app_name.lnk"
    local dir other='C:\Программы\Велрис-М тест' earlier=$build/installer/earlier
    local earlier_setup=$build/installer/earlier-setup.exe
    dir="$(wine_env LOCALAPPDATA)\\Programs\\$app_name"

    step "silent install" setup_silently "$setup"
    step "files" installed_files "$dir" "$build/$package"
    step "shortcuts" shortcuts_of "$dir"
    step "uninstall entry" uninstall_entry "$dir" "$version"
    step "program started" program_starts
    step "install again over it" setup_silently "$setup"
    step "files" installed_files "$dir" "$build/$package"
    step "shortcuts" shortcuts_of "$dir"
    step "uninstall entry" uninstall_entry "$dir" "$version"
    step "silent uninstall" uninstall_silently "$dir"
    step "nothing left" nothing_left "$dir"

    # An upgrade: an earlier release that had one file more, in a folder of the administrator's
    # choosing, with Cyrillic in its name as user folders on Russian Windows often have.
    rm -rf "$earlier"
    mkdir -p "$earlier/imageformats"
    cp -al "$build/$package/." "$earlier/"
    echo "Прежний модуль" >"$earlier/imageformats/qico.dll"
    step "earlier release 0.9.0 built" makensis_for "$earlier" 0.9.0 "$earlier_setup"
    step "earlier release installed (/D=$other)" setup_silently "$earlier_setup" "/D=$other"
    step "files" installed_files "$other" "$earlier"
    step "this release over it" setup_silently "$setup"
    step "files, the earlier one's own gone" installed_files "$other" "$build/$package"
    step "shortcuts" shortcuts_of "$other"
    step "uninstall entry" uninstall_entry "$other" "$version"
    echo "Номер объекта: 123" >"$(unix_path "$other")/мои настройки.txt"
    step "silent uninstall" uninstall_silently "$other"
    step "nothing left but the user's file" nothing_left "$other" "мои настройки.txt"
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$(unix_path "${other%\\*}")"
)

# docs/window-windows.png: the packed program under Wine on a virtual X screen.
screenshot() {
    setup_wine
    # On the X screen, not offscreen as in the tests.
    unset WINEQT_QPA_PLATFORM WINEQT_QPA_FONTDIR
    # Only what the zip holds: no Qt or MinGW folders on the path.
    WINEPATH= LC_ALL=C.UTF-8 INSIDE_XVFB=1 SCREENSHOT_OUT=docs/window-windows.png xvfb-run -a \
        -s "-screen 0 1024x768x24 -dpi 96" scripts/screenshot.sh \
        "$wine" "$build/$package/velris-configurator.exe"
    "$wineserver" -k || true
}

# docs/installer-windows.png: the installer's first page, in the installer's own prefix, as a
# Russian Windows shows it. Its caption names "Велрис-М", which is what screenshot.sh looks for.
screenshot_installer() (
    export WINEPREFIX=$build/wine-setup WINEARCH=win64 WINEDEBUG=-all WINEPATH=
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" HOME=$build/wine-setup-home
    if [ ! -e "$WINEPREFIX/system.reg" ]; then setup_wine_prefix; fi
    russian_locale
    INSIDE_XVFB=1 SCREENSHOT_OUT=docs/installer-windows.png xvfb-run -a \
        -s "-screen 0 1024x768x24 -dpi 96" scripts/screenshot.sh "$wine" "$setup"
    "$wineserver" -k || true
)

case "${1:-}" in
--screenshot | '') ;;
*)
    echo "usage: $0 [--screenshot]" >&2
    exit 2
    ;;
esac

stage packages install_packages
gtest=$cache/googletest-$(dpkg-query -W -f='${Version}' googletest | cut -d- -f1)-mingw64
# A Qt of an earlier build of this script, without the PostgreSQL driver, is built again.
qt_complete() { [ -e "$qt/.complete" ] && [ -e "$qt/plugins/sqldrivers/qsqlpsql.dll" ]; }
# libpq with SSL first: Qt's driver links it.
if [ ! -e "$openssl/.complete" ] || [ ! -e "$libpq/.complete" ]; then
    stage ssl-src fetch_ssl_sources
    if [ ! -e "$openssl/.complete" ]; then
        stage openssl build_openssl
    fi
    stage libpq build_libpq
    rm -rf "$ssl_src"
fi
if qt_complete; then
    echo "== Qt for Windows: $qt, with libpq $(cat "$libpq/version") and OpenSSL" \
        "$(cat "$openssl/version") from $libpq"
else
    stage sources fetch_sources
    stage qt build_qt
    rm -rf "$cache/src"
fi
if [ ! -e "$gtest/.complete" ]; then
    stage googletest build_googletest
fi
if [ ! -e "$qrencode/.complete" ]; then
    stage qrencode build_qrencode
fi
stage build build_project
stage test run_tests
stage pack pack_zip
stage installer build_installer
stage setup-test test_installer
if [ "${1:-}" = --screenshot ]; then
    stage screenshot screenshot
    stage setup-shot screenshot_installer
fi

echo "== stages (minutes:seconds)"
printf '%s\n' "${timings[@]}"
