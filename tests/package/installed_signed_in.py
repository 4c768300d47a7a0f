#!/usr/bin/env python3
"""The installed package at work: the program started by its installed
desktop entry's Exec line signs in as demo against the installed portal
(with its installed sample configuration) and shows the first posts, its web
process on the installed EGL vendor and without a GL driver. It is
velmora_e2e.py's auto_login case, pointed at the installed files; the tray
watcher comes from the build tree, as the package does not ship it.

Run inside a private X display and D-Bus session (tests/support/gui-session.sh
--wm), after the packages velmora and velmora-portal were installed:

    installed_signed_in.py BUILD_DIR SOURCE_DIR SCREENSHOT_DIR
"""
import json
import os
import shlex
import shutil
import sys

BUILD, SOURCE, SHOTS = sys.argv[1], sys.argv[2], sys.argv[3]
DESKTOP_ENTRY = "/usr/share/applications/velmora.desktop"

sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e", "program"))
sys.argv = [sys.argv[0], BUILD, SOURCE, "auto_login"]
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from argv)
import cost_e2e  # noqa: E402  (the GL drivers and the vendor's names)
from process_tree import web_processes  # noqa: E402


def exec_line(path):
    """The Exec line of a desktop entry's main group, split as a launcher does
    (field codes such as %U left out)."""
    group = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and line.startswith("Exec="):
                return [a for a in shlex.split(line[len("Exec="):]) if not a.startswith("%")]
    return []


def installed_vendor():
    """The vendor's folder under the installed private library folder."""
    for root, dirs, files in os.walk("/usr/lib"):
        if root.endswith("/velmora/egl-vendor") and cost_e2e.MANIFEST in files:
            return root
    return None


def auto_login_on_the_installed_vendor(w):
    AUTO_LOGIN(w)
    folder = installed_vendor()
    e2e.check(folder, "no installed EGL vendor under /usr/lib")
    with open(os.path.join(folder, cost_e2e.MANIFEST), encoding="utf-8") as f:
        library = json.load(f)["ICD"]["library_path"]
    e2e.check(library == os.path.join(folder, cost_e2e.VENDOR), "the installed manifest names %r" % library)
    web = web_processes(w.bar.pid)
    e2e.check(web, "the installed program has no web process")
    for pid in web:
        e2e.check(cost_e2e.mapped(pid, (library,)) == [library], "web process %d is not on %s" % (pid, library))
        drivers = cost_e2e.mapped(pid, cost_e2e.GL_DRIVERS)
        e2e.check(drivers == [], "web process %d maps %s" % (pid, drivers))


AUTO_LOGIN = e2e.CASES["auto_login"]
e2e.CASES["auto_login"] = auto_login_on_the_installed_vendor


def main():
    argv = exec_line(DESKTOP_ENTRY)
    program = shutil.which(argv[0]) if argv else None
    # The launcher finds the installed program on PATH, with no arguments.
    if program != "/usr/bin/velmora" or len(argv) != 1:
        print("FAILED: %s: Exec %r runs %r, not /usr/bin/velmora" % (DESKTOP_ENTRY, argv, program), file=sys.stderr)
        return 1
    e2e.PROGRAM = program
    e2e.PORTAL = "/usr/bin/velmora-portal"
    e2e.PORTAL_CONF = "/usr/share/velmora-portal/portal.conf"
    e2e.VXOREG = "/usr/bin/vxoreg"
    e2e.SHOTS = SHOTS
    return e2e.main()


if __name__ == "__main__":
    sys.exit(main())
