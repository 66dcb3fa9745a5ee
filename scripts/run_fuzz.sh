#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the given seconds, as many at a time as jobs:
#   scripts/run_fuzz.sh <build folder> <seconds> <jobs>
# Each target starts from its kept inputs (fuzz/corpus/<name>/) and from what earlier runs found
# (<build>/found/<name>/), where it also leaves new inputs and any input that crashed it, ran out
# of memory or timed out; its output goes to <build>/found/<name>.log. One line per target
# says how it ended; a target that failed has the end of its output shown, and the script then
# fails.
set -uo pipefail
build=$1 seconds=$2 jobs=$3
cd "$(dirname "$0")/.."

shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
[[ ${#targets[@]} -gt 0 ]] || { echo "fuzz: no targets in $build/fuzz" >&2; exit 1; }

run_one() {
  local program=$1 seconds=$2 build=$3
  local name=${program##*/fuzz_}
  local found=$build/found/$name log=$build/found/$name.log
  mkdir -p "fuzz/corpus/$name" "$found"
  if "$program" -max_total_time="$seconds" -artifact_prefix="$found/" -rss_limit_mb=1024 \
       "$found" "fuzz/corpus/$name" >"$log" 2>&1; then
    echo "fuzz $name: passed ($(grep -o 'Done [0-9]* runs' "$log" | tail -1))"
  else
    echo "fuzz $name: FAILED (log: $log)"
    tail -n 40 "$log" | sed "s/^/  $name| /"
    return 1
  fi
}
export -f run_one

echo "fuzz: ${#targets[@]} targets, ${seconds} s each, ${jobs} at a time"
report=$(mktemp)
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$build" | tee "$report"
failed=$(grep -c '^fuzz .*: FAILED' "$report")
rm -f "$report"
echo "fuzz: ${#targets[@]} targets run, $failed failed"
[[ $failed -eq 0 ]]
