# Sourced by the project's scripts. configure DIR [CMAKE OPTIONS...] configures DIR with Ninja,
# quietly; a folder made earlier with another generator is made afresh. Messages and errors of
# CMake still show.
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
