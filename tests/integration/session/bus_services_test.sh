#!/usr/bin/env bash
# The private session bus of a test world knows only the services the test
# puts there: a service installed in the desktop's folders (here a made-up one
# in a folder on XDG_DATA_DIRS, where installed notification daemons, keyrings
# and portals live) is never started, and one put into
# $VELMORA_TEST_BUS_SERVICES is.
#   bus_services_test.sh SESSION_SCRIPT [OPTIONS...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: bus_services_test.sh SESSION_SCRIPT [OPTIONS...]" >&2; exit 2; }
tmp=$(mktemp -d)
chmod 755 "$tmp"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/installed/dbus-1/services" "$tmp/home/dbus-1/services"
for where in installed home; do
  printf '[D-BUS Service]\nName=org.example.Installed.%s\nExec=/bin/false\n' "$where" \
    >"$tmp/$where/dbus-1/services/org.example.Installed.$where.service"
done

cat >"$tmp/inside.sh" <<'INSIDE'
set -euo pipefail
names() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListActivatableNames | sed -n 's/^ *string "\(.*\)"$/\1/p' | sort | tr '\n' ' '
}
[ -n "${VELMORA_TEST_BUS_SERVICES:-}" ] && [ -d "$VELMORA_TEST_BUS_SERVICES" ] \
  || { echo "FAIL: no private service folder in VELMORA_TEST_BUS_SERVICES" >&2; exit 1; }
got=$(names)
[ "$got" = "org.freedesktop.DBus " ] || { echo "FAIL: the bus knows more services than its own: $got" >&2; exit 1; }
printf '[D-BUS Service]\nName=org.example.Put\nExec=/bin/false\n' >"$VELMORA_TEST_BUS_SERVICES/org.example.Put.service"
for _ in $(seq 50); do
  got=$(names)
  [ "$got" = "org.example.Put org.freedesktop.DBus " ] && exit 0
  sleep 0.1
done
echo "FAIL: the service put into the private folder is not known: $got" >&2
exit 1
INSIDE
XDG_DATA_DIRS="$tmp/installed:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" XDG_DATA_HOME="$tmp/home" \
  "$@" bash "$tmp/inside.sh"
echo "the bus knows only its own services"
