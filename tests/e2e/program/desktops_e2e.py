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
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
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
        if os.environ.get("VELMORA_KEEP_DESKTOP"):
            print("the desktop's folder (logs/): " + self.root, file=sys.stderr)
        else:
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


class GnomeDesktop(Desktop):
    """GNOME Shell 43 on a virtual 1280 x 800 monitor, with XWayland, and
    velmora in its applications (a desktop entry from the program's own, its
    command the build's program in the test's home, install_entry)."""

    def __init__(self):
        need("gnome-shell", "dbus-daemon", "Xwayland")
        socket = "velmora-gnome-%d" % os.getpid()
        super().__init__("gnome", {"XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_TYPE": "wayland",
                                   "XDG_SESSION_DESKTOP": "gnome", "WAYLAND_DISPLAY": socket})
        self.socket = os.path.join(self.run, socket)
        # The shell ends without a system bus: a private one stands in.
        address = "unix:path=" + os.path.join(self.run, "system_bus")
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = address
        self.daemon("system-bus", ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address])
        # The program's entry is there from the start; its command is a
        # script written with the test's home (install_entry).
        apps = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps)
        # (GLib ignores an entry whose command is not there.)
        self.launcher = os.path.join(self.root, "velmora-in-test-home")
        self.install_entry({}, os.devnull)
        with open(os.path.join(e2e.SOURCE, "app", "velmora.desktop"), encoding="utf-8") as f:
            entry = f.read()
        self.entry = os.path.join(apps, "velmora.desktop")
        with open(self.entry, "w", encoding="utf-8") as f:
            f.write(re.sub(r"^Exec=.*$", "Exec=" + self.launcher, entry, flags=re.M))
        # The shell's own notices (a "Screen Lock disabled" banner at start)
        # would cover the bar in the screenshots the cases look at.
        run(["gsettings", "set", "org.gnome.desktop.notifications", "show-banners", "false"], self.env)
        self.shell = self.daemon("shell", ["gnome-shell", "--headless", "--wayland", "--wayland-display", socket,
                                           "--virtual-monitor", "%dx%d" % SCREEN])
        found = wait_for("XWayland's display", lambda: re.search(r"Using public X11 display (:\d+)", self.log("shell")) or
                         (self.shell.poll() is not None and Failure("the shell ended: " + self.log("shell")[-2000:])),
                         60, 0.1)
        self.display = found.group(1)
        self.xauthority = wait_for("XWayland's cookie", lambda: (glob.glob(os.path.join(self.run, ".mutter-Xwaylandauth.*"))
                                                                 or [None])[0], 30, 0.1)
        wait_for("the shell's screenshots", lambda: "org.gnome.Shell.Screenshot" in self.dbus().list_names(), 60, 0.2)
        # Hot corners would open the overview under a moving pointer.
        run(["gsettings", "set", "org.gnome.desktop.interface", "enable-hot-corners", "false"], self.env)
        self.remote = None

    def install_entry(self, program_env, stderr_path):
        """The command of the program's entry: the build's program with
        `program_env`, its standard error to stderr_path."""
        with open(self.launcher, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\nexec env %s %s \"$@\" 2>>%s\n" % (
                " ".join("%s=%s" % kv for kv in sorted(program_env.items())), e2e.PROGRAM, stderr_path))
        os.chmod(self.launcher, 0o755)

    def input(self, *words):
        """Keys and pointer through org.gnome.Mutter.RemoteDesktop, with the
        words of kwin_fake_input.py (move is relative to the top-left corner)."""
        from kwin_fake_input import CODES, LEFT_BUTTON, play
        if self.remote is None:
            self.remote_bus = self.dbus()
            desktop = dbus.Interface(self.remote_bus.get_object("org.gnome.Mutter.RemoteDesktop",
                                                                "/org/gnome/Mutter/RemoteDesktop"),
                                     "org.gnome.Mutter.RemoteDesktop")
            # A shell that is still starting on a busy machine answers its
            # first remote-desktop calls late: longer than D-Bus's default 25 s.
            self.remote = dbus.Interface(self.remote_bus.get_object("org.gnome.Mutter.RemoteDesktop",
                                                                    desktop.CreateSession(timeout=120)),
                                         "org.gnome.Mutter.RemoteDesktop.Session")
            self.remote.Start(timeout=120)
            # A new session's first key is lost: a Shift tap first.
            for down in (True, False):
                self.remote.NotifyKeyboardKeycode(dbus.UInt32(CODES["shift"]), down)
                time.sleep(0.05)

        def key(code, down):
            self.remote.NotifyKeyboardKeycode(dbus.UInt32(code), down)
            time.sleep(0.03)

        def move(arg):
            x, y = (float(v) for v in arg.split(":"))
            self.remote.NotifyPointerMotionRelative(-5000.0, -5000.0)
            time.sleep(0.05)
            self.remote.NotifyPointerMotionRelative(x, y)
            time.sleep(0.05)

        def click():
            self.remote.NotifyPointerButton(LEFT_BUTTON, True)
            time.sleep(0.06)
            self.remote.NotifyPointerButton(LEFT_BUTTON, False)
            time.sleep(0.05)

        unknown = play(words, key, move, click, lambda arg: CODES.get(arg) or int(arg))
        if unknown is not None:
            raise Failure("unknown input " + unknown)

    def grab(self, path):
        """The screen (org.gnome.Shell.Screenshot, asked under the name the
        shell lets call it), as a PNG at path."""
        bus = self.dbus()
        try:
            bus.request_name("org.gnome.Screenshot")
            shooter = dbus.Interface(bus.get_object("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot"),
                                     "org.gnome.Shell.Screenshot")
            ok, _ = shooter.Screenshot(False, False, os.path.abspath(path))
            check(ok, "the shell took no screenshot")
        finally:
            bus.close()
        with Image.open(path) as image:
            return image.convert("RGB")

    def close(self):
        if self.remote is not None:
            try:
                self.remote.Stop()
            except dbus.DBusException:
                pass
        super().close()


