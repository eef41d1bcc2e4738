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
wine "$exe" &
pid=$!
win=
for _ in $(seq 1 300); do
  win=$(xdotool search --name '^Tidewell' 2>/dev/null | head -n1 || true)
  [ -n "$win" ] && break
  sleep 0.2
done
if [ -z "$win" ]; then
  echo "run: the main window did not appear" >&2
  exit 1
fi
sleep 2
shot="$root/build/tidewell-main-window.png"
import -window root "$shot"
echo "run: screenshot of the main window saved to $shot"
# Closing politely (WM_CLOSE) lets Tidewell save its settings and log its exit.
wine taskkill /im Tidewell.exe >/dev/null 2>&1 || true
wait "$pid" || true
wineserver -w
