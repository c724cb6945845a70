#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing, with one line per
# step; apt's own output is shown only when a step fails.
# Usage: scripts/deps.sh build|run|test|screenshot|package|package-check|record-check|windows
set -euo pipefail

# libqt6sql6-psql is the Qt SQL driver the shared database of lists is reached through;
# libqrencode-dev draws the reports' QR codes, and fonts-dejavu-core is the font they embed;
# libpq-dev's header, for the bulk load (COPY) through the libpq that driver loads.
build_pkgs=(cmake ninja-build make g++ pkg-config qt6-base-dev qt6-serialport-dev
    qt6-base-dev-tools libgl-dev fonts-wine qt6-translations-l10n libqt6sql6-psql libpq-dev
    libqrencode-dev fonts-dejavu-core)
# postgresql: the tests of the shared database start a server of their own. poppler-utils and
# zbar-tools read the reports back: their text, and their QR codes from a rendering. openbox is
# the window manager the list window is placed under, on an X server of the test's own.
test_pkgs=(googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xauth libxcb1-dev
    postgresql poppler-utils zbar-tools openbox)
package_pkgs=(dpkg-dev fakeroot lintian appstream desktop-file-utils)

case "${1:-build}" in
build | run) wanted=("${build_pkgs[@]}") ;;
test) wanted=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
screenshot) wanted=("${build_pkgs[@]}" xvfb xauth x11-utils imagemagick) ;;
package) wanted=("${build_pkgs[@]}" "${package_pkgs[@]}") ;;
# package-check: poppler-utils reads the fonts of the PDF the package's velris-report makes.
package-check) wanted=("${build_pkgs[@]}" "${package_pkgs[@]}" debootstrap poppler-utils) ;;
record-check) wanted=("${build_pkgs[@]}" libreoffice-calc-nogui unzip) ;;
# windows: postgresql for the server that the Windows build's shared-database test reaches, and
# openssl for that server's certificate; poppler-utils and zbar-tools read back the PDFs
# velris-report.exe makes under Wine.
windows) wanted=("${build_pkgs[@]}" googletest ninja-build dpkg-dev xz-utils zip unzip locales
    g++-mingw-w64-x86-64-posix wine64 nsis xvfb xauth x11-utils imagemagick postgresql openssl
    poppler-utils zbar-tools) ;;
*)
    echo "usage: $0 build|run|test|screenshot|package|package-check|record-check|windows" >&2
    exit 2
    ;;
esac

# One dpkg-query for all of them; a package never installed is missing from its output.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for pkg in "${wanted[@]}"; do
    if ! grep -qx "$pkg ii " <<<"$installed"; then
        missing+=("$pkg")
    fi
done
((${#missing[@]})) || exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "Install them as root: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    sudo=(sudo)
fi

. "$(dirname "$0")/common.sh"
echo "Updating the package lists"
apt_quietly "${sudo[@]}" apt-get update
echo "Installing ${missing[*]}"
apt_quietly "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
