#!/usr/bin/env bash
# Sets up the machine, builds the native and the Windows trees, and runs every suite:
# native tests, the qk parser fuzzer for a bounded time, and the Windows tests under Wine.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cd "$root"
bash scripts/setup.sh || exit 1
. scripts/env.sh

set -e
cmake --preset native -DTIDEWELL_WERROR=ON >/dev/null
cmake --build --preset native
cmake --preset windows -DTIDEWELL_WERROR=ON >/dev/null
cmake --build --preset windows
set +e

. scripts/display.sh
# What this run starts goes when it ends, however it ends: its Xvfb and its wineserver. CI
# leaves nothing running; on a workstation a wineserver that was already there serves other
# Wine programs of the prefix and stays.
own_wineserver=0
clean_up() {
  if [ $own_wineserver -eq 1 ] || [ -n "${CI:-}" ]; then wineserver -k 2>/dev/null; fi
  stop_display
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
start_display_if_needed
# One persistent wineserver for the whole run: every test program starts much faster.
# (It exits with 2 when one is running already.)
wineserver -p 600 2>/dev/null && own_wineserver=1
# Wine's background services start with the first program and keep its output open: started
# here, they hold no test's pipe, so ctest never waits on them after a test has ended.
wine cmd /c exit </dev/null >/dev/null 2>&1

status=0
bash qk/fuzz/run.sh build/fuzz || status=1

summaries=()
run_ctest() {
  local preset=$1 log=build/ctest-$1.log
  ctest --preset "$preset" -j"$(nproc)" 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  summaries+=("$preset: $(grep -E 'tests passed, [0-9]+ tests? failed out of' "$log" | tail -n1)")
}
run_ctest native
run_ctest windows

echo
echo "== Summary =="
printf '%s\n' "${summaries[@]}"
passed=0; failed=0
for s in "${summaries[@]}"; do
  if [[ $s =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1])); passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  else
    status=1
  fi
done
echo "$passed passed, $failed failed"
exit $status
