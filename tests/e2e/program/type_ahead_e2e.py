#!/usr/bin/env python3
"""End-to-end tests of what a person types and clicks in the first minutes
with the real velmora program, in one home kept across starts: the hot key
and the text typed at once (no wait, no click), on fresh starts and on a
busy machine; a dialog's input with the focus whoever opened it; a user
card opened beside the dialog while writing; tooltips that go when the
window they belong to is covered or hidden.

Run like velmora_e2e.py (same arguments, same private session):

    type_ahead_e2e.py BUILD_DIR SOURCE_DIR CASE
"""
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from the command line)
from velmora_e2e import check, client_origin, run, wait_for  # noqa: E402
import dialog_e2e  # noqa: E402
import pages_e2e  # noqa: E402


def keys(w, *names):
    run(["xdotool", "key", "--clearmodifiers"] + list(names), w.env)


def type_now(w, text):
    """Types into whatever has the keyboard now, 30 ms a key, as a person."""
    run(["xdotool", "type", "--delay", "30", text], w.env, timeout=120)


def posts_with(w, stamp):
    return [p["text"] for p in dialog_e2e.my_posts(w, 10) if stamp in p["text"]]


class Hogs:
    """Busy loops while the typing goes on (a machine under load): one a
    core, up to four (the test machine is shared)."""

    def __init__(self):
        count = max(2, min(os.cpu_count() or 2, 4))
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.send_signal(signal.SIGKILL)
            p.wait()


class OtherProgram:
    """Another program's window the person works in (xmessage): the hot key
    is pressed while it has the keyboard."""

    def __init__(self, w):
        self.w = w
        self.proc = subprocess.Popen(["xmessage", "-geometry", "+760+520", "another program"], env=w.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        w.procs.append(self.proc)
        self.window = wait_for("the other program's window", lambda: (w.windows("Xmessage") or [None])[0], 30)

    def take_the_keyboard(self):
        run(["xdotool", "windowactivate", "--sync", self.window], self.w.env, check_rc=False)
        x, y, width, height = self.w.geometry(self.window)
        run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2)], self.w.env)
        wait_for("the other program to have the keyboard",
                 lambda: run(["xdotool", "getactivewindow"], self.w.env, check_rc=False).stdout.strip() == self.window, 20)


def first_hot_key_of_a_start(w, stamp, busy, other):
    """A fresh start signed in; in another program, the hot key, the text and
    Ctrl+Enter typed at once, before the dialog shows; the portal must get
    the whole text."""
    e2e.start_signed_in(w)
    other.take_the_keyboard()
    text = "typed right after hotkey %s" % stamp
    if busy:
        with Hogs():
            keys(w, "ctrl+shift+w")
            type_now(w, text)
            keys(w, "ctrl+Return")
            dialog_e2e.dismiss_boxes(w, 1, "the success message")
    else:
        keys(w, "ctrl+shift+w")
        type_now(w, text)
        keys(w, "ctrl+Return")
        dialog_e2e.dismiss_boxes(w, 1, "the success message")
    got = wait_for("the post on the portal", lambda: posts_with(w, stamp), 30)
    check(got == [text], "the portal got %r of %r" % (got, text))


@e2e.case
def case_hot_key_type_ahead(w):
    """Three starts in one home (one on a busy machine), each time working
    in another program: the first hot key of each start with the text typed
    at once; then, with the dialog window made, once more; every key
    arrives, once, in order, and nothing in the other program."""
    base = "ta%d" % int(time.time())
    other = OtherProgram(w)
    for start, busy in enumerate((False, True, False)):
        first_hot_key_of_a_start(w, "%s-%d" % (base, start), busy, other)
        w.screenshot("start-%d" % start)
        # The dialog window exists now: the next hot key, typed at once again.
        again = "%s-%da" % (base, start)
        other.take_the_keyboard()
        keys(w, "ctrl+shift+w")
        type_now(w, "and again " + again)
        keys(w, "ctrl+Return")
        dialog_e2e.dismiss_boxes(w, 1, "the success message")
        got = wait_for("the second post on the portal", lambda: posts_with(w, again), 30)
        check(got == ["and again " + again], "the portal got %r" % got)
        w.bar.send_signal(signal.SIGTERM)
        check(w.bar.wait(60) == 0, "the program did not end with exit code 0")
    check(other.proc.poll() is None, "the other program ended")


# The stocks page's comparison tab and its input, and the first row's
# recommend button (client pixels of the stocks window).
COMPARISON_TAB = (116, 15)
COMPARISON_INPUT = (164, 47)
FIRST_RECOMMEND = (666, 103)


