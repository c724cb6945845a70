# Sourced by the project's scripts.

# configure DIR [CMAKE OPTIONS...] configures DIR with Ninja, quietly; a folder made earlier with
# another generator is made afresh. Messages and errors of CMake still show.
configure() {
    local dir=$1
    shift
    if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
        rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
    local launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=
    if command -v ccache >/dev/null; then launcher+=ccache; fi
    cmake -S . -B "$dir" -G Ninja "$launcher" "$@" >/dev/null
}

# quietly COMMAND... runs a command with its output kept aside, shown only if it fails, and then
# stops the script.
quietly() {
    local log
    log=$(mktemp)
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        echo "failed: $*" >&2
        exit 1
    fi
    rm -f "$log"
}

# How long an apt step waits for another apt or dpkg to let go of its lock: on a fresh machine
# unattended upgrades hold it for minutes.
apt_lock_wait=${VELRIS_APT_LOCK_WAIT:-300}

# apt_quietly APT-GET COMMAND... runs an apt-get command as quietly does, but waits its turn while
# another program holds apt's or dpkg's lock, up to apt_lock_wait seconds, saying once what it
# waits for. apt-get waits for dpkg's lock itself (DPkg::Lock::Timeout); a lock it does not wait
# for (apt-get update's, on the package lists) is tried again every two seconds.
apt_quietly() {
    local - log deadline=$((SECONDS + apt_lock_wait))
    set -o pipefail
    log=$(mktemp)
    while :; do
        if "$@" -o DPkg::Lock::Timeout="$apt_lock_wait" 2>&1 | tell_lock_wait "$log"; then
            rm -f "$log" "$log.told"
            return
        fi
        if ((SECONDS < deadline)) && grep -q 'Could not get lock' "$log"; then
            sleep 2
            continue
        fi
        cat "$log" >&2
        rm -f "$log" "$log.told"
        echo "failed: $*" >&2
        exit 1
    done
}

# tell_lock_wait LOG keeps apt's output in LOG and says, the first time apt meets a lock another
# program holds, which lock and whose.
tell_lock_wait() {
    local line lock limit
    : >"$1"
    while IFS= read -r line; do
        printf '%s\n' "$line" >>"$1"
        if [[ $line != *"Could not get lock "* ]] || [ -e "$1.told" ]; then
            continue
        fi
        touch "$1.told"
        lock=${line#*Could not get lock }
        lock=${lock%%[. ]*}
        if [[ $line == *"It is held by "* ]]; then
            line=${line#*It is held by }
            lock+=", held by ${line%%)*})"
        fi
        limit="$apt_lock_wait s"
        ((apt_lock_wait % 60)) || limit="$((apt_lock_wait / 60)) min"
        echo "Waiting up to $limit for another package manager to finish ($lock)"
    done
}

# debian_mirrors DIR prints the Debian mirrors of the apt whose configuration is in DIR (this
# machine's apt: /etc/apt) as one-line sources, "deb [options] URI suite components", a line per
# URI and suite. It reads the one-line sources (DIR/sources.list, DIR/sources.list.d/*.list) and
# the deb822 ones (DIR/sources.list.d/*.sources, where a stanza's Signed-By becomes
# [signed-by=...]). Only http(s) addresses with "debian" in them count, which leaves out other
# vendors' repositories. Prints nothing if there are none.
debian_mirrors() {
    local dir=$1 f
    {
        for f in "$dir/sources.list" "$dir"/sources.list.d/*.list; do
            [ -r "$f" ] || continue
            # Comments go, blanks shrink to one space; deb-src lines are not mirrors of packages.
            awk '/^[ \t]*deb[ \t]/ {
                     sub(/[ \t]*#.*/, ""); gsub(/[ \t\r]+/, " "); sub(/^ /, ""); sub(/ $/, ""); print
                 }' "$f"
        done
        for f in "$dir"/sources.list.d/*.sources; do
            [ -r "$f" ] || continue
            # A stanza per paragraph; comment lines and continuation lines (an inline key) are
            # skipped, field names are matched as apt does, whatever their case.
            awk 'BEGIN { RS = ""; FS = "\n" }
                 {
                     uris = suites = comps = key = ""
                     enabled = "yes"
                     for (i = 1; i <= NF; i++) {
                         if ($i ~ /^[ \t#]/ || $i !~ /:/) continue
                         name = tolower($i)
                         sub(/[ \t]*:.*/, "", name)
                         value = $i
                         sub(/^[^:]*:[ \t]*/, "", value)
                         sub(/[ \t\r]+$/, "", value)
                         if (name == "uris") uris = value
                         else if (name == "suites") suites = value
                         else if (name == "components") comps = value
                         else if (name == "signed-by") key = value
                         else if (name == "enabled") enabled = tolower(value)
                     }
                     if (uris == "" || suites == "" || enabled == "no") next
                     nu = split(uris, u, /[ \t]+/)
                     ns = split(suites, s, /[ \t]+/)
                     for (a = 1; a <= nu; a++)
                         for (j = 1; j <= ns; j++)
                             printf "deb %s%s %s %s\n", (key == "" ? "" : "[signed-by=" key "] "), u[a], s[j], comps
                 }' "$f"
        done
    } | { grep -E '^deb (\[[^]]*\] )?https?://[^ ]*debian[^ ]* ' || true; }
}

# start_calc_check TARGET: the start of a check against LibreOffice Calc: its packages, the sample
# tool TARGET of bench/ built into build-bench, and a work folder in $work, removed on exit.
start_calc_check() {
    scripts/deps.sh record-check
    configure build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELRIS_BUILD_BENCH=ON \
        -DVELRIS_BUILD_TESTS=OFF
    cmake --build build-bench --target "$1" >/dev/null
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
}
