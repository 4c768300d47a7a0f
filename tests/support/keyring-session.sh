#!/usr/bin/env bash
# Runs a command inside a private D-Bus session that has its own
# gnome-keyring-daemon, with a private HOME whose login keyring is made and
# unlocked with a test password. The bus knows no other service than those the
# test puts into $VELMORA_TEST_BUS_SERVICES (tests/support/test-bus.sh).
# There is no display, so a prompt of the keyring can never wait for a person.
#   keyring-session.sh COMMAND [ARGS...]
set -euo pipefail
if [ "${1:-}" != --inner ]; then
  command -v gnome-keyring-daemon >/dev/null || { echo "keyring-session: gnome-keyring-daemon is missing (run tools/install-deps.sh test)" >&2; exit 1; }
  bus=$(mktemp -d)
  trap 'rm -rf "$bus"' EXIT
  . "$(dirname "$(readlink -f "$0")")/test-bus.sh"
  test_bus_config "$bus"
  set +e
  dbus-run-session --config-file="$bus/bus.conf" -- "$0" --inner "$@"
  exit $?
fi
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
       XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
printf testpw | gnome-keyring-daemon --unlock --components=secrets >/dev/null
# The daemon takes its bus name a moment after it returns; nothing on this bus
# would start it on demand, so wait for the name before the test asks.
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.05
done
"$@"
