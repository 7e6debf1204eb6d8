#!/bin/sh
# Two copies of the game on one data directory: the second says the game is already running,
# exits 3 and leaves every file of the directory as it was; once the first is killed (as in a
# crash) its lock goes with it and the game starts again.
#   SecondCopy.sh PROGRAM WORK
set -u
program=$1
work=$2
data=$work/two-copies
fifo=$work/first.fifo
rm -rf "$data" "$fifo"
fail() { echo "second copy: $*" >&2; [ -n "${first:-}" ] && kill -9 "$first" 2>/dev/null; exit 1; }
snapshot() { (cd "$data" && ls -lA --time-style=full-iso && cksum ./*) 2>&1; }

# A run that ends, so the store exists and holds progress.
"$program" --headless --data-dir "$data" --level 2 --frames 3 >/dev/null 2>&1 || fail "the first run failed"

# The first copy stays open on the engine's sample (which leaves the store alone) until killed.
# It logs its asset and data line once it holds the lock.
mkfifo "$fifo" || fail "cannot make $fifo"
"$program" --headless --data-dir "$data" --scene "$(dirname "$program")/EngineSample.scenepack" >/dev/null 2>"$fifo" &
first=$!
exec 3<"$fifo"
held=no
while IFS= read -r line <&3; do
  case $line in *"nibblebox: assets "*) held=yes; break ;; esac
done
[ $held = yes ] || fail "the first copy did not start"
before=$(snapshot)

# The second copy would write level 5 as the current level if it went on.
"$program" --headless --data-dir "$data" --level 5 --frames 3 >/dev/null 2>"$work/second.log"
code=$?
[ $code -eq 3 ] || fail "the second copy exited with $code, not 3: $(cat "$work/second.log")"
grep -q "already running" "$work/second.log" || fail "the second copy did not say why: $(cat "$work/second.log")"
after=$(snapshot)
[ "$before" = "$after" ] || fail "the second copy changed the data directory:
$before
---
$after"

kill -9 "$first"
wait "$first" 2>/dev/null
first=
exec 3<&-
"$program" --headless --data-dir "$data" --level 5 --frames 3 >/dev/null 2>"$work/third.log" ||
  fail "after the first copy was killed the game did not start: $(cat "$work/third.log")"
rm -f "$fifo"
echo "second copy: refused with exit 3, $(ls "$data" | wc -l) files unchanged; the lock of a killed copy went with it"
