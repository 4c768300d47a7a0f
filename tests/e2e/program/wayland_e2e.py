#!/usr/bin/env python3
"""End-to-end tests of the real velmora program in a Wayland session with
layer surfaces: a headless sway without XWayland (tests/support/
sway-session.sh), screenshots with grim, typing through the virtual keyboard
protocol with wtype, and the hot key through a stand-in of the desktop
portal's global shortcuts on the private session bus
(tests/support/portal_shortcuts_standin.py). Windows are found on the
screenshots: a layer surface has no window a tool could name.

    wayland_e2e.py BUILD_DIR SOURCE_DIR CASE
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import time

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from the command line)
from velmora_e2e import Failure, check, portal_call, run, wait_for  # noqa: E402

STANDIN = os.path.join(e2e.SOURCE, "tests", "support", "portal_shortcuts_standin.py")
POINTER = os.path.join(e2e.SOURCE, "tests", "support", "wl_virtual_pointer.py")
SCREEN = (1280, 800)
BAR = (400, 25)


class WaylandWorld(e2e.BarWithLog, e2e.World):
    """The world of the X11 cases, on the compositor, with the portal stand-in."""

    def __init__(self, shortcuts=True, standin_args=()):
        for tool in ("grim", "wtype"):
            check(shutil.which(tool), "missing tool " + tool)
        check(os.environ.get("WAYLAND_DISPLAY") and not os.environ.get("DISPLAY"),
              "not in a Wayland session without X (tests/support/sway-session.sh)")
        super().__init__()
        self.env.pop("GDK_BACKEND", None)
        args = [sys.executable, STANDIN] + ([] if shortcuts else ["--without-shortcuts"]) + list(standin_args)
        self.standin = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=self.env, text=True)
        self.procs.append(self.standin)
        check(json.loads(self.standin.stdout.readline()).get("ready"), "the portal stand-in did not start")
        self.stderr_path = os.path.join(self.root, "velmora.stderr")

    # ---- the screen
    def grab(self):
        path = os.path.join(self.root, "screen.png")
        run(["grim", path], self.env)
        with Image.open(path) as image:
            return image.convert("RGB")

    def screenshot(self, name):
        os.makedirs(e2e.SHOTS, exist_ok=True)
        path = os.path.join(e2e.SHOTS, "%s-%s.png" % (e2e.CASE, name))
        run(["grim", path], self.env, check_rc=False)
        return path

    def pointer(self, *commands):
        """Moves and clicks with a virtual pointer (a new one each time, as a
        mouse plugged in)."""
        if not getattr(self, "mouse", None):
            self.mouse = subprocess.Popen([sys.executable, POINTER, "--size", "%dx%d" % SCREEN], stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, env=self.env, text=True)
            self.procs.append(self.mouse)
            check(json.loads(self.mouse.stdout.readline()).get("ready"), "the virtual pointer did not start")
        for command in commands:
            self.mouse.stdin.write(command + "\n")
            self.mouse.stdin.flush()
            check(json.loads(self.mouse.stdout.readline()).get("done"), "the virtual pointer: " + command)

    def type(self, *args):
        # A moment first: keys sent at once with the new virtual keyboard
        # reach the client before its keymap does, and the first is lost.
        run(["wtype", "-s", "300"] + list(args), self.env)


def background(image):
    """The compositor's background: the bottom-right corner, where no window
    of the program goes in these cases."""
    return image.getpixel((SCREEN[0] - 1, SCREEN[1] - 1))


def bar_at(image, x, y):
    """The bar is at (x, y): its 400 x 25 pixels all drawn on its middle row,
    its blue message area, and the background right beside it."""
    bg = background(image)
    row = y + BAR[1] // 2
    if any(image.getpixel((x + i, row)) == bg for i in range(0, BAR[0], 4)):
        return False
    r, g, b = image.getpixel((x + 200, row))
    if not (b > 100 and r < 80):
        return False
    outside = [(x - 1, row), (x + BAR[0], row), (x + 5, y + BAR[1] + 1)] if x > 0 else [(x + BAR[0], row)]
    # Under the bar the login window may follow two pixels down; beside it
    # nothing may.
    return all(image.getpixel(p) == bg for p in outside[:2] if p[0] < SCREEN[0])


def drawn(image, x, y, width, height, step=8):
    """The share of a rectangle's sampled pixels that are not background."""
    bg = background(image)
    points = [(x + i, y + j) for i in range(0, width, step) for j in range(0, height, step)
              if x + i < SCREEN[0] and y + j < SCREEN[1]]
    return sum(image.getpixel(p) != bg for p in points) / max(1, len(points))


