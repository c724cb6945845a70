#!/usr/bin/env bash
# Checks the Debian package as a new user meets it: builds it (scripts/package.sh), runs lintian,
# appstreamcli validate and desktop-file-validate on it, installs it with apt into a fresh Debian 12
# root made by debootstrap, and starts the program there from its desktop entry under Xvfb.
# Needs root (debootstrap, chroot) and Debian's archive: run it with sudo, or as root.
# Usage: scripts/package-check.sh [ROOT]
#   ROOT  where the fresh root is made (default /var/tmp/velris-package-check); it is made anew
#         each time and kept afterwards for a look. VELRIS_MIRROR overrides the mirror, which is
#         otherwise the one this machine's apt uses.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(realpath -m "${1:-/var/tmp/velris-package-check}")
if [ "$(id -u)" -ne 0 ]; then
    echo "$0 needs root for debootstrap and chroot: sudo $0 $*" >&2
    exit 1
fi
case "$root/" in "$PWD"/*)
    echo "make the root outside the work tree, not in $root" >&2
    exit 1
    ;;
esac
SECONDS=0
took() { echo "   ($SECONDS s so far)"; }

. scripts/common.sh

scripts/deps.sh package-check
echo "== package"
deb=$(scripts/package.sh | tail -n 1 | cut -d: -f1)
echo "$deb: $(du -k "$deb" | cut -f1) KiB"
took

echo "== lintian (no errors allowed)"
status=0
findings=$(lintian --fail-on error "$deb" 2>&1) || status=$?
grep -v '^running with root privileges' <<<"$findings" || true
[ "$status" -eq 0 ] || exit 1

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
echo "== appstreamcli validate"
# Without --no-net it would also fetch the screenshot, which needs the network.
appstreamcli validate --no-net "$tree"/usr/share/metainfo/*.metainfo.xml
appstreamcli validate-tree --no-net "$tree"
echo "== desktop-file-validate"
desktop-file-validate "$tree"/usr/share/applications/*.desktop && echo "no complaints"
took

mirror=${VELRIS_MIRROR:-$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)}
mirror=${mirror:-http://deb.debian.org/debian}
echo "== fresh Debian 12 root in $root (debootstrap --variant=minbase, $mirror)"
rm -rf "$root"
quietly debootstrap --variant=minbase bookworm "$root" "$mirror"
took

mounted=()
unmount() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" || true; done
    rm -rf "$tree"
}
trap unmount EXIT
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --bind /dev "$root/dev" && mounted+=("$root/dev")
mount --bind /dev/pts "$root/dev/pts" && mounted+=("$root/dev/pts")

echo "== apt-get install ./$deb"
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
quietly in_root apt-get update
quietly in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "./tmp/$deb"
in_root dpkg-query -W -f='${Package} ${Version} installed; Depends: ${Depends}; Recommends: ${Recommends}\n' velris-configurator
in_root dpkg-query -W -f='${Package} ${Status}\n' fonts-wine
took

echo "== start from the desktop entry under Xvfb"
# The X server and the tools to see the window are the check's, not the package's.
quietly in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends xvfb xauth x11-utils
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/velris-configurator.desktop")
echo "Exec=$exec_line"
cat >"$root/tmp/start-from-entry.sh" <<EOS
#!/bin/sh
# Starts what the desktop entry names; passes once its window is mapped and still up a second later.
$exec_line &
pid=\$!
i=0
while [ \$i -lt 200 ]; do
    if xwininfo -root -tree | grep -q 'Велрис-М'; then
        sleep 1
        if kill -0 \$pid 2>/dev/null; then
            xwininfo -root -tree | grep 'Велрис-М'
            kill \$pid
            exit 0
        fi
        break
    fi
    i=\$((i + 1))
    sleep 0.1
done
echo "the window did not stay up" >&2
kill \$pid 2>/dev/null
exit 1
EOS
chmod +x "$root/tmp/start-from-entry.sh"
in_root xvfb-run -a -s "-screen 0 1024x768x24" /tmp/start-from-entry.sh
took
echo "package check passed in $SECONDS s: $deb"
