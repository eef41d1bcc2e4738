# Shared environment of the project's scripts: cache folder, private Wine prefix.
export TIDEWELL_CACHE=${TIDEWELL_CACHE:-/var/cache/tidewell}
export WINEPREFIX=${WINEPREFIX_TIDEWELL:-$TIDEWELL_CACHE/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
export SDL2_MINGW_DIR=$TIDEWELL_CACHE/sdl2-mingw
