#!/usr/bin/python3
"""The real velmora program as a screen reader and a keyboard user meet it:
the accessibility tree read over AT-SPI (the bar's and the dialog's controls
with their roles and names, the post on show), and a journey with the keys
alone (no pointer event at all): the bar brought forward from the tray menu,
Tab to the view menu, the friends page and Escape, the dialog, typing and
sending.

Run like velmora_e2e.py, with the accessibility bus this script starts:

    a11y_e2e.py BUILD_DIR SOURCE_DIR CASE

Needs Debian's at-spi2-core, python3-pyatspi (gir1.2-atspi-2.0, whose
Atspi this reads) and python3-dbus.
"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from argv)
from velmora_e2e import Failure, check, run, wait_for  # noqa: E402
from dialog_e2e import dialog, dismiss_boxes, my_posts, wait_caption  # noqa: E402
from desktop_e2e import find, menu_client  # noqa: E402

import gi  # noqa: E402
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def accessible_world(portal_args=()):
    """A World whose programs talk to the accessibility bus (the session
    keeps them off it), with the bus started."""
    check(os.access(BUS_LAUNCHER, os.X_OK), "missing " + BUS_LAUNCHER + " (at-spi2-core)")
    for name in ("NO_AT_BRIDGE", "GTK_A11Y"):
        os.environ.pop(name, None)
    w = e2e.World(portal_args)
    for name in ("NO_AT_BRIDGE", "GTK_A11Y"):
        w.env.pop(name, None)
    launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=w.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    w.procs.append(launcher)
    wait_for("the accessibility bus", lambda: run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
        w.env, check_rc=False).stdout.count("unix:") > 0, 20)
    return w


# ---------------------------------------------------------------- the tree

def walk(node, depth=0, limit=40):
    """Every accessible under node (node first), as (accessible, role, name)."""
    if node is None or depth > limit:
        return
    try:
        role, name = node.get_role_name(), node.get_name() or ""
        count = node.get_child_count()
    except Exception:  # noqa: BLE001  (an object that went away while read)
        return
    yield node, role, name
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:  # noqa: BLE001
            continue
        yield from walk(child, depth + 1, limit)


def program_app():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and (app.get_name() or "").startswith("velmora"):
            return app
    return None


# AT-SPI's role names, as the checks say them
ROLES = {"push button": "button", "menu item": "menuitem"}


def controls():
    """(role, name) of every accessible of the program, its pages included."""
    app = program_app()
    return [(ROLES.get(role, role), name) for _, role, name in walk(app)] if app else []


def focused():
    """(role, name) of the accessible that has the keyboard focus: the
    innermost (the view that holds a focused page element is focused too)."""
    app = program_app()
    found = None
    for node, role, name in walk(app) if app else []:
        try:
            if node.get_state_set().contains(Atspi.StateType.FOCUSED):
                found = ROLES.get(role, role), name
        except Exception:  # noqa: BLE001
            pass
    return found


def wait_controls(what, wanted, timeout=60):
    """Waits until every (role, name) of wanted is in the tree."""
    seen = []

    def all_there():
        seen[:] = controls()
        return all(c in seen for c in wanted)
    try:
        wait_for(what, all_there, timeout, 1.0)
    except Failure:
        missing = [c for c in wanted if c not in seen]
        named = sorted(set(c for c in seen if c[1]))
        raise Failure("%s: missing %r among %r" % (what, missing, named[:200]))
    return seen


BAR_CONTROLS = [("button", "设置"), ("button", "发表微博"), ("button", "显示上一条微博"), ("button", "显示下一条微博"),
                ("button", "显示类型"), ("button", "退出"), ("button", "最小化")]


def shown_post(tree):
    """The names of the buttons that are posts ("author：text")."""
    return [name for role, name in tree if role == "button" and "：" in name]


@e2e.case
def case_accessibility_tree(w):
    bar = e2e.start_signed_in(w)
    tree = wait_controls("the bar's controls over AT-SPI", BAR_CONTROLS)
    posts = wait_for("the post on show as the line's name", lambda: shown_post(controls()), 60, 1.0)
    # the name is a post of the portal's timeline: author and text
    timeline = e2e_timeline(w)
    check(any(is_post_of(p, timeline) for p in posts), "the line's name %r is no post of the timeline" % (posts,))
    w.screenshot("bar")
    # the next post changes the name
    first = posts[0]
    run(["xdotool", "windowactivate", "--sync", bar], w.env, check_rc=False)
    run(["xdotool", "key", "--clearmodifiers", "Right"], w.env)
    wait_for("the next post's name", lambda: (lambda p: p and p[0] != first)(shown_post(controls())), 30, 0.5)
    # the dialog: Ctrl+Shift+W
    run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+w"], w.env)
    win = dialog(w, "the new-post dialog")
    wait_caption(w, win, r"^发表微博$", "the caption 发表微博")
    wait_controls("the dialog's controls over AT-SPI", [("entry", "发表微博"), ("button", "发送"),
                                                         ("button", "插入表情"), ("button", "查询个股信息")])
    w.screenshot("dialog")
    del tree


STALE = "暂时无法连接服务器"  # the line's tooltip while it shows no answer of this run


def line_state():
    """The bar's line as a screen reader meets it: its name (the post on
    show, "author：text") and its description (the tooltip), or None."""
    app = program_app()
    for node, role, name in walk(app) if app else []:
        if role == "push button" and "：" in name:
            try:
                return name, node.get_description() or ""
            except Exception:  # noqa: BLE001
                return None
    return None


def line_shows(w, posts, stale, what, timeout=60):
    """Waits until the line names one of posts (a timeline's text) with the
    tooltip of a stale line or of a fresh one; gives its name."""
    seen = [None]

    def shows():
        seen[0] = line_state()
        return seen[0] and is_post_of(seen[0][0], posts) and (STALE in seen[0][1]) == stale and seen[0][0]
    try:
        return wait_for(what, shows, timeout, 0.5)
    except Failure:
        raise Failure("%s: the line is %r" % (what, seen[0]))


def program_texts(window=None):
    """Every name and every text the program's accessibles hold (its pages'
    text included), in tree order; with window, only those of its windows
    of that name."""
    app = program_app()
    tops = []
    for i in range(app.get_child_count() if app else 0):
        try:
            top = app.get_child_at_index(i)
            if top is not None and (window is None or top.get_name() == window):
                tops.append(top)
        except Exception:  # noqa: BLE001
            pass
    out = []
    for node, _, name in (n for top in tops for n in walk(top, 1)):
        if name:
            out.append(name)
        try:
            text = node.get_text_iface()
            if text is not None:
                out.append(Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text)))
        except Exception:  # noqa: BLE001  (an object that went away while read)
            pass
    return out


def kept_posts(path):
    """The timeline a bar kept (its cache file): the service's answer as it
    came, for is_post_of."""
    with open(path, encoding="utf-8") as f:
        return json.load(f)["text"]


def e2e_timeline(w):
    """The demo account's home timeline as the portal sends it (its text)."""
    return e2e.portal_text(w, "statuses/friends_timeline.json?count=20&id=demo")