class DesktopWorld(e2e.BarWithLog, e2e.World):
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

    def start_filler(self, *args, x11=False):
        """Another program's maximised window (an X client with x11), whose
        lines are read as they come."""
        env = dict(self.env, GDK_BACKEND="x11") if x11 else self.env
        self.filler = subprocess.Popen(["/usr/bin/python3", FILLER] + list(args), stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, env=env, text=True)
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


@e2e.case
def case_gnome_no_tray(w):
    """GNOME without a tray: the bar's minimise button leaves a minimised
    window, and a second start brings it back, above a maximised window."""
    w.desktop.input("key:esc")
    w.watcher.stdin.write("quit\n")
    w.watcher.stdin.flush()
    w.watcher.wait(10)
    w.start_filler()
    w.seed_demo(auto_login=True)
    w.start()
    bar = wait_for("the bar", lambda: (x_windows(w, "TVelmoraMainForm") or [None])[0], 60, 0.2)
    wait_for("the sign-in", lambda: w.get("UserName") == "demo" and not x_windows(w, "TFunForm"), 90, 0.5)
    bx, by = x_geometry(w, bar)
    wait_for("the bar above the maximised window", lambda: bar_at(w.grab(), bx, by), 60, 0.5)

    def state():
        return run(["xprop", "-id", bar, "WM_STATE"], w.env, check_rc=False).stdout
    w.desktop.input("move:%d:%d" % (bx + 364, by + 13), "click")
    wait_for("the bar minimised", lambda: "Iconic" in state(), 30, 0.2)
    w.screenshot("minimised")
    second = subprocess.run([e2e.PROGRAM], env=w.env, capture_output=True, timeout=60)
    check(second.returncode == 0, "second copy exit code %d" % second.returncode)
    wait_for("the bar back", lambda: "Normal" in state(), 30, 0.2)
    wait_for("the bar drawn above the maximised window again", lambda: bar_at(w.grab(), bx, by), 30, 0.5)
    w.screenshot("restored")
    w.stop()


