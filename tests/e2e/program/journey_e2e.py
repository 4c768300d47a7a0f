#!/usr/bin/python3
"""A person's first days with the real velmora program, in one home kept
for the whole run: the first start and login typed at once, reading, the
hot key and typing at once, a two-piece post, a reply from a double click,
a draft closed away and given back, a quit from the tray menu, a start
again (auto-login, the kept posts, then fresh ones with a friend's new post,
read over AT-SPI as a screen reader reads the line, the line rolling), an
end by SIGTERM and one more start. Driven only by keys and clicks a person
would make; every message box is answered as a person does.

Run like velmora_e2e.py (same World, private display, bus and HOME):

    journey_e2e.py BUILD_DIR SOURCE_DIR journey

Needs Debian's python3-dbus (the tray menu is clicked over D-Bus menu).
"""
import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from argv)
from velmora_e2e import Failure, check, client_origin, hold_timeline, portal_call, run, wait_for  # noqa: E402
from dialog_e2e import dialog, dismiss_boxes, double_click_post, my_posts, wait_caption  # noqa: E402
from desktop_e2e import find, menu_client  # noqa: E402
from a11y_e2e import accessible_world, kept_posts, line_shows, line_state  # noqa: E402


# ---------------------------------------------------------------- a person's hands

TIMELINE = " /api/statuses/friends_timeline.json"  # as the portal logs a request of it (not a control call)


def keys(w, *names):
    run(["xdotool", "key", "--clearmodifiers"] + list(names), w.env)


def type_now(w, text):
    """Types into whatever has the keyboard, without clicking anywhere first."""
    run(["xdotool", "type", "--delay", "12", text], w.env, timeout=180)


def typing_shown(w, window):
    """Waits until the dialog's counter has stood still for a moment: what
    was typed has reached the page, as a person sees before closing."""
    width, height = w.geometry(window)[2:]
    crop = "60x22+%d+%d" % (width - 68, height - 22 - 26)
    last = [None]

    def still():
        r = run(["import", "-window", window, "-crop", crop, "+repage", "-format", "%#", "info:"], w.env,
                check_rc=False)
        same, last[0] = r.stdout.strip() == last[0], r.stdout.strip()
        return same
    wait_for("the typed text on screen", still, 30, 0.8)


