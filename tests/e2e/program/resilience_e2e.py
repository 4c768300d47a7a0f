#!/usr/bin/python3
"""End-to-end tests of the bar under a failing portal and a dying engine.

Same harness as velmora_e2e.py (a private display, D-Bus session, HOME and
portal per case):

    resilience_e2e.py BUILD_DIR SOURCE_DIR CASE

offline_start: a first run keeps the home timeline in the cache folder; the
  next start with the portal down shows those posts (greyed) instead of an
  empty bar, and a login once the portal is back brings fresh ones.
restart_rolls: a start after one that kept the home timeline, with the
  portal up (its first answer held back a few seconds): the kept posts, then
  the first answer, and the line rolls on.

The post on show is read as a screen reader reads it (the line's name and
tooltip over AT-SPI, on the accessibility bus this script starts, as
a11y_e2e.py does); greyed is the line's pixels: no bright text pixel (all
channels at least BRIGHT) where the fresh line has many.
web_process_crash: killing the bar's web process brings its page back
  signed in, with posts and no login window.
dialog_crash: killing the reply dialog's web process brings the dialog back
  with its post and what the user had typed (sending it then posts it).
"""
import os
import re
import signal
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from the same arguments)
from velmora_e2e import check, hold_timeline, portal_call, run, wait_for  # noqa: E402
from process_tree import web_processes  # noqa: E402
from a11y_e2e import accessible_world, kept_posts, line_shows, line_state  # noqa: E402

BRIGHT = 200  # of 255: the line's white text; greyed (60 % over the blue) it stays below
LINE = (120, 2, 200, 20)  # the message area in the bar: x, y, width, height
TIMELINE = " /api/statuses/friends_timeline.json"  # as the portal logs a request of it (not a control call)


def cache_file(w, name):
    return os.path.join(w.env["XDG_CACHE_HOME"], "vexo", "velmora", name + ".json")


def seed(w, user, password):
    import base64
    w.set("UserName", user)
    w.set("Password", base64.b64encode(password.encode()).decode())
    w.set("SavePassword", "1")
    w.set("AutoLogin", "1")


def posts_on_bar(w):
    """True when the bar's line names a post ("author：text") and its
    message area shows text (many colours)."""
    bar = w.bar_window()
    return line_state() is not None and w.colours(bar, *LINE) > 8


def bright_pixels(w):
    """How many pixels of the message area are bright in every channel."""
    from PIL import Image
    path = os.path.join(w.root, "line.png")
    run(["import", "-window", w.bar_window(), "-crop", "%dx%d+%d+%d" % (LINE[2], LINE[3], LINE[0], LINE[1]), "+repage",
         path], w.env)
    with Image.open(path) as image:
        return sum(1 for p in image.convert("RGB").getdata() if min(p) >= BRIGHT)


def portal_timeline(w, user, password):
    return e2e.portal_text(w, "statuses/friends_timeline.json?count=20&id=" + user, user, password)


def quit_bar(w):
    w.click_bar(384)
    box = wait_for("the quit question", lambda: (w.windows("VelmoraMessageBox") or [None])[0], 30)
    run(["xdotool", "windowactivate", "--sync", box, "key", "Return"], w.env, check_rc=False)
    check(w.bar.wait(60) == 0, "the program did not end cleanly")


def portal_port(w):
    with open(os.path.join(w.env["XDG_CONFIG_HOME"], "vexo", "velmora.conf"), encoding="utf-8") as f:
        return int(re.search(r"G_APIPATH=http://127\.0\.0\.1:(\d+)/", f.read()).group(1))


def stop_portal(w):
    w.portal.send_signal(signal.SIGTERM)
    w.portal.wait(30)


def start_portal(w, port):
    """The portal again on the same port (the program's velmora.conf stays right)."""
    w.portal = subprocess.Popen(
        [e2e.PORTAL, "--config", os.path.join(e2e.SOURCE, "portal", "data", "portal.conf"), "--port", str(port),
         "--log", w.portal_log],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=w.env, text=True)
    w.procs.append(w.portal)
    line = w.portal.stdout.readline()
    check(line.startswith("listening on "), "the portal did not start again: " + line)


