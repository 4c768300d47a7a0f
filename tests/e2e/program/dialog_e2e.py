#!/usr/bin/env python3
"""End-to-end tests of writing from the real velmora program: the new-post
dialog from the hot key, replies from a double-clicked post, private
messages, each read back from the reference portal through its API; a
draft kept across a closed dialog, a quit and a restart.

Run like velmora_e2e.py (same arguments, same private session):

    dialog_e2e.py BUILD_DIR SOURCE_DIR CASE
"""
import json
import os
import re
import signal
import stat
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from the command line)
from velmora_e2e import World, Failure, check, client_origin, portal_call, wait_for, run  # noqa: E402

BAR_WIDTH = 400


def window_name(w, window):
    return run(["xdotool", "getwindowname", window], w.env, check_rc=False).stdout.strip()


def dialog(w, what):
    """The dialog window: the showing secondary window that has a size."""
    def find():
        for win in w.windows("TFunForm"):
            try:
                if w.geometry(win)[2] > 50:
                    return win
            except Failure:
                pass
        return None
    return wait_for(what, find, 60)


def wait_caption(w, window, pattern, what):
    return wait_for(what, lambda: re.match(pattern, window_name(w, window)), 30)


def wait_size(w, window, width, height, what, taller=False):
    """The dialog's client area (the page size the host measured); with
    taller, a text longer than two lines may have grown it."""
    def fits():
        g = w.geometry(window)[2:]
        return g[0] == width and (g[1] >= height if taller else g[1] == height)
    try:
        return wait_for(what, fits, 30)
    except Failure:
        raise Failure("%s: the window is %r" % (what, w.geometry(window)))


def click_at(w, window, dx, dy):
    x, y = client_origin(w, window)
    run(["xdotool", "mousemove", "--sync", str(x + dx), str(y + dy), "click", "1"], w.env)


def click_input(w, window):
    """Clicks into the text input: under the record block, or under the
    one-line heading of a new post."""
    height = w.geometry(window)[3]
    run(["xdotool", "windowactivate", "--sync", window], w.env, check_rc=False)
    click_at(w, window, 150, height - 22 - 45)


def type_text(w, window, text):
    click_input(w, window)
    run(["xdotool", "type", "--delay", "8", text], w.env, timeout=120)


def send(w, window):
    """Ctrl+Enter in the input."""
    click_input(w, window)
    run(["xdotool", "key", "--clearmodifiers", "ctrl+Return"], w.env)


def dismiss_boxes(w, count, what):
    """Answers the page's messages (each a message box) with Return."""
    for i in range(count):
        box = wait_for("%s (%d of %d)" % (what, i + 1, count), lambda: (w.windows("VelmoraMessageBox") or [None])[0], 60)
        if i == 0:
            w.screenshot("message")
        run(["xdotool", "windowactivate", "--sync", box, "key", "Return"], w.env, check_rc=False)
        wait_for("the message to close", lambda: box not in w.windows("VelmoraMessageBox"), 30)


def write_and_send(w, window, text, pieces=1):
    """Types a text, sends it with Ctrl+Enter and answers the success
    message of every piece."""
    type_text(w, window, text)
    send(w, window)
    dismiss_boxes(w, pieces, "the success message")


def my_posts(w, count=5):
    return portal_call(w, "statuses/user_timeline.json?id=demo&count=%d" % count)


def signed_in(w):
    e2e.start_signed_in(w)


def double_click_post(w):
    bar = w.bar_window()
    wait_for("a post's text in the bar", lambda: w.colours(bar, 120, 2, 200, 20) > 8, 60, 1.0)
    x, y, _, _ = w.geometry(bar)
    run(["xdotool", "mousemove", "--sync", str(x + 140), str(y + 12), "click", "--repeat", "2", "--delay", "80", "1"], w.env)


# ---------------------------------------------------------------- cases

