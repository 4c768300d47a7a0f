#!/usr/bin/env python3
"""End-to-end tests of the real velmora program with hostile files in the
user's own folders, which any program of the user can write: FIFOs at the
drafts file and at the kept timelines (an open of one waits for a writer for
good), and a drafts file under its size limit built to be slow to read
(31 large drafts, then 14,000 entries of one key). Each time the hot key's
dialog opens, the program answers over D-Bus, and SIGTERM ends it.

Run like velmora_e2e.py (same arguments, same private session):

    hostile_files_e2e.py BUILD_DIR SOURCE_DIR CASE
"""
import json
import os
import signal
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from the command line)
from velmora_e2e import Failure, check, run, wait_for  # noqa: E402
import dialog_e2e as d  # noqa: E402


def state_folder(w):
    return os.path.join(w.env["HOME"], ".local", "state", "vexo", "velmora")


def cache_folder(w):
    return os.path.join(w.env["HOME"], ".cache", "vexo", "velmora")


def answer_time(w):
    """Seconds the program takes to answer a D-Bus call of its tray item
    (a property read, served by its loop); fails past 10 s."""
    name = "org.kde.StatusNotifierItem-%d-1" % w.bar.pid
    t0 = time.monotonic()
    r = run(["gdbus", "call", "--session", "--dest", name, "--object-path", "/StatusNotifierItem",
             "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Status",
             "--timeout", "10"], w.env, check_rc=False, timeout=30)
    took = time.monotonic() - t0
    check(r.returncode == 0, "the program did not answer over D-Bus: %s" % r.stderr.strip())
    return took


def open_dialog(w, what):
    """The hot key, then the dialog; the seconds it took to show."""
    t0 = time.monotonic()
    run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+w"], w.env)
    win = d.dialog(w, what)
    took = time.monotonic() - t0
    d.wait_size(w, win, 403, 145, what + " at 403 x 145")
    print("%s: shown after %.2f s" % (what, took))
    return win, took


def end_by_sigterm(w):
    t0 = time.monotonic()
    w.bar.send_signal(signal.SIGTERM)
    try:
        rc = w.bar.wait(20)
    except subprocess.TimeoutExpired:
        w.screenshot("still-running")
        raise Failure("still running 20 s after SIGTERM")
    check(rc == 0, "exit code %d after SIGTERM" % rc)
    print("SIGTERM: ended in %.1f s" % (time.monotonic() - t0))


def fifo(path):
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    os.mkfifo(path, 0o600)


# ---------------------------------------------------------------- cases

@e2e.case
def case_fifo_drafts(w):
    """A FIFO at drafts.json: read when the dialog loads, again when a draft
    is kept and at the close. The dialog opens, a draft typed is kept in a
    regular file put in the FIFO's place, and SIGTERM ends the program."""
    fifo(os.path.join(state_folder(w), "drafts.json"))
    d.signed_in(w)
    win, _ = open_dialog(w, "the new-post dialog")
    w.screenshot("dialog-over-fifo")
    answer_time(w)
    d.type_text(w, win, "kept beside a fifo")
    d.close_with_alt_f4(w, win)
    try:
        wait_for("the draft kept", lambda: d.kept_drafts(w).get("post") == "kept beside a fifo", 20)
    except Failure:
        raise Failure("the draft kept is %r" % d.kept_drafts(w).get("post"))
    check(stat.S_ISREG(os.lstat(d.drafts_file(w)).st_mode), "the drafts file is no regular file")
    answer_time(w)
    # Another FIFO in its place, with the dialog open at the end.
    os.unlink(d.drafts_file(w))
    fifo(d.drafts_file(w))
    win, _ = open_dialog(w, "the new-post dialog again")
    d.type_text(w, win, " and more")
    answer_time(w)
    end_by_sigterm(w)


@e2e.case
def case_fifo_timelines(w):
    """FIFOs at every kept timeline: the sign-in reads them for an offline
    start. The bar signs in, the dialog opens, SIGTERM ends the program."""
    for k in range(8):
        fifo(os.path.join(cache_folder(w), "timeline%d.json" % k))
    d.signed_in(w)
    answer_time(w)
    win, _ = open_dialog(w, "the new-post dialog")
    w.screenshot("signed-in-over-fifos")
    answer_time(w)
    end_by_sigterm(w)


def slow_drafts_text():
    """31 drafts of 14,000 characters of the demo account, then 14,000
    one-letter entries of one key, each another letter than the one before:
    just under the 1 MiB limit."""
    entries = [{"account": "demo", "key": "pm/u%02d" % k, "text": "y" * 14000} for k in range(31)]
    entries += [{"account": "demo", "key": "post", "text": "ab"[k % 2]} for k in range(14000)]
    text = json.dumps({"drafts": entries}, separators=(",", ":"))
    check(len(text) < 1 << 20, "the slow file is %d bytes" % len(text))
    return text


@e2e.case
def case_slow_drafts(w):
    """The slow drafts file: the dialog opens within a second of the hot key
    with its draft, and the program answers over D-Bus within a second while
    a draft is kept (the page asks after a pause in the typing) and at the
    close (the file is read and written again each time)."""
    os.makedirs(state_folder(w), mode=0o700, exist_ok=True)
    with open(d.drafts_file(w), "w", encoding="utf-8") as f:
        f.write(slow_drafts_text())
    os.chmod(d.drafts_file(w), 0o600)
    d.signed_in(w)
    # A first dialog, so that the second measures the drafts, not a first
    # web process starting on a loaded machine.
    win, _ = open_dialog(w, "the first new-post dialog")
    d.close_with_alt_f4(w, win)
    win, took = open_dialog(w, "the new-post dialog")
    w.screenshot("dialog-with-slow-drafts")
    check(took < 1.0, "the dialog took %.2f s to open" % took)
    d.type_text(w, win, "typed")
    # The page asks for the draft to be kept after a pause in the typing.
    def kept_typed():
        return "typed" in d.kept_drafts(w).get("post", "")
    deadline = time.monotonic() + 10
    worst = 0.0
    while time.monotonic() < deadline and not kept_typed():
        worst = max(worst, answer_time(w))
    check(kept_typed(), "the typed draft was not kept")
    worst = max(worst, answer_time(w))
    check(worst < 1.0, "the program took %.2f s to answer while the draft was kept" % worst)
    run(["xdotool", "windowactivate", "--sync", win, "key", "--clearmodifiers", "alt+F4"], w.env, check_rc=False)
    took = answer_time(w)
    check(took < 1.0, "the program took %.2f s to answer at the close" % took)
    wait_for("the dialog to close", lambda: win not in w.windows("TFunForm"), 30)
    kept = d.kept_drafts(w)
    check(len(kept) == 32 and "typed" in kept["post"], "the drafts kept: %d" % len(kept))
    end_by_sigterm(w)


if __name__ == "__main__":
    sys.exit(e2e.main())
