#!/usr/bin/env bash
# Makes the Debian package velris-configurator_<version>_<arch>.deb in the top folder: the
# programs (the window, velris-cli, velris-report, the virtual device), the desktop entry, the icons, the AppStream metadata and the manual pages. Depends is
# computed from the programs' shared libraries by dpkg-shlibdeps. Builds in build-package.
# Usage: scripts/package.sh          (prints the package's path last)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package
. scripts/common.sh

build=build-package
name=velris-configurator
# Laid out as dpkg-shlibdeps expects a package build: debian/control beside debian/<package>.
root=$build/deb
stage=$root/debian/$name

# Debian's hardening flags, as a package build would use them.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    LDFLAGS=$(dpkg-buildflags --get LDFLAGS) \
    configure "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DVELRIS_BUILD_TESTS=OFF -DVELRIS_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)" | { grep -v '^ninja: no work to do\.$' || true; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
logged=$(dpkg-parsechangelog -l packaging/changelog -S Version)
if [ "$version" != "$logged" ]; then
    echo "packaging/changelog ends at $logged, but the project is at $version: add an entry" >&2
    exit 1
fi
homepage=$(sed -n 's/^VELRIS_HOMEPAGE:STRING=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)

rm -rf "$root"
mkdir -p "$root/debian"
DESTDIR=$stage cmake --install "$build" --strip >/dev/null
doc=$stage/usr/share/doc/$name
install -d -m 0755 "$doc"
install -m 0644 packaging/copyright "$doc/copyright"
gzip -9n -c packaging/changelog >"$doc/changelog.gz"
gzip -9n "$stage"/usr/share/man/man1/*.1
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage"/usr/bin/*

install -d -m 0755 "$stage/DEBIAN"

# dpkg-shlibdeps reads the source package's control file: a minimal one stands in for it.
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$root/debian/control"
programs=()
for program in "$stage"/usr/bin/*; do programs+=("-edebian/$name/usr/bin/${program##*/}"); done
depends=$(cd "$root" && dpkg-shlibdeps -O "${programs[@]}" | sed -n 's/^shlibs:Depends=//p')
if [ -z "$depends" ]; then
    echo "dpkg-shlibdeps found no dependencies" >&2
    exit 1
fi

size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@INSTALLED_SIZE@|$size|" \
    -e "s|@DEPENDS@|$depends|" -e "s|@HOMEPAGE@|$homepage|" packaging/control.in >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

deb=${name}_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb: $(du -k "$deb" | cut -f1) KiB; Depends: $depends"
