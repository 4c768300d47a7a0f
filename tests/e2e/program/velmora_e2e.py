#!/usr/bin/env python3
"""End-to-end tests of the real velmora program.

Run inside a private X display and D-Bus session (tests/support/gui-session.sh
--wm): each case starts the test notification-area watcher, the reference
portal on a free port with a matching velmora.conf, and velmora with its own
HOME and XDG folders; it drives the program with xdotool as a person would,
reads the settings with vxoreg, and keeps screenshots in the case's folder.

    velmora_e2e.py BUILD_DIR SOURCE_DIR CASE
"""
import base64
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import polling  # noqa: E402

BUILD, SOURCE, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
PROGRAM = os.path.join(BUILD, "app", "velmora")
PORTAL = os.path.join(BUILD, "portal", "velmora-portal")
WATCHER = os.path.join(BUILD, "tools", "test-tray-watcher", "test-tray-watcher")
VXOREG = os.path.join(BUILD, "tools", "vxoreg", "vxoreg")
PORTAL_CONF = os.path.join(SOURCE, "portal", "data", "portal.conf")
KEY = "HKCU\\Software\\Vexo\\Velmora"
SHOTS = os.path.join(BUILD, "tests", "e2e", "screenshots")


# The cases of this run's script, by name: a function case_NAME registers
# itself as NAME with @case.
CASES = {}


def case(fn):
    CASES[fn.__name__[len("case_"):]] = fn
    return fn


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def wait_for(what, probe, timeout=60.0, every=0.25):
    """Waits until probe() gives a true value and returns it."""
    return polling.wait_for(what, probe, timeout, every, Failure)


def client_origin(w, window):
    """Where the window's client area is on the screen (the X server's
    absolute position, which leaves out the window manager's frame;
    xdotool's geometry of a framed window is off by the frame)."""
    info = run(["xwininfo", "-id", window], w.env).stdout
    x = re.search(r"Absolute upper-left X:\s+(-?\d+)", info)
    y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", info)
    check(x and y, "no position of window %s from xwininfo: %s" % (window, info))
    return int(x.group(1)), int(y.group(1))


def portal_text(w, path, user="demo", password="demo", form=None):
    """One request to the portal's API as `user`, as another client would
    send it (a POST of `form` when given): the answer's text."""
    with open(os.path.join(w.env["XDG_CONFIG_HOME"], "vexo", "velmora.conf"), encoding="utf-8") as f:
        m = re.search(r"^G_APIPATH=(\S+)$", f.read(), re.M)
    check(m, "no G_APIPATH in velmora.conf")
    data = urllib.parse.urlencode(form).encode() if form else None
    req = urllib.request.Request(m.group(1) + path, data=data, method="POST" if form else "GET")
    req.add_header("Authorization", "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode())
    with urllib.request.urlopen(req, timeout=30) as answer:
        check(answer.status == 200, "%s failed: %d" % (path, answer.status))
        return answer.read().decode("utf-8")


def portal_call(w, path, user="demo", password="demo", form=None):
    """The same request: its JSON answer."""
    return json.loads(portal_text(w, path, user, password, form).replace("\r\n{}", "{}"))


def caption(w, window):
    """The window's title, as the window manager shows it."""
    return run(["xdotool", "getwindowname", window], w.env, check_rc=False).stdout.strip()


def hold_timeline(w, ms):
    """The portal (started with --control on) answers the home timeline ms
    milliseconds late; 0: at once again."""
    with open(os.path.join(w.env["XDG_CONFIG_HOME"], "vexo", "velmora.conf"), encoding="utf-8") as f:
        base = re.search(r"G_APIPATH=(http://127\.0\.0\.1:\d+/)", f.read()).group(1)
    q = urllib.parse.urlencode(dict(latency_ms=ms, fail_rate=0, fail_path_prefix="/api/statuses/friends_timeline.json"))
    with urllib.request.urlopen(base + "portal-control/injection?" + q, timeout=30) as r:
        r.read()


def run(args, env, check_rc=True, timeout=60):
    r = subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)
    if check_rc and r.returncode != 0:
        raise Failure("%s failed (%d): %s" % (args[0], r.returncode, r.stderr.strip()))
    return r


