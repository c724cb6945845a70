# Sourced by ./test: what the suite leaves behind. A lock file of a program a test killed keeps its
# port locked for every other account (the lock folder is sticky: only its owner or root may remove
# it), and a program or server still running keeps its port or its socket.
#
# leftovers_watch marks every process the suite starts (VELRIS_SUITE in its environment) and
# watches the lock folders while the suite runs, noting whose each new lock file is while its
# program is alive; leftovers_check then names the lock files the suite made that are still there
# and the suite's programs still running, and fails when there are any. A lock file of a program
# of another account, or of another run seen alive, is not the suite's; nor is one another account
# owns.

# The folders a lock file may be in: QSerialPort's (the first of its list this user may write)
# and the system's, each once.
lock_folders() {
    local folder seen=()
    for folder in /run/lock /var/lock /etc/locks /var/spool/locks /var/spool/uucp /tmp /var/tmp \
        /var/lock/lockdev; do
        [ -d "$folder" ] || continue
        case $folder in
        /run/lock | /var/lock) ;;
        *) [ -r "$folder" ] && [ -w "$folder" ] || continue ;;
        esac
        folder=$(realpath "$folder")
        [[ " ${seen[*]} " == *" $folder "* ]] || seen+=("$folder")
    done
    printf '%s\n' "${seen[@]}"
}

# lock_pid FILE: the process id a lock file begins with, or nothing. Bash alone: the watch looks
# often, and starts no program to do it.
lock_pid() {
    local pid=
    read -r pid 2>/dev/null <"$1" || true
    [[ $pid =~ ^[0-9]{1,10}$ ]] && echo "$((10#$pid))"
}

# suite_process PID: whether the process runs for this suite.
suite_process() {
    local entry
    [ -r "/proc/$1/environ" ] || return 1
    while IFS= read -r -d '' entry; do
        [ "$entry" = "VELRIS_SUITE=$VELRIS_SUITE" ] && return 0
    done 2>/dev/null <"/proc/$1/environ"
    return 1
}

leftovers_watch() {
    VELRIS_SUITE="$$-$(date +%s%N)"
    export VELRIS_SUITE
    leftovers_dir=$(mktemp -d)
    mapfile -t leftovers_folders < <(lock_folders)
    local folder file pid
    for folder in "${leftovers_folders[@]}"; do
        for file in "$folder"/LCK..*; do
            [ -f "$file" ] && echo "$file:$(lock_pid "$file")"
        done
    done >"$leftovers_dir/before"
    : >"$leftovers_dir/seen"
    mkfifo "$leftovers_dir/tick"
    # Fifty looks a second, each lock file noted once with whose it is: a program a test kills
    # holds its port far longer than that. The watch starts no program: its own environment, as
    # /proc shows it, is the script's from before the mark.
    (
        set +e
        declare -A noted
        # Never written to: a read from it waits its whole timeout, with no program to sleep.
        exec 3<>"$leftovers_dir/tick"
        while [ -d "$leftovers_dir" ]; do
            for folder in "${leftovers_folders[@]}"; do
                for file in "$folder"/LCK..*; do
                    [ -f "$file" ] || continue
                    pid=
                    read -r pid 2>/dev/null <"$file"
                    [[ $pid =~ ^[0-9]{1,10}$ ]] || continue
                    pid=$((10#$pid))
                    [ -z "${noted[$file:$pid]:-}" ] && [ -d "/proc/$pid" ] || continue
                    noted[$file:$pid]=other
                    suite_process "$pid" && noted[$file:$pid]=ours
                    echo "$file:$pid ${noted[$file:$pid]}" >>"$leftovers_dir/seen"
                done
            done
            read -r -t 0.02 <&3
        done
    ) &
    leftovers_watcher=$!
    trap 'leftovers_stop; rm -rf "$leftovers_dir"' EXIT
}

# Ends the watch, also when the suite stopped early.
leftovers_stop() {
    [ -n "${leftovers_watcher:-}" ] || return 0
    kill "$leftovers_watcher" 2>/dev/null || true
    wait "$leftovers_watcher" 2>/dev/null || true
    leftovers_watcher=
}

leftovers_check() {
    local folder file pid key whose program state found=0 entry
    leftovers_stop
    for folder in "${leftovers_folders[@]}"; do
        for file in "$folder"/LCK..*; do
            [ -f "$file" ] || continue
            pid=$(lock_pid "$file")
            key="$file:$pid"
            grep -qxF "$key" "$leftovers_dir/before" && continue
            whose=$(grep -F "$key " "$leftovers_dir/seen" | tail -n 1)
            whose=${whose##* }
            if [ -n "$pid" ] && [ -d "/proc/$pid" ]; then
                suite_process "$pid" || continue
                state="still running"
            else
                # Ended: the suite's when seen as its, or when never seen alive and this
                # account's own.
                [ "$whose" = other ] && continue
                [ "$whose" = ours ] || [ -O "$file" ] || continue
                state=ended
            fi
            program=$(sed -n 2p "$file" 2>/dev/null)
            echo "The suite left the lock file $file: ${program:-no program named}," \
                "process ${pid:-?}, $state" >&2
            found=1
        done
    done
    for entry in /proc/[0-9]*; do
        pid=${entry#/proc/}
        [ "$pid" = "$$" ] || [ "$pid" = "$BASHPID" ] && continue
        if suite_process "$pid"; then
            echo "A program of the suite still runs: process $pid," \
                "$(tr '\0' ' ' <"$entry/cmdline" 2>/dev/null)" >&2
            found=1
        fi
    done
    rm -rf "$leftovers_dir"
    return "$found"
}