class XfceWorld(e2e.World):
    """The X11 world (Xvfb, openbox: tests/support/gui-session.sh --wm) with
    xfce4-panel, its default panel and tray, as the tray host instead of the
    test watcher."""

    def __init__(self):
        need("xfce4-panel")
        if not os.path.exists("/etc/xdg/xfce4/panel/default.xml"):
            raise Skip("xfce4-panel's default panel is not installed")
        super().__init__()
        self.watcher.stdin.write("quit\n")
        self.watcher.stdin.flush()
        self.watcher.wait(10)
        # The panel keeps its settings in xfconf, which the test bus starts
        # from its own service folder.
        services = os.environ.get("VELMORA_TEST_BUS_SERVICES")
        xfconf = "/usr/share/dbus-1/services/org.xfce.Xfconf.service"
        if services and os.path.exists(xfconf):
            shutil.copy(xfconf, services)
        # The default panel, as a first start of the desktop sets it up.
        channel = os.path.join(self.env["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(channel)
        shutil.copy("/etc/xdg/xfce4/panel/default.xml", os.path.join(channel, "xfce4-panel.xml"))
        log = open(os.path.join(self.root, "panel.log"), "ab")
        self.panel = subprocess.Popen(["xfce4-panel", "--disable-wm-check"], stdout=log, stderr=subprocess.STDOUT,
                                      env=self.env, start_new_session=True)
        self.procs.append(self.panel)
        bus = dbus.SessionBus()
        wait_for("the panel's tray", lambda: bus.name_has_owner("org.kde.StatusNotifierWatcher"), 60, 0.2)

    def close(self):
        try:
            super().close()
        finally:
            end_session(self.panel)


@e2e.case
def case_xfce_tray(w):
    """X11 with xfce4-panel as the tray host: the icon is in the panel with
    its tooltip and menu, and a left click on it brings the hidden bar back."""
    def panel_right():
        path = w.screenshot("panel")
        with Image.open(path) as image:
            # right of the workspace switcher (which draws the bar too), left
            # of the clock
            return image.convert("RGB").crop((1100, 0, 1175, 26))
    time.sleep(2)
    before = panel_right()
    w.seed_demo(auto_login=True)
    # Below the panel (openbox keeps docks above the program's keep-above bar)
    w.set("Top", "100")
    w.set("Left", "150")
    w.start()
    bar = w.bar_window()
    wait_for("the sign-in", lambda: w.get("UserName") == "demo" and not w.windows("TFunForm"), 90, 0.5)

    def icon():
        """The middle of what the program added to the panel's right part."""
        after = panel_right()
        changed = sorted({x for x in range(after.width) for y in range(4, 22, 2)
                          if after.getpixel((x, y)) != before.getpixel((x, y))})
        if not changed:
            return None
        # The first run of changed columns (the tray grows to the left).
        end = 0
        while end + 1 < len(changed) and changed[end + 1] - changed[end] <= 3:
            end += 1
        return 1100 + (changed[0] + changed[end]) // 2 if 10 <= changed[end] - changed[0] <= 40 else None
    x = wait_for("the icon in the panel's tray", icon, 60, 0.5)
    run(["xdotool", "mousemove", "--sync", str(x), "13"], w.env)
    time.sleep(2)
    w.screenshot("tooltip")
    run(["xdotool", "click", "3"], w.env)
    time.sleep(1.5)
    w.screenshot("menu")
    run(["xdotool", "key", "Escape"], w.env)
    # Minimised to the tray, the bar comes back with a left click on the icon.
    w.click_bar(364)
    wait_for("the bar hidden", lambda: not w.windows("TVelmoraMainForm"), 30, 0.2)
    run(["xdotool", "mousemove", "--sync", str(x), "13", "click", "1"], w.env)
    wait_for("the bar back from the tray", lambda: w.windows("TVelmoraMainForm") == [bar], 30, 0.2)
    w.screenshot("restored")


GNOME_PROGRAM_ENV = ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
                     "XDG_CONFIG_DIRS", "NO_AT_BRIDGE", "DISPLAY", "XAUTHORITY")


def x_windows(w, cls):
    r = run(["xdotool", "search", "--onlyvisible", "--class", cls], w.env, check_rc=False)
    return r.stdout.split()


def x_active(w):
    return run(["xdotool", "getactivewindow"], w.env, check_rc=False).stdout.strip()


def x_geometry(w, window):
    return e2e.client_origin(w, window)


def launch_and_sign_in(w, round, typed):
    """Enter in the other program starts velmora; the login window opens
    under the bar and takes what is typed at once (`typed`: the words for the
    keyboard, ending before Enter); Enter signs in. Gives the bar's place."""
    w.desktop.input("move:640:400", "click")
    wait_for("the other program focused", w.filler_focused, 30, 0.1)
    w.desktop.input("key:enter")
    wait_for("velmora launched", lambda: len([r for r in w.filler_lines if r.get("launched")]) == round, 20, 0.1)
    login = wait_for("the login window", lambda: (x_windows(w, "TFunForm") or [None])[0], 60, 0.2)
    bar = wait_for("the bar", lambda: (x_windows(w, "TVelmoraMainForm") or [None])[0], 30, 0.2)
    wait_for("the login window's size", lambda: w.geometry(login)[2] > 100, 30, 0.2)
    # A person sees the window once the shell shows it, which is when the
    # shell gives it the keyboard; X's map and size come a little earlier.
    wait_for("the login window active", lambda: x_active(w) == login, 20, 0.05)
    before = w.filler_typed()
    # Under load the shell may drop the first press that reaches an X window
    # just focused (its release arrives alone): a Shift tap goes first.
    w.desktop.input("key:shift", *typed)
    time.sleep(1)
    w.screenshot("login-typed-%d" % round)
    check(w.filler_typed() == before, "the keys went to the other program: %r" % w.filler_typed())
    # The login window is the program's to the desktop, not an application
    # of its own (the top bar names the application of the focused window).
    check('"velmora"' in run(["xprop", "-id", login, "_GTK_APPLICATION_ID"], w.env, check_rc=False).stdout,
          "the login window does not name the program's desktop entry")
    bx, by = x_geometry(w, bar)
    lx, ly = x_geometry(w, login)
    check(lx == bx and by + 25 <= ly <= by + 40, "the login window at %r, not under the bar at %r" % ((lx, ly), (bx, by)))
    w.desktop.input("key:enter")
    w.wait_signed_in()
    wait_for("the login window to go", lambda: not x_windows(w, "TFunForm"), 30, 0.2)
    return bar, bx, by


def gnome_login(w, x11, starts):
    """GNOME through XWayland, one home for `starts` starts: started by
    another program (a Wayland or an X client) while that one has the
    keyboard, the login window opens under the bar and takes the account
    typed at once; the bar keeps above the maximised window; the top bar
    names the program. A second start has the account filled in (the
    focus in it, as at every start): Tab and the password typed at once
    sign in. (Then the login window maps before the bar, whose creation
    waits for the pictures of the kept timeline.)"""
    w.desktop.input("key:esc")
    # The other program is a launcher too: Enter in it starts velmora, as a
    # dock or a menu does.
    w.start_filler("--launch", w.desktop.entry, x11=x11)
    w.desktop.input("move:640:400", "click")
    wait_for("the other program focused", w.filler_focused, 30, 0.1)
    w.desktop.input("type:abc")
    wait_for("keys typed into the other program", lambda: w.filler_typed() == "abc", 20, 0.1)
    bar, bx, by = launch_and_sign_in(w, 1, ["type:demo", "key:tab", "type:demo"])
    wait_for("the bar above the maximised window", lambda: bar_at(w.grab(), bx, by), 30, 0.5)
    w.screenshot("signed-in-above-maximised")
    if starts > 1:
        end_program(w)
        launch_and_sign_in(w, 2, ["key:tab", "type:demo"])
        w.screenshot("signed-in-again")
    end_program(w)


def end_program(w):
    """Ends the program the shell started, as the session's end does."""
    def of_this_home(pid):
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                return ("HOME=" + w.env["HOME"]).encode() in f.read().split(b"\0")
        except OSError:  # another test's program, gone meanwhile
            return False
    pids = [int(p) for p in run(["pgrep", "-x", "velmora"], w.env, check_rc=False).stdout.split()]
    mine = [p for p in pids if of_this_home(p)]
    check(len(mine) == 1, "velmora processes of this home: %r" % mine)
    os.kill(mine[0], signal.SIGTERM)
    wait_for("the program to end", lambda: not os.path.exists("/proc/%d/status" % mine[0]) or
             "zombie" in open("/proc/%d/status" % mine[0]).read(), 60, 0.2)


@e2e.case
def case_gnome_login(w):
    gnome_login(w, x11=False, starts=1)


@e2e.case
def case_gnome_login_from_x_client(w):
    gnome_login(w, x11=True, starts=1)


@e2e.case
def case_gnome_login_kept_home(w):
    gnome_login(w, x11=False, starts=2)


def make_world(case):
    if case.startswith("xfce_"):
        return XfceWorld()
    if case.startswith("gnome_"):
        desktop = GnomeDesktop()
        world = DesktopWorld(desktop, {"DISPLAY": desktop.display, "XAUTHORITY": desktop.xauthority})
        world.env.pop("WAYLAND_DISPLAY", None)
        desktop.install_entry({k: world.env[k] for k in GNOME_PROGRAM_ENV}, world.stderr_path)
        open(world.stderr_path, "w").close()
        return world
    if case.startswith("kde_"):
        desktop = KWinDesktop()
        return DesktopWorld(desktop, {"WAYLAND_DISPLAY": desktop.socket, "XDG_CURRENT_DESKTOP": "KDE",
                                      "XDG_SESSION_TYPE": "wayland", "KDE_FULL_SESSION": "true",
                                      "KDE_SESSION_VERSION": "5"})
    raise Failure("no desktop for " + case)


def main():
    try:
        world = make_world(e2e.CASE)
        world.case_started = time.monotonic()
    except Skip as e:
        print("skipped: %s" % e)
        return SKIP
    return e2e.main(lambda: world)


if __name__ == "__main__":
    sys.exit(main())
