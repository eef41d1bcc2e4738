#!/usr/bin/env bash
# Builds one stage module from the three generated sources of a bank.
#
#   build-stage-module.sh [--native] [--hash <20 digits>] [--record <file>] <sources-folder> <output-folder>
#
# The folder holds nds_live_arm9_<base>.c, nds_live_arm9_<base>_dispatch.c and
# nds_live_arm9_<base>_live.c.  The bank hash comes from --hash or from the one 20-digit
# string constant of the _live source.  Output: <bank>_<hash>.stage.dll (mingw, imports
# the engine from "corehost.exe" by name, exports exactly nds_live_bank_info @1 and
# nds_live_generation_id @2), or with --native <bank>_<hash>.stage.so for fast tests.
# Compilers: $MINGW_CC (x86_64-w64-mingw32-gcc) and $CC (cc) for --native;
# $STAGE_MODULE_CFLAGS adds flags to either (the tests pass -Wall -Wextra -Werror).
# --record names a file that keeps the path of the module this build made last: when new
# sources give a new hash, the module of the old one is removed, so an output folder never
# offers a module of code that is gone.
set -euo pipefail

usage() { echo "usage: $0 [--native] [--hash <20 hex digits>] [--record <file>] <sources-folder> <output-folder>" >&2; exit 2; }

native=0
hash=
record=
while [ $# -gt 0 ]; do
  case "$1" in
    --native) native=1; shift ;;
    --hash) [ $# -ge 2 ] || usage; hash=$2; shift 2 ;;
    --record) [ $# -ge 2 ] || usage; record=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || usage
src=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)

shopt -s nullglob
lives=("$src"/nds_live_arm9_*_live.c)
[ ${#lives[@]} -eq 1 ] || { echo "error: $src must hold exactly one nds_live_arm9_<base>_live.c" >&2; exit 1; }
bank=$(basename "${lives[0]}" _live.c)
[[ $bank =~ ^nds_live_arm9_[0-9a-f]{8}$ ]] || { echo "error: $bank is not a bank name" >&2; exit 1; }
sources=("$src/$bank.c" "$src/${bank}_dispatch.c" "$src/${bank}_live.c")
for f in "${sources[@]}"; do
  [ -f "$f" ] || { echo "error: missing source $f" >&2; exit 1; }
done

if [ -z "$hash" ]; then
  found=$(grep -oE '"[0-9a-f]{20}"' "${lives[0]}" | tr -d '"' | sort -u)
  [ "$(printf '%s\n' "$found" | grep -c .)" -eq 1 ] || {
    echo "error: cannot tell the bank hash from ${lives[0]}; pass --hash" >&2; exit 1; }
  hash=$found
fi
[[ $hash =~ ^[0-9a-f]{20}$ ]] || { echo "error: bank hash must be 20 lowercase hexadecimal digits" >&2; exit 1; }

mkdir -p "$out"
name=${bank}_${hash}

# Called once the module is in place: forgets (and removes) the one this build made before.
replace_recorded() {
  local module=$1 previous=
  [ -n "$record" ] || return 0
  [ -f "$record" ] && previous=$(cat "$record")
  if [ -n "$previous" ] && [ "$previous" != "$module" ]; then rm -f -- "$previous"; fi
  printf '%s\n' "$module" > "$record"
}

if [ $native -eq 1 ]; then
  # Hidden visibility: only the two functions marked for export leave the object; engine
  # calls go straight through the GOT, as a DLL's go through its import table.
  "${CC:-cc}" -O2 -fPIC -fno-plt -shared -fvisibility=hidden ${STAGE_MODULE_CFLAGS:-} -o "$out/$name.stage.so" "${sources[@]}"
  replace_recorded "$out/$name.stage.so"
  echo "$out/$name.stage.so"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${DLLTOOL:-x86_64-w64-mingw32-dlltool}" -d "$here/../stage/host/corehost.def" -l "$work/libcorehost.a"
cat > "$work/module.def" <<EOF
LIBRARY "$name.stage.dll"
EXPORTS
    nds_live_bank_info @1
    nds_live_generation_id @2
EOF
"${MINGW_CC:-x86_64-w64-mingw32-gcc}" -O2 -shared -static-libgcc -Wl,--exclude-all-symbols ${STAGE_MODULE_CFLAGS:-} \
  -o "$out/$name.stage.dll" "${sources[@]}" "$work/module.def" "$work/libcorehost.a"
replace_recorded "$out/$name.stage.dll"
echo "$out/$name.stage.dll"
