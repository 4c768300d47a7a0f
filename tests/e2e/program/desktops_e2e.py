#!/usr/bin/env python3
"""End-to-end tests of the real velmora program inside the desktops people
use, headless: KWin 5.27 with the real xdg-desktop-portal and its KDE backend
(the hot key through the portal's global shortcuts), GNOME Shell 43 with
XWayland, and an X11 session with xfce4-panel as the tray host. Each case
starts its desktop on a private session bus that may start the system's
services (the portal, its backend, KDE's global shortcuts service), drives it
through the desktop's own input and screenshot interfaces, and ends all of it.
A case whose desktop is not installed is skipped (status 77) with the reason.

    desktops_e2e.py BUILD_DIR SOURCE_DIR CASE
"""
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import dbus
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from the command line)
from velmora_e2e import Failure, check, portal_call, run, wait_for  # noqa: E402

SUPPORT = os.path.join(e2e.SOURCE, "tests", "support")
FAKE_INPUT = os.path.join(SUPPORT, "kwin_fake_input.py")
FILLER = os.path.join(SUPPORT, "filler_window.py")
SCREEN = (1280, 800)
BAR = (400, 25)
FILLER_GREY = (200, 200, 200)
SKIP = 77


class Skip(Exception):
    pass


def need(*tools):
    for tool in tools:
        if not shutil.which(tool):
            raise Skip("%s is not installed (tools/deps/desktops.list)" % tool)


def session_members(sid):
    """The processes of session `sid` (what a bus or compositor started)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[3]) == sid:
                found.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return found


def end_session(proc):
    """Ends a process started in a session of its own, and everything in that
    session."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
    for pid in session_members(proc.pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


class Desktop:
    """A private session bus (and what it starts) and a compositor, under a
    folder of their own."""

    def __init__(self, name, env):
        self.root = tempfile.mkdtemp(prefix="velmora-%s-" % name)
        self.run = os.path.join(self.root, "run")
        os.makedirs(self.run, mode=0o700)
        home = os.path.join(self.root, "home")
        os.makedirs(os.path.join(home, ".config"))
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS")}
        self.env.update(HOME=home, XDG_RUNTIME_DIR=self.run, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        XDG_STATE_HOME=os.path.join(home, ".local", "state"),
                        DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.run, "bus"))
        self.env.update(env)
        self.procs = []
        self.logs = os.path.join(self.root, "logs")
        os.makedirs(self.logs)
        self.bus = self.daemon("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                        "--address=" + self.env["DBUS_SESSION_BUS_ADDRESS"]])
        wait_for("the session bus", lambda: os.path.exists(os.path.join(self.run, "bus")), 20, 0.05)

    def daemon(self, name, args, env=None):
        log = open(os.path.join(self.logs, name + ".log"), "ab")
        proc = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, env=env or self.env, start_new_session=True)
        log.close()
        self.procs.append(proc)
        return proc

    def log(self, name):
        with open(os.path.join(self.logs, name + ".log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def dbus(self):
        return dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])

    def running(self, name):
        """The processes named `name` that are on this desktop's bus."""
        found = []
        address = ("DBUS_SESSION_BUS_ADDRESS=" + self.env["DBUS_SESSION_BUS_ADDRESS"]).encode()
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/comm" % entry) as f:
                    if f.read().strip() != name:
                        continue
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if address in f.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                pass
        return found

    def close(self):
        for proc in reversed(self.procs):
            end_session(proc)
        shutil.rmtree(self.root, ignore_errors=True)


