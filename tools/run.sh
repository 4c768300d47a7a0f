#!/usr/bin/env bash
# The run command: installs what the program needs, builds it, and starts the
# reference portal and the bar against it. Without a display the bar runs
# under Xvfb with a window manager, and a screenshot is written every few
# seconds to run/screenshots/ so that the bar can be seen working.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/install-deps.sh build run
tools/build.sh build/main -DVELMORA_TESTS=OFF

program=build/main/app/velmora
portal=build/main/portal/velmora-portal
missing=()
[ -x "$program" ] || missing+=("the program (app/velmora)")
[ -x "$portal" ] || missing+=("the reference portal (portal/velmora-portal)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "run: built what exists; still missing: ${missing[*]}"
  exit 0
fi
exec tools/run-demo.sh "$program" "$portal"
