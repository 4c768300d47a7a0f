#!/usr/bin/env python3
"""debian/control's Build-Depends are the packages the project's own build
installs (tools/deps/build.list), so that the package builds wherever the
project does and needs nothing more.

    build_deps_test.py SOURCE_DIR
"""
import os
import re
import sys

SOURCE = sys.argv[1]
# Only in build.list: Debian builds have build-essential implicitly, and git
# fetches the source. Only in debian/control: debhelper's compatibility level.
ONLY_IN_LIST = {"build-essential", "git"}
ONLY_IN_CONTROL = {"debhelper-compat"}


def listed():
    with open(os.path.join(SOURCE, "tools", "deps", "build.list"), encoding="utf-8") as f:
        return {l.strip() for l in f if l.strip() and not l.startswith("#")}


def build_depends():
    with open(os.path.join(SOURCE, "debian", "control"), encoding="utf-8") as f:
        source_stanza = f.read().split("\n\n", 1)[0]
    m = re.search(r"^Build-Depends:(.*(?:\n[ \t].*)*)", source_stanza, re.M)
    if not m:
        return set()
    # "name (>= 1) [arch] <profile> | other" -> every name given
    names = set()
    for relation in m.group(1).split(","):
        for alternative in relation.split("|"):
            name = re.sub(r"[(\[<].*", "", alternative).strip()
            if name:
                names.add(name)
    return names


def main():
    want, have = listed() - ONLY_IN_LIST, build_depends() - ONLY_IN_CONTROL
    failed = False
    for name in sorted(want - have):
        print("FAILED: %s is in tools/deps/build.list but not in debian/control's Build-Depends" % name)
        failed = True
    for name in sorted(have - want):
        print("FAILED: %s is in debian/control's Build-Depends but not in tools/deps/build.list" % name)
        failed = True
    if not have:
        print("FAILED: no Build-Depends in debian/control")
        failed = True
    if not failed:
        print("debian/control builds with the %d packages of tools/deps/build.list" % len(want))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
