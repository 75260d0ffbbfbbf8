#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the demo need.
# Idempotent: installs only what is missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config clang clang-format
    libgtest-dev libbenchmark-dev
    libtinyxml-dev liblzo2-dev libssl-dev libsodium-dev
    qt6-base-dev
    nginx-light apache2 lighttpd python3 curl wget minisign procps binutils
    xvfb imagemagick
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "deps: installing ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
