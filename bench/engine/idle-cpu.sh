#!/bin/sh
# Idle CPU of the program in a real window under Xvfb: starts it, lets its opening animation
# finish, then reads the process's CPU time over 10 seconds.
#   bench/engine/idle-cpu.sh [path/to/nibblebox]       the engine's sample scene
#   bench/engine/idle-cpu.sh --stream [build dir]     the first level's board with an event
#       stream open to a local server that stays silent (idle_stream); afterwards the server
#       sends one line, and the time it took to reach the game is printed as well
set -eu
command -v xvfb-run >/dev/null || { echo "idle-cpu: xvfb-run is needed (Debian package xvfb)"; exit 1; }
inner=/tmp/nibblebox-idle.$$
# The head of the script run under Xvfb: idle_cpu LABEL waits for the opening animation of the
# program started as $pid, then prints the CPU time it took over the next 10 seconds.
measure=$(cat <<'MEASURE'
#!/bin/sh
idle_cpu() {
  sleep 4
  t0=$(awk '{print $14 + $15}' /proc/$pid/stat)
  sleep 10
  t1=$(awk '{print $14 + $15}' /proc/$pid/stat)
  hz=$(getconf CLK_TCK)
  echo "$1: $(( (t1 - t0) * 1000 / hz )) ms of CPU time, $(( (t1 - t0) * 100 * 100 / (hz * 10) )) hundredths of a percent of one core"
}
MEASURE
)

if [ "${1:-}" != "--stream" ]; then
  program=${1:-build/bin/nibblebox}
  cat > $inner <<INNER
$measure
"$program" --window 540x960 --seconds 16 >/dev/null 2>&1 &
pid=\$!
idle_cpu "idle CPU over 10 s"
wait \$pid
INNER
else
  build=${2:-build}
  program="$build/bin/idle_stream"
  [ -x "$program" ] || { echo "idle-cpu: $program is not built"; exit 1; }
  command -v python3 >/dev/null || { echo "idle-cpu: python3 is needed for the silent server"; exit 1; }
  data=$(mktemp -d)
  # The silent server: answers the stream's request with its headers and nothing more; on
  # SIGUSR1 it sends one event carrying its send time.
  cat > "$data/silent.py" <<'SERVER'
import signal, socket, time
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(4)
print(listener.getsockname()[1], flush=True)
streams = []
def send(*_):
    for s in streams:
        s.sendall(b"event: put\ndata: %d\n\n" % (time.time_ns() // 1000))
signal.signal(signal.SIGUSR1, send)
while True:
    s, _ = listener.accept()
    s.recv(65536)
    s.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n\r\n")
    streams.append(s)
SERVER
  cat > $inner <<INNER
$measure
python3 "$data/silent.py" > "$data/port" &
server=\$!
while [ ! -s "$data/port" ]; do sleep 0.1; done
SDL_AUDIODRIVER=dummy "$program" "http://127.0.0.1:\$(cat "$data/port")/players/p1.json" "$data" 18 > "$data/out" 2>/dev/null &
pid=\$!
idle_cpu "idle CPU over 10 s with a silent stream open"
for i in 1 2 3; do kill -USR1 \$server; sleep 1; done
cat "$data/out"
kill \$pid \$server 2>/dev/null || true
wait 2>/dev/null || true
INNER
fi
chmod +x $inner
xvfb-run -a -s "-screen 0 1280x2000x24" $inner
rm -f $inner
[ -z "${data:-}" ] || rm -rf "$data"
