#!/usr/bin/env bash
# Installs the Debian packages the project needs, by name, from tools/deps/*.list.
#   install-deps.sh [LIST...]   e.g. install-deps.sh build run (default: build run test package)
# Packages already present are not fetched again; when something is missing the
# package index is refreshed once and everything missing is installed in one go.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || set -- build run test package

lists=()
for name in "$@"; do lists+=("$here/deps/$name.list"); done
# Node.js comes from Debian only when the machine has none of its own.
if ! command -v node >/dev/null 2>&1 && [[ " $* " == *" test "* ]]; then
  lists+=("$here/deps/node.list")
fi

mapfile -t wanted < <(grep -hv -e '^#' -e '^[[:space:]]*$' "${lists[@]}" | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#wanted[@]} packages present"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