class BarWithLog:
    """For a World whose bar's standard error is kept (in self.stderr_path,
    set by the world) to be read after it: starting it with arguments,
    its log, and ending it as the session's end does (it saves its place)."""

    def start(self, *args):
        with open(self.stderr_path, "ab") as err:
            self.bar = subprocess.Popen([PROGRAM] + list(args), stdout=subprocess.DEVNULL, stderr=err, env=self.env)
        self.procs.append(self.bar)
        return self.bar

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        self.bar.send_signal(signal.SIGTERM)
        check(self.bar.wait(60) == 0, "the bar did not end cleanly")


class World:
    """A private HOME, the watcher, the portal and (when started) velmora."""

    def __init__(self, portal_args=()):
        for path in (PROGRAM, PORTAL, WATCHER, VXOREG):
            check(os.access(path, os.X_OK), "missing " + path)
        for tool in ("xdotool", "import"):
            check(shutil.which(tool), "missing tool " + tool)
        self.root = tempfile.mkdtemp(prefix="velmora-e2e-")
        home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        os.makedirs(os.path.join(home, ".config", "vexo"))
        os.makedirs(self.runtime, mode=0o700)
        self.env = dict(os.environ)
        self.env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        XDG_STATE_HOME=os.path.join(home, ".local", "state"), XDG_RUNTIME_DIR=self.runtime,
                        XDG_CONFIG_DIRS=os.path.join(self.root, "no-system-config"),
                        NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        self.procs = []
        self.bar = None
        self.watcher = subprocess.Popen([WATCHER], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=self.env, text=True)
        self.procs.append(self.watcher)
        check('"ready"' in self.watcher.stdout.readline(), "the tray watcher did not start")
        self.portal_log = os.path.join(self.root, "portal.log")
        conf = os.path.join(home, ".config", "vexo", "velmora.conf")
        self.portal = subprocess.Popen(
            [PORTAL, "--config", PORTAL_CONF, "--port", "0",
             "--log", self.portal_log, "--client-config", conf] + list(portal_args),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env, text=True)
        self.procs.append(self.portal)
        line = self.portal.stdout.readline()
        check(line.startswith("listening on "), "the portal did not start: " + line)
        wait_for("velmora.conf", lambda: os.path.exists(conf) and os.path.getsize(conf) > 0, 20)

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in self.procs:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(self.root, ignore_errors=True)

    # ---- settings
    def set(self, name, value):
        run([VXOREG, "add", KEY, "/v", name, "/d", value, "/f"], self.env)

    def get(self, name):
        r = run([VXOREG, "query", KEY, "/v", name], self.env, check_rc=False)
        m = re.search(r"^\s*" + re.escape(name) + r"\s+REG_\w+\s*(.*)$", r.stdout, re.M)
        return m.group(1).strip() if m else None

    def seed_demo(self, auto_login):
        self.set("UserName", "demo")
        self.set("Password", base64.b64encode(b"demo").decode())
        self.set("SavePassword", "1")
        self.set("AutoLogin", "1" if auto_login else "0")

    # ---- the program
    def start(self):
        self.bar = subprocess.Popen([PROGRAM], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        self.procs.append(self.bar)
        return self.bar

    def windows(self, cls, visible=True):
        args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--class", cls]
        r = run(args, self.env, check_rc=False)
        return [w for w in r.stdout.split() if w]

    def geometry(self, window):
        r = run(["xdotool", "getwindowgeometry", "--shell", window], self.env)
        g = dict(line.split("=", 1) for line in r.stdout.split())
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def bar_window(self):
        return wait_for("the bar", lambda: (self.windows("TVelmoraMainForm") or [None])[0], 90)

    def tray(self):
        """The first item the watcher knows, as it reports it (or None)."""
        self.watcher.stdin.write("status\n")
        self.watcher.stdin.flush()
        # Answers keep the order of the commands; skip anything else.
        while True:
            line = self.watcher.stdout.readline()
            check(line, "the tray watcher ended")
            answer = json.loads(line)
            if "items" in answer:
                break
        items = answer["items"]
        return items[0] if items else None

    def tray_picture(self):
        """0 signed in (red pin), 1 grey, 2 blue bubble, by the 32 x 32 pixmap."""
        item = self.tray()
        if not item:
            return None
        for px in item.get("pixmaps", []):
            if px["width"] == 32:
                data = base64.b64decode(px["argb"])
                def pixel(x, y):
                    a, r, g, b = data[(y * 32 + x) * 4:(y * 32 + x) * 4 + 4]
                    return r, g, b
                r, g, b = pixel(16, 7)  # the pin, or the bubble's body
                if r > 150 and g < 80 and b < 80:
                    return 0
                if abs(r - g) < 20 and abs(g - b) < 20:
                    return 1
                if b > 150 and r < 100:
                    return 2
                print("tray pixel at the pin: %r" % ((r, g, b),), file=sys.stderr)
                return -1
        print("no 32 x 32 picture: %r" % [(p["width"], len(p["argb"])) for p in item.get("pixmaps", [])], file=sys.stderr)
        return None

    def screenshot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        path = os.path.join(SHOTS, "%s-%s.png" % (CASE, name))
        run(["import", "-window", "root", path], self.env, check_rc=False)
        return path

    def colours(self, window, x, y, width, height):
        """How many different colours the window shows in a rectangle."""
        r = run(["import", "-window", window, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                 "-format", "%k", "info:"], self.env, check_rc=False)
        return int(r.stdout.strip() or 0)

    def bundle_folder(self):
        return os.path.join(self.runtime, "Velmora")

    def portal_requests(self, path_part):
        try:
            with open(self.portal_log, encoding="utf-8") as f:
                return [l for l in f if path_part in l and l.rstrip().endswith(" 200")]
        except OSError:
            return []

    def wait_signed_in(self):
        wait_for("the sign-in (tray hint with the version)",
                 lambda: (self.tray() or {}).get("tooltip", {}).get("title", "").endswith(" - V1.0.2.0"), 90)
        wait_for("tray picture 0", lambda: self.tray_picture() == 0, 30)

    def click_bar(self, offset_x, offset_y=13):
        x, y, _, _ = self.geometry(self.bar_window())
        run(["xdotool", "mousemove", "--sync", str(x + offset_x), str(y + offset_y), "click", "1"], self.env)


# ---------------------------------------------------------------- cases

@case
def case_first_start(w):
    w.start()
    bar = w.bar_window()
    wait_for("the bar at its first-start place", lambda: w.geometry(bar) == (150, 1, 400, 25), 30)
    wait_for("the tray icon", w.tray, 30)
    check(w.tray()["tooltip"]["title"] == "蓝桥阅栏", "tray hint: %r" % w.tray()["tooltip"])
    wait_for("the grey tray picture", lambda: w.tray_picture() == 1, 60)
    login = wait_for("the login window", lambda: (w.windows("TFunForm") or [None])[0], 60)
    lx, ly, lw, lh = wait_for("the login window's size", lambda: (lambda g: g if g[2] > 100 else None)(w.geometry(login)))
    check(ly >= 1 + 25, "the login window is not under the bar: %r" % ((lx, ly, lw, lh),))
    check(os.path.exists(os.path.join(w.bundle_folder(), "login.html")), "the bundle was not unpacked")
    time.sleep(2)
    w.screenshot("bar-and-login")
    # A second copy wakes the first and ends at once, without a window: the
    # bar, minimised to the tray, shows again.
    w.click_bar(364)
    wait_for("the bar to hide to the tray", lambda: bar not in w.windows("TVelmoraMainForm"), 30)
    t0 = time.monotonic()
    second = subprocess.run([PROGRAM], env=w.env, capture_output=True, timeout=60)
    check(second.returncode == 0, "second copy exit code %d" % second.returncode)
    check(time.monotonic() - t0 < 30, "the second copy took too long")
    wait_for("the first copy's bar woken by the second", lambda: w.windows("TVelmoraMainForm") == [bar], 30)
    check(len(w.windows("TVelmoraMainForm", visible=False)) >= 1 and len(w.windows("TVelmoraMainForm")) == 1,
          "a second bar appeared")
    check(w.bar.poll() is None, "the first copy ended")


def start_signed_in(w, extra_env=None):
    """Starts the bar with the demo account's auto-login (and `extra_env` in
    its environment), waits for its first timeline and gives the bar's window."""
    w.seed_demo(auto_login=True)
    if extra_env:
        w.env.update(extra_env)
    w.start()
    bar = w.bar_window()
    w.wait_signed_in()
    wait_for("the login window to go", lambda: not w.windows("TFunForm"), 30)
    wait_for("the timeline from the portal", lambda: w.portal_requests("/api/statuses/friends_timeline.json"), 60)
    return bar


@case
def case_auto_login(w):
    start_signed_in(w)
    check(w.get("UserName") == "demo", "UserName not saved")
    # The Base64 password form was read and the login saved it protected.
    check(w.get("SavePassword") == "1" and w.get("AutoLogin") == "1", "login settings not saved")
    # The posts show in the bar's plain blue message area (from x 115, 22
    # pixels high): its text brings many more colours than the blue alone.
    bar = w.bar_window()
    wait_for("a post's text in the bar", lambda: w.colours(bar, 120, 2, 200, 20) > 8, 60, 1.0)
    time.sleep(3)
    w.screenshot("bar-signed-in")


@case
def case_manual_login(w):
    w.seed_demo(auto_login=False)
    w.start()
    w.bar_window()
    login = wait_for("the login window", lambda: (w.windows("TFunForm") or [None])[0], 60)
    wait_for("the login window's size", lambda: w.geometry(login)[2] > 100)
    time.sleep(2)
    w.screenshot("login-filled")
    # Not signed in yet: the hint is still the bare caption. (The picture
    # says little here: activating the bar shows picture 0 by design.)
    check(w.tray()["tooltip"]["title"] == "蓝桥阅栏", "signed in before the button was pressed")
    x, y, width, height = w.geometry(login)
    # The login button sits centred near the bottom of the page.
    run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height - 45), "click", "1"], w.env)
    w.wait_signed_in()
    wait_for("the login window to go", lambda: not w.windows("TFunForm"), 30)


