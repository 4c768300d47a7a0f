#!/usr/bin/env bash
# Starts the reference portal and the bar against it.
#   run-demo.sh PROGRAM PORTAL
#
# With a display: the portal starts on a free port, its matching deployment
# settings go into run/xdg/vexo/velmora.conf (a configuration folder searched
# after the user's own), and the bar runs with the user's own settings.
#
# Without a display: everything runs in a private world under run/headless/:
# Xvfb with openbox, a private D-Bus session with the test notification-area
# watcher, its own HOME and XDG folders seeded with the demo account
# (demo/demo, auto-login on), and a screenshot of the screen every few
# seconds in run/screenshots/. Ctrl+C ends it.
#
# Environment: VELMORA_DEMO_SECONDS=N ends the run after N seconds;
# VELMORA_DEMO_SHOT_EVERY=S takes a screenshot every S seconds (default 5).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--inner" ]; then
  inner=1
  shift
fi
[ $# -ge 2 ] || { echo "usage: run-demo.sh PROGRAM PORTAL" >&2; exit 2; }
program=$(readlink -f "$1")
portal=$(readlink -f "$2")
build=$(cd "$(dirname "$program")/.." && pwd)
run="$top/run"
seconds=${VELMORA_DEMO_SECONDS:-0}
every=${VELMORA_DEMO_SHOT_EVERY:-5}

pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# Starts the portal on a free port and writes the matching velmora.conf to
# $1; leaves the portal's address in $portal_url.
start_portal() {
  local conf=$1 out
  mkdir -p "$(dirname "$conf")"
  out=$(mktemp)
  "$portal" --config "$top/portal/data/portal.conf" --port 0 --quotes-clock live --client-config "$conf" >"$out" 2>"$run/portal.log" &
  pids+=($!)
  for _ in $(seq 200); do
    portal_url=$(sed -n 's/^listening on //p' "$out" | head -n1)
    [ -n "$portal_url" ] && [ -s "$conf" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || { cat "$run/portal.log" >&2; echo "run-demo: the portal did not start" >&2; exit 1; }
    sleep 0.1
  done
  rm -f "$out"
  [ -n "$portal_url" ] || { echo "run-demo: the portal did not start" >&2; exit 1; }
  echo "run-demo: reference portal at $portal_url (account demo / demo)"
}

if [ -z "${inner:-}" ] && [ -n "${DISPLAY:-}" ]; then
  mkdir -p "$run/xdg"
  trap stop_all EXIT
  start_portal "$run/xdg/vexo/velmora.conf"
  export XDG_CONFIG_DIRS="$run/xdg:${XDG_CONFIG_DIRS:-/etc/xdg}"
  set +e
  "$program"
  exit 0
fi

if [ -z "${inner:-}" ]; then
  for tool in Xvfb openbox dbus-run-session import xdotool; do
    command -v "$tool" >/dev/null || { echo "run-demo: $tool is missing (run tools/install-deps.sh run)" >&2; exit 1; }
  done
  rm -rf "$run/headless"
  mkdir -p "$run/headless" "$run/screenshots"
  rm -f "$run"/screenshots/*.png
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$run/headless/display" 2>"$run/xvfb.log" &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT
  for _ in $(seq 100); do
    [ -s "$run/headless/display" ] && break
    sleep 0.05
  done
  [ -s "$run/headless/display" ] || { cat "$run/xvfb.log" >&2; echo "run-demo: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$run/headless/display")"
  export NO_AT_BRIDGE=1 GTK_A11Y=none GDK_BACKEND=x11
  unset WAYLAND_DISPLAY
  echo "run-demo: no display; running on Xvfb $DISPLAY, screenshots in run/screenshots/"
  set +e
  dbus-run-session -- "$0" --inner "$program" "$portal"
  exit 0
fi

# ---- inside the private D-Bus session, on Xvfb
export HOME="$run/headless/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$run/headless/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Services the bus starts on demand (a keyring) keep their files in the
# demo's home too, not in the real one.
dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
trap stop_all EXIT

openbox --sm-disable >"$run/openbox.log" 2>&1 &
pids+=($!)
watcher_in="$run/headless/watcher.in"
mkfifo "$watcher_in"
"$build/tools/test-tray-watcher/test-tray-watcher" <"$watcher_in" >"$run/headless/watcher.out" 2>&1 &
pids+=($!)
exec 7>"$watcher_in"  # keeps the watcher's input open
for _ in $(seq 100); do
  grep -q '"ready"' "$run/headless/watcher.out" 2>/dev/null && break
  sleep 0.05
done

start_portal "$XDG_CONFIG_HOME/vexo/velmora.conf"

# The demo account with auto-login. The password is stored in the older
# Base64 text form, which the program reads and replaces by its protected form.
vxoreg="$build/tools/vxoreg/vxoreg"
key='HKCU\Software\Vexo\Velmora'
"$vxoreg" add "$key" /v UserName /d demo /f >/dev/null
"$vxoreg" add "$key" /v Password /d "$(printf demo | base64)" /f >/dev/null
"$vxoreg" add "$key" /v SavePassword /d 1 /f >/dev/null
"$vxoreg" add "$key" /v AutoLogin /d 1 /f >/dev/null

"$program" >"$run/velmora.log" 2>&1 &
bar=$!
pids+=($bar)
echo "run-demo: velmora started (pid $bar); log in run/velmora.log"

start=$SECONDS
n=0
while kill -0 "$bar" 2>/dev/null; do
  sleep "$every"
  n=$((n + 1))
  import -window root "$run/screenshots/$(printf 'screen-%04d.png' "$n")" 2>/dev/null || true
  if [ "$seconds" -gt 0 ] && [ $((SECONDS - start)) -ge "$seconds" ]; then break; fi
done
echo "run-demo: $n screenshots in run/screenshots/"
exit 0
