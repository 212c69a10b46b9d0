#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need; only the missing ones.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  libsdl2-dev libx11-dev libfreetype-dev fonts-liberation2 libjpeg62-turbo-dev
  libvorbis-dev libogg-dev libqhull-dev liblzo2-dev libcurl4-openssl-dev
  libmeshoptimizer-dev libgtest-dev libgmock-dev libbenchmark-dev libembree-dev libfcl-dev libbullet-dev
  xvfb xauth xdotool xfonts-base imagemagick python3-pyftpdlib curl
  clang-14 libclang-rt-14-dev
  libboost-graph-dev
  libepoxy-dev libsquish-dev libgl1-mesa-dri libglx-mesa0
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
