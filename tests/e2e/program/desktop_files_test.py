#!/usr/bin/python3
"""The desktop entry, the icon theme files and the autostart entry the
program writes are what desktops expect.

    desktop_files_test.py BUILD_DIR SOURCE_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

BUILD, SOURCE = sys.argv[1], sys.argv[2]
VXOREG = os.path.join(BUILD, "tools", "vxoreg", "vxoreg")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def validate(path):
    r = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
    # Hints are advice; errors and warnings are faults.
    faults = [l for l in (r.stdout + r.stderr).splitlines() if "error:" in l or "warning:" in l]
    check(r.returncode == 0 and not faults, "%s: %s" % (path, r.stdout + r.stderr))


def entry(path):
    keys = {}
    for line in open(path, encoding="utf-8"):
        if "=" in line and not line.startswith("#"):
            k, v = line.rstrip("\n").split("=", 1)
            keys[k] = v
    return keys


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", path + " is no PNG")
    return struct.unpack(">II", head[16:24])


# The program's desktop entry: valid, the bar's window class, the icon name.
desktop = os.path.join(SOURCE, "app", "velmora.desktop")
validate(desktop)
keys = entry(desktop)
check(keys.get("StartupWMClass") == "TVelmoraMainForm", "StartupWMClass %r" % keys.get("StartupWMClass"))
check(keys.get("Icon") == "velmora", "Icon %r" % keys.get("Icon"))

# The icon at the usual sizes, and scalable.
for size in (16, 22, 24, 32, 48, 64, 128, 256):
    png = os.path.join(SOURCE, "app", "icons", "%dx%d" % (size, size), "apps", "velmora.png")
    check(os.path.exists(png), "missing " + png)
    if os.path.exists(png):
        check(png_size(png) == (size, size), "%s is %r" % (png, png_size(png)))
check(os.path.exists(os.path.join(SOURCE, "app", "velmora.svg")), "missing the scalable icon")

# The autostart entry the settings store writes for start-with-system, also
# for an executable path with blanks and quote marks.
root = tempfile.mkdtemp(prefix="velmora-desktop-files-")
try:
    env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"))
    for program in ("/usr/local/bin/velmora", os.path.join(root, "my apps", 'it\'s "velmora"')):
        r = subprocess.run([VXOREG, "add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v", "velmora",
                            "/d", program, "/f"], env=env, capture_output=True, text=True)
        check(r.returncode == 0, "vxoreg: " + r.stderr)
        autostart = os.path.join(root, "config", "autostart", "velmora.desktop")
        check(os.path.exists(autostart), "no autostart entry for %r" % program)
        if os.path.exists(autostart):
            validate(autostart)
finally:
    shutil.rmtree(root, ignore_errors=True)

for f in failures:
    print("FAILED: " + f, file=sys.stderr)
sys.exit(1 if failures else 0)
