#!/bin/bash
# Two players on one game server, as they would play at home: a demo server with its four
# demo players, two copies of the game with data directories of their own, each in a window
# under Xvfb, and the stand-in browser (browser_bot.py) answering their login pages.
#
#   1. Alice logs in from the login screen, then wins levels 11 and 12 (the autoplay bot);
#      every win reaches her cloud record at once.
#   2. Bob logs in from the login screen; the game finds his friends who play.
#   3. Both world maps are pictured: Bob's shows Alice among his three best friends, with her
#      best level and her picture. The script checks that in Bob's progress store as well.
#
#   tools/online/two_players.sh [--build DIR] [--out DIR] [--work DIR]
#
# --build: the build folder (default build), --out: where the two pictures go (default
# docs/online), --work: where the server's and the players' data and logs go (default a new
# folder under /tmp, removed at the end unless --work names one). Needs xvfb-run (package xvfb).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$repo/build
out=$repo/docs/online
work=
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --out) mkdir -p "$2" && out=$(cd "$2" && pwd); shift 2 ;;
    --work) mkdir -p "$2" && work=$(cd "$2" && pwd); shift 2 ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "two_players: cannot understand $1 (--help lists the options)" >&2; exit 2 ;;
  esac
done

game=$build/bin/nibblebox
server=$build/bin/nibblebox-server
for program in "$game" "$server"; do
  if [ ! -x "$program" ]; then
    echo "two_players: $program is missing; build first (make, or cmake --build $build)" >&2
    exit 2
  fi
done
if ! command -v xvfb-run > /dev/null; then
  echo "two_players: xvfb-run is missing (apt-get install xvfb)" >&2
  exit 2
fi

keep=yes
if [ -z "$work" ]; then
  work=$(mktemp -d /tmp/nibblebox-two-players.XXXXXX)
  keep=
fi
mkdir -p "$out"
server_pid=
finish() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2> /dev/null || true
    wait "$server_pid" 2> /dev/null || true
  fi
  if [ -z "$keep" ]; then rm -rf "$work"; fi
}
trap finish EXIT

fail() {
  echo "two_players: $1" >&2
  if [ -n "${2:-}" ] && [ -f "$2" ]; then
    echo "--- the end of $2:" >&2
    tail -n 25 "$2" >&2
  fi
  keep=yes
  echo "two_players: everything is kept in $work" >&2
  exit 1
}

# The demo is self-contained: settings of the caller's own online play do not reach it.
unset NIBBLEBOX_SERVER_URL NIBBLEBOX_API_KEY NIBBLEBOX_APP_ID

"$server" --demo --data "$work/server" --port 0 > "$work/server.out" 2> "$work/server.log" &
server_pid=$!
url=
for _ in $(seq 100); do
  url=$(sed -n 's|^nibblebox-server: listening on \(http://[^ ]*\)$|\1|p' "$work/server.out")
  [ -n "$url" ] && break
  kill -0 "$server_pid" 2> /dev/null || fail "the server stopped at start" "$work/server.log"
  sleep 0.1
done
[ -n "$url" ] || fail "the server did not say where it listens within 10 s" "$work/server.log"
echo "two_players: the demo server listens on $url"

# play PLAYER RUN OPTIONS...: one run of the game in a window of its own, as PLAYER, with the
# log in $work/PLAYER-RUN.log (and what the program and the browser said in .err).
play() {
  local player=$1 run=$2
  shift 2
  local data=$work/$player
  if ! env BROWSER="$here/browser_bot.py" NIBBLEBOX_BOT_PLAYER="$player" NIBBLEBOX_BOT_COOKIES="$work/cookies" \
      SDL_AUDIODRIVER=dummy timeout 300 xvfb-run -a -s "-screen 0 1280x2000x24" \
      "$game" --window 540x960 --data-dir "$data" --server "$url" --log "$work/$player-$run.log" "$@" \
      > "$work/$player-$run.err" 2>&1; then
    fail "$player's $run run did not end well" "$work/$player-$run.err"
  fi
}

# value PLAYER KEY: a value of the player's progress store (empty when it is not there).
value() {
  /usr/bin/python3 - "$work/$1/settings.sqlite" "$2" << 'EOF'
import sqlite3, sys
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True)
row = db.execute("SELECT value FROM settings WHERE key = ?", (sys.argv[2],)).fetchone()
print("" if row is None else row[0])
EOF
}

# The sign-in's own line once the player's record is in place.
signed_in="Login callback"

# The login screen's button is what --log-in taps; the wins come after it, signed in.
echo "two_players: Alice logs in and wins levels 11 and 12 (a minute or so)"
play Alice login --screen login --log-in --seconds 6
grep -q "$signed_in" "$work/Alice-login.log" || fail "Alice was not signed in" "$work/Alice-login.log"
# Five moves win levels 11 and 12; the bot then plays a few moves of level 13 before it stops,
# so the last win's writes have been answered by the time the program ends.
play Alice levels --level 11 --autoplay 8 --attempts 3 --seed 7
grep -q "GameScene: level 1[12] won" "$work/Alice-levels.log" || fail "Alice won no level" "$work/Alice-levels.log"
grep -q "Firebase Helper: updated new unlocked level" "$work/Alice-levels.log" ||
  fail "Alice's wins did not reach her cloud record" "$work/Alice-levels.log"
alice_id=$(value Alice kFirebaseUID)
alice_best=$(value Alice kHighestUnlockedLevel)
[ -n "$alice_id" ] || fail "Alice's store holds no cloud user id" "$work/Alice-levels.log"
echo "two_players: Alice's best level is $alice_best"
play Alice map --screen world-map --seconds 3 --screenshot "$out/player-a-map.png"

echo "two_players: Bob logs in"
play Bob login --screen login --log-in --seconds 6
grep -q "$signed_in" "$work/Bob-login.log" || fail "Bob was not signed in" "$work/Bob-login.log"
grep -q "Completed download image" "$work/Bob-login.log" || fail "Bob's friends' pictures did not arrive" "$work/Bob-login.log"
play Bob map --screen world-map --seconds 3 --screenshot "$out/player-b-map.png"

slot=
for n in 1 2 3; do
  if [ "$(value Bob kFacebookFriendID$n)" = "$alice_id" ]; then slot=$n; fi
done
[ -n "$slot" ] || fail "Alice is not among Bob's friends on the map" "$work/Bob-login.log"
[ "$(value Bob kFacebookFriendScore$slot)" = "$alice_best" ] ||
  fail "Bob's map shows Alice at level $(value Bob kFacebookFriendScore$slot), not $alice_best" "$work/Bob-login.log"
[ -s "$work/Bob/kFacebookFriendID$slot.png" ] || fail "Bob has no picture of Alice" "$work/Bob-login.log"
echo "two_players: Bob's map shows Alice in slot $slot at level $alice_best, with her picture"
echo "two_players: the maps are $out/player-a-map.png and $out/player-b-map.png"