@e2e.case
def case_hot_key_post(w):
    signed_in(w)
    stamp = "e2e%d" % int(time.time())
    # Ctrl+Shift+W: the new-post dialog, 403 x 145, captioned "发表微博"
    run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+w"], w.env)
    win = dialog(w, "the new-post dialog")
    wait_caption(w, win, r"^发表微博$", "the caption 发表微博")
    wait_size(w, win, 403, 145, "the new-post dialog at 403 x 145")
    time.sleep(1)
    w.screenshot("kind5-empty")
    # a short post, typed as a person would, sent with Ctrl+Enter
    type_text(w, win, "hello from the bar " + stamp)
    w.screenshot("kind5-typed")
    send(w, win)
    dismiss_boxes(w, 1, "the success message")
    posts = wait_for("the post on the portal", lambda: [p for p in my_posts(w) if stamp in p["text"]], 30)
    check(posts[0]["text"] == "hello from the bar " + stamp and posts[0]["source"] == "蓝桥阅栏",
          "the post: %r" % posts[0])
    # a long text goes as numbered pieces
    long_text = stamp + " " + "abcdefghij" * 15
    type_text(w, win, long_text)
    w.screenshot("kind5-long")
    send(w, win)
    dismiss_boxes(w, 2, "the success messages")
    posts = wait_for("the pieces on the portal", lambda: (lambda p: p if len(p) == 2 else None)(
        [p for p in my_posts(w) if p["text"].startswith("(")]), 30)
    texts = [p["text"] for p in reversed(posts)]
    check(texts == ["(1/2)" + long_text[:130], "(2/2)" + long_text[130:]], "the pieces: %r" % texts)


@e2e.case
def case_reply_by_double_click(w):
    signed_in(w)
    stamp = "re%d" % int(time.time())
    double_click_post(w)
    win = dialog(w, "the reply dialog")
    m = wait_caption(w, win, r"^回复 (.+) ：$", "a reply caption naming the author")
    author = m.group(1)
    wait_size(w, win, 403, 200, "the reply dialog at 403 x 200 (or taller)", taller=True)
    time.sleep(1)
    w.screenshot("kind1")
    write_and_send(w, win, "reply " + stamp)
    post = wait_for("the reply on the portal", lambda: [p for p in my_posts(w) if stamp in p["text"]], 30)[0]
    target = post.get("in_reply_to_status_id", "")
    check(target, "the reply carries no in_reply_to_status_id: %r" % post)
    replied = portal_call(w, "statuses/show/%s.json" % target)
    check(replied["user"]["screen_name"] == author, "replied to %r, caption named %r" % (replied["user"]["screen_name"], author))

    # the private-message button turns the dialog into a message to the author
    click_at(w, win, 26, 5 + 42 + 5 + 8)
    wait_caption(w, win, r"^给 %s 的私信：$" % re.escape(author), "the private-message caption")
    time.sleep(1)
    w.screenshot("kind6")
    # a face from the picker over the face button (row 2, column 3: face 12)
    height = w.geometry(win)[3]
    click_at(w, win, 16, height - 11)
    time.sleep(1)
    w.screenshot("faces")
    click_at(w, win, 8 + 1 + 2 * 29 + 14, height - 19 - 117 + 1 + 29 + 14)
    write_and_send(w, win, "pm " + stamp)
    name = replied["user"]["name"]
    password = "demo" if name == "demo" else name + "1"
    got = wait_for("the message at the author", lambda: [m for m in portal_call(w, "direct_messages.json?count=5", name, password)
                                                       if m["text"] == "[fp]12[/fp]pm " + stamp], 30)
    check(got[0]["sender"]["name"] == "demo", "the message: %r" % got[0])


