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
# Its output is shown only when it fails: the last line names the package.
package_log=$(mktemp)
if ! scripts/package.sh >"$package_log" 2>&1; then
    cat "$package_log" >&2
    rm -f "$package_log"
    echo "scripts/package.sh failed" >&2
    exit 1
fi
deb=$(tail -n 1 "$package_log" | cut -d: -f1)
rm -f "$package_log"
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

# debootstrap takes VELRIS_MIRROR, or the mirror of this machine's apt that carries bookworm; a
# security or updates mirror has not the whole release, so without one for bookworm it is one for
# another release (stable, trixie, ...), which has bookworm beside it.
mirror=${VELRIS_MIRROR:-$(debian_mirrors /etc/apt | sed -E 's/^deb (\[[^]]*\] )?//' |
    awk '$2 == "bookworm" { print $1; found = 1; exit }
         $2 !~ /-/ && other == "" { other = $1 }
         END { if (!found && other != "") print other }')}
if [ -z "$mirror" ]; then
    echo "no Debian mirror found in /etc/apt/sources.list, /etc/apt/sources.list.d/*.list or" \
        "/etc/apt/sources.list.d/*.sources; name one in VELRIS_MIRROR" >&2
    exit 1
fi

# mount_points prints every mount point, the last mounted first, which is the order they come off
# in. /proc/self/mounts writes a space, tab or backslash in a path as \040, \011 or \134.
mount_points() {
    awk '{ path = $2; gsub(/\\040/, " ", path); gsub(/\\011/, "\t", path); gsub(/\\134/, "\\", path)
           found[++n] = path }
         END { for (i = n; i > 0; i--) print found[i] }' /proc/self/mounts
}
# mounts_below DIR prints the mount points inside DIR, the last mounted first.
mounts_below() {
    local dir=$1
    mount_points | while IFS= read -r path; do
        if [ "${path#"$dir"/}" != "$path" ]; then echo "$path"; fi
    done
}

# release PATH unmounts PATH. A process in the root that is still ending keeps it busy for a
# moment, so it gets a few tries; after that it is detached (umount -l), which takes it out of
# the root at once and lets it go when its last process does.
release() {
    local path=$1
    for _ in 1 2 3 4 5; do
        umount "$path" 2>/dev/null && return 0
        # Gone already, such as with an outer mount that was detached and took it along.
        mount_points | grep -qxF "$path" || return 0
        sleep 0.5
    done
    local users
    users=$(for p in /proc/[0-9]*; do
        if [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ]; then
            echo "${p#/proc/} $(cat "$p/comm" 2>/dev/null)"
        fi
    done | paste -sd, -)
    if umount -l "$path"; then
        echo "$path was still busy${users:+ (processes in the root: $users)}; detached it lazily" >&2
        return 0
    fi
    echo "could not unmount $path: it stays mounted" >&2
    return 1
}

# check_report: velris-report in the root, with no display, makes a protocol of a small record;
# the PDF has DejaVu Sans embedded, from the fonts-dejavu-core the package depends on.
check_report() {
    local record=$root/tmp/report-record.csv pdf=$root/tmp/report.pdf fonts
    in_root velris-report --version
    test -f "$root/usr/share/man/man1/velris-report.1.gz"
    test -f "$root/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    {
        printf '\xef\xbb\xbf'
        printf '%s\r\n' '"Дата";"Время";"Порт";"Номер объекта";"НОМЕР 1";"НОМЕР 2";"НОМЕР 3";"НОМЕР 4";"Результат"' \
            '"2026-05-04";"10:00:05";"COM1";="007";="+79990000001";="";="";="";"записано"' \
            '"2026-05-04";"10:00:30";"COM1";="007";="+79990000001";="";="";="";"совпадают"'
    } >"$record"
    in_root velris-report protocol /tmp/report-record.csv -o /tmp/report.pdf
    fonts=$(pdffonts "$pdf")
    echo "$fonts"
    if ! grep -q '^DejaVuSans .* yes ' <<<"$fonts"; then
        echo "the protocol has no DejaVu Sans embedded" >&2
        return 1
    fi
    rm -f "$record" "$pdf"
}

echo "== fresh Debian 12 root in $root (debootstrap --variant=minbase, $mirror)"
# A run that was stopped can have left its mounts (the host's /dev among them) in the old root:
# they come off first, for removing the root through them would remove the host's files.
mounts_below "$root" | while IFS= read -r path; do release "$path" || true; done
left=$(mounts_below "$root")
if [ -n "$left" ]; then
    echo "still mounted in $root, so it is not removed:" >&2
    while IFS= read -r path; do echo "  $path" >&2; done <<<"$left"
    exit 1
fi
# And even so never into another file system.
rm -rf --one-file-system "$root"
quietly debootstrap --variant=minbase bookworm "$root" "$mirror"
took

mounted=()
unmount() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do release "${mounted[i]}" || true; done
    rm -rf "$tree"
}
trap unmount EXIT
# Each mount is private, so that mounting and unmounting in the root never spreads to the host's
# own mounts; a failing mount stops the script.
mount_in_root() {
    local target=${*: -1}
    mount "$@"
    mounted+=("$target")
    mount --make-private "$target"
}
mount_in_root -t proc proc "$root/proc"
mount_in_root --bind /dev "$root/dev"
mount_in_root --bind /dev/pts "$root/dev/pts"

echo "== apt-get install ./$deb"
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
apt_quietly in_root apt-get update
apt_quietly in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "./tmp/$deb"
in_root dpkg-query -W -f='${Package} ${Version} installed; Depends: ${Depends}; Recommends: ${Recommends}\n' velris-configurator
in_root dpkg-query -W -f='${Package} ${Status}\n' fonts-wine
took

echo "== velris-cli --help from the package, with no display and its completion in place"
in_root velris-cli --help | head -n 3
in_root velris-cli --version
test -f "$root/usr/share/bash-completion/completions/velris-cli"
test -f "$root/usr/share/man/man1/velris-cli.1.gz"
took

echo "== velris-report from the package, with no display: a protocol with its font embedded"
check_report
took

echo "== start from the desktop entry under Xvfb"
# The X server and the tools to see the window are the check's, not the package's.
apt_quietly in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends xvfb xauth x11-utils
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
