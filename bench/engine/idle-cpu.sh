#!/bin/sh
# Idle CPU of the program in a real window under Xvfb: starts the sample scene, lets its
# opening animation finish, then reads the process's CPU time over 10 seconds.
#   bench/engine/idle-cpu.sh [path/to/nibblebox]
set -eu
program=${1:-build/bin/nibblebox}
command -v xvfb-run >/dev/null || { echo "idle-cpu: xvfb-run is needed (Debian package xvfb)"; exit 1; }
cat > /tmp/nibblebox-idle.$$ <<INNER
#!/bin/sh
"$program" --window 540x960 --seconds 16 >/dev/null 2>&1 &
pid=\$!
sleep 4
t0=\$(awk '{print \$14 + \$15}' /proc/\$pid/stat)
sleep 10
t1=\$(awk '{print \$14 + \$15}' /proc/\$pid/stat)
hz=\$(getconf CLK_TCK)
echo "idle CPU over 10 s: \$(( (t1 - t0) * 1000 / hz )) ms of CPU time, \$(( (t1 - t0) * 100 * 100 / (hz * 10) )) hundredths of a percent of one core"
wait \$pid
INNER
chmod +x /tmp/nibblebox-idle.$$
xvfb-run -a -s "-screen 0 1280x2000x24" /tmp/nibblebox-idle.$$
rm -f /tmp/nibblebox-idle.$$
