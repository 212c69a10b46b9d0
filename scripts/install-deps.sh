#!/usr/bin/env bash
# Installs the Debian packages a task needs; only the missing ones. Each mode takes in the ones before it:
#   run    what the built game and launcher load: their shared libraries, the fonts and Mesa's OpenGL
#   build  the compiler, the build tools and the libraries' headers (make build, make run)
#   test   the test, fuzz and benchmark frameworks, the virtual display and its tools (the default;
#          make test and the sanitizer runs)
set -euo pipefail

MODE="${1:-test}"

RUN_PACKAGES=(
  libsdl2-2.0-0 libx11-6 libfreetype6 fonts-liberation2 libjpeg62-turbo
  libvorbis0a libvorbisfile3 libvorbisenc2 libogg0 libqhull-r8.0 liblzo2-2 libcurl4
  libmeshoptimizer2d libepoxy0 libsquish0 libgl1-mesa-dri libglx-mesa0
)
BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libsdl2-dev libx11-dev libxfixes-dev libfreetype-dev libjpeg62-turbo-dev
  libvorbis-dev libogg-dev libqhull-dev liblzo2-dev libcurl4-openssl-dev
  libmeshoptimizer-dev libepoxy-dev libsquish-dev
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev libembree-dev libfcl-dev libbullet-dev
  xvfb xauth xdotool xfonts-base imagemagick python3-pyftpdlib curl
  clang-14 libclang-rt-14-dev
  libboost-graph-dev
)

case "$MODE" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  build) PACKAGES=("${RUN_PACKAGES[@]}" "${BUILD_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *)
    echo "install-deps: unknown mode '$MODE' (run, build or test)" >&2
    exit 2
    ;;
esac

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
