#!/usr/bin/env bash
# The test command: installs what the tests need, builds, and runs every test.
#  1. display-less units built with clang under AddressSanitizer and
#     UndefinedBehaviorSanitizer, with short fuzzing runs;
#  2. the whole project built with g++, every unit, page, desktop and
#     end-to-end test (desktop tests start their own Xvfb and D-Bus session).
# Ends with CTest's summary of the full run; exits non-zero if any run failed.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)

bash tools/install-deps.sh build run test package || exit 1
# The desktops of the desktop cases are big and not needed by the rest: where
# they cannot be had, those cases skip and say why.
bash tools/install-deps.sh desktops ||
  echo "test: the desktops (tools/deps/desktops.list) could not be installed; their cases skip"
if [ -f tests/package-lock.json ]; then
  (cd tests && npm ci --no-audit --no-fund) || exit 1
fi

status=0
echo "=== sanitized display-less build (clang, ASan+UBSan, fuzz smoke) ==="
if CC=clang CXX=clang++ tools/build.sh build/sanitize \
     -DVELMORA_WITH_GUI=OFF -DVELMORA_SANITIZE=ON -DVELMORA_FUZZ=ON; then
  (cd build/sanitize && ctest -j "$jobs" --output-on-failure) || status=1
else
  status=1
fi

echo "=== full build (g++) ==="
if tools/build.sh build/main; then
  (cd build/main && ctest -j "$jobs" --output-on-failure) || status=1
else
  status=1
fi
exit $status
