#!/bin/sh
# Runs every libFuzzer harness of a fuzz build for a while, a few at a time.
#   tests/fuzz/run.sh BUILD SECONDS JOBS [HARNESS...]
# With harnesses named, runs only those.
# New inputs that reach new code go to BUILD/fuzz-corpus/<harness>/ (not committed); an input
# that crashes, leaks or hangs is saved under tests/fuzz/crashes/<harness>/, where the test
# suite replays it from then on. Exits non-zero when any harness found one.
set -eu
build=$1 seconds=$2 jobs=$3
shift 3
only="$*"
source=$(cd "$(dirname "$0")/../.." && pwd)
logs=$build/fuzz-logs
mkdir -p "$logs"

harnesses=$(for f in "$build"/bin/fuzz_*; do
  name=${f##*/fuzz_}
  case $name in replay_*) continue ;; esac
  [ -x "$f" ] || continue
  if [ -z "$only" ] || echo " $only " | grep -q " $name "; then echo "$name"; fi
done)
[ -n "$harnesses" ] || { echo "fuzz: no harnesses in $build/bin" >&2; exit 1; }

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$source/tests/ubsan.supp"
echo "$harnesses" | xargs -P "$jobs" -I{} sh -c '
  name=$1 build=$2 seconds=$3 source=$4
  mkdir -p "$build/fuzz-corpus/$name" "$source/tests/fuzz/crashes/$name"
  "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$source/tests/fuzz/crashes/$name/" \
    "$build/fuzz-corpus/$name" "$source/tests/fuzz/corpus/$name" "$build/fuzz-seeds/$name" \
    >"$build/fuzz-logs/$name.log" 2>&1 || true
' sh {} "$build" "$seconds" "$source"

found=0
for name in $harnesses; do
  log=$logs/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  fault=$(grep -m 1 -E '^(==[0-9]+==ERROR|SUMMARY: |.*runtime error:|ALARM:|==[0-9]+== ERROR: libFuzzer)' "$log" || true)
  saved=$(sed -n 's/^.*Test unit written to //p' "$log" | tail -n 1)
  if [ -n "$saved" ]; then
    found=1
    echo "fuzz: $name: ${runs:-?} runs, FOUND: $fault"
    echo "fuzz: $name: input saved as $saved (log: $log)"
  else
    echo "fuzz: $name: ${runs:-?} runs, nothing found"
  fi
done
exit $found