def is_post_of(name, timeline):
    """An "author：text" whose author and first words are in the timeline."""
    author, _, text = name.partition("：")
    return author and text and (author == "您" or author in timeline) and text[:6] in timeline


# ---------------------------------------------------------------- keyboard only

def key(w, *names):
    run(["xdotool", "key", "--clearmodifiers", "--delay", "120"] + list(names), w.env)


def active(w):
    return run(["xdotool", "getactivewindow"], w.env, check_rc=False).stdout.strip()


def wait_focus(w, what, wanted, timeout=20):
    try:
        return wait_for(what, lambda: focused() == wanted, timeout, 0.3)
    except Failure:
        raise Failure("%s: the focus is on %r" % (what, focused()))


@e2e.case
def case_keyboard_journey(w):
    bar = e2e.start_signed_in(w)
    wait_controls("the bar's controls", BAR_CONTROLS)
    # the desktop's part: the tray menu's first entry brings the bar forward
    client = menu_client(w)
    client.click(find(client.layout()[1], "显示主窗口")["id"])
    wait_for("the bar active", lambda: active(w) == bar, 20)
    # Tab to the view menu: settings, post, previous, next, the line, view
    key(w, *["Tab"] * 6)
    wait_focus(w, "Tab to the view button", ("button", "显示类型"))
    w.screenshot("01-view-button-focused")
    key(w, "Return")
    wait_for("the view menu", lambda: [n for r, n in controls() if r == "menuitem" and n == "好友列表"], 20, 0.5)
    key(w, "Down", "Down", "Down", "Down", "Down")
    time.sleep(0.5)
    w.screenshot("02-view-menu-on-friends")
    key(w, "Return")
    friends = dialog(w, "the friends window")
    wait_caption(w, friends, r"^好友和关注者列表$", "the friends window's caption")
    wait_for("the friends window active", lambda: active(w) == friends, 20)
    time.sleep(1)
    w.screenshot("03-friends")
    key(w, "Escape")
    wait_for("the friends window to close", lambda: friends not in w.windows("TFunForm"), 20)
    wait_for("the bar active again", lambda: active(w) == bar, 20)
    wait_focus(w, "the focus back on the view button", ("button", "显示类型"))
    w.screenshot("04-back-on-the-bar")
    # Shift+Tab back to the post button: the line, next, previous, post
    key(w, *["shift+Tab"] * 4)
    wait_focus(w, "Shift+Tab to the post button", ("button", "发表微博"))
    key(w, "Return")
    win = dialog(w, "the new-post dialog")
    wait_caption(w, win, r"^发表微博$", "the caption 发表微博")
    wait_for("the dialog active", lambda: active(w) == win, 20)
    stamp = "keys%d" % int(time.time())
    time.sleep(1)
    run(["xdotool", "type", "--delay", "15", "by keys alone " + stamp], w.env, timeout=120)
    w.screenshot("05-typed")
    key(w, "ctrl+Return")
    dismiss_boxes(w, 1, "the success message")
    posts = wait_for("the post on the portal", lambda: [p for p in my_posts(w) if stamp in p["text"]], 30)
    check(posts[0]["text"] == "by keys alone " + stamp, "the post: %r" % posts[0])
    # Escape closes the dialog too; the bar has the keyboard again
    run(["xdotool", "windowactivate", "--sync", win], w.env, check_rc=False)
    key(w, "Escape")
    wait_for("the dialog to close", lambda: win not in w.windows("TFunForm"), 20)
    wait_for("the bar active after the dialog", lambda: active(w) == bar, 20)
    w.screenshot("06-done")




if __name__ == "__main__":
    sys.exit(e2e.main(accessible_world))
