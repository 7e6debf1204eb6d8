#!/bin/sh
# Idle CPU of Nibblebox beside Debian's gweled and KDiamond, in one run on the same machine, in a
# real window under Xvfb, on two sound set-ups:
#   null  ALSA's default device is its null device, which takes samples as fast as they come
#         (as a null sink, a virtual or a remote device may); gweled with its music on
#   none  no sound device: SDL's dummy driver for Nibblebox; for the peers ALSA's default is a
#         card that is not there (gweled with its sounds and music off: it aborts otherwise)
# Nibblebox on its main menu, its world map and the board of level 1 at rest with the hint
# showing; gweled and KDiamond at rest in their windows. Each is given time to settle (4 s;
# 12 s for the board, whose hint shows after 8 s without a move), then the CPU time it used over
# the next 10 s is read from /proc, as a share of one core; the figures are the medians of
# the rounds, the programs taking turns within each round.
#   bench/compare/idle_cpu.sh [build dir] [rounds (default 3)]
# Goal: Nibblebox at most gweled's with music (about 1% of a core) on every screen and set-up.
# Installs gweled and KDiamond when they are missing (Debian, as root); a peer that cannot be
# installed is left out and said so.
set -eu
build=${1:-build}
rounds=${2:-3}
program="$build/bin/nibblebox"
gweled=/usr/games/gweled
kdiamond=/usr/games/kdiamond
[ -x "$program" ] || { echo "idle_cpu.sh: $program is not built (make build)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "idle_cpu.sh: needs xvfb-run (Debian package xvfb)" >&2; exit 1; }
for peer in gweled:$gweled kdiamond:$kdiamond; do
  [ -x "${peer#*:}" ] && continue
  echo "idle_cpu.sh: installing ${peer%%:*} to compare with" >&2
  apt-get install -y "${peer%%:*}" >/dev/null 2>&1 || echo "idle_cpu.sh: cannot install ${peer%%:*}; it is left out" >&2
done
command -v dbus-daemon >/dev/null || { [ ! -x "$kdiamond" ] || echo "idle_cpu.sh: KDiamond needs dbus-daemon; it is left out" >&2; kdiamond=; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for setup in null none; do
  mkdir -p "$work/$setup/.config" "$work/$setup/run"
  chmod 700 "$work/$setup/run"
done
echo 'pcm.!default { type null }' > "$work/null/.asoundrc"
echo 'pcm.!default { type hw card 63 }' > "$work/none/.asoundrc"
printf '[General]\nmusic_on=true\nsounds_on=true\n' > "$work/null/.config/gweled.conf"
printf '[General]\nmusic_on=false\nsounds_on=false\n' > "$work/none/.config/gweled.conf"

cat > "$work/rounds.sh" <<ROUNDS
#!/bin/sh
set -u
hz=\$(getconf CLK_TCK)
ticks() { awk '{ print \$14 + \$15 }' "/proc/\$1/stat" 2>/dev/null || echo -1; }
# idle LABEL SETTLE COMMAND...: starts COMMAND, waits SETTLE seconds, prints its CPU share over
# the next 10 s, ends it.
idle() {
  label=\$1 settle=\$2
  shift 2
  "\$@" >/dev/null 2>&1 &
  pid=\$!
  sleep "\$settle"
  before=\$(ticks \$pid)
  sleep 10
  after=\$(ticks \$pid)
  kill \$pid 2>/dev/null || true
  wait \$pid 2>/dev/null || true
  if [ "\$before" = -1 ] || [ "\$after" = -1 ]; then echo "\$label failed"; return; fi
  echo "\$label \$(echo "\$before \$after \$hz" | awk '{ printf "share=%.2f", (\$2 - \$1) * 100 / (\$3 * 10) }')"
}
# KDiamond wants a session bus: one of its own for each run.
kdiamond() {
  bus=\$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || { echo "\$1 failed"; return; }
  DBUS_SESSION_BUS_ADDRESS=\$(echo "\$bus" | sed -n 1p) idle "\$1" 4 env HOME="\$2" XDG_RUNTIME_DIR="\$2/run" "$kdiamond"
  kill \$(echo "\$bus" | sed -n 2p) 2>/dev/null || true
}
i=1
while [ \$i -le $rounds ]; do
  for setup in null none; do
    home="$work/\$setup"
    if [ \$setup = null ]; then sound="SDL_AUDIODRIVER=alsa"; else sound="SDL_AUDIODRIVER=dummy"; fi
    nib() { rm -rf "$work/data"; idle "\$1.\$setup" "\$2" env HOME="\$home" \$sound "$program" --data-dir "$work/data" --window 540x960 --seconds 40 \$3; }
    nib main-menu 4 "--screen main-menu"
    nib world-map 4 "--screen world-map --world 1"
    nib board 12 "--level 1"
    [ ! -x "$gweled" ] || idle "gweled.\$setup" 4 env HOME="\$home" "$gweled"
    [ -z "$kdiamond" ] || [ ! -x "$kdiamond" ] || kdiamond "kdiamond.\$setup" "\$home"
  done
  i=\$((i + 1))
done
ROUNDS
chmod +x "$work/rounds.sh"
xvfb-run -a -s "-screen 0 1280x2000x24" "$work/rounds.sh" > "$work/out"

median() {
  grep "^$1 " "$work/out" | sed -n 's/.*share=\([0-9.]*\).*/\1/p' | sort -n |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "none"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo "idle CPU over 10 s, % of one core, median of $rounds rounds"
printf '%-22s %14s %14s\n' "" "null device" "no device"
for what in main-menu:"Nibblebox main menu" world-map:"Nibblebox world map" board:"Nibblebox board+hint" \
            gweled:"gweled" kdiamond:"KDiamond"; do
  key=${what%%:*}
  grep -q "^$key\." "$work/out" || continue
  failed=$(grep -c "^$key\..* failed" "$work/out" || true)
  printf '%-22s %14s %14s%s\n' "${what#*:}" "$(median "$key.null")" "$(median "$key.none")" \
    "$([ "$failed" = 0 ] || echo "  ($failed runs failed)")"
done