def signed_in_with_kept_timeline(w):
    """Starts the bar signed in as lina and waits until it kept her home timeline."""
    seed(w, "lina", "lina1")
    w.start()
    w.bar_window()
    w.wait_signed_in()
    wait_for("posts in the bar", lambda: posts_on_bar(w), 60, 1.0)
    return wait_for("the kept home timeline", lambda: os.path.exists(cache_file(w, "timeline1")), 60)


@e2e.case
def case_offline_start(w):
    kept = signed_in_with_kept_timeline(w)
    check(kept, "no cache file")
    info = os.stat(cache_file(w, "timeline1"))
    check(stat.S_IMODE(info.st_mode) == 0o600, "cache file mode %o" % stat.S_IMODE(info.st_mode))
    with open(cache_file(w, "timeline1"), encoding="utf-8") as f:
        text = f.read()
    check('"account":"lina"' in text and "lina1" not in text, "cache holds the account but not its password")
    w.screenshot("1-online")
    kept_text = kept_posts(cache_file(w, "timeline1"))
    fresh_bright = bright_pixels(w)
    check(fresh_bright >= 20, "the fresh line has only %d bright pixels" % fresh_bright)
    quit_bar(w)

    port = portal_port(w)
    stop_portal(w)
    w.start()
    # The automatic login fails at once (one notice from the login window,
    # which may come before the bar shows); the bar shows the kept posts,
    # greyed.
    box = wait_for("the login window's notice", lambda: (w.windows("VelmoraMessageBox") or [None])[0], 90)
    time.sleep(1)
    w.screenshot("2-login-notice")
    run(["xdotool", "windowactivate", "--sync", box, "key", "Return"], w.env, check_rc=False)
    wait_for("the notice to close", lambda: not w.windows("VelmoraMessageBox"), 30)
    bar = w.bar_window()
    line_shows(w, kept_text, True, "a kept post on the line, marked stale, with the portal down")
    wait_for("the kept posts drawn in the bar", lambda: w.colours(bar, *LINE) > 8, 60, 1.0)
    greyed = bright_pixels(w)
    check(greyed == 0, "the kept posts are not greyed: %d bright pixels (the fresh line had %d)" % (greyed, fresh_bright))
    time.sleep(4)
    w.screenshot("3-portal-down")
    check(w.bar.poll() is None, "the program ended")

    # The portal is back: the user logs in again and fresh posts come.
    start_portal(w, port)
    login = wait_for("the login window", lambda: (w.windows("TFunForm") or [None])[0], 30)
    x, y, width, height = w.geometry(login)
    run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height - 45), "click", "1"], w.env)
    w.wait_signed_in()
    wait_for("a fresh timeline request", lambda: w.portal_requests("/api/statuses/friends_timeline.json"), 60)
    line_shows(w, portal_timeline(w, "lina", "lina1"), False, "a post of the fresh timeline, no longer stale")
    wait_for("the fresh line drawn bright again", lambda: bright_pixels(w) >= 20, 30, 0.5)
    time.sleep(4)
    w.screenshot("4-back-online")
    check(bar in w.windows("TVelmoraMainForm"), "the bar window changed")


@e2e.case
def case_restart_rolls(w):
    signed_in_with_kept_timeline(w)
    quit_bar(w)

    # Started again: the kept posts show (the portal holds its first answer
    # back), the automatic login signs in, the first answer comes (the same
    # posts), and the line goes on rolling.
    kept_text = kept_posts(cache_file(w, "timeline1"))
    before = len(w.portal_requests(TIMELINE))
    hold_timeline(w, 8000)
    w.start()
    line_shows(w, kept_text, True, "a kept post on the line before the first answer", 30)
    w.screenshot("1-restarted-kept")
    check(len(w.portal_requests(TIMELINE)) == before, "the first answer came early")
    hold_timeline(w, 0)
    w.wait_signed_in()
    wait_for("the first answer after the restart",
             lambda: len(w.portal_requests(TIMELINE)) > before, 60)
    line_shows(w, portal_timeline(w, "lina", "lina1"), False, "the first answer's posts, no longer stale", 30)
    w.screenshot("2-first-answer")
    names = set()
    end = time.time() + 20
    while time.time() < end and len(names) < 3:
        state = line_state()
        if state:
            names.add(state[0])
        time.sleep(0.5)
    w.screenshot("3-rolled")
    check(len(names) >= 3, "the line stood still after the restart (%d posts named in 20 s)" % len(names))
    check(w.bar.poll() is None, "the program ended")