@e2e.case
def case_recommend_ctrl_enter(w):
    """Stocks page, comparison, 推荐 on a row: the dialog opens with the text
    in its input, and Ctrl+Enter sends it without a click into it."""
    e2e.start_signed_in(w)
    stocks = pages_e2e.open_from_view_menu(w, "查询个股信息", "查询股票信息")
    time.sleep(1)
    pages_e2e.click_in(w, stocks, *COMPARISON_TAB)
    pages_e2e.click_in(w, stocks, *COMPARISON_INPUT)
    type_now(w, "600519,000001")
    keys(w, "Return")
    wait_for("the comparison from the portal", lambda: w.portal_requests("/quotes/StockService/Service"), 60)
    time.sleep(2)
    w.screenshot("comparison")
    pages_e2e.click_in(w, stocks, *FIRST_RECOMMEND)
    wait_for("the recommendation dialog", lambda: [win for win in w.windows("TFunForm")
                                                  if pages_e2e.caption(w, win) == "发表微博"], 60)
    time.sleep(1)
    w.screenshot("recommendation")
    keys(w, "ctrl+Return")
    dialog_e2e.dismiss_boxes(w, 1, "the success message")
    got = wait_for("the recommendation on the portal",
                   lambda: [p["text"] for p in dialog_e2e.my_posts(w, 5) if p["text"].startswith("我向大家推荐")], 30)
    check(got[0].startswith("我向大家推荐“贵州茅台[600519]”:"), "the post: %r" % got[0])


# The author's picture in a reply dialog (client pixels).
AUTHOR_PICTURE = (26, 26)


def card_shown(w, win):
    """The user card opens beside the dialog, left of it: that strip of the
    (black) screen shows more than one colour while it is there."""
    x, y = client_origin(w, win)
    return w.colours("root", x - 120, y + 10, 100, 60) > 1


def click_input(w, win):
    """A click into the dialog's text input (no window activation first)."""
    dialog_e2e.click_at(w, win, 150, w.geometry(win)[3] - 22 - 45)


@e2e.case
def case_user_card_while_writing(w):
    """A reply typed in pieces around the author's card: a click back into
    the input closes the card and the typing goes on there; Escape closes
    the card only; a click on the card and back again loses nothing. The
    portal gets the whole text."""
    e2e.start_signed_in(w)
    stamp = "uc%d" % int(time.time())
    dialog_e2e.double_click_post(w)
    win = dialog_e2e.dialog(w, "the reply dialog")
    dialog_e2e.wait_caption(w, win, r"^回复 (.+) ：$", "a reply caption naming the author")
    time.sleep(1)
    pieces = ["one %s" % stamp, " two", " three", " four"]
    type_now(w, pieces[0])
    # the card, then a click back into the input and on with the typing
    dialog_e2e.click_at(w, win, *AUTHOR_PICTURE)
    wait_for("the user card", lambda: card_shown(w, win), 20)
    w.screenshot("card")
    click_input(w, win)
    type_now(w, pieces[1])
    wait_for("the card to close at the click", lambda: not card_shown(w, win), 10)
    w.screenshot("card-closed-by-click")
    # the card again; Escape closes it and leaves the dialog
    dialog_e2e.click_at(w, win, *AUTHOR_PICTURE)
    wait_for("the user card again", lambda: card_shown(w, win), 20)
    keys(w, "Escape")
    wait_for("the card to close at Escape", lambda: not card_shown(w, win), 10)
    check(win in w.windows("TFunForm"), "Escape closed the dialog with the card")
    click_input(w, win)
    keys(w, "ctrl+End")
    type_now(w, pieces[2])
    # the card once more: a click on it, then back into the input
    dialog_e2e.click_at(w, win, *AUTHOR_PICTURE)
    wait_for("the user card once more", lambda: card_shown(w, win), 20)
    x, y = client_origin(w, win)
    run(["xdotool", "mousemove", "--sync", str(x - 60), str(y + 40), "click", "1"], w.env)
    click_input(w, win)
    keys(w, "ctrl+End")
    type_now(w, pieces[3])
    w.screenshot("typed-around-the-card")
    keys(w, "ctrl+Return")
    dialog_e2e.dismiss_boxes(w, 1, "the success message")
    text = "".join(pieces)
    got = wait_for("the reply on the portal", lambda: posts_with(w, stamp), 30)
    check(got == [text], "the portal got %r of %r" % (got, text))


