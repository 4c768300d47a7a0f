#!/usr/bin/env python3
"""The bar where a person drags it, in one home kept across starts: at the
bottom edge and in the bottom-right corner its menus open above their buttons,
whole and on the screen; dragged along the top edge and started again, the
login window opens under the bar, and above it at the bottom edge, as the
friends window does.

Run like velmora_e2e.py (same World, private display with openbox, bus and
HOME):

    edges_e2e.py BUILD_DIR SOURCE_DIR CASE
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from argv)
from velmora_e2e import check, run, wait_for  # noqa: E402
from pages_e2e import MENU_ENTRY  # noqa: E402

SCREEN = (1280, 800)  # gui-session.sh's display
GRIP = (30, 12)  # a free place of the bar that drags it
# The menu buttons of the bar (the settings icon, 16 x 16 at 4, 4; the view
# button, 8 x 8 at 348, 9): where to click and where their tops are.
MENUS = {"settings": ((12, 12), 4), "view": ((352, 13), 9)}


def drag_bar(w, bar, left, top, expect=None):
    """Drags the bar by its grip with the mouse, in small steps, so that its
    top-left corner is asked to be at (left, top), and waits until it is at
    `expect` (the place the place rules make of it; (left, top) when not
    given). The window manager takes over the drag a moment after the press;
    travel before that is lost, so a drag that falls short goes on from
    where the bar is."""
    expect = expect or (left, top)
    for _ in range(3):
        x, y, _, _ = w.geometry(bar)
        if (x, y) == expect:
            return
        px, py = x + GRIP[0], y + GRIP[1]
        run(["xdotool", "mousemove", "--sync", str(px), str(py), "mousedown", "1"], w.env)
        time.sleep(0.5)
        steps = 12
        for i in range(1, steps + 1):
            run(["xdotool", "mousemove", str(px + (left - x) * i // steps), str(py + (top - y) * i // steps)], w.env)
            time.sleep(0.05)
        time.sleep(0.3)
        run(["xdotool", "mouseup", "1"], w.env)
        try:
            wait_for("the bar dragged to %r" % (expect,), lambda: w.geometry(bar)[:2] == expect, 5)
            return
        except e2e.Failure:
            pass
    raise e2e.Failure("the bar did not go to %r by the mouse: at %r" % (expect, w.geometry(bar)[:2]))


def popups(w):
    """The program's shown popup windows (override-redirect, named by the
    program's class) as (x, y, width, height)."""
    tree = run(["xwininfo", "-root", "-children"], w.env).stdout
    found = []
    for m in re.finditer(r"^\s+(0x[0-9a-f]+) .*\(\"velmora\" \"Velmora\"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", tree, re.M):
        info = run(["xwininfo", "-id", m.group(1)], w.env, check_rc=False).stdout
        if "IsViewable" in info and "Override Redirect State: yes" in info:
            found.append((int(m.group(4)), int(m.group(5)), int(m.group(2)), int(m.group(3))))
    return found


def open_menu(w, bar, name):
    """Clicks a menu button of the bar; the menu popup's geometry once shown."""
    (bx, by), _ = MENUS[name]
    w.click_bar(bx, by)
    menu = wait_for("the %s menu" % name, lambda: (lambda p: p[0] if len(p) == 1 and p[0][3] > 60 else None)(popups(w)),
                    20)
    time.sleep(0.5)  # drawn
    return menu


def close_menu(w):
    # A press elsewhere closes it and goes nowhere else.
    run(["xdotool", "mousemove", "--sync", "640", "300", "click", "1"], w.env)
    wait_for("the menu to close", lambda: not popups(w), 20)


def check_menus_on_screen(w, bar, where):
    x, y, width, _ = w.geometry(bar)
    for name, (_, button_top) in MENUS.items():
        mx, my, mw, mh = open_menu(w, bar, name)
        w.screenshot("%s-%s" % (where, name))
        check(0 <= mx and mx + mw <= SCREEN[0] and 0 <= my and my + mh <= SCREEN[1],
              "%s: the %s menu %r is not whole on the %dx%d screen" % (where, name, (mx, my, mw, mh), *SCREEN))
        # No room below a bar at the bottom edge: above its button.
        check(my + mh == y + button_top, "%s: the %s menu %r does not end at its button's top %d"
              % (where, name, (mx, my, mw, mh), y + button_top))
        check(x <= mx + mw and mx <= x + width, "%s: the %s menu %r is not over the bar" % (where, name, (mx, my, mw, mh)))
        close_menu(w)


