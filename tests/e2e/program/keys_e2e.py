#!/usr/bin/env python3
"""End-to-end tests of the keyboard in the real velmora program: a window
that opens with a focused input takes what a person types at once, without
a click into it first.

Run like velmora_e2e.py (same arguments, same private session):

    keys_e2e.py BUILD_DIR SOURCE_DIR CASE
"""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from the command line)
from velmora_e2e import check, run, wait_for  # noqa: E402
import dialog_e2e  # noqa: E402
import pages_e2e  # noqa: E402


def type_keys(w, *steps):
    """Types into whatever has the keyboard now: a text, or ("key", name)."""
    for step in steps:
        if isinstance(step, tuple):
            run(["xdotool", "key", "--clearmodifiers", step[1]], w.env)
        else:
            run(["xdotool", "type", "--delay", "40", step], w.env, timeout=120)


def active_window(w):
    return run(["xdotool", "getactivewindow"], w.env, check_rc=False).stdout.strip()


def sign_in_by_return(w, what):
    """Enter in the login window: signed in, the window gone, the account
    "demo" kept (else `what` % the account kept)."""
    type_keys(w, ("key", "Return"))
    w.wait_signed_in()
    wait_for("the login window to go", lambda: not w.windows("TFunForm"), 30)
    check(w.get("UserName") == "demo", what % w.get("UserName"))


@e2e.case
def case_login_by_keys(w):
    """First start, nothing saved: the login window opens with the account
    input focused; account, Tab, password, Enter signs in."""
    w.start()
    w.bar_window()
    login = wait_for("the login window", lambda: (w.windows("TFunForm") or [None])[0], 60)
    wait_for("the login window's size", lambda: w.geometry(login)[2] > 100)
    wait_for("the login window to be active", lambda: active_window(w) == login, 20)
    w.screenshot("login-shown")
    type_keys(w, "demo", ("key", "Tab"), "demo")
    w.screenshot("login-typed")
    sign_in_by_return(w, "the account was not saved: %r")


@e2e.case
def case_login_again_by_keys(w):
    """The next start in the same home, the account kept and the password
    not: the login window opens with the account filled in and focused, and
    keeps the keyboard while the bar shows, also when it maps before the bar
    (whose creation waits for the pictures of the kept timeline): Tab, the
    password and Enter typed at once sign in."""
    case_login_by_keys(w)
    kept = os.path.join(w.env["XDG_CACHE_HOME"], "vexo", "velmora", "timeline1.json")
    wait_for("the timeline kept", lambda: os.path.exists(kept), 60)
    w.bar.send_signal(signal.SIGTERM)
    check(w.bar.wait(60) == 0, "the first start did not end cleanly")
    check(w.get("SavePassword") == "0", "the password was kept")
    w.start()
    login = wait_for("the login window", lambda: (w.windows("TFunForm") or [None])[0], 60)
    bar = w.bar_window()
    wait_for("the login window's size", lambda: w.geometry(login)[2] > 100)
    wait_for("the login window to be active", lambda: active_window(w) == login, 20)
    type_keys(w, ("key", "Tab"), "demo")
    w.screenshot("login-again-typed")
    check(active_window(w) == login, "the login window lost the keyboard to %s (the bar is %s)" % (active_window(w), bar))
    sign_in_by_return(w, "the account changed: %r")


@e2e.case
def case_hot_key_then_type(w):
    """Ctrl+Shift+W, then the text at once: it lands in the dialog's input
    and Ctrl+Enter sends it."""
    e2e.start_signed_in(w)
    stamp = "keys%d" % int(time.time())
    run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+w"], w.env)
    win = dialog_e2e.dialog(w, "the new-post dialog")
    dialog_e2e.wait_caption(w, win, r"^发表微博$", "the caption 发表微博")
    wait_for("the dialog to be active", lambda: active_window(w) == win, 20)
    text = "typed at once " + stamp
    type_keys(w, text)
    w.screenshot("typed")
    type_keys(w, ("key", "ctrl+Return"))
    dialog_e2e.dismiss_boxes(w, 1, "the success message")
    posts = wait_for("the post on the portal", lambda: [p for p in dialog_e2e.my_posts(w) if stamp in p["text"]], 30)
    check(posts[0]["text"] == text, "the post: %r" % posts[0]["text"])


@e2e.case
def case_stock_code_by_keys(w):
    """The stocks page opens with its code input focused: a code and Enter
    query it."""
    e2e.start_signed_in(w)
    stocks = pages_e2e.open_from_view_menu(w, "查询个股信息", "查询股票信息")
    wait_for("the stocks window to be active", lambda: active_window(w) == stocks, 20)
    type_keys(w, "600519", ("key", "Return"))
    wait_for("the quote of 600519", lambda: w.portal_requests("/charts/stock/r/p3/600519.png"), 60)
    time.sleep(2)
    w.screenshot("stock-by-keys")


if __name__ == "__main__":
    sys.exit(e2e.main())
