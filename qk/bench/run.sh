#!/usr/bin/env bash
# Compares qk::Sha1::hash_file with `openssl sha1` on a 64 MiB file (the cartridge image size).
# Usage: qk/bench/run.sh [BUILD_DIR]   (default build/native; configured with the native preset
# when it does not exist yet). ROUNDS sets the number of timed rounds (default 7).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/native}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=gcc \
    -DCMAKE_CXX_COMPILER=g++ >/dev/null
fi
cmake --build "$build" --target qk_sha1_bench >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 64M /dev/urandom >"$work/image.nds"
"$build/qk/qk_sha1_bench" "$work/image.nds" "${ROUNDS:-7}"