@e2e.case
def case_private_message_reply(w):
    signed_in(w)
    stamp = "pr%d" % int(time.time())
    bar = w.bar_window()
    x, y, width, _ = w.geometry(bar)
    # the view menu: its button is in the right group, the menu opens under it
    run(["xdotool", "mousemove", "--sync", str(x + width - 65 + 17), str(y + 13), "click", "1"], w.env)
    time.sleep(1)
    w.screenshot("view-menu")
    run(["xdotool", "mousemove", "--sync", str(x + width - 65 + 50), str(y + 17 + 20 + 19 * 3 + 9), "click", "1"], w.env)
    wait_for("the private messages from the portal", lambda: w.portal_requests("/api/direct_messages.json"), 60)
    time.sleep(1)
    double_click_post(w)
    win = dialog(w, "the private-message reply dialog")
    m = wait_caption(w, win, r"^回复给 (.+) 的私信：$", "a private-message reply caption")
    wait_size(w, win, 403, 200, "the private-message reply dialog at 403 x 200 (or taller)", taller=True)
    time.sleep(1)
    w.screenshot("kind4")
    write_and_send(w, win, "answer " + stamp)
    sender = [x["sender"] for x in portal_call(w, "direct_messages.json?count=20") if x["sender"]["screen_name"] == m.group(1)]
    check(sender, "who is %r?" % m.group(1))
    name = sender[0]["name"]
    got = wait_for("the answer at the sender", lambda: [x for x in portal_call(w, "direct_messages.json?count=5", name, name + "1")
                                                      if x["text"] == "answer " + stamp], 30)
    check(got[0]["in_reply_to_id"], "the answer carries no in_reply_to_id: %r" % got[0])


def drafts_file(w):
    return os.path.join(w.env["HOME"], ".local", "state", "vexo", "velmora", "drafts.json")


def kept_drafts(w):
    """The drafts on disk as {key: text} of the demo account."""
    try:
        with open(drafts_file(w), encoding="utf-8") as f:
            return {d["key"]: d["text"] for d in json.load(f)["drafts"] if d["account"] == "demo"}
    except (OSError, ValueError):
        return {}


def new_post_dialog(w, what):
    run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+w"], w.env)
    win = dialog(w, what)
    wait_size(w, win, 403, 145, what + " at 403 x 145")
    time.sleep(1)
    return win


def close_with_alt_f4(w, win):
    run(["xdotool", "windowactivate", "--sync", win, "key", "--clearmodifiers", "alt+F4"], w.env, check_rc=False)
    wait_for("the dialog to close", lambda: win not in w.windows("TFunForm"), 30)


def quit_from_tray_menu(w):
    """The tray icon's menu, as the tray shows it at a right click: its
    last item "退出" from the keyboard, then Yes to the question."""
    wait_for("the tray icon", w.tray, 30)
    w.watcher.stdin.write("context-menu #0 600 500\n")
    w.watcher.stdin.flush()
    time.sleep(1)
    w.screenshot("tray-menu")
    run(["xdotool", "key", "Up", "Return"], w.env)
    box = wait_for("the quit question", lambda: (w.windows("VelmoraMessageBox") or [None])[0], 30)
    run(["xdotool", "windowactivate", "--sync", box, "key", "Return"], w.env, check_rc=False)
    check(w.bar.wait(60) == 0, "the program did not end with exit code 0")


def start_again(w):
    w.start()
    w.bar_window()
    w.wait_signed_in()
    wait_for("the login window to go", lambda: not w.windows("TFunForm"), 30)


def send_and_read_back(w, win, stamp):
    send(w, win)
    dismiss_boxes(w, 1, "the success message")
    return wait_for("the post on the portal", lambda: [p for p in my_posts(w) if stamp in p["text"]], 30)[0]["text"]


