#!/bin/sh
# From the program's start to its first drawn frame in a real window under Xvfb: Nibblebox
# opening on its launch screen, and Debian's gweled beside it for comparison, measured the same
# way by first_frame_watch (the window mapped, then its pixels no longer one colour), in
# alternating rounds so that both see the same machine. Goal for Nibblebox: under 150 ms.
#   bench/screens/first_frame.sh [build dir] [rounds (default 9)] [window size, e.g. 540x960]
# Nibblebox opens at the window size given, else at its default size (as tall as the screen
# allows). Prints each round and the medians. Installs gweled when it is missing (Debian, as
# root).
set -eu
build=${1:-build}
rounds=${2:-9}
size=${3:+--window $3}
program="$build/bin/nibblebox"
watch="$build/bin/first_frame_watch"
gweled=/usr/games/gweled
for need in "$program" "$watch"; do
  [ -x "$need" ] || { echo "first_frame.sh: $need is not built (make build)" >&2; exit 1; }
done
command -v xvfb-run >/dev/null || { echo "first_frame.sh: needs xvfb-run (Debian package xvfb)" >&2; exit 1; }
if [ ! -x "$gweled" ]; then
  echo "first_frame.sh: installing gweled to compare with" >&2
  apt-get install -y gweled >/dev/null || { echo "first_frame.sh: cannot install gweled" >&2; exit 1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# gweled starts its sound library whatever its settings say, and aborts when ALSA has no
# device: give it ALSA's null device in a home of its own, with its sounds and music off.
mkdir -p "$work/home/.config"
echo 'pcm.!default { type null }' > "$work/home/.asoundrc"
printf '[General]\nmusic_on=false\nsounds_on=false\n' > "$work/home/.config/gweled.conf"
# Nibblebox on a data directory it has used before, as a returning player starts it: the
# first round creates the store and is left out of the figures.
data="$work/data"

cat > "$work/rounds.sh" <<ROUNDS
#!/bin/sh
set -eu
one() { "$watch" "\$@" 2>/dev/null || echo "failed"; }
SDL_AUDIODRIVER=dummy one "$program" --data-dir "$data" $size >/dev/null
i=1
while [ \$i -le $rounds ]; do
  echo "nibblebox \$(SDL_AUDIODRIVER=dummy one "$program" --data-dir "$data" $size)"
  echo "gweled \$(HOME="$work/home" one "$gweled")"
  i=\$((i + 1))
done
ROUNDS
chmod +x "$work/rounds.sh"
xvfb-run -a -s "-screen 0 1280x2000x24" "$work/rounds.sh" > "$work/out"
cat "$work/out"

# The median of the drawn_ms (or mapped_ms) figures of one program.
median() {
  grep "^$1 " "$work/out" | sed -n "s/.*$2=\([0-9.]*\).*/\1/p" | sort -n |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "none"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
for name in nibblebox gweled; do
  failed=$(grep -c "^$name failed" "$work/out" || true)
  echo "$name: median of $rounds rounds: window mapped $(median $name mapped_ms) ms, first frame drawn $(median $name drawn_ms) ms ($failed failed)"
done
