#!/usr/bin/env bash
# Builds the configurator for 64-bit Windows, runs its tests under wine64, and packs
# dist/velris-configurator-<version>-win64.zip.
#
# Qt for Windows is built once from Debian's qt6-base source (and Qt's qtserialport from
# ../shared/third_party) into ~/.cache/velris/qt-<version>-mingw64 and reused after that.
# Run it as root, or as a user who may use sudo for apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
. scripts/common.sh

qt_version=6.4.2
version=$(sed -n 's/^project(VelrisConfigurator VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=velris-configurator-$version-win64
serialport_tarball=$repo/../shared/third_party/qtserialport-$qt_version.tar.xz
serialport_sha256=55057973ea7a3de4eefcde242d7c293d534246ab2659904645bba2d92a639cea
cache=${XDG_CACHE_HOME:-$HOME/.cache}/velris
qt=$cache/qt-$qt_version-mingw64
gtest= # known once the googletest package is in
build=$repo/build-windows
host_build=$repo/build-host
dist=$repo/dist
toolchain=$repo/cmake/mingw-w64.cmake
triple=x86_64-w64-mingw32
jobs=$(nproc)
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

# Debian's source package, fetched through a sources list of our own so /etc/apt stays as it
# is: deb-src lines for the mirrors the machine already uses.
fetch_qtbase_source() {
    local apt=$cache/apt
    # An interrupted build left them: they are used again.
    if [ -e "$cache/src/.complete" ]; then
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
    rm -rf "$apt"

    echo "$serialport_sha256  $serialport_tarball" | sha256sum -c -
    tar -C "$cache/src" -xf "$serialport_tarball"
    touch "$cache/src/.complete"
}

# qtbase for x86_64-w64-mingw32, with the Linux Qt as its host tools. Network, SQL, XML,
# printing and OpenGL are left out: the configurator uses none of them. Tablet events need
# wintab headers that Debian's source leaves out; DirectWrite 3 needs Direct2D to link.
build_qt() {
    local src work=$cache/work
    src=$(find "$cache/src" -maxdepth 1 -type d -name "qt6-base-$qt_version*" | head -n 1)
    # A build that was stopped goes on where it stopped.
    if [ ! -e "$work/qtbase/build.ninja" ]; then
        rm -rf "$work" "$qt"
        mkdir -p "$work/qtbase"
        (cd "$work/qtbase" && "$src/configure" -prefix "$qt" -xplatform win32-g++ \
            -qt-host-path /usr -release -shared -no-opengl -no-dbus -no-icu \
            -nomake examples -nomake tests -no-feature-sql -no-feature-network -no-feature-concurrent \
            -no-feature-xml -no-feature-printsupport -no-feature-tabletevent -no-feature-direct2d \
            -no-feature-directwrite3 -no-feature-vulkan -no-feature-zstd -qt-zlib -qt-libpng \
            -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre -- -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
    fi
    nice -n 15 cmake --build "$work/qtbase" -j"$jobs"
    cmake --install "$work/qtbase" >/dev/null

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

# The configurator and its tests for Windows; the virtual device for Linux, to stand on COM1.
build_project() {
    configure "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_FIND_ROOT_PATH="$qt;$gtest" \
        -DCMAKE_PREFIX_PATH="$qt;$gtest" -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DVELRIS_BUILD_TESTS=ON -DVELRIS_BUILD_BENCH=OFF \
        -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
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
    mapfile -t dirs < <(echo "$qt/bin"; mingw_runtime_dirs)
    for d in "${dirs[@]}"; do path+="$(winpath "$d");"; done
    export WINEPATH=$path
    if [ ! -e "$WINEPREFIX/system.reg" ]; then
        "$wine" wineboot --init >/dev/null 2>&1
    fi
    restart_wineserver
}

# Runs one test program under Wine; a non-zero exit fails the stage after all have run.
failed=0
run_windows_test() {
    echo "-- $*"
    if ! "$wine" "$@"; then
        failed=1
    fi
}

run_tests() {
    setup_wine
    # The system's ANSI code page follows the locale Wine starts in: Russian Windows is 1251.
    # The locale is made here, so the machine's own locales stay as they are.
    local locales=$build/locale
    if [ ! -d "$locales/ru_RU.UTF-8" ]; then
        mkdir -p "$locales"
        localedef -i ru_RU -f UTF-8 "$locales/ru_RU.UTF-8"
    fi
    export LOCPATH=$locales LC_ALL=ru_RU.UTF-8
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

    # The window tests expect no port behind the numbers they try, and COM1 only where the
    # virtual device stands. Wine's mount manager gives this machine's serial ports (/dev/ttyS0 …)
    # COM numbers each time Wine starts, and its registry cannot leave a number free; so it
    # stays off for the tests (drive links and dosdevices/comN links work without it).
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;mountmgr.sys=d"
    restart_wineserver
    local dosdevices=$WINEPREFIX/dosdevices
    find "$dosdevices" -maxdepth 1 -name 'com*' -delete
    run_windows_test "$build/tests/ui/ui_tests.exe" --gtest_filter='-ComPort.*'

    # Then the window on COM1, with the Linux virtual device there: Wine opens
    # $WINEPREFIX/dosdevices/com1, here a link to the device's pseudo-terminal.
    local com1=$dosdevices/com1 device_log=$build/virtual-device.log
    "$host_build/tools/velris-virtual-device" --link "$com1" >"$device_log" 2>&1 &
    local device=$!
    for _ in $(seq 100); do [ -e "$com1" ] && break; sleep 0.1; done
    VELRIS_TEST_COM_PORT=1 run_windows_test "$build/tests/ui/ui_tests.exe" \
        --gtest_filter='ComPort.*'
    # Wine's server goes first: it holds the device's terminal as its controlling one, and the
    # hang-up when the device closes it would make the server dump all its objects to the output.
    "$wineserver" -k || true
    "$wineserver" -w || true
    kill "$device"
    wait "$device" || true
    echo "-- the virtual device's log:"
    sed 's/^/   /' "$device_log"
    return "$failed"
}

# The DLLs that the programs and plugins in a folder import, copied in beside the program from
# Qt's and MinGW's folders, until nothing is missing; what Windows itself provides stays out.
# Fails on an import found in neither. objdump speaks English here, whatever locale the tests set.
copy_dependencies() {
    local folder=$1 system32=$build/wine/drive_c/windows/system32 copied=1 file dll
    while ((copied)); do
        copied=0
        while read -r dll; do
            [ -n "$(find "$folder" -maxdepth 1 -iname "$dll")" ] && continue
            # API sets: names the Windows loader maps to its own DLLs; Wine lacks some of them.
            case ${dll,,} in api-ms-win-* | ext-ms-win-*) continue ;; esac
            local found=
            for d in "$qt/bin" $(mingw_runtime_dirs); do
                if [ -e "$d/$dll" ]; then found=$d/$dll; fi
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

pack_zip() {
    local stage=$build/$package
    rm -rf "$stage"
    # The layout windeployqt gives: DLLs beside the program, plugins in folders by kind.
    mkdir -p "$stage/platforms" "$stage/styles"
    cp "$build/ui/velris-configurator.exe" "$stage/"
    cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
    cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
    copy_dependencies "$stage"
    find "$stage" -iname '*.exe' -o -iname '*.dll' | xargs "$triple-strip" --strip-unneeded
    # Notepad reads UTF-8 by its byte order mark; Windows line ends.
    { printf '\xef\xbb\xbf'; sed 's/$/\r/' scripts/windows-README.txt; } >"$stage/README.txt"

    mkdir -p "$dist"
    rm -f "$dist/$package.zip"
    (cd "$build" && zip -qr9 "$dist/$package.zip" "$package")
    unzip -l "$dist/$package.zip"
    echo "$dist/$package.zip: $(du -k "$dist/$package.zip" | cut -f1) KiB"
}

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

case "${1:-}" in
--screenshot | '') ;;
*)
    echo "usage: $0 [--screenshot]" >&2
    exit 2
    ;;
esac

stage packages install_packages
gtest=$cache/googletest-$(dpkg-query -W -f='${Version}' googletest | cut -d- -f1)-mingw64
if [ -e "$qt/.complete" ]; then
    echo "== Qt for Windows: $qt"
else
    stage sources fetch_qtbase_source
    stage qt build_qt
fi
if [ ! -e "$gtest/.complete" ]; then
    stage googletest build_googletest
fi
stage build build_project
stage test run_tests
stage pack pack_zip
if [ "${1:-}" = --screenshot ]; then
    stage screenshot screenshot
fi

echo "== stages (minutes:seconds)"
printf '%s\n' "${timings[@]}"
