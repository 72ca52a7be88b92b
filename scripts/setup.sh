#!/usr/bin/env bash
# Installs the Debian packages the kit needs to build, test and show its window.
# Quick when everything is present: apt-get runs only for packages that are missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libcli11-dev libspng-dev libturbojpeg0-dev
    clang libclang-rt-14-dev
    fonts-crosextra-carlito fonts-liberation2
    xvfb xauth imagemagick x11-utils xdotool xclip
    libzint-dev libfreetype-dev libspng-dev libcli11-dev fonts-dejavu-core zbar-tools python3-zxing-cpp python3-pil
    python3
    help2man dpkg-dev file bash-completion
    libcpp-httplib-dev nlohmann-json3-dev chromium prometheus
    libpappl-dev cups cups-ipp-utils cups-filters tesseract-ocr tesseract-ocr-eng
    g++-mingw-w64 wine wine64 wine32:i386
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    # wine32 (32-bit Wine, for the i686 DLL's tests) comes from the i386 architecture.
    dpkg --print-foreign-architectures | grep -qx i386 || "${sudo_cmd[@]}" dpkg --add-architecture i386
    "${sudo_cmd[@]}" apt-get update -q
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

