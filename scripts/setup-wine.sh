#!/usr/bin/env bash
# Prepares the project's private Wine prefix once (no Mono or Gecko prompts).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"
stamp="$WINEPREFIX/.tidewell-prefix-2"
[ -f "$stamp" ] && exit 0
mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  DISPLAY= wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
[ -f "$WINEPREFIX/system.reg" ] || { echo "setup: Wine prefix could not be created" >&2; exit 1; }
# Windows live in one Wine virtual desktop: with no window manager on Xvfb, Wine otherwise
# waits about two seconds for the window manager whenever a top-level window goes away, and
# the desktop also draws real title bars and frames for screenshots.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1280x1024 /f >/dev/null 2>&1
# Wine's own fonts (Tahoma, and Marlett for the caption buttons) into the prefix.
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
for f in /usr/share/wine/fonts/*.ttf; do
  [ -e "$f" ] && cp -n "$f" "$WINEPREFIX/drive_c/windows/Fonts/"
done
touch "$stamp"
echo "setup: Wine prefix ready in $WINEPREFIX"
