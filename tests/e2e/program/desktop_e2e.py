#!/usr/bin/python3
"""End-to-end tests of the bar as a desktop citizen: its tray menu read and
clicked over com.canonical.dbusmenu by an independent client, a desktop
notification for a reply, the bar without a tray, and its place at the first
start under openbox.

Run like velmora_e2e.py (same World, private display, bus and HOME):

    desktop_e2e.py BUILD_DIR SOURCE_DIR CASE

Needs Debian's python3-dbus and python3-gi (for the menu client and the
notification server stand-in, tests/support/notification_server.py).
"""
import json
import os
import subprocess
import sys
import time

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from argv)
from velmora_e2e import World, check, portal_call, run, wait_for  # noqa: E402

NOTIFY_SERVER = os.path.join(e2e.SOURCE, "tests", "support", "notification_server.py")
SCREEN = (1280, 1024)


# ---------------------------------------------------------------- helpers

class MenuClient:
    """A com.canonical.dbusmenu client: the item's exported menu as a tree."""

    def __init__(self, bus_name, path):
        self.menu = dbus.Interface(dbus.SessionBus().get_object(bus_name, path), "com.canonical.dbusmenu")

    def layout(self):
        revision, root = self.menu.GetLayout(0, -1, dbus.Array([], signature="s"))

        def node(n):
            nid, props, children = n
            return {"id": int(nid), "props": {str(k): v for k, v in props.items()},
                    "children": [node(c) for c in children]}
        return int(revision), node(root)

    def click(self, item_id):
        self.menu.Event(item_id, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))


def summary(node):
    """A node as (label or '-', toggle-state, [children])."""
    p = node["props"]
    label = "-" if p.get("type") == "separator" else str(p.get("label", ""))
    return (label, int(p.get("toggle-state", -1)), [summary(c) for c in node["children"]])


def find(node, label):
    if str(node["props"].get("label", "")) == label:
        return node
    for c in node["children"]:
        f = find(c, label)
        if f:
            return f
    return None


def menu_client(w):
    item = wait_for("the tray item with its menu", lambda: (lambda i: i if i and i.get("has_menu") else None)(w.tray()),
                    60)
    check(item["menu"] == "/MenuBar", "menu path %r" % item["menu"])
    return MenuClient(item["bus_name"], item["menu"])


def autostart_file(w):
    return os.path.join(w.env["XDG_CONFIG_HOME"], "autostart", "velmora.desktop")


def x_property(w, window, name):
    r = run(["xprop", "-id", window, name], w.env, check_rc=False)
    return r.stdout.strip()


def start_notification_server(w):
    server = subprocess.Popen(["/usr/bin/python3", NOTIFY_SERVER], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, env=w.env, text=True)
    w.procs.append(server)
    check('"ready"' in server.stdout.readline(), "the notification stand-in did not start")
    return dbus.Interface(dbus.SessionBus().get_object("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications"),
                          "org.velmora.TestNotifications")


def post_reply(w, user, password, text):
    """Replies to the demo account's newest post as another portal account."""
    newest = portal_call(w, "statuses/user_timeline.json?id=demo&count=1", user, password)
    check(newest, "the demo account has no post to reply to")
    portal_call(w, "statuses/update.json", user, password,
                {"status": text, "source": "e2e", "in_reply_to_status_id": newest[0]["id"]})


def stop_watcher(w):
    w.watcher.stdin.write("quit\n")
    w.watcher.stdin.flush()
    w.watcher.wait(10)


def start_watcher(w):
    w.watcher = subprocess.Popen([e2e.WATCHER], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, env=w.env, text=True)
    w.procs.append(w.watcher)
    check('"ready"' in w.watcher.stdout.readline(), "the tray watcher did not start")


def notice_in_corner(shot):
    """The page's own notice in the screen's bottom-right corner, from a
    screenshot: (height of its dark-blue frame, dark text pixels below its
    title line)."""
    from PIL import Image
    img = Image.open(shot).convert("RGB")
    width, height = img.size
    area = img.crop((width - 400, height - 220, width, height)).load()
    frame = [(x, y) for y in range(220) for x in range(400)
             if all(abs(a - b) <= 12 for a, b in zip(area[x, y], (0x3B, 0x5A, 0x82)))]
    if not frame:
        return 0, 0
    x0, x1 = min(x for x, _ in frame), max(x for x, _ in frame)
    y0, y1 = min(y for _, y in frame), max(y for _, y in frame)
    text = sum(1 for y in range(y0 + 28, y1 - 1) for x in range(x0 + 2, x1 - 1) if sum(area[x, y]) < 330)
    return y1 - y0 + 1, text


# ---------------------------------------------------------------- cases