class KWinDesktop(Desktop):
    """KWin 5.27 on a virtual 1280 x 800 output, KDE's session environment."""

    def __init__(self):
        need("kwin_wayland", "dbus-daemon")
        for path in ("/usr/libexec/xdg-desktop-portal", "/usr/share/xdg-desktop-portal/portals/kde.portal", "/usr/bin/kglobalaccel5"):
            if not os.path.exists(path):
                raise Skip(path + " is not installed (tools/deps/desktops.list)")
        socket = "velmora-kde-%d" % os.getpid()
        super().__init__("kde", {"XDG_CURRENT_DESKTOP": "KDE", "XDG_SESSION_TYPE": "wayland", "XDG_SESSION_DESKTOP": "KDE",
                                 "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "5", "WAYLAND_DISPLAY": socket,
                                 "QT_QPA_PLATFORM": "wayland"})
        self.socket = os.path.join(self.run, socket)
        # The packaged binary carries a file capability a container may not
        # grant (its start fails with "Operation not permitted"): a plain copy
        # runs the same code.
        kwin = os.path.join(self.root, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), kwin)
        env = dict(self.env, KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1", KWIN_WAYLAND_NO_PERMISSION_CHECKS="1")
        self.kwin = self.daemon("kwin", [kwin, "--virtual", "--width", str(SCREEN[0]), "--height", str(SCREEN[1]),
                                         "--socket", socket, "--no-lockscreen"], env)
        wait_for("KWin's socket", lambda: self.kwin.poll() is None and os.path.exists(self.socket) or
                 (self.kwin.poll() is not None and Failure("KWin ended: " + self.log("kwin")[-2000:])), 60, 0.1)
        wait_for("KWin's screenshot interface", lambda: "org.kde.KWin.ScreenShot2" in self.dbus().list_names(), 30, 0.2)

    def input(self, *words):
        run(["/usr/bin/python3", FAKE_INPUT] + list(words), self.env)

    def grab(self, path):
        """The whole workspace (org.kde.KWin.ScreenShot2), as a PNG at path."""
        bus = self.dbus()
        shooter = dbus.Interface(bus.get_object("org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2"),
                                 "org.kde.KWin.ScreenShot2")
        read_end, write_end = os.pipe()
        data = bytearray()

        def reader():
            while True:
                chunk = os.read(read_end, 1 << 20)
                if not chunk:
                    break
                data.extend(chunk)
        thread = threading.Thread(target=reader)
        thread.start()
        try:
            info = shooter.CaptureWorkspace(dbus.Dictionary({"include-cursor": False, "native-resolution": True},
                                                            signature="sv"), dbus.types.UnixFd(write_end))
        finally:
            os.close(write_end)
            thread.join()
            os.close(read_end)
            bus.close()
        width, height, stride = int(info["width"]), int(info["height"]), int(info["stride"])
        image = Image.frombuffer("RGBA", (width, height), bytes(data), "raw", "BGRA", stride, 1).convert("RGB")
        image.save(path)
        return image


class DesktopWorld(e2e.World):
    """The world of the X11 cases (home, portal, tray watcher), inside a desktop."""

    def __init__(self, desktop, program_env):
        self.desktop = desktop
        saved = dict(os.environ)
        os.environ.clear()
        os.environ.update(desktop.env)
        try:
            super().__init__()
        finally:
            os.environ.clear()
            os.environ.update(saved)
        self.env.pop("GDK_BACKEND", None)
        self.env.update(program_env)
        self.stderr_path = os.path.join(self.root, "velmora.stderr")
        self.filler = None

    def start(self, *args):
        with open(self.stderr_path, "ab") as err:
            self.bar = subprocess.Popen([e2e.PROGRAM] + list(args), stdout=subprocess.DEVNULL, stderr=err, env=self.env)
        self.procs.append(self.bar)
        return self.bar

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        self.bar.send_signal(signal.SIGTERM)
        check(self.bar.wait(60) == 0, "the bar did not end cleanly")

    def start_filler(self):
        """Another program's maximised window, whose lines are read as they come."""
        self.filler = subprocess.Popen(["/usr/bin/python3", FILLER], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       env=self.env, text=True)
        self.procs.append(self.filler)
        self.filler_lines = []

        def reader():
            for line in self.filler.stdout:
                self.filler_lines.append(json.loads(line))
        threading.Thread(target=reader, daemon=True).start()
        wait_for("the other program's window", lambda: {"ready": True} in self.filler_lines, 30, 0.1)

    def filler_focused(self):
        states = [r["focus"] for r in self.filler_lines if "focus" in r]
        return bool(states) and states[-1]

    def filler_typed(self):
        typed = [r["typed"] for r in self.filler_lines if "typed" in r]
        return typed[-1] if typed else ""

    def grab(self):
        return self.desktop.grab(os.path.join(self.root, "screen.png"))

    def screenshot(self, name):
        os.makedirs(e2e.SHOTS, exist_ok=True)
        path = os.path.join(e2e.SHOTS, "%s-%s.png" % (e2e.CASE, name))
        try:
            self.desktop.grab(path)
        except Exception as e:  # a failure's screenshot must not hide the failure
            print("no screenshot %s: %s" % (name, e), file=sys.stderr)
        return path

    def close(self):
        try:
            super().close()
        finally:
            self.desktop.close()


# ---------------------------------------------------------------- pictures

def bar_at(image, x, y, around=None):
    """The bar at (x, y): its 400 x 25 pixels drawn on its middle row, its blue
    message area, and `around` (the colour under it; by default what is left
    of it) right beside it."""
    row = y + BAR[1] // 2
    if around is None:
        around = image.getpixel((x - 1, row))
    if any(image.getpixel((x + i, row)) == around for i in range(0, BAR[0], 4)):
        return False
    r, g, b = image.getpixel((x + 200, row))
    if not (b > 100 and r < 80):
        return False
    return all(image.getpixel(p) == around for p in ((x - 1, row), (x + BAR[0], row)) if 0 <= p[0] < SCREEN[0])


def drawn(image, x, y, width, height, around, step=8):
    """The share of a rectangle's sampled pixels that are not `around`."""
    points = [(x + i, y + j) for i in range(0, width, step) for j in range(0, height, step)
              if x + i < image.width and y + j < image.height]
    return sum(image.getpixel(p) != around for p in points) / max(1, len(points))


# ---------------------------------------------------------------- cases

@e2e.case
def case_kde_hot_key(w):
    """KDE Plasma 5.27: signed in, with another program's maximised window
    focused, Ctrl+Shift+W through KWin's input opens the new-post dialog, and
    the text typed at once reaches the portal; the bar stays above that
    window; no desktop settings window opens."""
    w.start_filler()
    w.desktop.input("move:640:400", "click")
    wait_for("the other program focused", w.filler_focused, 30, 0.1)
    w.seed_demo(auto_login=True)
    w.start()
    w.wait_signed_in()
    wait_for("the timeline from the portal", lambda: w.portal_requests("/api/statuses/friends_timeline.json"), 60)
    wait_for("the bar at its place above the maximised window", lambda: bar_at(w.grab(), 150, 1), 60, 0.5)
    w.screenshot("signed-in-above-maximised")
    # The hot key is KDE's: the global shortcuts service has it for the
    # portal's session, and KWin never left the other program for it.
    bus = w.desktop.dbus()
    accel = bus.get_object("org.kde.kglobalaccel", "/kglobalaccel")
    components = [str(c) for c in accel.allComponents(dbus_interface="org.kde.KGlobalAccel")]
    keys = []
    for path in components:
        names = bus.get_object("org.kde.kglobalaccel", path).shortcutNames(dbus_interface="org.kde.kglobalaccel.Component")
        keys += [str(n) for n in names]
    check(any(k.startswith("hotkey-") for k in keys), "KDE's global shortcuts have no key of the program (%d keys of others)" % len(keys))
    check("hot key is off" not in w.stderr(), "hot key off: %s" % w.stderr())
    check("keyboard interactivity" not in w.stderr(), "layer-shell warnings: %s" % w.stderr())
    check(w.filler_focused(), "the other program lost the keyboard to the bar")
    w.desktop.input("type:abc")
    wait_for("keys typed into the other program", lambda: w.filler_typed() == "abc", 20, 0.1)

    w.desktop.input("combo:ctrl+shift+w")
    x, y = SCREEN[0] // 4, SCREEN[1] // 4
    wait_for("the new-post dialog", lambda: drawn(w.grab(), x + 2, y + 2, 399, 141, FILLER_GREY) > 0.95, 30, 0.2)
    stamp = "%d" % int(time.time())
    w.desktop.input("type:hello from kwin " + stamp)
    time.sleep(1)
    w.screenshot("dialog-typed")
    check(w.filler_typed() == "abc", "the typing reached the other program: %r" % w.filler_typed())
    w.desktop.input("combo:ctrl+enter")
    posts = wait_for("the post on the portal", lambda: [p for p in portal_call(w, "statuses/user_timeline.json?id=demo&count=5")
                                                        if stamp in p["text"]], 60)
    check(posts[0]["text"] == "hello from kwin " + stamp, "the post: %r" % posts[0])
    box = (SCREEN[0] // 2 - 40, SCREEN[1] // 2 - 30, 80, 60)
    wait_for("the success message", lambda: drawn(w.grab(), *box, FILLER_GREY) > 0.9, 30, 0.5)
    w.screenshot("sent")
    w.desktop.input("key:enter")
    wait_for("the message answered", lambda: drawn(w.grab(), *box, FILLER_GREY) < 0.2, 30, 0.5)
    w.desktop.input("key:esc")
    wait_for("the dialog to close", lambda: drawn(w.grab(), x + 2, y + 2, 399, 141, FILLER_GREY) < 0.05, 30, 0.5)
    w.screenshot("closed")
    check(not w.desktop.running("systemsettings") and not w.desktop.running("plasma-open-set"),
          "the desktop's settings were opened")
    w.stop()


def make_world(case):
    if case.startswith("kde_"):
        desktop = KWinDesktop()
        return DesktopWorld(desktop, {"WAYLAND_DISPLAY": desktop.socket, "XDG_CURRENT_DESKTOP": "KDE",
                                      "XDG_SESSION_TYPE": "wayland", "KDE_FULL_SESSION": "true",
                                      "KDE_SESSION_VERSION": "5"})
    raise Failure("no desktop for " + case)


def main():
    try:
        world = make_world(e2e.CASE)
    except Skip as e:
        print("skipped: %s" % e)
        return SKIP
    try:
        e2e.CASES[e2e.CASE](world)
    except Failure as e:
        world.screenshot("failure")
        print("FAILED: %s" % e, file=sys.stderr)
        print("--- velmora's standard error\n" + world.stderr(), file=sys.stderr)
        return 1
    finally:
        world.close()
    print("passed: " + e2e.CASE)
    return 0


if __name__ == "__main__":
    sys.exit(main())
