#!/usr/bin/env bash
# The Debian package from end to end: builds velmora and velmora-portal with
# dpkg-buildpackage from a clean copy of the project (its tracked and new,
# not ignored, files: never the developer's build trees), checks them with
# lintian (no errors), installs them with apt-get, starts the installed
# program against the installed portal until it is signed in
# (installed_signed_in.py), then purges both and checks that every file they
# installed is gone. The packages are purged whatever happens.
#
# Runs only where packages can be built and installed: as root, with the
# build-dependencies present and neither package installed already; anywhere
# else it prints why and exits 77 (CTest's SKIP_RETURN_CODE).
#   package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
packages=(velmora velmora-portal)
shots="$build_dir/tests/package/screenshots"
started=$SECONDS

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
phase_start=$SECONDS
phase() {  # prints how long the phase before took, then names the next
  [ -z "${phase_name:-}" ] || echo "package test: $phase_name took $((SECONDS - phase_start)) s"
  phase_name=$1
  phase_start=$SECONDS
  [ -z "$phase_name" ] || echo "package test: $phase_name"
}

[ "$(id -u)" = 0 ] || skip "installing a package needs root (apt-get install)"
for tool in dpkg-buildpackage dpkg-checkbuilddeps dh lintian appstreamcli desktop-file-validate apt-get git; do
  command -v "$tool" >/dev/null || skip "$tool is missing (bash tools/install-deps.sh package test)"
done
git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  skip "$source_dir is not a git checkout (the clean copy is made from its file list)"
for pkg in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q ' installed$'; then
    skip "$pkg is installed on this machine; the test would replace and purge it"
  fi
done
watcher="$build_dir/tools/test-tray-watcher/test-tray-watcher"
[ -x "$watcher" ] || fail "missing $watcher (build the project first)"

work=$(mktemp -d /tmp/velmora-package.XXXXXX)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    echo "package test: purging ${packages[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${packages[@]}" >"$work/purge-on-exit.log" 2>&1 ||
      cat "$work/purge-on-exit.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

phase "copying the project to $work/velmora"
mkdir "$work/velmora"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
   while IFS= read -r -d '' f; do if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi; done |
   tar --null -T - -cf -) | tar -xf - -C "$work/velmora"

phase "building the packages (dpkg-buildpackage -us -uc -b)"
cd "$work/velmora"
if ! dpkg-checkbuilddeps >"$work/builddeps.log" 2>&1; then
  skip "build-dependencies missing: $(cat "$work/builddeps.log")"
fi
export DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}"
if ! dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1; then
  tail -n 60 "$work/build.log" >&2
  fail "dpkg-buildpackage failed (the last lines of its log are above)"
fi
cd "$work"
version=$(dpkg-parsechangelog -l velmora/debian/changelog -S Version)
arch=$(dpkg --print-architecture)
debs=()  # relative to $work, as a person types them: apt-get takes ./FILE for a file
for pkg in "${packages[@]}"; do
  deb="./${pkg}_${version}_${arch}.deb"
  [ -f "$deb" ] || fail "dpkg-buildpackage made no $deb: $(ls "$work")"
  debs+=("$deb")
done
# From here on nothing of the build may help the installed program: it
# finds its web-process extension and the portal its data only where the
# packages put them.
rm -rf "$work/velmora"

phase "lintian"
lintian_rc=0
lintian --fail-on error "./velmora_${version}_${arch}.changes" >"$work/lintian.log" 2>&1 || lintian_rc=$?
cat "$work/lintian.log"
[ "$lintian_rc" = 0 ] || fail "lintian reports errors"

phase "installing (apt-get install ./...deb)"
installed=1
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${debs[@]}" >"$work/install.log" 2>&1; then
  tail -n 30 "$work/install.log" >&2
  fail "apt-get install failed"
fi
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" | grep -q ' installed$' || fail "$pkg is not installed"
done
# Every path, folders included, but the root ("/.") and blank separators.
dpkg -L "${packages[@]}" | grep -v -x -e '' -e '/\.' | sort -u >"$work/files.list"
while IFS= read -r path; do
  [ -e "$path" ] || fail "$path is listed by dpkg -L but missing"
done <"$work/files.list"
echo "package test: $(grep -c . "$work/files.list") paths installed"
desktop-file-validate /usr/share/applications/velmora.desktop || fail "the installed desktop entry is not valid"
appstreamcli validate --no-net /usr/share/metainfo/example.vexo.velmora.metainfo.xml ||
  fail "the installed AppStream description is not valid"

phase "the installed program signed in against the installed portal"
rm -rf "$shots"
mkdir -p "$shots"
"$source_dir/tests/support/gui-session.sh" --wm python3 "$source_dir/tests/package/installed_signed_in.py" \
  "$build_dir" "$source_dir" "$shots" || fail "the installed program did not sign in (screenshots in $shots)"
echo "package test: screenshot $shots/auto_login-bar-signed-in.png"

phase "purging"
if ! DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${packages[@]}" >"$work/purge.log" 2>&1; then
  tail -n 30 "$work/purge.log" >&2
  fail "apt-get purge failed"
fi
installed=0
for pkg in "${packages[@]}"; do
  if dpkg -L "$pkg" >/dev/null 2>&1; then fail "dpkg -L $pkg still lists files after the purge"; fi
done
# Every path the packages brought is gone, except folders other packages
# share (usr/share/man/man1 and the like).
left=()
while IFS= read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then
    [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1 && continue
    left+=("$path")
  fi
done <"$work/files.list"
[ ${#left[@]} -eq 0 ] || fail "left behind after the purge: ${left[*]}"

phase ""
echo "package test: passed in $((SECONDS - started)) s"
