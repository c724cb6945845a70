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