def nothing_opens(w, what, seconds=3.0):
    """For a while (longer than a dialog takes to show), nothing but the
    bar is drawn: the screen under the bar's row stays background."""
    end = time.time() + seconds
    while time.time() < end:
        share = drawn(w.grab(), 0, 30, SCREEN[0], SCREEN[1] - 30)
        check(share < 0.01, "a window opened %s (%.0f %% of the screen under the bar drawn)" % (what, 100 * share))
        time.sleep(0.25)


def wait_bar_at(w, x, y, what):
    wait_for(what, lambda: bar_at(w.grab(), x, y), 90, 0.5)


def start_signed_in(w):
    """The demo account signed in by itself, the bar at its first place."""
    w.seed_demo(auto_login=True)
    w.start()
    w.wait_signed_in()
    wait_bar_at(w, 150, 1, "the bar at its place")


def calls(w, name, count=1):
    """The stand-in's records of `name` calls, once there are `count`."""
    seen = []

    def more():
        while len([c for c in seen if c.get("call") == name]) < count:
            line = w.standin.stdout.readline()
            check(line, "the portal stand-in ended")
            seen.append(json.loads(line))
        return [c for c in seen if c.get("call") == name]
    return more()


# ---------------------------------------------------------------- cases

@e2e.case
def case_bar_and_login(w):
    w.start()
    wait_bar_at(w, 150, 1, "the bar at its first-start place (150, 1)")
    # The login window opens under the bar, its left edge with the bar's.
    wait_for("the login window under the bar", lambda: drawn(w.grab(), 152, 30, 240, 290) > 0.95, 60, 0.5)
    image = w.grab()
    check(image.getpixel((149, 40)) == background(image) and image.getpixel((150 + 250, 200)) == background(image),
          "the login window is not 245 pixels wide at the bar's left edge")
    time.sleep(2)
    w.screenshot("bar-and-login")
    # The login page has the keyboard at once: the account, Tab, the
    # password and Enter sign in, as a person types them.
    w.type("demo", "-k", "Tab", "demo")
    time.sleep(1)
    w.screenshot("login-typed")
    w.type("-k", "Return")
    w.wait_signed_in()
    wait_for("the login window to go", lambda: drawn(w.grab(), 152, 30, 240, 290) < 0.05, 30, 0.5)
    w.screenshot("signed-in")


@e2e.case
def case_saved_place(w):
    # The saved place, kept inside the output: 1 pixel from the top and left,
    # 5 from the right; a place that fits stays.
    right = SCREEN[0] - BAR[0] - 5
    for (left, top), (x, y) in [((2000, 300), (right, 300)), ((-50, -10), (1, 1)), ((600, 500), (600, 500))]:
        w.set("Left", str(left))
        w.set("Top", str(top))
        w.start()
        wait_bar_at(w, x, y, "the bar saved at %r at %r" % ((left, top), (x, y)))
        w.screenshot("place-%d-%d" % (x, y))
        w.stop()
        check((w.get("Left"), w.get("Top")) == (str(x), str(y)),
              "the place saved on leaving: %r" % ((w.get("Left"), w.get("Top")),))


