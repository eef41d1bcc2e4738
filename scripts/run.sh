#!/usr/bin/env bash
# Sets up the machine, builds everything, lays out the installation in dist/ and starts
# Tidewell under Wine. Without a display it runs on a private Xvfb, saves screenshots of the
# main, settings, controller and keyboard windows into the build folder (window-shots.c),
# closes the windows and exits.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cd "$root"
bash scripts/setup.sh
. scripts/env.sh

cmake --preset native >/dev/null
cmake --build --preset native
cmake --preset windows >/dev/null
cmake --build --preset windows
cmake --build --preset windows --target dist

exe="$root/dist/Tidewell.exe"
. scripts/display.sh
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "run: starting $exe on $DISPLAY"
  exec wine "$exe"
fi

start_display_if_needed
trap stop_display EXIT
# Tidewell's per-user folder in the prefix (no portable.txt in dist/): its log tells when it is up.
appdata=$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
log="$(winepath -u "$appdata\\Tidewell\\launcher.log" 2>/dev/null)"
rm -f "$log"
# A Wine desktop gives the screenshots real frames and title bars; the settings window needs
# its height.
desktop=/desktop=Tidewell,1024x768
wine explorer "$desktop" "$exe" &
pid=$!
for _ in $(seq 1 300); do
  grep -qs 'started' "$log" && break
  sleep 0.2
done
if ! grep -qs 'started' "$log"; then
  echo "run: Tidewell did not start" >&2
  exit 1
fi
shots="$root/build"
x86_64-w64-mingw32-gcc -std=c11 -O2 -Wall -Wextra -Werror -municode -static \
  -o "$shots/window-shots.exe" "$here/window-shots.c"
# It clicks through the windows and must see them: it runs in Tidewell's desktop, and
# explorer does not wait for it. It names each window's place on the screen in turn (the
# desktop sits at the screen's origin); a picture taken is acknowledged by removing the file.
rm -f "$shots/window-shots.rect" "$shots/window-shots.end"
wine explorer "$desktop" "$shots/window-shots.exe" "$(winepath -w "$shots")"
for _ in $(seq 1 1200); do
  if [ -f "$shots/window-shots.rect" ]; then
    read -r name width height x y < "$shots/window-shots.rect"
    png="$shots/tidewell-$name-window.png"
    import -window root -crop "${width}x${height}+${x}+${y}" +repage "$png"
    echo "run: screenshot of the $name window saved to $png"
    rm -f "$shots/window-shots.rect"
  fi
  [ -f "$shots/window-shots.end" ] && break
  sleep 0.1
done
shot_status=$(cat "$shots/window-shots.end" 2>/dev/null || echo "no end")
# Closing politely (WM_CLOSE) lets Tidewell save its settings and log its exit; taskkill
# only sees the windows of its own desktop, so it runs in Tidewell's.
wine explorer "$desktop" taskkill /im Tidewell.exe >/dev/null 2>&1 || true
wait "$pid" || true
grep -q 'exiting' "$log" && echo "run: Tidewell closed cleanly (log: $log)"
[ "$shot_status" = 0 ] || { echo "run: the screenshots could not all be taken" >&2; exit 1; }
