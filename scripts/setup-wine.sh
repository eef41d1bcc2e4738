#!/usr/bin/env bash
# Prepares the project's private Wine prefix once (no Mono or Gecko prompts).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"
# The stamp names this configuration: a prefix made by an older one is brought up to date.
stamp="$WINEPREFIX/.tidewell-prefix-5"
[ -f "$stamp" ] && exit 0
mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  DISPLAY= wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
[ -f "$WINEPREFIX/system.reg" ] || { echo "setup: Wine prefix could not be created" >&2; exit 1; }
# Wine draws the window frames itself: with no window manager on Xvfb, managed windows make
# Wine wait about two seconds for one whenever a top-level window goes away. (A shared virtual
# desktop would do the same, but it binds every program of the prefix to one X display.)
wine reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# A program that crashes ends at once with its exception code (winedbg prints the backtrace)
# instead of waiting in Wine's crash dialog for someone to close it.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
# Wine's own fonts (package fonts-wine): Tahoma, and Marlett for the caption buttons. This
# Wine loads them only from the prefix's Fonts folder, neither wineboot nor the package puts
# them there, and a prefix made before the package was installed has none.
fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
for f in tahoma.ttf marlett.ttf; do
  [ -f "/usr/share/wine/fonts/$f" ] || { echo "setup: /usr/share/wine/fonts/$f is missing (package fonts-wine)" >&2; exit 1; }
done
cp /usr/share/wine/fonts/*.ttf "$fonts/"
# Windows' "Segoe UI" is not here: Liberation Sans (package fonts-liberation) comes closest to
# its metrics (average width of English text within 1%), so the launcher's text takes the
# room it takes on Windows.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /d 'Liberation Sans' /f >/dev/null 2>&1
rm -f "$WINEPREFIX"/.tidewell-prefix-*
touch "$stamp"
echo "setup: Wine prefix ready in $WINEPREFIX"