@case
def case_hot_key_and_close(w):
    bar = start_signed_in(w)
    # Ctrl+Shift+W opens the new-post dialog window.
    run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+w"], w.env)
    dialog = wait_for("the new-post dialog", lambda: (w.windows("TFunForm") or [None])[0], 60)
    wait_for("the caption 发表微博 (the new-post dialog, not another window)",
             lambda: caption(w, dialog) == "发表微博", 30)
    time.sleep(2)
    w.screenshot("new-post-dialog")
    run(["xdotool", "windowclose", dialog], w.env, check_rc=False)
    wait_for("the dialog to hide", lambda: not w.windows("TFunForm"), 30)

    # Dragged past the screen's edges, the bar stops inside them.
    run(["xdotool", "windowmove", bar, "-120", "-60"], w.env, check_rc=False)
    wait_for("the bar at the top-left edges", lambda: w.geometry(bar)[:2] == (1, 1), 20)
    run(["xdotool", "windowmove", bar, "1100", "300"], w.env, check_rc=False)
    screen = run(["xdotool", "getdisplaygeometry"], w.env).stdout.split()
    right = int(screen[0]) - 400 - 5
    wait_for("the bar 5 pixels inside the right edge", lambda: w.geometry(bar)[:2] == (right, 300), 20)

    # Closing while signed in asks; No keeps the bar.
    w.click_bar(384)
    box = wait_for("the quit question", lambda: (w.windows("VelmoraMessageBox") or [None])[0], 30)
    w.screenshot("quit-question")
    run(["xdotool", "windowactivate", "--sync", box, "key", "Escape"], w.env, check_rc=False)
    wait_for("the question to close", lambda: not w.windows("VelmoraMessageBox"), 30)
    time.sleep(1)
    check(w.bar.poll() is None and w.windows("TVelmoraMainForm"), "No ended the program")
    # Yes ends it: exit 0, the bundle folder gone, the geometry saved.
    w.click_bar(384)
    box = wait_for("the quit question again", lambda: (w.windows("VelmoraMessageBox") or [None])[0], 30)
    run(["xdotool", "windowactivate", "--sync", box, "key", "Return"], w.env, check_rc=False)
    rc = w.bar.wait(60)
    check(rc == 0, "exit code %d" % rc)
    check(not os.path.exists(w.bundle_folder()), "the bundle folder is still there")
    check((w.get("Top"), w.get("Left"), w.get("Width")) == ("300", str(right), "400"),
          "saved geometry %r" % ((w.get("Top"), w.get("Left"), w.get("Width")),))


def main(make_world=World):
    """Runs the case named on the command line: 0 when it passes; on a
    failure a screenshot, the reason and the bar's log (where the world
    keeps one), and 1."""
    world = make_world()
    try:
        CASES[CASE](world)
    except Failure as e:
        world.screenshot("failure")
        print("FAILED: %s" % e, file=sys.stderr)
        if hasattr(world, "stderr"):
            try:
                print("--- velmora's standard error\n" + world.stderr(), file=sys.stderr)
            except OSError:
                pass
        return 1
    finally:
        world.close()
    print("passed: " + CASE)
    return 0


if __name__ == "__main__":
    sys.exit(main())
