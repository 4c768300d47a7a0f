#!/usr/bin/python3
"""End-to-end test of the user's own stocks in the real program.

Run like velmora_e2e.py (same World, private display, bus and HOME):

    watchlist_e2e.py BUILD_DIR SOURCE_DIR CASE

With the reference portal's quotes at 09:30 of the trading day, the case
adds two stocks on the stocks page (a single query and a comparison row),
switches the bar to the fifth view "自选股行情" and watches them roll; moves
the portal's day to the close, where 宁德时代 is up 7.30 %, and sees the
move alert through the notification stand-in (tests/support/
notification_server.py) while the bar is minimised; then ends the program
with SIGTERM, starts it again and finds the list kept, the view on the
stocks, and no second alert the same day.

Needs Debian's python3-dbus, python3-gi and python3-pil.
"""
import json
import os
import re
import signal
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from argv)
from velmora_e2e import World, check, client_origin, run, wait_for  # noqa: E402
import desktop_e2e  # noqa: E402
import pages_e2e  # noqa: E402

WATCH_KEY = e2e.KEY + "\\Watchlist"
UP = (0xFF, 0x6B, 0x6B)     # the line's red for a rising stock
DOWN = (0x4F, 0xE0, 0x8A)   # and green for a falling one
REFRESH_MS = 8000
# The settings icon (16 x 16 at 7, 4); its menu opens under it: a 20-pixel
# heading, then entries 19 pixels apart.
SETUP_BUTTON = (15, 12)
SETTINGS_ITEM_Y = {"自选股涨跌提醒": 20 + 1 + 20 + 6 * 19 + 9}


def watched(w):
    r = run([e2e.VXOREG, "query", WATCH_KEY, "/v", "demo"], w.env, check_rc=False)
    m = re.search(r"^\s*demo\s+REG_\w+\s*(.*)$", r.stdout, re.M)
    return m.group(1).strip() if m else None


def set_quotes_clock(w, clock):
    port = re.search(r":(\d+)/", open(os.path.join(w.env["XDG_CONFIG_HOME"], "vexo", "velmora.conf"),
                                       encoding="utf-8").read()).group(1)
    url = "http://127.0.0.1:%s/portal-control/injection?quotes_clock=%s" % (port, clock)
    with urllib.request.urlopen(url, timeout=10) as r:
        check(json.loads(r.read())["quotes_clock"] == clock, "the portal's clock did not move")


def line_picture(w, name):
    """A screenshot and the line's pixels (the bar's blue message area)."""
    from PIL import Image
    path = w.screenshot(name)
    x, y, width, _ = w.geometry(w.bar_window())
    img = Image.open(path).convert("RGB").crop((x + 116, y + 2, x + width - 70, y + 23))
    return path, img


def coloured(img, colour):
    return sum(1 for p in img.getdata() if all(abs(a - b) <= 40 for a, b in zip(p, colour)))


def choose_view(w, entry):
    open_menu(w, pages_e2e.VIEW_BUTTON, "view-menu")
    x, y, _, _ = w.geometry(w.bar_window())
    item_y = pages_e2e.MENU_TOP + 20 + pages_e2e.MENU_ENTRY[entry] * 19 + 9
    click_menu_item(w, x + pages_e2e.VIEW_BUTTON[0] + 36, y + item_y)


def click_menu_item(w, x, y):
    """The pointer over the entry first: the popup takes a click once it has seen the pointer."""
    run(["xdotool", "mousemove", "--sync", str(x), str(y)], w.env)
    time.sleep(0.5)
    run(["xdotool", "click", "1"], w.env)


def open_menu(w, button, name):
    """Clicks a button of the bar until its menu shows (white under the
    button); a click that only takes the focus back from an earlier popup
    opens none."""
    from PIL import Image
    for attempt in range(3):
        just_refreshed(w)
        w.click_bar(*button)
        for _ in range(10):
            time.sleep(0.2)
            path = w.screenshot("%s-%d" % (name, attempt))
            x, y, _, _ = w.geometry(w.bar_window())
            left = x + button[0] - 5
            area = Image.open(path).convert("RGB").crop((left, y + 45, left + 100, y + 135))
            if sum(1 for p in area.getdata() if p == (255, 255, 255)) > 4500:
                time.sleep(0.8)  # drawn before it takes clicks
                return
    check(False, "the %s did not open" % name)


def refreshes(w):
    return len(w.portal_requests("/api/statuses/friends_timeline.json")) + len(
        w.portal_requests("/quotes/StockService/Service"))


def just_refreshed(w):
    """Waits for the bar's next refresh: every fetch hides its menu, so a
    menu is used right after one (the test's refresh comes every few seconds)."""
    n = refreshes(w)
    wait_for("the bar's next refresh", lambda: refreshes(w) > n, REFRESH_MS / 1000.0 * 4, 0.1)


def open_stocks_page(w):
    choose_view(w, "查询个股信息")
    return wait_for("the stocks window", lambda: next(
        (win for win in w.windows("TFunForm") if pages_e2e.caption(w, win) == "查询股票信息"), None), 60)


def stocks_rolling(w, what, shots):
    """Pictures of the line until it has shown two different stocks, each in
    its colour; gives their paths."""
    seen = {}

    def two_stocks():
        path, img = line_picture(w, "%s-%d" % (shots, len(seen)))
        if coloured(img, UP) + coloured(img, DOWN) > 20:
            seen.setdefault(img.tobytes(), path)
        return list(seen.values()) if len(seen) >= 2 else None
    return wait_for(what, two_stocks, 60, 1.0)


