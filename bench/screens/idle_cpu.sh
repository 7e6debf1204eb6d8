#!/bin/sh
# Idle CPU of the main menu and of the world map in a real window under Xvfb: each screen
# opened with --screen, left 4 s for its panels and fades to settle, then the CPU time the
# process used over the next 10 s, as a share of one core. Goal: under 1% of one core.
#   bench/screens/idle_cpu.sh [build dir] [extra nibblebox options]
set -eu
build=${1:-build}
shift || true
program="$build/bin/nibblebox"
[ -x "$program" ] || { echo "idle_cpu.sh: $program is not built (make build)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "idle_cpu.sh: needs xvfb-run (Debian package xvfb)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Run under Xvfb: `idle LABEL OPTIONS...` starts the game on its own data directory and prints
# its CPU share at rest.
cat > "$work/measure.sh" <<'MEASURE'
#!/bin/sh
set -eu
program=$1 work=$2
shift 2
hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
idle() {
  label=$1
  shift
  data="$work/$label"
  SDL_AUDIODRIVER=dummy "$program" --data-dir "$data" --window 540x960 --seconds 30 "$@" >/dev/null 2>&1 &
  pid=$!
  sleep 4
  kill -0 "$pid" 2>/dev/null || { echo "$label: the game did not start"; return; }
  before=$(ticks "$pid")
  sleep 10
  after=$(ticks "$pid")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$label: idle CPU over 10 s: $(echo "$before $after $hz" | awk '{printf "%.2f%% of one core", ($2 - $1) * 100 / ($3 * 10)}')"
}
idle main-menu --screen main-menu "$@"
idle world-map --screen world-map --world 1 "$@"
MEASURE
chmod +x "$work/measure.sh"
xvfb-run -a -s "-screen 0 1280x2000x24" "$work/measure.sh" "$program" "$work" "$@"
