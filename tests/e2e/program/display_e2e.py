#!/usr/bin/env python3
"""End-to-end tests of the bar on other displays: a desktop that asks for
fewer animations, and a screen scaled by 2.

Run like velmora_e2e.py (whose World, check and wait_for it uses):

    display_e2e.py BUILD_DIR SOURCE_DIR CASE
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from argv)
from velmora_e2e import check, client_origin, run, wait_for  # noqa: E402

# The bar's message line, in logical pixels: from x 115, 1 pixel from the
# top, 22 high; as wide as the middle cell less 7 (218 at the bar's 400).
LINE = (115, 1, 218, 22)


def desktop_setting(w, name, value):
    """A GTK setting of the private HOME, as the desktop would set it."""
    folder = os.path.join(w.env["XDG_CONFIG_HOME"], "gtk-3.0")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.ini"), "a", encoding="utf-8") as f:
        f.write("[Settings]\n%s=%s\n" % (name, value))


def line_pixels(w, bar, scale=1):
    """The message line's pixels as rows of RGB byte strings."""
    x, y, width, height = (v * scale for v in LINE)
    r = subprocess.run(["import", "-window", bar, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                        "-depth", "8", "rgb:-"], env=w.env, capture_output=True, timeout=30)
    data = r.stdout
    if len(data) != width * height * 3:
        return None
    return [data[i * width * 3:(i + 1) * width * 3] for i in range(height)]


def plain(rows):
    """True when the rows hold one colour only (no text to compare)."""
    return len({r[j:j + 3] for r in rows for j in range(0, len(r), 3)}) <= 1


def shifted(a, b, most):
    """By how many pixels b is a moved sideways (left or right) or up, or 0;
    only where the part both show holds text."""
    height, row = len(a), len(a[0])
    for k in range(1, most + 1):
        n = k * 3
        if not plain([r[n:] for r in a]) and all(a[i][n:] == b[i][:row - n] for i in range(height)):
            return k
        if not plain([r[:row - n] for r in a]) and all(a[i][:row - n] == b[i][n:] for i in range(height)):
            return k
    for k in range(1, min(most, height - 1) + 1):
        if not plain(a[k:]) and all(a[i + k] == b[i] for i in range(height - k)):
            return -k
    return 0


@e2e.case
def case_reduced_motion(w):
    desktop_setting(w, "gtk-enable-animations", "false")
    bar = e2e.start_signed_in(w)
    # the posts are on show once the line holds more than its blue
    wait_for("a post's text in the bar", lambda: w.colours(bar, 120, 2, 200, 20) > 8, 60, 1.0)
    run(["xdotool", "mousemove", "--sync", "5", "700"], w.env)  # away from the line: nothing holds it
    frames = []          # (time, pixels) of each different picture of the line
    t0 = time.monotonic()
    while time.monotonic() - t0 < 14:
        px = line_pixels(w, bar)
        if px and (not frames or px != frames[-1][1]):
            frames.append((time.monotonic() - t0, px))
            if len(frames) == 3:
                w.screenshot("still-line")
        time.sleep(0.05)
    changes = [t for t, _ in frames[1:]]
    check(len(changes) >= 3, "the line changed %d times in 14 s" % len(changes))
    for (ta, a), (tb, b) in zip(frames, frames[1:]):
        k = shifted(a, b, 60)
        check(k == 0, "at %.1f s the line moved %s by %d pixels" % (tb, "up" if k < 0 else "sideways", abs(k)))
    # a post stays whole for its 3 s: no step between two pictures of the line
    gaps = [b - a for a, b in zip(changes, changes[1:])]
    check(all(g > 2.5 for g in gaps), "pictures of the line changed after %r s" % [round(g, 2) for g in gaps])


@e2e.case
def case_scale_2(w):
    # the bar's saved place is in logical pixels: 100, 40 and 400 wide
    for name, value in (("Top", "40"), ("Left", "100"), ("Width", "400")):
        w.set(name, value)
    w.seed_demo(auto_login=False)
    w.env.update(GDK_SCALE="2", GDK_DPI_SCALE="0.75")
    w.start()
    bar = w.bar_window()
    wait_for("the bar 800 x 50 device pixels at twice its place", lambda: w.geometry(bar) == (200, 80, 800, 50), 30)
    # the login window opens 27 logical pixels under the bar's top, 245 x 298
    login = wait_for("the login window", lambda: (w.windows("TFunForm") or [None])[0], 60)
    wait_for("the login window at twice its size",
             lambda: (lambda g: g if g[2:] == (490, 596) else None)(w.geometry(login)), 30)
    check(client_origin(w, login) == (200, 2 * (40 + 27)), "the login window at %r" % (client_origin(w, login),))
    time.sleep(2)
    w.screenshot("login")
    x, y, width, height = w.geometry(login)
    run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height - 2 * 45), "click", "1"], w.env)
    w.wait_signed_in()
    wait_for("the login window to go", lambda: not w.windows("TFunForm"), 30)
    wait_for("a post's text in the bar", lambda: w.colours(bar, 240, 4, 400, 40) > 8, 60, 1.0)
    time.sleep(1)
    w.screenshot("bar")
    # the dialog opens from the post button (at 53, 12 logical)
    w.click_bar(2 * 55, 2 * 12)
    dialog = wait_for("the new-post dialog", lambda: (w.windows("TFunForm") or [None])[0], 60)
    wait_for("the caption 发表微博 (the new-post dialog, not another window)",
             lambda: e2e.caption(w, dialog) == "发表微博", 30)
    wait_for("the dialog at twice its size (403 x 145)",
             lambda: (lambda g: g if g[2:] == (806, 290) else None)(w.geometry(dialog)), 30)
    time.sleep(1)
    w.screenshot("dialog")
    run(["xdotool", "windowclose", dialog], w.env, check_rc=False)
    wait_for("the dialog to hide", lambda: not w.windows("TFunForm"), 30)

    # dragged past the right edge, the bar stops 5 logical pixels inside it
    run(["xdotool", "windowmove", bar, "1100", "300"], w.env, check_rc=False)
    screen = run(["xdotool", "getdisplaygeometry"], w.env).stdout.split()
    right = int(screen[0]) - 800 - 2 * 5
    wait_for("the bar 10 device pixels inside the right edge", lambda: w.geometry(bar)[:2] == (right, 300), 20)
    # moved by a person to device pixels 300, 120: the place kept is 150, 60
    run(["xdotool", "windowmove", bar, "300", "120"], w.env, check_rc=False)
    wait_for("the bar moved", lambda: w.geometry(bar)[:2] == (300, 120), 20)
    w.click_bar(2 * 384, 2 * 13)
    box = wait_for("the quit question", lambda: (w.windows("VelmoraMessageBox") or [None])[0], 30)
    run(["xdotool", "windowactivate", "--sync", box, "key", "Return"], w.env, check_rc=False)
    check(w.bar.wait(60) == 0, "the program did not end well")
    saved = (w.get("Top"), w.get("Left"), w.get("Width"))
    check(saved == ("60", "150", "400"), "saved place %r" % (saved,))

    # the next session at scale 1 keeps the place
    for name in ("GDK_SCALE", "GDK_DPI_SCALE"):
        w.env.pop(name)
    w.start()
    bar = w.bar_window()
    wait_for("the bar at its place at scale 1", lambda: w.geometry(bar) == (150, 60, 400, 25), 30)


if __name__ == "__main__":
    sys.exit(e2e.main())
