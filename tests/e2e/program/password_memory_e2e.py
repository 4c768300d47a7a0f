#!/usr/bin/env python3
"""End-to-end test of where the account password lives in memory: a core
dump of the signed-in program (gcore, as a crash on a desktop that keeps core
dumps would write one) holds no copy of it that the program made, in plain
or Basic form: what the program keeps is in memory left out of core dumps,
and what passes through it is wiped. The pages' copies are the engine's, in
its own processes (and its records of the pages' requests). The password is a
fresh one per run, made for an account registered at the portal; only counts
are printed, never the text.

Run like velmora_e2e.py (same arguments, same private session):

    password_memory_e2e.py BUILD_DIR SOURCE_DIR CASE
"""
import base64
import os
import re
import secrets
import shutil
import sys
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from the command line)
from velmora_e2e import check, run, wait_for  # noqa: E402


def register(w, name, password):
    """A new account at the portal's passport service."""
    with open(os.path.join(w.env["XDG_CONFIG_HOME"], "vexo", "velmora.conf"), encoding="utf-8") as f:
        m = re.search(r"^G_PASSPORTPATH=(\S+)$", f.read(), re.M)
    check(m, "no G_PASSPORTPATH in velmora.conf")
    form = {"name": name, "screen_name": name, "password": password, "password2": password}
    req = urllib.request.Request(m.group(1) + "accounts/Register", data=urllib.parse.urlencode(form).encode(),
                                 method="POST")
    with urllib.request.urlopen(req, timeout=30) as answer:
        check(answer.status == 200, "registering failed: %d" % answer.status)


def forms(user, password):
    """The byte forms a copy can take: plain (UTF-8, UTF-16), and the Basic
    credential of the service's requests."""
    basic = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
    return {"plain": password.encode(), "plain UTF-16": password.encode("utf-16-le"),
            "Basic": basic.encode(), "Basic UTF-16": basic.encode("utf-16-le")}


def scan(path, found, user):
    """Counts each form in the file, read in pieces (a dump of the engine's
    address space reservations runs to gigabytes), and of each form the
    copies that stand as the value of an HTTP Basic header ("Basic " before
    them). Only counts come out: no byte of a copy or of what is around it
    is ever printed, since a piece of it is a piece of the secret."""
    names = dict(found)
    names["account name"] = user
    counts = dict.fromkeys(names, 0)
    in_headers = dict.fromkeys(names, 0)
    overlap = max(len(t) for t in names.values()) + 16
    with open(path, "rb") as f:
        tail = b""
        while True:
            piece = f.read(64 << 20)
            if not piece:
                break
            data = tail + piece
            limit = len(data) - (overlap if len(piece) == 64 << 20 else 0)
            for name, text in names.items():
                at = data.find(text)
                while at != -1 and at < limit:
                    counts[name] += 1
                    if data[max(0, at - 6):at] == b"Basic ":
                        in_headers[name] += 1
                    at = data.find(text, at + 1)
            tail = data[limit:]
    return counts, in_headers


SKIPPED = 77
# A dump of the signed-in program measured about 6 GB (the engine's large
# reservations among its mappings); this much room is asked for it.
DUMP_ROOM = 8 << 30


@e2e.case
def case_core_dump(w):
    check(shutil.which("gcore"), "missing tool gcore (gdb)")
    user = "core%d" % (int(time.time()) % 100000)
    password = "Pw-" + secrets.token_hex(12)
    register(w, user, password)
    w.set("UserName", user)
    w.set("Password", base64.b64encode(password.encode()).decode())
    w.set("SavePassword", "1")
    w.set("AutoLogin", "1")
    w.start()
    w.bar_window()
    w.wait_signed_in()
    wait_for("the login window to go", lambda: not w.windows("TFunForm"), 30)
    wait_for("the timeline from the portal", lambda: w.portal_requests("/api/statuses/friends_timeline.json"), 60)
    # The hot key's dialog as well: its page gets the account too.
    run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+w"], w.env)
    wait_for("the dialog", lambda: w.windows("TFunForm"), 60)
    time.sleep(3)
    w.screenshot("signed-in")

    core = os.path.join(w.root, "velmora.core")
    # A machine without the room for the dump skips, saying so, rather than
    # filling its disk under the other tests.
    free = shutil.disk_usage(w.root).free
    if free < DUMP_ROOM:
        print("SKIPPED: a core dump needs about %d MiB in %s, %d MiB free" % (DUMP_ROOM >> 20, w.root, free >> 20))
        sys.exit(SKIPPED)
    run(["gcore", "-o", core, str(w.bar.pid)], w.env, timeout=120)
    path = core + "." + str(w.bar.pid)
    check(os.path.exists(path), "gcore wrote no dump")
    size = os.path.getsize(path)
    print("core dump of the program: %d MiB" % (size >> 20))
    found = forms(user, password)
    counts, in_headers = scan(path, found, user.encode())
    os.unlink(path)
    # The account name is in the dump (the settings, the pages' calls): the
    # dump is a real one.
    check(counts.pop("account name") > 0, "the dump holds not even the account name")
    print("copies of the password in the program's core dump: %r" % counts)
    # The Basic form is made by the pages' script for their requests; the
    # engine's side in the program keeps its own records of those requests'
    # headers ("Authorization: Basic ..."), which are its copies, not the
    # program's. The program itself never writes a Basic credential.
    engines = in_headers["Basic"]
    print("of the Basic ones, header values of the pages' requests in the engine's records: %d" % engines)
    check(sum(counts.values()) - engines == 0, "the program's core dump holds the password: %r" % counts)
    check(w.bar.poll() is None, "the program ended")


if __name__ == "__main__":
    sys.exit(e2e.main())
