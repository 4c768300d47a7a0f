#!/usr/bin/env bash
# Runs a command on a private X display inside a private D-Bus session that
# knows only the services the test puts into $VELMORA_TEST_BUS_SERVICES
# (tests/support/test-bus.sh).
#   gui-session.sh [--wm] [--size WxH] COMMAND [ARGS...]
# --wm starts openbox, for behaviour that needs a window manager (keep-above,
# moves, activation). The display is picked by Xvfb itself (-displayfd), so
# parallel tests never race for a number. Everything started here is ended
# when the command returns; the command's exit status is passed on.
set -euo pipefail
wm=0
size=1280x800
while [ $# -gt 0 ]; do
  case "$1" in
    --wm) wm=1; shift ;;
    --size) size=$2; shift 2 ;;
    --inner) inner=1; shift ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: gui-session.sh [--wm] [--size WxH] COMMAND..." >&2; exit 2; }

if [ "${inner:-0}" = 1 ]; then
  # Inside the D-Bus session: optional window manager, then the command.
  if [ "$wm" = 1 ]; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm_pid=$!
    for _ in $(seq 50); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      sleep 0.1
    done
  fi
  set +e
  "$@"
  rc=$?
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null
  exit $rc
fi

for tool in Xvfb dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "gui-session: $tool is missing (run tools/install-deps.sh test)" >&2; exit 1; }
done

tmp=$(mktemp -d)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$tmp/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$tmp/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
[ -s "$tmp/display" ] || { echo "gui-session: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
# Keep the desktop quiet and predictable: no accessibility bus, no portals.
export NO_AT_BRIDGE=1 GTK_A11Y=none GDK_BACKEND=x11
unset WAYLAND_DISPLAY
self=$(readlink -f "$0")
# A bus that knows only the services the test puts there.
. "$(dirname "$self")/test-bus.sh"
test_bus_config "$tmp/bus"
# Services the bus starts on demand (a keyring daemon, say) keep their files in
# this session's folders, never in the real home; the command itself gets the
# folders it was given.
restore=()
for name in XDG_DATA_HOME XDG_CACHE_HOME; do
  if [ -n "${!name+x}" ]; then restore+=("$name=${!name}"); else restore=(-u "$name" "${restore[@]}"); fi
done
inner=("$self" --inner)
[ "$wm" = 1 ] && inner+=(--wm)
set +e
XDG_DATA_HOME="$tmp/bus-data" XDG_CACHE_HOME="$tmp/bus-cache" dbus-run-session --config-file="$tmp/bus/bus.conf" -- env "${restore[@]}" "${inner[@]}" "$@"
exit $?
