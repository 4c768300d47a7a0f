#!/usr/bin/env bash
# Runs a command in a private Wayland session: a headless sway (wlroots, pixel
# renderer, no XWayland, one 1280x800 output) inside a private D-Bus session
# that knows only the services the test puts into $VELMORA_TEST_BUS_SERVICES
# (tests/support/test-bus.sh).
#   sway-session.sh [--size WxH] COMMAND [ARGS...]
# The command gets WAYLAND_DISPLAY (the socket's full path) and SWAYSOCK, and
# no DISPLAY. sway refuses to run as root (it could not drop the rights), so
# as root it runs as nobody in a folder of its own, and root's clients reach
# its socket by path. Everything started here is ended when the command
# returns; the command's exit status is passed on.
set -euo pipefail
size=1280x800
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: sway-session.sh [--size WxH] COMMAND..." >&2; exit 2; }
for tool in sway dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "sway-session: $tool is missing (run tools/install-deps.sh test)" >&2; exit 1; }
done

tmp=$(mktemp -d)
chmod 755 "$tmp"
runtime="$tmp/runtime"
mkdir -m 700 "$runtime"
cat >"$tmp/config" <<CONFIG
xwayland disable
output HEADLESS-1 resolution $size position 0 0
CONFIG
chmod 644 "$tmp/config"

as_user=()
if [ "$(id -u)" = 0 ]; then
  chown nobody:nogroup "$runtime"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
cleanup() {
  # Services the bus started on demand (the desktop portal and its document
  # store among them) may outlive the bus and would hold the test's output
  # open: the whole session goes, and a store's mount with it.
  if [ -n "${session_pid:-}" ]; then
    pkill -TERM -s "$session_pid" 2>/dev/null
    sleep 0.2
    pkill -KILL -s "$session_pid" 2>/dev/null
  fi
  awk -v top="$tmp/" 'index($2, top) == 1 {print $2}' /proc/mounts | while read -r mount; do
    fusermount3 -uz "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null
  done
  [ -n "${sway_pid:-}" ] && kill "$sway_pid" 2>/dev/null && wait "$sway_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# No input devices: clients type through the virtual keyboard protocol (wtype).
"${as_user[@]}" env -i PATH="$PATH" HOME="$tmp" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
  WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$tmp/config" >"$tmp/sway.log" 2>&1 &
sway_pid=$!
socket=
for _ in $(seq 100); do
  socket=$(find "$runtime" -maxdepth 1 -type s -name 'wayland-*' 2>/dev/null | head -n1)
  [ -n "$socket" ] && break
  kill -0 "$sway_pid" 2>/dev/null || { cat "$tmp/sway.log" >&2; exit 1; }
  sleep 0.05
done
[ -n "$socket" ] || { echo "sway-session: sway did not start" >&2; cat "$tmp/sway.log" >&2; exit 1; }
ipc=$(find "$runtime" -maxdepth 1 -type s -name 'sway-ipc.*' | head -n1)
export WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc"
unset DISPLAY GDK_BACKEND
export NO_AT_BRIDGE=1 GTK_A11Y=none
# A bus that knows only the services the test puts there.
. "$(dirname "$(readlink -f "$0")")/test-bus.sh"
test_bus_config "$tmp/bus"
set +e
# A session of its own, so that everything the bus starts can be ended.
XDG_DATA_HOME="$tmp/bus-data" XDG_CACHE_HOME="$tmp/bus-cache" setsid dbus-run-session --config-file="$tmp/bus/bus.conf" -- "$@" &
session_pid=$!
wait "$session_pid"
rc=$?
[ $rc = 0 ] || { echo "--- sway's log" >&2; tail -n 20 "$tmp/sway.log" >&2; }
exit $rc
