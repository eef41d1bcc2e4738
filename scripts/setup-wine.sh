#!/usr/bin/env bash
# Prepares the project's private Wine prefix once (no Mono or Gecko prompts).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/env.sh"
[ -f "$WINEPREFIX/system.reg" ] && exit 0
mkdir -p "$WINEPREFIX"
DISPLAY= wineboot -i >/dev/null 2>&1 || true
wineserver -w
[ -f "$WINEPREFIX/system.reg" ] || { echo "setup: Wine prefix could not be created" >&2; exit 1; }
echo "setup: Wine prefix ready in $WINEPREFIX"
