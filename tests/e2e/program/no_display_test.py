#!/usr/bin/env python3
"""The program started where it has no display to use: it says why on
standard error and ends with a non-zero status, at once (within AT_ONCE
seconds), touching nothing: nothing is made in its home or its runtime folder
(where its lock and bundle would be).

    no_display_test.py BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile
import time

PROGRAM = os.path.join(sys.argv[1], "app", "velmora")

# (what, environment changes, a part of the message)
CASES = [
    ("no display at all", {}, "neither WAYLAND_DISPLAY nor DISPLAY is set"),
    ("a Wayland name nobody answers", {"WAYLAND_DISPLAY": "velmora-test-none"},
     'the Wayland display "velmora-test-none" does not answer'),
    ("an X display that cannot be opened", {"DISPLAY": ":7919"}, 'cannot open the X display ":7919"'),
]

# seconds; a start that reaches a display takes longer than this to give up
AT_ONCE = 5.0


def made_below(root, kept):
    """Every file or folder under root except the folders in kept."""
    found = []
    for top, dirs, files in os.walk(root):
        found += [os.path.join(top, n) for n in dirs + files if os.path.join(top, n) not in kept]
    return sorted(found)


failures = 0
with tempfile.TemporaryDirectory(prefix="velmora-nodisplay-") as root:
    runtime = os.path.join(root, "runtime")
    os.makedirs(runtime, mode=0o700)
    for what, changes, message in CASES:
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND")}
        env.update(HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "home", ".config"),
                   XDG_RUNTIME_DIR=runtime, **changes)
        t0 = time.monotonic()
        r = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=60)
        took = time.monotonic() - t0
        ok = r.returncode != 0 and r.stderr.startswith("velmora: ") and message in r.stderr
        # At once: well under what any wait of the program (a display, the
        # lock, the network) would take, with room for a loaded machine.
        ok = ok and took < AT_ONCE
        # Nothing was made: no settings or cache in the home, no lock or
        # bundle in the runtime folder.
        made = made_below(root, (root, runtime))
        ok = ok and not made
        print("%s: %s (status %d in %.1f s, stderr %r%s)" % ("ok" if ok else "FAILED", what, r.returncode, took,
                                                            r.stderr.strip(), ", made %s" % made if made else ""))
        failures += not ok
print("%d passed, %d failed" % (len(CASES) - failures, failures))
sys.exit(1 if failures else 0)
