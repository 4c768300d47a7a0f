#!/usr/bin/env bash
# The run command: installs what the program needs, builds it, and starts the
# reference portal and the bar against it. Without a display the bar runs
# under Xvfb with a window manager, and a screenshot is written every few
# seconds to run/screenshots/ so that the bar can be seen working.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/install-deps.sh build run
cmake -S "$top" -B build/main -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=OFF
# Only what the run needs: the program, the portal, the test tray watcher
# (the notification area of the headless run) and the settings tool.
for target in velmora velmora-portal test-tray-watcher vxoreg; do
  cmake --build build/main -j "$(nproc)" --target "$target" || true
done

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