@e2e.case
def case_draft_kept(w):
    signed_in(w)
    stamp = "dr%d" % int(time.time())
    draft = "half a thought " + stamp
    # typed into the new-post dialog, which Alt+F4 closes unsent
    win = new_post_dialog(w, "the new-post dialog")
    type_text(w, win, draft)
    w.screenshot("draft-typed")
    close_with_alt_f4(w, win)
    wait_for("the draft on disk", lambda: kept_drafts(w).get("post") == draft, 10)
    mode = os.stat(drafts_file(w)).st_mode
    check(stat.S_IMODE(mode) == 0o600, "the drafts file is %o" % stat.S_IMODE(mode))
    # the next new post opens with it; the user goes on writing, closes again
    win = new_post_dialog(w, "the new-post dialog again")
    w.screenshot("draft-back")
    click_input(w, win)
    run(["xdotool", "key", "--clearmodifiers", "ctrl+End"], w.env)
    run(["xdotool", "type", "--delay", "8", " and more"], w.env)
    close_with_alt_f4(w, win)
    wait_for("the longer draft on disk", lambda: kept_drafts(w).get("post") == draft + " and more", 10)

    # quit from the tray menu, start again in the same home: still there
    quit_from_tray_menu(w)
    start_again(w)
    win = new_post_dialog(w, "the new-post dialog after a restart")
    w.screenshot("draft-after-restart")
    text = send_and_read_back(w, win, stamp)
    check(text == draft + " and more", "sent %r" % text)
    wait_for("a sent draft to leave the disk", lambda: "post" not in kept_drafts(w), 10)

    # typed, a pause, and the session ends (SIGTERM) with the dialog open
    second = "second thought " + stamp + "b"
    type_text(w, win, second)
    time.sleep(3)
    w.screenshot("second-typed")
    w.bar.send_signal(signal.SIGTERM)
    rc = w.bar.wait(60)
    check(rc == 0, "SIGTERM with the dialog open ended the program with %d" % rc)
    start_again(w)
    win = new_post_dialog(w, "the new-post dialog after SIGTERM")
    w.screenshot("second-after-sigterm")
    text = send_and_read_back(w, win, stamp + "b")
    check(text == second, "sent %r" % text)


@e2e.case
def case_draft_kept_from_a_slow_page(w):
    """The page behind a moment (its web processes stopped while the user
    types and presses Alt+F4, as a loaded machine does to them): the close
    waits for the page to have every key typed before it, and the draft is
    kept whole."""
    signed_in(w)
    draft = "typed while the page is slow"
    win = new_post_dialog(w, "the new-post dialog")
    click_input(w, win)
    helpers = [int(p) for p in run(["pgrep", "-P", str(w.bar.pid)], w.env, check_rc=False).stdout.split()]
    check(helpers, "the program has no web processes")
    for pid in helpers:
        os.kill(pid, signal.SIGSTOP)
    try:
        run(["xdotool", "type", "--delay", "8", draft], w.env, timeout=120)
        run(["xdotool", "windowactivate", "--sync", win, "key", "--clearmodifiers", "alt+F4"], w.env, check_rc=False)
        time.sleep(0.5)
    finally:
        for pid in helpers:
            os.kill(pid, signal.SIGCONT)
    wait_for("the dialog to close", lambda: win not in w.windows("TFunForm"), 30)
    wait_for("the draft on disk", lambda: "post" in kept_drafts(w), 10)
    check(kept_drafts(w).get("post") == draft, "the draft kept is %r" % kept_drafts(w).get("post"))


@e2e.case
def case_typed_and_closed_at_once(w):
    """The hot key, the text and Alt+F4 at once, before the dialog shows:
    the dialog takes the text, Alt+F4 closes it, the draft is kept whole."""
    signed_in(w)
    draft = "typed at once"
    run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+w", "type", "--delay", "8", draft], w.env, timeout=120)
    run(["xdotool", "key", "--clearmodifiers", "alt+F4"], w.env)
    wait_for("the draft on disk", lambda: "post" in kept_drafts(w), 30)
    check(kept_drafts(w).get("post") == draft, "the draft kept is %r" % kept_drafts(w).get("post"))
    def showing():
        return [x for x in w.windows("TFunForm") if w.geometry(x)[2] > 50]
    try:
        wait_for("the dialog closed by Alt+F4", lambda: not showing(), 10)
    except Failure:
        w.screenshot("still-open")
        raise


if __name__ == "__main__":
    sys.exit(e2e.main())