@e2e.case
def case_portal_hot_key_post(w):
    w.seed_demo(auto_login=True)
    w.start()
    # The hot key is bound through the portal: a session, then Ctrl+Shift+W
    # as the preferred trigger.
    created = calls(w, "CreateSession")[0]
    check(created["options"].get("handle_token") and created["options"].get("session_handle_token"),
          "CreateSession without tokens: %r" % created)
    bound = calls(w, "BindShortcuts")[0]
    check(len(bound["shortcuts"]) == 1, "shortcuts bound: %r" % bound)
    shortcut, properties = bound["shortcuts"][0]
    check(properties == {"description": "Ctrl+Shift+W", "preferred_trigger": "CTRL+SHIFT+w"},
          "the shortcut's properties: %r" % properties)
    w.wait_signed_in()
    wait_for("the timeline from the portal", lambda: w.portal_requests("/api/statuses/friends_timeline.json"), 60)
    wait_bar_at(w, 150, 1, "the bar at its place")
    # The bar rolls: its message area changes by itself.
    first = w.grab().crop((150 + 120, 2, 150 + 330, 23)).tobytes()
    wait_for("the bar to roll", lambda: w.grab().crop((150 + 120, 2, 150 + 330, 23)).tobytes() != first, 30, 0.5)
    w.screenshot("signed-in")
    check("hot key is off" not in w.stderr(), "hot key off: %s" % w.stderr())

    # The portal's Activated opens the new-post dialog (403 x 145, at a
    # quarter of the screen), which takes the keyboard at once.
    w.standin.stdin.write("activate %s\n" % shortcut)
    w.standin.stdin.flush()
    x, y = SCREEN[0] // 4, SCREEN[1] // 4
    wait_for("the new-post dialog", lambda: drawn(w.grab(), x + 2, y + 2, 399, 141) > 0.95, 60, 0.5)
    time.sleep(2)
    w.screenshot("dialog")
    stamp = "wl%d" % int(time.time())
    w.type("hello from wayland " + stamp)
    time.sleep(1)
    w.screenshot("dialog-typed")
    w.type("-M", "ctrl", "-k", "Return", "-m", "ctrl")
    posts = wait_for("the post on the portal", lambda: [p for p in portal_call(w, "statuses/user_timeline.json?id=demo&count=5")
                                                        if stamp in p["text"]], 60)
    check(posts[0]["text"] == "hello from wayland " + stamp, "the post: %r" % posts[0])
    # The success message opens centred above everything, with the keyboard.
    box = (SCREEN[0] // 2 - 40, SCREEN[1] // 2 - 30, 80, 60)
    wait_for("the success message", lambda: drawn(w.grab(), *box) > 0.9, 30, 0.5)
    w.screenshot("sent")
    # Its button answers it (GTK's buttons take no key from wtype's virtual
    # keyboard; the pages do), and Escape then closes the dialog, which has
    # the keyboard again.
    w.pointer("move %d %d" % (SCREEN[0] // 2, SCREEN[1] // 2 + 27), "wait 200", "click")
    wait_for("the message answered", lambda: drawn(w.grab(), *box) < 0.05, 30, 0.5)
    w.type("-k", "Escape")
    wait_for("the dialog to close", lambda: drawn(w.grab(), x + 2, y + 2, 399, 141) < 0.05, 30, 0.5)
    w.stop()


@e2e.case
def case_bar_buttons(w):
    start_signed_in(w)
    # The bar's post button opens the new-post dialog, which has the keyboard
    # (Escape closes it).
    x, y = SCREEN[0] // 4, SCREEN[1] // 4
    w.pointer("move 208 12", "wait 200", "click")
    wait_for("the new-post dialog from the bar's button", lambda: drawn(w.grab(), x + 2, y + 2, 399, 141) > 0.95, 60, 0.5)
    time.sleep(1)
    w.type("-k", "Escape")
    wait_for("the dialog to close", lambda: drawn(w.grab(), x + 2, y + 2, 399, 141) < 0.05, 30, 0.5)
    # The page's own menu (the view type, from the bar's arrow) opens under
    # its button, and a click on an item closes it.
    menu = (502, 22, 100, 126)
    w.pointer("move 502 12", "wait 200", "click")
    wait_for("the view type menu under its button", lambda: drawn(w.grab(), *menu) > 0.95, 30, 0.5)
    w.screenshot("menu")
    w.pointer("move 560 85", "wait 200", "click")
    wait_for("the menu to close", lambda: drawn(w.grab(), *menu) < 0.05, 30, 0.5)
    # A click outside it closes it too, on the bar (its text, its post
    # button) or on the desktop, and goes nowhere else (the bar stays, no
    # dialog opens).
    for where in ("350 12", "208 12", "900 600"):
        w.pointer("move 502 12", "wait 200", "click")
        wait_for("the menu again", lambda: drawn(w.grab(), *menu) > 0.95, 30, 0.5)
        w.pointer("move " + where, "wait 200", "click")
        wait_for("the menu closed by a click at " + where, lambda: drawn(w.grab(), *menu) < 0.05, 30, 0.5)
        w.pointer("move 900 700")  # off the bar, for the look at it
        nothing_opens(w, "after the click at " + where)
        w.screenshot("menu-closed-" + where.replace(" ", "-"))
        wait_bar_at(w, 150, 1, "the bar after the click at " + where)
    # A drag by the bar's grip ends with the button, and the bar answers
    # at once after it (where it goes: case_bar_drag).
    w.pointer("move 180 12", "wait 200", "press", *["move %d 12" % (180 + 4 * i) for i in range(1, 20)], "wait 200",
              "release", "wait 500")
    w.screenshot("after-drag")
    bar = (150 + 76, 1)
    wait_bar_at(w, *bar, "the bar where the drag ended")
    w.pointer("move %d %d" % (bar[0] + 58, bar[1] + 11), "wait 200", "click")
    wait_for("the new-post dialog after the drag", lambda: drawn(w.grab(), x + 2, y + 2, 399, 141) > 0.95, 15, 0.5)
    w.stop()


@e2e.case
def case_bar_drag(w):
    start_signed_in(w)
    # A drag by the grip (30 px into the bar) over many small steps, as a
    # hand makes it: the bar follows the pointer to where the button is
    # released.
    steps = [c for i in range(1, 31) for c in ("move %d %d" % (180 + 10 * i, 12 + 5 * i), "wait 20")]
    w.pointer("move 180 12", "wait 200", "press", "wait 300", *steps, "wait 300", "release", "wait 500")
    w.screenshot("dragged")
    wait_bar_at(w, 450, 151, "the bar where the drag ended")
    # Past the top-left corner, all the travel made before the program starts
    # the move: the bar stops a pixel inside the screen's edges, and stays
    # there (the place saved on leaving).
    w.pointer("move 480 162", "wait 200", "press", *["move %d %d" % (480 - 20 * i, 162 - 7 * i) for i in range(1, 24)],
              "move 5 2", "wait 300", "release", "wait 500")
    w.screenshot("at-corner")
    wait_bar_at(w, 1, 1, "the bar held at the top-left corner")
    w.stop()
    check((w.get("Left"), w.get("Top")) == ("1", "1"), "the place saved: %r" % ((w.get("Left"), w.get("Top")),))


@e2e.case
def case_no_global_shortcuts(w):
    w.start()
    wait_bar_at(w, 150, 1, "the bar at its place")
    wait_for("the log line on the hot key", lambda: "velmora: the hot key is off: " in w.stderr(), 30)
    check("GlobalShortcuts" in w.stderr(), "the reason: %s" % w.stderr())
    # Only that: the bar runs on.
    time.sleep(2)
    check(w.bar.poll() is None, "the bar ended")


@e2e.case
def case_portal_binds_in_session(w):
    # A portal that binds the keys given with the session (KDE Plasma 5.27)
    # is not asked again: its BindShortcuts would only open the desktop's
    # settings. The key works.
    w.seed_demo(auto_login=True)
    w.start()
    created = calls(w, "CreateSession")[0]
    shortcuts = created["options"].get("shortcuts")
    check(shortcuts and shortcuts[0][1] == {"description": "Ctrl+Shift+W", "preferred_trigger": "CTRL+SHIFT+w"},
          "the keys in CreateSession's options: %r" % created)
    w.wait_signed_in()
    wait_bar_at(w, 150, 1, "the bar at its place")
    w.standin.stdin.write("activate %s\n" % shortcuts[0][0])
    w.standin.stdin.flush()
    x, y = SCREEN[0] // 4, SCREEN[1] // 4
    wait_for("the new-post dialog", lambda: drawn(w.grab(), x + 2, y + 2, 399, 141) > 0.95, 60, 0.5)
    w.screenshot("dialog")
    w.standin.stdin.write("quit\n")
    w.standin.stdin.flush()
    rest = [json.loads(line) for line in w.standin.stdout]
    check(not [c for c in rest if c.get("call") == "BindShortcuts"], "BindShortcuts was called: %r" % rest)
    check("hot key is off" not in w.stderr(), "hot key off: %s" % w.stderr())


@e2e.case
def case_portal_binds_nothing(w):
    # The portal answers but binds no key: standard error says so, once.
    w.start()
    calls(w, "BindShortcuts")
    wait_bar_at(w, 150, 1, "the bar at its place")
    wait_for("the log line on the hot key", lambda: "velmora: the hot key is off: " in w.stderr(), 30)
    time.sleep(2)
    check(w.stderr().count("the hot key is off") == 1, "said more than once: %s" % w.stderr())
    check(w.bar.poll() is None, "the bar ended")


STANDIN_ARGS = {"portal_binds_in_session": ["--binds-in-session"], "portal_binds_nothing": ["--binds-nothing"]}


def main():
    return e2e.main(lambda: WaylandWorld(shortcuts=e2e.CASE != "no_global_shortcuts",
                                         standin_args=STANDIN_ARGS.get(e2e.CASE, ())))


if __name__ == "__main__":
    sys.exit(main())
