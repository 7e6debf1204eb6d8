#!/bin/sh
# The sound thread's CPU over 10 s with the game's music looping and a tap twice a second, on
#   - ALSA's null device, which takes samples as fast as they come,
#   - a PulseAudio null sink, which takes them as a sound card plays them (when pulseaudio is
#     installed: a daemon of its own is started for the run, Debian package pulseaudio),
#   - SDL's dummy driver (no sound device),
# the median of the rounds of each. Goal: on the device that takes everything at once, about
# what it is on a device that blocks (well under 1% of a core).
#   bench/engine/sound_thread.sh [build dir] [rounds (default 3)] [seconds (default 10)]
set -eu
build=${1:-build}
rounds=${2:-3}
seconds=${3:-10}
program="$build/bin/sound_thread"
[ -x "$program" ] || { echo "sound_thread.sh: $program is not built (make build)" >&2; exit 1; }
work=$(mktemp -d)
pulse=
cleanup() {
  [ -z "$pulse" ] || kill "$pulse" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

setups="alsa-null dummy"
if command -v pulseaudio >/dev/null; then
  mkdir -p "$work/pulse"
  HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    -L module-null-sink -L "module-native-protocol-unix socket=$work/pulse/socket auth-anonymous=1" \
    >"$work/pulse/log" 2>&1 &
  pulse=$!
  waited=0
  while [ ! -S "$work/pulse/socket" ] && [ $waited -lt 50 ]; do sleep 0.1; waited=$((waited + 1)); done
  if [ -S "$work/pulse/socket" ]; then setups="alsa-null pulse-null-sink dummy"; else echo "sound_thread.sh: pulseaudio did not start; no blocking device" >&2; fi
else
  echo "sound_thread.sh: pulseaudio is not installed; the dummy driver stands for a blocking device" >&2
fi

one() {
  case $1 in
    alsa-null) SDL_AUDIODRIVER=alsa AUDIODEV=null "$program" "$seconds" 2>/dev/null ;;
    pulse-null-sink) SDL_AUDIODRIVER=pulseaudio PULSE_SERVER="unix:$work/pulse/socket" "$program" "$seconds" 2>/dev/null ;;
    dummy) SDL_AUDIODRIVER=dummy "$program" "$seconds" 2>/dev/null ;;
  esac || echo "failed"
}
i=1
while [ $i -le "$rounds" ]; do
  for setup in $setups; do echo "$setup $(one $setup)"; done
  i=$((i + 1))
done > "$work/out"
cat "$work/out"
for setup in $setups; do
  median=$(grep "^$setup " "$work/out" | sed -n 's/.*sound_thread_ms=\([0-9]*\).*/\1/p' | sort -n |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "none"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  driver=$(grep "^$setup " "$work/out" | sed -n 's/.*driver=\([a-z]*\).*/\1/p' | tail -1)
  echo "$setup: sound thread $median ms of CPU over $seconds s (median of $rounds), mixing on ${driver:-?}"
done