@e2e.case
def case_web_process_crash(w):
    e2e.start_signed_in(w)
    wait_for("posts in the bar", lambda: posts_on_bar(w), 60, 1.0)
    # Only the bar's page is left, so every web process is its own.
    procs = wait_for("the bar's web process alone", lambda: (lambda p: p if len(p) == 1 else None)(web_processes(w.bar.pid)), 60)
    time.sleep(2)
    w.screenshot("1-before")
    before = len(w.portal_requests("/api/statuses/friends_timeline.json"))
    os.kill(procs[0], signal.SIGKILL)
    wait_for("a new web process", lambda: (lambda p: p and p != procs)(web_processes(w.bar.pid)), 60)
    # The page comes back signed in: it fetches its view again, shows posts,
    # and opens no login window.
    wait_for("a timeline request after the crash",
             lambda: len(w.portal_requests("/api/statuses/friends_timeline.json")) > before, 60)
    wait_for("posts in the bar again", lambda: posts_on_bar(w), 60, 1.0)
    time.sleep(3)
    check(not w.windows("TFunForm"), "a login window opened after the crash")
    check(w.tray_picture() == 0, "no longer shown as signed in")
    w.screenshot("2-after")
    check(w.bar.poll() is None, "the program ended")


def newest_post_of(w, user, password):
    posts = portal_call(w, "statuses/user_timeline.json?id=%s&count=1" % user, user, password)
    return posts[0]["text"] if posts else ""


def click_input(w, window):
    """A click into the dialog's text input (above the 22-pixel tool bar)."""
    x, y, _, height = w.geometry(window)
    run(["xdotool", "windowactivate", "--sync", window], w.env, check_rc=False)
    run(["xdotool", "mousemove", "--sync", str(x + 150), str(y + height - 22 - 45), "click", "1"], w.env)


@e2e.case
def case_dialog_crash(w):
    e2e.start_signed_in(w)
    bar_procs = wait_for("the bar's web process alone", lambda: (lambda p: p if len(p) == 1 else None)(web_processes(w.bar.pid)), 60)
    # A double click on the post on show: the reply dialog; the user types
    # half a reply.
    bar = w.bar_window()
    wait_for("posts in the bar", lambda: posts_on_bar(w), 60, 1.0)
    x, y, _, _ = w.geometry(bar)
    run(["xdotool", "mousemove", "--sync", str(x + 140), str(y + 12), "click", "--repeat", "2", "--delay", "80", "1"], w.env)
    dialog = wait_for("the reply dialog", lambda: (w.windows("TFunForm") or [None])[0], 60)
    wait_for("the reply dialog's size", lambda: w.geometry(dialog)[2] > 300 and w.geometry(dialog)[3] > 150, 60)
    procs = wait_for("the dialog's web process", lambda: [p for p in web_processes(w.bar.pid) if p not in bar_procs], 60)
    time.sleep(2)
    draft = "draft kept %d" % (os.getpid() % 100000)
    click_input(w, dialog)
    run(["xdotool", "type", "--delay", "60", draft], w.env)
    time.sleep(1)
    w.screenshot("1-typed")
    os.kill(procs[-1], signal.SIGKILL)
    wait_for("the dialog's new web process",
             lambda: [p for p in web_processes(w.bar.pid) if p not in bar_procs and p not in procs], 60)
    time.sleep(4)
    w.screenshot("2-after")
    check(dialog in w.windows("TFunForm"), "the dialog window went away")
    # What was typed is back in the input: sending it posts it.
    click_input(w, dialog)
    run(["xdotool", "key", "--clearmodifiers", "ctrl+Return"], w.env)
    wait_for("the post with the kept draft", lambda: newest_post_of(w, "demo", "demo") == draft, 60, 1.0)
    box = wait_for("the sent notice", lambda: (w.windows("VelmoraMessageBox") or [None])[0], 30)
    run(["xdotool", "windowactivate", "--sync", box, "key", "Return"], w.env, check_rc=False)
    check(w.bar.poll() is None, "the program ended")


if __name__ == "__main__":
    sys.exit(e2e.main(lambda: accessible_world(portal_args=["--control", "on"])))