def close_button(w, window):
    """Clicks the close button at the right end of the window's title bar."""
    x, y = client_origin(w, window)
    width = w.geometry(window)[2]
    extents = run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], w.env, check_rc=False).stdout
    left, right, top, _ = [int(n) for n in extents.split("=")[-1].split(",")]
    run(["xdotool", "mousemove", "--sync", str(x + width + right - 12), str(y - top // 2), "click", "1"], w.env)


def shot(w, step, name):
    return w.screenshot("%02d-%s" % (step, name))


def line_signature(w, bar):
    """A hash of the pixels of the bar's message line."""
    width = w.geometry(bar)[2]
    r = run(["import", "-window", bar, "-crop", "%dx20+117+2" % (width - 190), "+repage", "-format", "%#", "info:"],
            w.env, check_rc=False)
    return r.stdout.strip()


def line_rolls(w, what, timeout=60):
    """Waits until the message line has shown three different pictures: a
    post held, rolled away and the next one (a frozen line shows one)."""
    bar = w.bar_window()
    # The mouse over the line would hold its sideways movement.
    x, y, _, _ = w.geometry(bar)
    run(["xdotool", "mousemove", "--sync", str(x + 60), str(y + 200)], w.env)
    seen = set()

    def three():
        seen.add(line_signature(w, bar))
        return len(seen) >= 3
    try:
        wait_for(what, three, timeout, 0.4)
    except Failure:
        raise Failure("%s: %d pictures of the line seen" % (what, len(seen)))


def quit_from_tray_menu(w, step):
    client = menu_client(w)
    client.click(find(client.layout()[1], "退出")["id"])
    box = wait_for("the quit question", lambda: (w.windows("VelmoraMessageBox") or [None])[0], 30)
    time.sleep(0.5)
    shot(w, step, "quit-question")
    run(["xdotool", "windowactivate", "--sync", box, "key", "Return"], w.env, check_rc=False)
    rc = w.bar.wait(60)
    check(rc == 0, "the quit from the tray menu ended with %d" % rc)


def start_again(w, step):
    """Starts the program in the same home; it signs in by itself."""
    w.start()
    bar = w.bar_window()
    shot(w, step, "kept-posts")
    w.wait_signed_in()
    wait_for("the login window to go after an automatic login", lambda: not w.windows("TFunForm"), 30)
    return bar


def posted(w, text, what):
    return wait_for(what, lambda: [p for p in my_posts(w, 10) if p["text"] == text], 30)[0]


def send_the_draft(w, step, name, draft):
    """Opens the new-post dialog with the hot key and sends at once: the
    portal gets the draft only if the dialog came back with it."""
    keys(w, "ctrl+shift+w")
    win = dialog(w, "the new-post dialog (%s)" % name)
    time.sleep(1)
    shot(w, step, name)
    keys(w, "ctrl+Return")
    dismiss_boxes(w, 1, "the success message (%s)" % name)
    posted(w, draft, "the draft on the portal, as it was typed (%s)" % name)
    return win


# ---------------------------------------------------------------- the journey

@e2e.case
def case_journey(w):
    stamp = "j%d" % int(time.time())
    kept_timeline = os.path.join(w.env["XDG_CACHE_HOME"], "vexo", "velmora", "timeline1.json")

    # 1. First start: the login window takes the keyboard as it appears.
    w.start()
    w.bar_window()
    login = wait_for("the login window", lambda: (w.windows("TFunForm") or [None])[0], 60)
    wait_for("the login window's size", lambda: w.geometry(login)[2] > 100)
    shot(w, 1, "login")
    type_now(w, "demo")
    keys(w, "Tab")
    type_now(w, "demo")
    # 记住密码 and 自动登录 are the next two stops of the tab order.
    keys(w, "Tab", "space", "Tab", "space")
    shot(w, 1, "login-typed")
    x, y, width, height = w.geometry(login)
    run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height - 45), "click", "1"], w.env)
    w.wait_signed_in()
    wait_for("the login window to go", lambda: not w.windows("TFunForm"), 30)
    check((w.get("SavePassword"), w.get("AutoLogin")) == ("1", "1"),
          "the login did not keep 记住密码 and 自动登录: %r" % ((w.get("SavePassword"), w.get("AutoLogin")),))

    # 2. Reading: the line rolls from post to post.
    line_rolls(w, "the line rolling after the first login")
    shot(w, 2, "reading")

    # 3. The hot key, and typing at once: a long text goes as two pieces.
    keys(w, "ctrl+shift+w")
    win = dialog(w, "the new-post dialog")
    wait_caption(w, win, r"^发表微博$", "the caption 发表微博")
    long_text = stamp + " a < b and b > c, " + "abcdefghij" * 14
    type_now(w, long_text)
    shot(w, 3, "two-pieces-typed")
    keys(w, "ctrl+Return")
    dismiss_boxes(w, 2, "the success messages of the two pieces")
    posted(w, "(1/2)" + long_text[:130], "the first piece on the portal")
    posted(w, "(2/2)" + long_text[130:], "the second piece on the portal")
    shot(w, 3, "sent")
    keys(w, "Escape")
    wait_for("the dialog to close on Escape", lambda: not w.windows("TFunForm"), 30)

    # 4. A reply from a double click, typed at once.
    double_click_post(w)
    win = dialog(w, "the reply dialog")
    wait_caption(w, win, r"^回复 .+ ：$", "a reply caption")
    shot(w, 4, "reply-open")
    type_now(w, "reply " + stamp)
    shot(w, 4, "reply-typed")
    keys(w, "ctrl+Return")
    dismiss_boxes(w, 1, "the reply's success message")
    reply = posted(w, "reply " + stamp, "the reply on the portal")
    check(reply.get("in_reply_to_status_id"), "the reply answers no post: %r" % reply)
    run(["xdotool", "windowactivate", "--sync", win], w.env, check_rc=False)
    keys(w, "alt+F4")
    wait_for("the reply dialog to close on Alt+F4", lambda: not w.windows("TFunForm"), 30)

    # 5. A dialog closed with unsent text gives it back when opened again.
    keys(w, "ctrl+shift+w")
    win = dialog(w, "the new-post dialog for a draft")
    first_draft = "draft one " + stamp
    type_now(w, first_draft)
    typing_shown(w, win)
    close_button(w, win)
    wait_for("the dialog to close with a draft", lambda: not w.windows("TFunForm"), 30)
    win = send_the_draft(w, 5, "draft-back", first_draft)

    # 6. A second draft stays when the program quits from the tray menu.
    second_draft = "draft two " + stamp
    type_now(w, second_draft)
    typing_shown(w, win)
    run(["xdotool", "key", "alt+F4"], w.env)
    wait_for("the dialog to close with the second draft", lambda: not w.windows("TFunForm"), 30)
    check(os.path.exists(kept_timeline), "no kept timeline at " + kept_timeline)
    quit_from_tray_menu(w, 6)
    check(w.get("Width") == "400" and w.get("Left") is not None, "the bar's place was not saved at the quit")

    # 7. Start again, after a friend wrote something new: the kept posts
    # first (the portal holds its first answer back a few seconds), then the
    # fresh ones with the friend's new post, and the line rolls. The line is
    # read as a screen reader reads it: its name and tooltip.
    fresh = "fresh news " + stamp
    portal_call(w, "statuses/update.json", "zhangwei", "zhangwei1", {"status": fresh, "source": "e2e"})
    kept = kept_posts(kept_timeline)
    check(fresh not in kept, "the kept timeline already has the fresh post")
    fetched = len(w.portal_requests(TIMELINE))
    hold_timeline(w, 8000)
    w.start()
    w.bar_window()
    line_shows(w, kept, True, "a kept post on the line before the first answer", 30)
    shot(w, 7, "kept-posts")
    check(len(w.portal_requests(TIMELINE)) == fetched, "the fresh timeline came before the kept posts were seen")
    hold_timeline(w, 0)
    w.wait_signed_in()
    wait_for("the login window to go after an automatic login", lambda: not w.windows("TFunForm"), 30)
    wait_for("a fresh timeline", lambda: len(w.portal_requests(TIMELINE)) > fetched, 60)
    seen = [None]

    def fresh_on_line():
        seen[0] = line_state()
        return seen[0] and fresh in seen[0][0]
    try:
        wait_for("the friend's fresh post on the line", fresh_on_line, 120, 0.5)
    except Failure:
        raise Failure("the friend's fresh post never showed on the line (last: %r)" % (seen[0],))
    shot(w, 7, "fresh-post")
    line_rolls(w, "the line rolling after a start with kept posts")
    shot(w, 7, "rolling-again")
    send_the_draft(w, 7, "second-draft-back", second_draft)
    keys(w, "alt+F4")
    wait_for("the dialog to close", lambda: not w.windows("TFunForm"), 30)

    # 8. The session ends the program with SIGTERM: a normal quit.
    w.bar.send_signal(signal.SIGTERM)
    rc = w.bar.wait(30)
    check(rc == 0, "SIGTERM ended the program with %d" % rc)
    check(not os.path.exists(w.bundle_folder()), "the bundle folder is still there after SIGTERM")

    # 9. And once more: it starts, signs in and rolls.
    start_again(w, 9)
    line_rolls(w, "the line rolling after SIGTERM and a start")
    shot(w, 9, "rolling-after-sigterm")
    quit_from_tray_menu(w, 9)


if __name__ == "__main__":
    sys.exit(e2e.main(lambda: accessible_world(portal_args=["--control", "on"])))
