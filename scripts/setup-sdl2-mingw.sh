#!/usr/bin/env bash
# Builds SDL2 for 64-bit Windows from Debian's own source package, once, into the cache.
# Only the joystick subsystem and its event core are wanted; SDL's Windows joystick backends
# need the video core's hidden helper window, so video stays on with every renderer off, and
# SDL ties its virtual joysticks (which the tests drive) to the HIDAPI option, so that stays on.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"

# The stamp names this configuration: a changed one builds again.
config_id=2
stamp="$SDL2_MINGW_DIR/.tidewell-config"
[ -f "$SDL2_MINGW_DIR/bin/SDL2.dll" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$config_id" ] && exit 0
rm -rf "$SDL2_MINGW_DIR"

# Source entries next to the binary ones that apt already has, without naming any host.
if ! grep -qs 'deb-src' /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list 2>/dev/null; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/tidewell-src.list
  fi
  apt-get update -q
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt checks the downloaded files against the signed archive index; dpkg-source's own
# signature check would need the maintainers' keyring, so its warning is not shown.
(cd "$work" && apt-get source -q --download-only libsdl2 >/dev/null 2>&1 &&
  dpkg-source -x --skip-patches libsdl2_*.dsc src >/dev/null 2>&1)

cmake -S "$work/src" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/mingw-w64.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR= \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$SDL2_MINGW_DIR" \
  -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON \
  -DSDL_AUDIO=OFF -DSDL_VIDEO=ON -DSDL_RENDER=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF \
  -DSDL_DIRECTX=OFF -DSDL_RENDER_D3D=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF \
  -DSDL_POWER=OFF -DSDL_FILESYSTEM=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF \
  -DSDL_JOYSTICK=ON -DSDL_EVENTS=ON -DSDL_VIRTUAL_JOYSTICK=ON -DSDL_TIMERS=ON -DSDL_THREADS=ON \
  -DSDL_LIBC=ON >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" >"$work/build.log" || { tail -40 "$work/build.log"; exit 1; }
cmake --install "$work/build" >/dev/null
echo "$config_id" > "$stamp"
echo "setup: SDL2 for mingw installed in $SDL2_MINGW_DIR"
