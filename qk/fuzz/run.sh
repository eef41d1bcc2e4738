#!/usr/bin/env bash
# Builds the qk::parse fuzz target with clang (libFuzzer, ASan, UBSan) and runs it for a bounded
# time. Usage: qk/fuzz/run.sh [BUILD_DIR]   (default build/fuzz); FUZZ_SECONDS (default 60).
# The corpus in BUILD_DIR/corpus grows across runs; the JSON test suite seeds it. Exits non-zero
# when the target crashes, leaks or trips a sanitizer; the input is left in BUILD_DIR/artifacts.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-60}
suite=$root/../shared/testdata/jsontestsuite/test_parsing

mkdir -p "$out/corpus" "$out/artifacts"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root" "$root/qk/fuzz/parse_fuzz.cpp" -o "$out/parse_fuzz"

seeds=()
[ -d "$suite" ] && seeds+=("$suite")
# New inputs go to the first corpus folder only; the suite is read, never written.
"$out/parse_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -dict="$root/qk/fuzz/json.dict" -artifact_prefix="$out/artifacts/" -print_final_stats=1 \
  "$out/corpus" "${seeds[@]}"
