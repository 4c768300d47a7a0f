#!/usr/bin/env python3
"""The program started where it has no display to use: it says why on
standard error and ends with a non-zero status, at once, touching nothing.

    no_display_test.py BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile

PROGRAM = os.path.join(sys.argv[1], "app", "velmora")

# (what, environment changes, a part of the message)
CASES = [
    ("no display at all", {}, "neither WAYLAND_DISPLAY nor DISPLAY is set"),
    ("a Wayland name nobody answers", {"WAYLAND_DISPLAY": "velmora-test-none"},
     'the Wayland display "velmora-test-none" does not answer'),
    ("an X display that cannot be opened", {"DISPLAY": ":7919"}, 'cannot open the X display ":7919"'),
]

failures = 0
with tempfile.TemporaryDirectory(prefix="velmora-nodisplay-") as root:
    runtime = os.path.join(root, "runtime")
    os.makedirs(runtime, mode=0o700)
    for what, changes, message in CASES:
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND")}
        env.update(HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "home", ".config"),
                   XDG_RUNTIME_DIR=runtime, **changes)
        r = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=60)
        ok = r.returncode != 0 and r.stderr.startswith("velmora: ") and message in r.stderr
        # Nothing of the program's own was made: no settings, no lock.
        made = [p for p in (os.path.join(root, "home", ".config", "vexo"),) if os.path.exists(p)]
        ok = ok and not made
        print("%s: %s (status %d, stderr %r%s)" % ("ok" if ok else "FAILED", what, r.returncode, r.stderr.strip(),
                                                  ", made %s" % made if made else ""))
        failures += not ok
print("%d passed, %d failed" % (len(CASES) - failures, failures))
sys.exit(1 if failures else 0)
