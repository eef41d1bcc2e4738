#!/usr/bin/env bash
# Sets up the machine, builds everything, lays out the installation in dist/ and starts
# Tidewell under Wine. Without a display it runs on a private Xvfb, saves a screenshot of
# the main window into the build folder, closes the window and exits.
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
# A Wine desktop of the window's size gives the screenshot a real frame and title bar.
wine explorer /desktop=Tidewell,760x540 "$exe" &
pid=$!
for _ in $(seq 1 300); do
  grep -qs 'started' "$log" && break
  sleep 0.2
done
if ! grep -qs 'started' "$log"; then
  echo "run: Tidewell did not start" >&2
  exit 1
fi
sleep 3
shot="$root/build/tidewell-main-window.png"
import -window root -crop 760x540+0+0 +repage "$shot"
echo "run: screenshot of the main window saved to $shot"
# Closing politely (WM_CLOSE) lets Tidewell save its settings and log its exit; taskkill
# only sees the windows of its own desktop, so it runs in Tidewell's.
wine explorer /desktop=Tidewell,760x540 taskkill /im Tidewell.exe >/dev/null 2>&1 || true
wait "$pid" || true
grep -q 'exiting' "$log" && echo "run: Tidewell closed cleanly (log: $log)"
