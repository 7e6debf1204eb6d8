#!/bin/bash
# Level 1 won from the keyboard alone: the game in a window under Xvfb, and nothing but key
# presses sent to it through the X server (xdotool key), as a player's keyboard would send them.
#
# The script plays as a player who follows the game's hint: it waits until the board points
# out a swap (the game logs "GameScene: hint C,R with C,R"), walks the cursor there with the
# arrow keys, picks the piece with Return and swaps it with an arrow. It knows where the cursor
# is from the game's log line when the cursor first shows, and follows it from then on.
#
#   tools/keys/win_level_1.sh [--build DIR] [--seed N] [--shot FILE] [--work DIR]
#
# --build: the build folder (default build); --seed: the board's seed (default 7); --shot: a
# picture of the window when the level is won (needs ImageMagick's import; default none);
# --work: where the game's data and log go (default a new folder under /tmp, removed at the
# end unless --work names one). Needs xvfb-run (package xvfb) and xdotool.
# Exit status: 0 level 1 won, 1 it was not (the log's end is shown), 2 something is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$repo/build
seed=7
shot=
work=
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --shot) shot=$2; shift 2 ;;
    --work) mkdir -p "$2" && work=$(cd "$2" && pwd); shift 2 ;;
    --inside-xvfb) inside=yes; shift ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "win_level_1: cannot understand $1 (--help lists the options)" >&2; exit 2 ;;
  esac
done

game=$build/bin/nibblebox
if [ ! -x "$game" ]; then
  echo "win_level_1: $game is missing; build first (make, or cmake --build $build)" >&2
  exit 2
fi
for tool in xvfb-run xdotool; do
  if ! command -v "$tool" > /dev/null; then
    echo "win_level_1: $tool is missing (apt-get install xvfb xdotool)" >&2
    exit 2
  fi
done

# The whole run happens on a display of its own.
if [ -z "${inside:-}" ]; then
  args=(--build "$build" --seed "$seed")
  [ -n "$shot" ] && args+=(--shot "$(realpath -m "$shot")")
  [ -n "$work" ] && args+=(--work "$work")
  exec xvfb-run -a -s "-screen 0 1280x2000x24" "$0" --inside-xvfb "${args[@]}"
fi

keep=yes
if [ -z "$work" ]; then
  work=$(mktemp -d /tmp/nibblebox-keys.XXXXXX)
  keep=
fi
log=$work/game.log
game_pid=
finish() {
  if [ -n "$game_pid" ]; then
    kill "$game_pid" 2> /dev/null || true
    wait "$game_pid" 2> /dev/null || true
  fi
  if [ -z "$keep" ]; then rm -rf "$work"; fi
}
trap finish EXIT

fail() {
  echo "win_level_1: $1" >&2
  [ -f "$log" ] && { echo "--- the end of the game's log:" >&2; tail -n 20 "$log" >&2; }
  keep=yes
  echo "win_level_1: everything is kept in $work" >&2
  exit 1
}

SDL_AUDIODRIVER=dummy "$game" --data-dir "$work/data" --offline --level 1 --seed "$seed" --window 540x960 \
  --log "$log" > /dev/null 2>&1 &
game_pid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Nibblebox$' | head -n 1) || fail "no window came up"
xdotool windowfocus --sync "$window" || true
sleep 2  # the pieces drop in

key() {
  xdotool key --delay 60 "$@"
  sleep 0.2
}
# The number of log lines matching a pattern.
lines() { grep -c -E "$1" "$log" || true; }

# The first arrow shows the cursor; the game says where.
key Up
for _ in $(seq 50); do
  grep -q 'GameScene: cursor at' "$log" && break
  sleep 0.1
done
at=$(grep -o 'GameScene: cursor at [0-9]*,[0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*,[0-9]*') || fail "the cursor never showed"
column=${at%,*}
row=${at#*,}
echo "win_level_1: the cursor shows at $column,$row"

hints_seen=0
moves=0
deadline=$((SECONDS + 240))
while [ $SECONDS -lt $deadline ]; do
  if grep -q 'GameScene: level 1 won' "$log"; then break; fi
  if grep -q 'GameScene: level 1 lost' "$log"; then fail "level 1 was lost"; fi
  if [ "$(lines 'GameScene: hint ')" -le "$hints_seen" ]; then
    sleep 0.25
    continue
  fi
  hints_seen=$(lines 'GameScene: hint ')
  hint=$(grep 'GameScene: hint ' "$log" | tail -n 1)
  read -r fromColumn fromRow toColumn toRow < <(echo "$hint" | sed -E 's/.*hint ([0-9]+),([0-9]+) with ([0-9]+),([0-9]+).*/\1 \2 \3 \4/')
  echo "win_level_1: the hint says $fromColumn,$fromRow with $toColumn,$toRow"
  steps=()
  while [ "$column" -lt "$fromColumn" ]; do steps+=(Right); column=$((column + 1)); done
  while [ "$column" -gt "$fromColumn" ]; do steps+=(Left); column=$((column - 1)); done
  while [ "$row" -lt "$fromRow" ]; do steps+=(Up); row=$((row + 1)); done
  while [ "$row" -gt "$fromRow" ]; do steps+=(Down); row=$((row - 1)); done
  if [ "$toColumn" -gt "$fromColumn" ]; then swap=Right
  elif [ "$toColumn" -lt "$fromColumn" ]; then swap=Left
  elif [ "$toRow" -gt "$fromRow" ]; then swap=Up
  else swap=Down
  fi
  # The cursor goes with the picked piece.
  key "${steps[@]}" Return "$swap"
  column=$toColumn
  row=$toRow
  moves=$((moves + 1))
done
grep -q 'GameScene: level 1 won' "$log" || fail "level 1 was not won within four minutes"
won=$(grep 'GameScene: level 1 won' "$log" | tail -n 1 | sed -E 's/.*GameScene: //')
echo "win_level_1: $won, after $moves swaps made with the keys alone"
if [ -n "$shot" ]; then
  sleep 1.5  # the end panel comes in
  if command -v import > /dev/null; then
    import -window "$window" "$shot" && echo "win_level_1: picture in $shot"
  else
    echo "win_level_1: no picture: ImageMagick's import is missing" >&2
  fi
fi