def shown_tooltips(w):
    """The tooltip windows on the screen now (GTK's, typed by their
    _NET_WM_WINDOW_TYPE)."""
    out = run(["xwininfo", "-root", "-children"], w.env).stdout
    shown = []
    for window in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M):
        kind = run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"], w.env, check_rc=False).stdout
        if "TOOLTIP" in kind and "IsViewable" in run(["xwininfo", "-id", window], w.env, check_rc=False).stdout:
            shown.append(window)
    return shown


def hover_until_tooltip(w, x, y, what):
    run(["xdotool", "mousemove", "--sync", str(x), str(y)], w.env)
    wait_for("the tooltip " + what, lambda: shown_tooltips(w), 15)


def jitter(w):
    """The hand on the mouse: a pixel's move, as a still hand makes."""
    run(["xdotool", "mousemove_relative", "--sync", "1", "1"], w.env)


def no_tooltip_for(w, seconds, what, name):
    """No tooltip shows for a while (tooltips come half a second after a
    hover, so a moment is watched, not one look)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if shown_tooltips(w):
            w.screenshot(name)
            raise e2e.Failure("a tooltip stays " + what)
        time.sleep(0.2)
    w.screenshot(name)


# The bar's minimise button; the reply dialog's favourite star; a friends
# page entry's message button (the followers' list open).
BAR_MINIMISE = (366, 13)
FAVOURITE_STAR = (359, 67)
FOLLOWERS_HEADING = (100, 19 * 2 + 9)
FIRST_ENTRY = (60, 19 * 3 + 30)
FIRST_ENTRY_MESSAGE = (72, 19 * 3 + 49)


@e2e.case
def case_tooltips_go(w):
    """A tooltip goes with its window, and does not come back over a box or
    a dialog that opened: the bar minimised and restored under a still
    pointer; the favourite star's tooltip and its success box; a friends
    entry's message button and the message dialog it opens."""
    bar = e2e.start_signed_in(w)
    x, y, _, _ = w.geometry(bar)
    hover_until_tooltip(w, x + BAR_MINIMISE[0], y + BAR_MINIMISE[1], "最小化")
    run(["xdotool", "click", "1"], w.env)
    wait_for("the bar to go", lambda: not w.windows("TVelmoraMainForm"), 20)
    no_tooltip_for(w, 1.5, "with the bar minimised", "minimised")
    w.watcher.stdin.write("activate #0 600 500\n")
    w.watcher.stdin.flush()
    wait_for("the bar back", lambda: w.windows("TVelmoraMainForm"), 20)
    no_tooltip_for(w, 2.5, "after the bar is restored", "restored")
    run(["xdotool", "mousemove", "--sync", str(x + 200), str(y + 13)], w.env)

    dialog_e2e.double_click_post(w)
    win = dialog_e2e.dialog(w, "the reply dialog")
    dialog_e2e.wait_caption(w, win, r"^回复 (.+) ：$", "a reply caption")
    time.sleep(1)
    cx, cy = client_origin(w, win)
    hover_until_tooltip(w, cx + FAVOURITE_STAR[0], cy + FAVOURITE_STAR[1], "添加到我的收藏")
    run(["xdotool", "click", "1"], w.env)
    box = wait_for("the favourite's message", lambda: (w.windows("VelmoraMessageBox") or [None])[0], 30)
    jitter(w)
    no_tooltip_for(w, 2.5, "over the 收藏成功！ box", "favourite-box")
    run(["xdotool", "windowactivate", "--sync", box, "key", "Return"], w.env, check_rc=False)
    wait_for("the message to close", lambda: not w.windows("VelmoraMessageBox"), 30)
    dialog_e2e.close_with_alt_f4(w, win)

    friends = pages_e2e.open_from_view_menu(w, "好友列表", "好友和关注者列表")
    wait_for("the followers list", lambda: w.portal_requests("/api/users/followers.json"), 60)
    time.sleep(2)
    pages_e2e.click_in(w, friends, *FOLLOWERS_HEADING)
    fx, fy = client_origin(w, friends)
    run(["xdotool", "mousemove", "--sync", str(fx + FIRST_ENTRY[0]), str(fy + FIRST_ENTRY[1])], w.env)
    time.sleep(1)
    hover_until_tooltip(w, fx + FIRST_ENTRY_MESSAGE[0], fy + FIRST_ENTRY_MESSAGE[1], "发送私信")
    run(["xdotool", "click", "1"], w.env)
    wait_for("the message dialog", lambda: [d for d in w.windows("TFunForm") if pages_e2e.caption(w, d).startswith("给 ")], 30)
    jitter(w)
    no_tooltip_for(w, 2.5, "after the message dialog opened", "message-dialog")


if __name__ == "__main__":
    sys.exit(e2e.main())
