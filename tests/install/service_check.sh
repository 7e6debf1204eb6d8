#!/bin/sh
# The server package on a Debian 12 system of its own, in a folder: installed where no systemd
# runs (nothing may start), then that system booted with systemd-nspawn, where the service must
# come up under its own user with its sandbox, answer on port 8040, keep its data owner-only in
# /var/lib/nibblebox-server and take its options from /etc/default/nibblebox-server.
#
#   tests/install/service_check.sh SERVER_DEB WORK_DIR
#
# The system is made once with debootstrap from Debian's archive and kept as WORK_DIR/system.tar.
# Needs root, debootstrap and systemd-container.
set -eu
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mkdir -p "$2" && cd "$2" && pwd)
root="$work/root"
failed=0
ok() { echo "ok    $*"; }
fail() { echo "FAIL  $*"; failed=1; }

for tool in debootstrap systemd-nspawn nsenter; do
  command -v "$tool" >/dev/null || { echo "service_check: $tool is missing (Debian's debootstrap, systemd-container)"; exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "service_check: needs root to build and boot the system"; exit 1; }

if [ ! -f "$work/system.tar" ]; then
  rm -rf "$work/bootstrap"
  debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,curl bookworm "$work/bootstrap" \
    http://deb.debian.org/debian >"$work/debootstrap.log" 2>&1 || { tail -n 20 "$work/debootstrap.log"; exit 1; }
  tar -C "$work/bootstrap" -cf "$work/system.tar.new" . && mv "$work/system.tar.new" "$work/system.tar"
  rm -rf "$work/bootstrap"
fi
rm -rf "$root"
mkdir -p "$root"
tar -C "$root" -xf "$work/system.tar"

cp "$deb" "$root/root/"
if chroot "$root" apt-get install -y -qq "/root/$(basename "$deb")" >"$work/install.log" 2>&1; then
  ok "the package installs where no systemd runs"
else
  tail -n 20 "$work/install.log"
  fail "the package installs where no systemd runs"
fi
[ ! -e "$root/var/lib/private/nibblebox-server" ] && ok "nothing was started there" || fail "nothing was started there"
[ -L "$root/etc/systemd/system/multi-user.target.wants/nibblebox-server.service" ] &&
  ok "the service is enabled for the next boot" || fail "the service is enabled for the next boot"

# From here on every check runs, whatever the one before found, and the system is shut down
# however the script ends.
set +e
systemd-nspawn -q -D "$root" -b --register=no --keep-unit --console=pipe </dev/null >"$work/boot.log" 2>&1 &
nspawn=$!
inside=""
shutDown() {
  [ -n "$inside" ] && nsenter -t "$inside" -a systemctl poweroff >/dev/null 2>&1
  for _ in $(seq 1 50); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.2; done
  kill "$nspawn" 2>/dev/null
  wait "$nspawn" 2>/dev/null
  rm -rf "$root"
}
trap shutDown EXIT
for _ in $(seq 1 100); do
  inside=$(ps -o pid= --ppid "$nspawn" 2>/dev/null | tr -d ' ' | head -n 1)
  [ -n "$inside" ] && nsenter -t "$inside" -a systemctl is-system-running --wait >/dev/null 2>&1 && break
  sleep 0.3
done
in_system() { nsenter -t "$inside" -a "$@"; }

if [ -z "$inside" ]; then
  cat "$work/boot.log"
  fail "the system boots under systemd-nspawn"
else
  ok "the system boots under systemd-nspawn ($(in_system systemctl is-system-running 2>&1))"
  [ "$(in_system systemctl is-active nibblebox-server)" = active ] && ok "the service runs after the boot" ||
    { in_system journalctl -u nibblebox-server --no-pager | tail -n 20; fail "the service runs after the boot"; }
  answer=$(in_system curl -s -w ' %{http_code}' http://127.0.0.1:8040/users.json)
  case "$answer" in
    *'"error"'*' 401') ok "it answers on port 8040 ($answer)" ;;
    *) fail "it answers on port 8040 ($answer)" ;;
  esac
  pid=$(in_system systemctl show -p MainPID --value nibblebox-server)
  status=$(in_system cat "/proc/$pid/status")
  uid=$(echo "$status" | sed -n 's/^Uid:[[:space:]]*\([0-9]*\).*/\1/p')
  [ -n "$uid" ] && [ "$uid" -ne 0 ] && ok "it runs as a user of its own (uid $uid)" || fail "it runs as a user of its own (uid $uid)"
  echo "$status" | grep -q '^NoNewPrivs:[[:space:]]*1' && echo "$status" | grep -q '^CapEff:[[:space:]]*0*$' &&
    ok "without privileges or capabilities" || fail "without privileges or capabilities"
  data=$(in_system sh -c 'stat -c "%a %u %n" /var/lib/private/nibblebox-server /var/lib/private/nibblebox-server/*')
  if echo "$data" | grep -q '/nibblebox-server.sqlite$' && ! echo "$data" | grep -qv "^[67]00 $uid "; then
    ok "its data in /var/lib/nibblebox-server is its user's alone"
  else
    fail "its data in /var/lib/nibblebox-server is its user's alone: $data"
  fi
  in_system sh -c 'echo "NIBBLEBOX_SERVER_OPTIONS=\"--bind 0.0.0.0\"" > /etc/default/nibblebox-server &&
                   systemctl restart nibblebox-server'
  sleep 1
  in_system journalctl -u nibblebox-server --no-pager | grep -q 'listening beyond this machine' &&
    ok "it takes its options from /etc/default/nibblebox-server" ||
    fail "it takes its options from /etc/default/nibblebox-server"
fi
exit $failed