def make_world():
    world = World(portal_args=["--control", "on", "--quotes-clock", "09:30"])
    with open(os.path.join(world.env["XDG_CONFIG_HOME"], "vexo", "velmora.conf"), "a", encoding="utf-8") as f:
        f.write("G_TESTREFRESHINTERVAL=%d\n" % REFRESH_MS)
    return world


@e2e.case
def case_watchlist(w):
    notes = desktop_e2e.start_notification_server(w)
    e2e.start_signed_in(w)

    # 1. Two stocks from the stocks page: the single quote's button, then the
    #    first row of a comparison.
    stocks = open_stocks_page(w)
    time.sleep(1)
    pages_e2e.click_in(w, stocks, 150, 47)
    run(["xdotool", "type", "--delay", "80", "600519"], w.env)
    run(["xdotool", "key", "Return"], w.env)
    wait_for("the quote", lambda: w.portal_requests("/charts/stock/r/p3/600519.png"), 60)
    time.sleep(1)
    w.screenshot("1-quote")
    pages_e2e.click_in(w, stocks, 51, 124)
    wait_for("the first stock kept under the account", lambda: watched(w) == "600519.sh", 30)
    pages_e2e.click_in(w, stocks, 115, 15)
    pages_e2e.click_in(w, stocks, 200, 47)
    run(["xdotool", "type", "--delay", "60", "300750,600519"], w.env)
    run(["xdotool", "key", "Return"], w.env)
    time.sleep(3)
    w.screenshot("2-comparison")
    pages_e2e.click_in(w, stocks, 88, 103)
    wait_for("the second stock, after the first", lambda: watched(w) == "600519.sh,300750.sz", 30)
    time.sleep(1)
    w.screenshot("3-both-starred")
    run(["xdotool", "windowactivate", "--sync", stocks, "key", "Escape"], w.env, check_rc=False)
    wait_for("the stocks window to close", lambda: not w.windows("TFunForm"), 30)

    # 2. The fifth view: the two stocks roll in the line, red up, green down.
    before = len(w.portal_requests("/quotes/StockService/Service"))
    choose_view(w, "自选股行情")
    wait_for("the quotes of the list", lambda: len(w.portal_requests("/quotes/StockService/Service")) > before, 30)
    shots = stocks_rolling(w, "two stocks rolling in the line", "4-line")
    print("line pictures: %s" % shots)

    # 3. "自选股涨跌提醒" from the settings menu (off until then).
    check(w.get("StockAlert") in (None, "0"), "the alert was on before it was chosen")
    open_menu(w, SETUP_BUTTON, "5-settings-menu")
    x, y, _, _ = w.geometry(w.bar_window())
    click_menu_item(w, x + 47, y + SETTINGS_ITEM_Y["自选股涨跌提醒"])
    wait_for("the alert switched on", lambda: w.get("StockAlert") == "1", 30)

    # 4. The day moves on to the close while the bar is minimised: 宁德时代
    #    is up 7.30 %, one notification says so.
    w.click_bar(364)
    wait_for("the bar to hide", lambda: not w.windows("TVelmoraMainForm"), 30)
    set_quotes_clock(w, "15:00")
    records = wait_for("the move alert", lambda: json.loads(notes.Records()), 60, 0.5)
    n = records[0]
    check(n["summary"] == "自选股涨跌超过 3%", "summary %r" % n["summary"])
    check(n["body"].startswith("宁德时代(300750) 涨 7.30%，现价 "), "body %r" % n["body"])
    notes.InvokeDefault(desktop_e2e.dbus.UInt32(n["id"]))
    wait_for("the bar back", lambda: w.windows("TVelmoraMainForm"), 30)
    _, img = line_picture(w, "5-after-the-move")
    time.sleep(REFRESH_MS * 2 / 1000.0)
    check(len(json.loads(notes.Records())) == 1, "the alert came again: %s" % notes.Records())

    # 5. SIGTERM, a new start: the list is kept, the bar comes back on the
    #    stocks, and the stock that moved today is not announced again.
    w.bar.send_signal(signal.SIGTERM)
    check(w.bar.wait(60) == 0, "SIGTERM did not end the program cleanly")
    check(watched(w) == "600519.sh,300750.sz", "the list after the quit: %r" % watched(w))
    w.start()
    w.wait_signed_in()
    wait_for("the login window to go", lambda: not w.windows("TFunForm"), 30)
    shots = stocks_rolling(w, "the stocks rolling after the restart", "6-restarted")
    print("line pictures after the restart: %s" % shots)
    time.sleep(REFRESH_MS * 2 / 1000.0)
    check(len(json.loads(notes.Records())) == 1, "announced again after the restart: %s" % notes.Records())
    # the stocks page knows the list too: its row buttons are marked
    stocks = open_stocks_page(w)
    time.sleep(1)
    pages_e2e.click_in(w, stocks, 150, 47)
    run(["xdotool", "type", "--delay", "80", "300750"], w.env)
    run(["xdotool", "key", "Return"], w.env)
    time.sleep(3)
    print("screenshot: " + w.screenshot("7-stocks-page-after-restart"))


if __name__ == "__main__":
    sys.exit(e2e.main(make_world))