@e2e.case
def case_tray_menu(w):
    w.seed_demo(auto_login=True)
    w.start()
    w.bar_window()
    w.wait_signed_in()
    client = menu_client(w)
    revision, root = client.layout()
    check(summary(root)[2] == [
        ("显示主窗口", -1, []), ("-", -1, []),
        ("设置", -1, [("随系统启动", -1, []), ("取消自动登录", -1, []), ("新消息提醒", 1, [])]),
        ("-", -1, []), ("帮助...", -1, []), ("关于我们...", -1, []), ("-", -1, []), ("退出", -1, [])],
        "layout %r" % (summary(root),))

    # "随系统启动" writes the autostart entry (a valid desktop file) and
    # checks itself; a second click takes both back.
    start = find(root, "随系统启动")
    client.click(start["id"])
    wait_for("the autostart entry", lambda: os.path.exists(autostart_file(w)), 30)
    r = run(["desktop-file-validate", autostart_file(w)], w.env, check_rc=False)
    check(r.returncode == 0 and not r.stdout.strip(), "autostart entry: %s %s" % (r.stdout, r.stderr))
    wait_for("the check mark", lambda: int(find(client.layout()[1], "随系统启动")["props"].get("toggle-state", -1)) == 1,
             30)
    client.click(start["id"])
    wait_for("the autostart entry to go", lambda: not os.path.exists(autostart_file(w)), 30)
    wait_for("the check mark to go", lambda: "toggle-state" not in find(client.layout()[1], "随系统启动")["props"], 30)

    # "新消息提醒" switches the setting.
    client.click(find(root, "新消息提醒")["id"])
    wait_for("notifications off", lambda: w.get("NewMsgNotify") == "0", 30)
    client.click(find(root, "新消息提醒")["id"])
    wait_for("notifications on", lambda: w.get("NewMsgNotify") == "1", 30)

    # Exit while signed in asks first; No keeps the bar.
    client.click(find(root, "退出")["id"])
    box = wait_for("the quit question", lambda: (w.windows("VelmoraMessageBox") or [None])[0], 30)
    time.sleep(1)
    w.screenshot("quit-question-from-menu")
    run(["xdotool", "windowactivate", "--sync", box, "key", "Escape"], w.env, check_rc=False)
    wait_for("the question to close", lambda: not w.windows("VelmoraMessageBox"), 30)
    time.sleep(1)
    check(w.bar.poll() is None, "No ended the program")


@e2e.case
def case_reply_notification(w):
    notes = start_notification_server(w)
    w.seed_demo(auto_login=True)
    w.start()
    bar = w.bar_window()
    w.wait_signed_in()
    # The first check only learns the newest identifiers.
    wait_for("the first check of replies", lambda: w.portal_requests("/api/statuses/replies.json"), 90)
    wait_for("the first check of private messages", lambda: w.portal_requests("/api/direct_messages.json"), 90)
    time.sleep(2)
    check(json.loads(notes.Records()) == [], "old messages were announced: %s" % notes.Records())
    replies_before = len(w.portal_requests("/api/statuses/replies.json"))
    # Nothing is announced while the bar is the active window: minimise it.
    w.click_bar(364)
    wait_for("the bar to hide", lambda: not w.windows("TVelmoraMainForm"), 30)

    post_reply(w, "lina", "lina1", "@demo [b]晚上好[/b] <b>&amp;</b> [url=http://x.example]看这里[/url]")
    post_reply(w, "alice", "alice1", "@demo 第二条")
    records = wait_for("one notification", lambda: json.loads(notes.Records()), 150, 0.3)
    # The page's own notice shows for 5 s at the bottom-right: its frame and
    # the message under the title, not just a title strip over white.
    shots = []

    def notice_drawn():
        shots.append(w.screenshot("notice-%d" % len(shots)))
        height, text = notice_in_corner(shots[-1])
        return (height, text) if height >= 40 and text >= 20 else None
    try:
        wait_for("the notice with its text", notice_drawn, 4, 0.2)
    finally:
        print("notice: %r in %s" % (notice_in_corner(shots[-1]) if shots else None, shots[-1:]), file=sys.stderr)
    time.sleep(3)
    records = json.loads(notes.Records())
    check(len(records) == 1, "notifications: %r" % records)
    n = records[0]
    check(n["summary"] == "2 条新回复", "summary %r" % n["summary"])
    # The newest of the two, with its sender's screen name, as plain text.
    check(n["body"].endswith("：@demo 第二条") and len(n["body"]) > len("：@demo 第二条"), "body %r" % n["body"])
    check(n["hints"].get("desktop-entry") == "velmora", "hints %r" % n["hints"])
    check("default" in n["actions"], "actions %r" % n["actions"])
    check(len(w.portal_requests("/api/statuses/replies.json")) <= replies_before + 2,
          "more than one reply check per refresh")
    wait_for("the last-seen reply saved", lambda: int(w.get("ReplyMsgID") or 0) > 0, 30)

    # A click on the notification brings the bar back.
    notes.InvokeDefault(dbus.UInt32(n["id"]))
    wait_for("the bar back", lambda: w.windows("TVelmoraMainForm"), 30)
    time.sleep(1)
    w.screenshot("bar-back-after-notification")

    # A hostile text stays text: the server reads markup, so it gets entities.
    w.click_bar(364)
    wait_for("the bar to hide again", lambda: not w.windows("TVelmoraMainForm"), 30)
    post_reply(w, "lina", "lina1", "@demo <img src=x onerror=alert(1)> [color=red]&lt;i&gt;[/color]")
    records = wait_for("the second notification", lambda: (lambda r: r if len(r) == 2 else None)(
        json.loads(notes.Records())), 150, 1.0)
    body = records[1]["body"]
    check(records[1]["summary"] == "您有新回复", "summary %r" % records[1]["summary"])
    check("<" not in body and "&lt;img src=x onerror=alert(1)&gt;" in body and "&amp;lt;i&amp;gt;" in body,
          "body %r" % body)
    check(records[1]["replaces_id"] == n["id"], "the second did not replace the first")


