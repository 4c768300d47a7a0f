#!/usr/bin/env bash
# Runs a command inside a private D-Bus session that has its own
# gnome-keyring-daemon, with a private HOME whose login keyring is made and
# unlocked with a test password. There is no display, so a prompt of the
# keyring can never wait for a person.
#   keyring-session.sh COMMAND [ARGS...]
set -euo pipefail
if [ "${1:-}" != --inner ]; then
  command -v gnome-keyring-daemon >/dev/null || { echo "keyring-session: gnome-keyring-daemon is missing (run tools/install-deps.sh test)" >&2; exit 1; }
  exec dbus-run-session -- "$0" --inner "$@"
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
"$@"
