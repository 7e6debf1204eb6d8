#!/bin/sh
# Start-up and memory of Nibblebox beside Debian's gweled, in one run on the same machine:
#   bench/compare/startup_vs_gweled.sh [build dir] [rounds (default 7)]
# 1. Start to first drawn frame in a window under Xvfb, both programs in alternating rounds
#    (bench/screens/first_frame.sh, which installs gweled when it is missing), with Nibblebox
#    at its default window size and in a 540x960 window.
# 2. Memory: the peak resident set (VmHWM) and the anonymous resident memory (RssAnon: the
#    heap, thread stacks and anonymous maps; "heap" below) of
#      - Nibblebox's board at rest in a 540x960 window (level 1, 6 s after start),
#      - gweled at rest in its window (6 s after start),
#      - Nibblebox's board at rest headless (level 1, 1080x1920, 300 frames),
#      - Nibblebox headless after 1,000 moves of the autoplay bot (level 1 and on),
#    each the median of the rounds.
# Goals: first frame at most 1.2 times gweled's at both sizes; on the board at rest in a window,
# peak under 50 MB and heap under 20 MB.
set -eu
build=${1:-build}
rounds=${2:-7}
here=$(cd "$(dirname "$0")" && pwd)
program="$build/bin/nibblebox"
gweled=/usr/games/gweled
[ -x "$program" ] || { echo "startup_vs_gweled.sh: $program is not built (make build)" >&2; exit 1; }

echo "== start to first frame at the default window size ($rounds rounds each)"
sh "$here/../screens/first_frame.sh" "$build" "$rounds" | tail -2
echo "== start to first frame in a 540x960 window ($rounds rounds each)"
sh "$here/../screens/first_frame.sh" "$build" "$rounds" 540x960 | tail -2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.config"
echo 'pcm.!default { type null }' > "$work/home/.asoundrc"
printf '[General]\nmusic_on=false\nsounds_on=false\n' > "$work/home/.config/gweled.conf"

cat > "$work/memory.sh" <<'MEMORY'
#!/bin/sh
# memory.sh SECONDS COMMAND...: runs COMMAND; prints "peak_kb=P heap_kb=H" read from /proc
# after SECONDS (then ends it), or just before it ends of itself when SECONDS is 0.
set -u
wait_for=$1
shift
"$@" >/dev/null 2>&1 &
pid=$!
peak=0 heap=0 waited=0
while [ -r "/proc/$pid/status" ]; do
  sample=$(awk '/^VmHWM:/ { p = $2 } /^RssAnon:/ { h = $2 } END { if (p) print p, h }' "/proc/$pid/status" 2>/dev/null || true)
  state=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null || echo Z)
  [ "$state" = Z ] && break
  [ -n "$sample" ] && { peak=${sample% *}; heap=${sample#* }; }
  if [ "$wait_for" != 0 ] && [ "$waited" -ge $((wait_for * 20)) ]; then kill "$pid"; break; fi
  sleep 0.05
  waited=$((waited + 1))
done
wait "$pid" 2>/dev/null || true
echo "peak_kb=$peak heap_kb=$heap"
MEMORY
chmod +x "$work/memory.sh"

cat > "$work/rounds.sh" <<ROUNDS
#!/bin/sh
set -eu
m="$work/memory.sh"
i=1
while [ \$i -le $rounds ]; do
  rm -rf "$work/d"
  echo "window \$(SDL_AUDIODRIVER=dummy "\$m" 6 "$program" --data-dir "$work/d" --level 1 --window 540x960 --seconds 30)"
  echo "gweled \$(HOME="$work/home" "\$m" 6 "$gweled")"
  echo "headless \$("\$m" 0 "$program" --headless --data-dir "$work/d" --level 1 --frames 300)"
  echo "moves \$("\$m" 0 "$program" --headless --data-dir "$work/d" --seed \$i --level 1 --autoplay 1000 --attempts 1000)"
  i=\$((i + 1))
done
ROUNDS
chmod +x "$work/rounds.sh"
echo "== memory ($rounds rounds each)"
xvfb-run -a -s "-screen 0 1280x2000x24" "$work/rounds.sh" > "$work/out"

median() {
  grep "^$1 " "$work/out" | sed -n "s/.*$2=\([0-9]*\).*/\1/p" | sort -n |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "none"; else if (NR % 2) m = v[(NR + 1) / 2]; else m = (v[NR / 2] + v[NR / 2 + 1]) / 2; if (NR) printf "%.0f", m / 1024 }'
}
for what in "window:Nibblebox, board at rest in a window" "gweled:gweled at rest in its window" \
            "headless:Nibblebox, board at rest headless" "moves:Nibblebox headless after 1,000 moves"; do
  key=${what%%:*}
  echo "${what#*:}: peak $(median "$key" peak_kb) MB, heap $(median "$key" heap_kb) MB"
done
