#!/usr/bin/env bash
# Idempotent machine set-up for building and testing Tidewell on Debian 12, as root.
# A second run on a ready machine only checks and returns.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"

packages=(
  cmake ninja-build g++ gcc make pkg-config dpkg-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 fonts-wine fonts-liberation xvfb x11-utils xdotool imagemagick
  googletest openssl clang libclang-rt-14-dev
  libunicorn-dev binutils-arm-none-eabi gcc-arm-none-eabi libnewlib-arm-none-eabi
  libtomlplusplus-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

mkdir -p "$TIDEWELL_CACHE"

# mingw's posix flavour is the one with std::thread; make it the default alternative too.
update-alternatives --set x86_64-w64-mingw32-g++ /usr/bin/x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || true
update-alternatives --set x86_64-w64-mingw32-gcc /usr/bin/x86_64-w64-mingw32-gcc-posix >/dev/null 2>&1 || true

"$here/setup-sdl2-mingw.sh"
"$here/setup-wine.sh"
echo "setup: ready (cache in $TIDEWELL_CACHE)"
