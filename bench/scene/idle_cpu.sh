#!/bin/sh
# Idle CPU of the game in a real window under Xvfb: the board at rest for 10 s.
#   bench/scene/idle_cpu.sh [build dir] [extra nibblebox options]
# IDLE_WAIT=11 starts measuring once the hint shows (it comes after 8 s without a touch).
# Prints the CPU time the process used over the 10 s, as a share of one core.
set -eu
build=${1:-build}
shift || true
program="$build/bin/nibblebox"
data=$(mktemp -d)
command -v xvfb-run >/dev/null || { echo "idle_cpu.sh: needs xvfb-run (Debian package xvfb)" >&2; exit 1; }
xvfb-run -a -s "-screen 0 1280x2000x24" env SDL_AUDIODRIVER=dummy "$program" --level 1 --data-dir "$data" \
  --window 540x960 --seconds 40 "$@" >/dev/null 2>&1 &
sleep "${IDLE_WAIT:-4}"  # start-up and the pieces' appear animation (and the hint's wait)
pid=$(pgrep -n -f "$program --level 1 --data-dir $data" || true)
[ -n "$pid" ] || { echo "idle_cpu.sh: the game did not start" >&2; exit 1; }
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks "$pid")
sleep 10
after=$(ticks "$pid")
kill "$pid" 2>/dev/null || true
wait 2>/dev/null || true
rm -rf "$data"
echo "idle CPU over 10 s: $(echo "$before $after $hz" | awk '{printf "%.2f%% of one core", ($2 - $1) * 100 / ($3 * 10)}')"
