#!/usr/bin/env python3
"""End-to-end tests of the real velmora program ended from outside: SIGTERM
(logout, shutdown), SIGINT (Ctrl+C) and SIGHUP quit it the way the tray
menu's "退出" does, without the question: exit code 0, the bar's place
saved, the unpacked bundle removed, and the next start in the same home
works.

Run like velmora_e2e.py (same arguments, same private session):

    end_request_e2e.py BUILD_DIR SOURCE_DIR CASE
"""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from the command line)
from velmora_e2e import Failure, check, run, wait_for  # noqa: E402

PLACE = (240, 320)  # where the test drags the bar: left, top


def signed_in_at_place(w):
    bar = e2e.start_signed_in(w)
    run(["xdotool", "windowmove", bar, str(PLACE[0]), str(PLACE[1])], w.env, check_rc=False)
    wait_for("the bar at its new place", lambda: w.geometry(bar)[:2] == PLACE, 20)
    return bar


def end_by(w, signum):
    """Sends the signal; the program must end by itself, soon, with 0."""
    t0 = time.monotonic()
    w.bar.send_signal(signum)
    try:
        rc = w.bar.wait(20)
    except subprocess.TimeoutExpired:
        w.screenshot("still-running")
        raise Failure("still running 20 s after %s" % signal.Signals(signum).name)
    check(rc == 0, "exit code %d after %s" % (rc, signal.Signals(signum).name))
    print("%s: ended in %.1f s" % (signal.Signals(signum).name, time.monotonic() - t0))


def check_quit_like_the_menu(w):
    saved = (w.get("Left"), w.get("Top"), w.get("Width"))
    check(saved == (str(PLACE[0]), str(PLACE[1]), "400"), "saved place %r" % (saved,))
    check(not os.path.exists(w.bundle_folder()), "the unpacked bundle is still there")
    check(not w.windows("TVelmoraMainForm") and not w.windows("VelmoraMessageBox"), "a window stayed")


def check_next_start(w):
    """The next start in the same home: the bar at the saved place, signed in."""
    w.start()
    bar = w.bar_window()
    wait_for("the bar at the saved place", lambda: w.geometry(bar)[:2] == PLACE, 30)
    w.wait_signed_in()
    time.sleep(2)
    w.screenshot("next-start")
    check(w.bar.poll() is None, "the next start ended")


@e2e.case
def case_sigterm(w):
    signed_in_at_place(w)
    w.screenshot("before")
    end_by(w, signal.SIGTERM)
    check_quit_like_the_menu(w)
    check_next_start(w)


@e2e.case
def case_sigint_over_the_quit_question(w):
    """Ctrl+C while the quit question waits for an answer: the question goes
    and the program quits all the same."""
    signed_in_at_place(w)
    w.click_bar(384)
    wait_for("the quit question", lambda: w.windows("VelmoraMessageBox"), 30)
    w.screenshot("question")
    end_by(w, signal.SIGINT)
    check_quit_like_the_menu(w)
    check_next_start(w)


@e2e.case
def case_sighup(w):
    signed_in_at_place(w)
    end_by(w, signal.SIGHUP)
    check_quit_like_the_menu(w)


if __name__ == "__main__":
    sys.exit(e2e.main())
