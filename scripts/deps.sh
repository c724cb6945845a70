#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# Usage: scripts/deps.sh build|run|test|screenshot
set -euo pipefail

build_pkgs=(cmake g++ make pkg-config qt6-base-dev qt6-serialport-dev qt6-base-dev-tools
    libgl-dev fonts-wine)
test_pkgs=(googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xauth libxcb1-dev)

case "${1:-build}" in
build | run) wanted=("${build_pkgs[@]}") ;;
test) wanted=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
screenshot) wanted=("${build_pkgs[@]}" xvfb xauth x11-utils imagemagick) ;;
*)
    echo "usage: $0 build|run|test|screenshot" >&2
    exit 2
    ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