@e2e.case
def case_menus_at_the_edges(w):
    bar = e2e.start_signed_in(w)
    bottom = SCREEN[1] - 25
    # At the bottom edge.
    drag_bar(w, bar, 300, bottom)
    check_menus_on_screen(w, bar, "bottom")
    # A menu still opens under its button where there is room.
    drag_bar(w, bar, 300, 400)
    mx, my, mw, mh = open_menu(w, bar, "view")
    check(my == 400 + 9 + 8, "the view menu %r is not under its button" % ((mx, my, mw, mh),))
    close_menu(w)
    # In the bottom-right corner (the bar stays 5 pixels inside the right
    # edge): the view menu, near the bar's right end, is kept on the screen.
    right = SCREEN[0] - 400 - 5
    drag_bar(w, bar, SCREEN[0], bottom, (right, bottom))
    check_menus_on_screen(w, bar, "corner")

    # The place is kept as it is (the place rules say nothing of the bottom
    # edge), and the next start puts the bar there again.
    w.click_bar(384)
    box = wait_for("the quit question", lambda: (w.windows("VelmoraMessageBox") or [None])[0], 30)
    run(["xdotool", "windowactivate", "--sync", box, "key", "Return"], w.env, check_rc=False)
    check(w.bar.wait(60) == 0, "the program did not end well")
    check((w.get("Left"), w.get("Top")) == (str(right), str(bottom)),
          "saved place %r" % ((w.get("Left"), w.get("Top")),))
    w.start()
    bar = w.bar_window()
    wait_for("the bar at its saved place", lambda: w.geometry(bar)[:2] == (right, bottom), 30)
    w.wait_signed_in()
    check_menus_on_screen(w, bar, "next-start")
    # A page the bar opens under itself opens above it here: the friends
    # list from the view menu, with its frame.
    mx, my, _, _ = open_menu(w, bar, "view")
    run(["xdotool", "mousemove", "--sync", str(mx + 36), str(my + 20 + MENU_ENTRY["好友列表"] * 19 + 9), "click", "1"], w.env)
    friends = wait_for("the friends window", lambda: (w.windows("TFunForm") or [None])[0], 30)
    wait_for("the friends window at its page's size", lambda: w.geometry(friends)[3] > 300, 30)
    wait_for("the friends window right above the bar (its client area ends at %d)" % (bottom - 2),
             lambda: bottom - 2 - 4 <= e2e.client_origin(w, friends)[1] + w.geometry(friends)[3] <= bottom - 2, 20)
    time.sleep(1)
    w.screenshot("friends-above-the-bar")


def login_window(w):
    login = wait_for("the login window", lambda: (w.windows("TFunForm") or [None])[0], 60)
    wait_for("the login window's size", lambda: w.geometry(login)[2] > 100, 30)
    return login


def check_login_under_bar(w, bar, start):
    login = login_window(w)
    bx, by, _, _ = w.geometry(bar)
    # Its page asked for the bar's left edge, 27 pixels below the bar's top.
    wait_for("start %d: the login window under the bar at %r" % (start, (bx, by + 27)),
             lambda: e2e.client_origin(w, login) == (bx, by + 27), 20)
    return login


@e2e.case
def case_login_beside_the_bar(w):
    """Restarts with the bar dragged elsewhere: the login window is under
    the bar every time, also when the bar shows the last timeline kept from
    the start before (its pictures make the bar's page take longer); above
    the bar when the bar is at the bottom edge."""
    w.seed_demo(auto_login=False)
    w.start()
    bar = w.bar_window()
    login = check_login_under_bar(w, bar, 0)
    x, y, width, height = w.geometry(login)
    run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height - 45), "click", "1"], w.env)
    w.wait_signed_in()
    wait_for("the timeline from the portal", lambda: w.portal_requests("/api/statuses/friends_timeline.json"), 60)
    # Dragged along the top edge, as a person moves it out of the way.
    drag_bar(w, bar, 368, 1)
    for start in (1, 2):
        w.bar.terminate()
        check(w.bar.wait(60) == 0, "the program did not end well")
        check((w.get("Left"), w.get("Top")) == ("368", "1"), "saved place %r" % ((w.get("Left"), w.get("Top")),))
        w.start()
        bar = w.bar_window()
        wait_for("the bar at its saved place", lambda: w.geometry(bar)[:2] == (368, 1), 30)
        check_login_under_bar(w, bar, start)
        time.sleep(1)
        w.screenshot("start-%d" % start)
    # At the bottom edge there is no room under the bar: the next start
    # opens the login window right above it.
    bottom = SCREEN[1] - 25
    drag_bar(w, bar, 300, bottom)
    w.bar.terminate()
    check(w.bar.wait(60) == 0, "the program did not end well")
    w.start()
    bar = w.bar_window()
    wait_for("the bar at the bottom edge", lambda: w.geometry(bar)[:2] == (300, bottom), 30)
    login = login_window(w)
    _, _, _, height = w.geometry(login)
    wait_for("the login window right above the bar at %r" % ((300, bottom - 2 - height),),
             lambda: e2e.client_origin(w, login) == (300, bottom - 2 - height), 20)
    time.sleep(1)
    w.screenshot("above-the-bar")


if __name__ == "__main__":
    sys.exit(e2e.main())
