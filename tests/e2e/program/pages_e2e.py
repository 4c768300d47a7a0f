#!/usr/bin/python3
"""End-to-end tests of the friends and stocks pages in the real program.

Run like velmora_e2e.py (whose World, check and wait_for it uses):

    pages_e2e.py BUILD_DIR SOURCE_DIR CASE

Signed in as demo, the view menu of the bar opens each page in the general
secondary window; the cases drive the pages with the mouse and keyboard and
read the effects back from the reference portal, and what a page shows over
AT-SPI (the accessibility bus a11y_e2e.py starts).
"""
import functools
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from argv)
from velmora_e2e import Failure, World, check, client_origin, portal_call, run, wait_for  # noqa: E402

# The view-type button sits in the bar's right group (8 x 8 at 348, 9); its
# menu opens under it: a 20-pixel heading, then entries 19 pixels apart.
VIEW_BUTTON = (352, 13)
MENU_TOP = 9 + 8
MENU_ENTRY = {"自选股行情": 4, "好友列表": 5, "查询个股信息": 6}


def portal_ids(w, what):
    """The ids the portal lists for demo: 'friends' (followed) or 'followers'."""
    return portal_call(w, "%s/ids.json?id=demo" % what)



def caption(w, window):
    return run(["xdotool", "getwindowname", window], w.env, check_rc=False).stdout.strip()


def open_from_view_menu(w, entry, title):
    """Opens a page from the bar's view menu; returns its window once captioned."""
    w.click_bar(*VIEW_BUTTON)
    time.sleep(1)  # the menu popup draws itself
    x, y, _, _ = w.geometry(w.bar_window())
    item_y = MENU_TOP + 20 + MENU_ENTRY[entry] * 19 + 9
    run(["xdotool", "mousemove", "--sync", str(x + VIEW_BUTTON[0] + 36), str(y + item_y), "click", "1"], w.env)
    return wait_for("the window captioned " + title,
                    lambda: next((win for win in w.windows("TFunForm") if caption(w, win) == title), None), 60)


def click_in(w, window, px, py, hover_first=False):
    x, y = client_origin(w, window)
    if hover_first:
        run(["xdotool", "mousemove", "--sync", str(x + px), str(y + py)], w.env)
        time.sleep(0.5)
    run(["xdotool", "mousemove", "--sync", str(x + px), str(y + py), "click", "1"], w.env)


def answer_message(w, what):
    box = wait_for(what, lambda: (w.windows("VelmoraMessageBox") or [None])[0], 30)
    w.screenshot("message")
    run(["xdotool", "windowactivate", "--sync", box, "key", "Return"], w.env, check_rc=False)
    wait_for("the message to close", lambda: not w.windows("VelmoraMessageBox"), 30)


# ---------------------------------------------------------------- cases

def page_case(fn):
    """A case of this script: it starts from a signed-in bar."""
    return e2e.case(functools.wraps(fn)(lambda w: (e2e.start_signed_in(w), fn(w))))


@page_case
def case_view_menu_pages(w):
    """Both pages open from the view menu in the general window, with their captions and sizes."""
    friends = open_from_view_menu(w, "好友列表", "好友和关注者列表")
    wait_for("the friends page's lists from the portal", lambda: w.portal_requests("/api/users/followers.json"), 60)
    _, _, width, height = w.geometry(friends)
    check(abs(width - 250) <= 2 and 400 <= height <= 410, "friends window size %dx%d" % (width, height))
    # under the bar, at its left edge (the frame's corner is the place asked for)
    bx, by, _, _ = w.geometry(w.bar_window())
    fx, fy = client_origin(w, friends)
    check(bx <= fx <= bx + 8 and by + 27 <= fy <= by + 27 + 40, "friends window at %r, bar at %r" % ((fx, fy), (bx, by)))
    time.sleep(1)
    w.screenshot("friends")
    stocks = open_from_view_menu(w, "查询个股信息", "查询股票信息")
    check(len(w.windows("TFunForm")) == 1, "the stocks page did not take the general window's turn")
    _, _, width, height = w.geometry(stocks)
    check(730 <= width <= 742 and 480 <= height <= 492, "stocks window size %dx%d" % (width, height))
    # the default place: a quarter of the screen from the left and the top
    sw, sh = (int(v) for v in run(["xdotool", "getdisplaygeometry"], w.env).stdout.split())
    sx, sy = client_origin(w, stocks)
    check(sw // 4 <= sx <= sw // 4 + 8 and sh // 4 <= sy <= sh // 4 + 40, "stocks window at %r" % ((sx, sy),))
    time.sleep(1)
    w.screenshot("stocks")


@page_case
def case_follow_from_friends(w):
    """A follower followed back on the friends page shows in the portal's lists."""
    before = portal_ids(w, "friends")
    followers = portal_ids(w, "followers")
    friends = open_from_view_menu(w, "好友列表", "好友和关注者列表")
    wait_for("the followers list", lambda: w.portal_requests("/api/users/followers.json"), 60)
    time.sleep(2)
    # the third heading opens the followers; its first entry starts under it
    click_in(w, friends, 100, 19 * 2 + 9)
    time.sleep(1)
    w.screenshot("followers")
    entry_top = 19 * 3
    # hovering the entry shows its buttons: message, then follow
    click_in(w, friends, 94, entry_top + 49, hover_first=True)
    answer_message(w, "the follow message")
    after = wait_for("the follow at the portal", lambda: (lambda a: a if len(a) == len(before) + 1 else None)(portal_ids(w, "friends")), 30)
    added = [i for i in after if i not in before]
    check(len(added) == 1 and added[0] in followers, "followed %r, followers %r" % (added, followers))
    time.sleep(1)
    w.screenshot("followed-back")


@page_case
def case_stock_query(w):
    """A query on the stocks page shows the quote and its four chart pictures."""
    stocks = open_from_view_menu(w, "查询个股信息", "查询股票信息")
    time.sleep(1)
    click_in(w, stocks, 150, 47)
    run(["xdotool", "type", "--delay", "80", "600519"], w.env)
    run(["xdotool", "key", "Return"], w.env)
    for kind in ("r/p3", "rv/p3", "k/d3", "kv/d3"):
        wait_for("the chart " + kind, lambda: w.portal_requests("/charts/stock/%s/600519.png" % kind), 60)
    check(w.portal_requests("/quotes/StockService/Service"), "no quote request")
    # the quote as a screen reader reads the page: the stock's name and code
    # from the portal's answer, and its last close (1702.5 in the seed data)
    from a11y_e2e import program_texts  # Debian's python with Atspi, here only
    seen = []

    def quote_shown():
        seen[:] = program_texts("查询股票信息")
        text = "\n".join(seen)
        return "贵州茅台" in text and "600519" in text and "1702.5" in text
    try:
        wait_for("the quote's text on the stocks page", quote_shown, 30, 1.0)
    except Failure:
        raise Failure("the quote's text is not on the stocks page: %r" % [t for t in seen if t.strip()][:80])
    time.sleep(2)
    path = w.screenshot("stock-600519")
    # the chart area (under the quote, 330 x 160 each) holds many colours
    check(w.colours(stocks, 30, 150, 320, 150) > 20, "the intraday chart is not drawn")
    check(w.colours(stocks, 380, 150, 320, 150) > 20, "the K-line chart is not drawn")
    check(w.colours(stocks, 30, 310, 320, 70) > 5, "the volume chart is not drawn")
    print("screenshot: " + path)


if __name__ == "__main__":
    from a11y_e2e import accessible_world
    sys.exit(e2e.main(accessible_world))
