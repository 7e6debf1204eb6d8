#!/bin/sh
# Frame times of a windowed autoplay under Xvfb: 20 moves from the first level, through the
# next level's start (the mission panel's OK and the fade into the new board).
#   bench/scene/frame_times.sh [build dir] [moves] [WIDTHxHEIGHT] [map]
# `map` starts on the world map and opens level 1 from its button and mission panel.
# Goal: no frame over 16.7 ms, the level's first frame included.
set -eu
build=${1:-build}
moves=${2:-20}
size=${3:-540x960}
command -v xvfb-run >/dev/null || { echo "frame_times.sh: needs xvfb-run (Debian package xvfb)" >&2; exit 1; }
data=$(mktemp -d)
xvfb-run -a -s "-screen 0 1280x2000x24" env SDL_AUDIODRIVER=dummy "$build/bin/frame_times" "$data" "$moves" "$size" ${4:-}
rm -rf "$data"
