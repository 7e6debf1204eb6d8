#!/bin/sh
# Idle CPU of the main menu in a 540x960 window under Xvfb, without and with a game pad plugged
# in (SDL's virtual pad), in alternating rounds:
#   bench/engine/pad_idle.sh [build dir] [rounds (default 3)]
# Goal: a pad costs the resting game next to nothing (the menu without one is about 0.3%).
set -eu
build=${1:-build}
rounds=${2:-3}
program="$build/bin/idle_pad"
[ -x "$program" ] || { echo "pad_idle.sh: $program is not built (make build)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "pad_idle.sh: needs xvfb-run (Debian package xvfb)" >&2; exit 1; }
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
i=1
while [ "$i" -le "$rounds" ]; do
  for pad in "" pad; do
    rm -rf "$data/d"
    xvfb-run -a -s "-screen 0 1280x2000x24" env SDL_AUDIODRIVER=dummy "$program" "$data/d" $pad
  done
  i=$((i + 1))
done