@e2e.case
def case_no_tray(w):
    stop_watcher(w)
    w.seed_demo(auto_login=True)
    w.start()
    bar = w.bar_window()
    wait_for("the sign-in", lambda: w.get("UserName") == "demo" and not w.windows("TFunForm"), 90)
    time.sleep(2)
    # No tray: the minimise button leaves an iconified window on the taskbar.
    w.click_bar(364)
    wait_for("the bar iconified", lambda: "Iconic" in x_property(w, bar, "WM_STATE"), 30)
    wait_for("a taskbar entry", lambda: "SKIP_TASKBAR" not in x_property(w, bar, "_NET_WM_STATE"), 30)
    w.screenshot("iconified-without-tray")
    # A second start brings it back, off the taskbar again.
    second = subprocess.run([e2e.PROGRAM], env=w.env, capture_output=True, timeout=60)
    check(second.returncode == 0, "second copy exit code %d" % second.returncode)
    wait_for("the bar back", lambda: "Normal" in x_property(w, bar, "WM_STATE"), 30)
    wait_for("off the taskbar", lambda: "SKIP_TASKBAR" in x_property(w, bar, "_NET_WM_STATE"), 30)
    check(w.windows("TVelmoraMainForm") == [bar], "the bar is not shown")
    # A tray that appears later gets the icon, with its menu.
    start_watcher(w)
    item = wait_for("the icon in the late tray", lambda: (lambda i: i if i and i.get("loaded") else None)(w.tray()), 60)
    check(item["has_menu"], "the late tray got no menu")
    check(item["tooltip"]["title"].endswith(" - V1.0.2.0"), "tooltip %r" % item["tooltip"])
    # Now minimising hides the bar to the tray again.
    w.click_bar(364)
    wait_for("the bar hidden", lambda: not w.windows("TVelmoraMainForm"), 30)
    check("Iconic" not in x_property(w, bar, "WM_STATE") or "SKIP_TASKBAR" in x_property(w, bar, "_NET_WM_STATE"),
          "hidden bar left on the taskbar")
    # The tray goes away while the bar is hidden in it: the bar comes back as
    # a minimised window on the taskbar.
    stop_watcher(w)
    wait_for("the bar iconified again", lambda: "Iconic" in x_property(w, bar, "WM_STATE"), 30)
    # the window manager may apply the state change after the iconic state
    wait_for("a taskbar entry after the tray went", lambda: "SKIP_TASKBAR" not in x_property(w, bar, "_NET_WM_STATE"), 30)


@e2e.case
def case_first_place(w):
    """Repeated first starts with a fresh home: the bar is at 150,1 from its
    first frame on, and keeps that place at exit."""
    conf = open(os.path.join(w.env["XDG_CONFIG_HOME"], "vexo", "velmora.conf"), encoding="utf-8").read()
    for attempt in range(6):
        # A fresh home for every start, as a new user has.
        home = os.path.join(w.root, "home%d" % attempt)
        os.makedirs(os.path.join(home, ".config", "vexo"))
        with open(os.path.join(home, ".config", "vexo", "velmora.conf"), "w", encoding="utf-8") as f:
            f.write(conf)
        w.env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                     XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
        bar_proc = w.start()
        window = wait_for("the bar window", lambda: (w.windows("TVelmoraMainForm") or [None])[0], 90, 0.02)
        seen = set()
        deadline = time.monotonic() + 4
        while time.monotonic() < deadline:
            try:
                seen.add(w.geometry(window)[:2])
            except e2e.Failure:
                pass
        check(seen == {(150, 1)}, "start %d: the bar was seen at %r" % (attempt, sorted(seen)))
        hints = x_property(w, window, "WM_NORMAL_HINTS")
        check("specified location" in hints, "no position hint: %s" % hints)
        if attempt == 0:
            w.screenshot("first-place")
        # Nobody is signed in: the close button ends the program at once.
        w.click_bar(384)
        check(bar_proc.wait(60) == 0, "exit code")
        check((w.get("Left"), w.get("Top")) == ("150", "1"),
              "start %d saved %r" % (attempt, (w.get("Left"), w.get("Top"))))
        w.procs.remove(bar_proc)


if __name__ == "__main__":
    sys.exit(e2e.main())
