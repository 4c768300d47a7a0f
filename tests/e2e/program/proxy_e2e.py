#!/usr/bin/env python3
"""End-to-end tests of the proxy page and of the password in the keyring.

Same harness as velmora_e2e.py (a private display, D-Bus session, HOME and
portal per case):

    proxy_e2e.py BUILD_DIR SOURCE_DIR CASE

proxy_login: on the login window a person opens "代理设置", sets a proxy
  where nothing listens (the login ends in the network message, quickly),
  then a counting loopback proxy in front of the portal: the login and the
  timeline go through it, and it is still in force after a restart; cleared
  on the page, the next login goes straight to the portal.
proxy_auth_login: a proxy that asks for Basic credentials: with the right
  ones on the proxy page the login and the timeline go through it, and
  neither its request lines nor its credentials ever carry the account's
  password; with a wrong password (from the next start on) the login ends
  in the network message.
environment_proxy: http_proxy in the environment counts when no proxy is set.
environment_proxy_auth: the same with the proxy's user and password in
  http_proxy (percent-encoded), for a proxy that asks for them.
keyring_login: with a gnome-keyring-daemon in the session, a password saved
  the older way moves into the keyring at the first start; afterwards no
  file of the home folder holds it, and the next start signs in from the
  keyring.
"""
import base64
import os
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from the same arguments)
from velmora_e2e import World, check, run, wait_for  # noqa: E402
from counting_proxy import CountingProxy  # noqa: E402

PROXY_KEY = e2e.KEY + "\\Proxy"
TIMELINE = "/api/statuses/friends_timeline.json"
VERIFY = "/api/account/verify_credentials.json"


def seed(w, user, password, auto_login):
    w.set("UserName", user)
    w.set("Password", base64.b64encode(password.encode()).decode())
    w.set("SavePassword", "1")
    w.set("AutoLogin", "1" if auto_login else "0")


def proxy_value(w, name):
    r = run([e2e.VXOREG, "query", PROXY_KEY, "/v", name], w.env, check_rc=False)
    for line in r.stdout.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[0] == name:
            return parts[2]
    return None


def login_window(w):
    login = wait_for("the login window", lambda: (w.windows("TFunForm") or [None])[0], 60)
    wait_for("the login window's size", lambda: w.geometry(login)[2] > 100)
    time.sleep(1.5)
    return login


def click_in(w, window, dx, dy):
    x, y, _, _ = w.geometry(window)
    run(["xdotool", "mousemove", "--sync", str(x + dx), str(y + dy), "click", "1"], w.env)


def press_login(w, login):
    _, _, width, height = w.geometry(login)
    click_in(w, login, width // 2, height - 45)


def set_proxy(w, login, host, port, shot, user="", password=""):
    """Opens the proxy page from the login window's link, types the address
    (or clears it) and the credentials, and saves; the window shows the
    login page again."""
    click_in(w, login, 207, 221)  # "代理设置", right of "开机自启动"
    run(["xdotool", "mousemove", "--sync", "700", "500"], w.env)  # the link's tooltip goes
    time.sleep(1.5)
    w.screenshot(shot)
    # The address input has the focus; replace whatever it holds.
    keys = ["ctrl+a", "BackSpace"]
    run(["xdotool", "key", "--clearmodifiers"] + keys, w.env)
    if host:
        run(["xdotool", "type", "--delay", "20", host], w.env)
    run(["xdotool", "key", "Tab", "ctrl+a", "BackSpace"], w.env)
    if port:
        run(["xdotool", "type", "--delay", "20", str(port)], w.env)
    for text in (user, password):
        run(["xdotool", "key", "Tab", "ctrl+a", "BackSpace"], w.env)
        if text:
            run(["xdotool", "type", "--delay", "20", text], w.env)
    run(["xdotool", "key", "Return"], w.env)  # Enter in the password input saves
    wait_for("the proxy saved", lambda: proxy_value(w, "Host") == (host or None), 20)
    time.sleep(1.5)  # the login page again


def answer_box(w, shot):
    box = wait_for("a message box", lambda: (w.windows("VelmoraMessageBox") or [None])[0], 40)
    time.sleep(0.5)
    w.screenshot(shot)
    run(["xdotool", "windowactivate", "--sync", box, "key", "Return"], w.env, check_rc=False)
    wait_for("the box to close", lambda: not w.windows("VelmoraMessageBox"), 20)


def quit_bar(w):
    w.click_bar(384)
    box = wait_for("the quit question", lambda: (w.windows("VelmoraMessageBox") or [None])[0], 30)
    run(["xdotool", "windowactivate", "--sync", box, "key", "Return"], w.env, check_rc=False)
    check(w.bar.wait(60) == 0, "the program did not end cleanly")


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


@e2e.case
def case_proxy_login(w):
    proxy = CountingProxy()
    try:
        seed(w, "lina", "lina1", auto_login=False)
        w.start()
        w.bar_window()
        login = login_window(w)
        w.screenshot("1-login-with-link")

        # A proxy where nothing listens: the login window's network message,
        # not a hang.
        set_proxy(w, login, "127.0.0.1", closed_port(), "2-proxy-page")
        t0 = time.monotonic()
        press_login(w, login)
        answer_box(w, "3-wrong-proxy-message")
        check(time.monotonic() - t0 < 30, "the failed login took too long")
        check(not w.portal_requests(VERIFY), "the login reached the portal around the proxy")

        # The counting proxy: the login and the timeline go through it.
        set_proxy(w, login, "127.0.0.1", proxy.port, "4-proxy-page-again")
        press_login(w, login)
        w.wait_signed_in()
        wait_for("the timeline through the proxy", lambda: proxy.count(TIMELINE), 60)
        check(proxy.count(VERIFY) >= 1, "the login did not go through the proxy: %r" % proxy.paths()[:5])
        quit_bar(w)

        # Still in force after a restart; cleared, the login goes direct.
        w.start()
        login = login_window(w)
        press_login(w, login)
        w.wait_signed_in()
        wait_for("the timeline through the proxy after the restart",
                 lambda: proxy.count(TIMELINE) >= 2 or None, 60)
        quit_bar(w)
        w.start()
        login = login_window(w)
        set_proxy(w, login, "", "", "5-proxy-page-filled")
        check(proxy_value(w, "Port") is None, "the port stayed after clearing")
        before = len(proxy.paths())
        portal_before = len(w.portal_requests(VERIFY))
        press_login(w, login)
        w.wait_signed_in()
        wait_for("a login straight to the portal", lambda: len(w.portal_requests(VERIFY)) > portal_before, 30)
        time.sleep(3)
        check(len(proxy.paths()) == before, "requests still went through the cleared proxy: %r" % proxy.paths()[before:])
    finally:
        proxy.close()


@e2e.case
def case_proxy_auth_login(w):
    proxy = CountingProxy(user="office", password="px-Secret:9")
    try:
        seed(w, "lina", "lina1", auto_login=False)
        w.start()
        w.bar_window()
        login = login_window(w)

        set_proxy(w, login, "127.0.0.1", proxy.port, "1-auth-proxy-page", user="office", password="px-Secret:9")
        press_login(w, login)
        w.wait_signed_in()
        wait_for("the timeline through the proxy", lambda: proxy.count(TIMELINE), 60)
        check(proxy.count(VERIFY) >= 1, "the login did not go through the proxy: %r" % proxy.paths()[:5])
        w.screenshot("2-signed-in-through-proxy")
        account = base64.b64encode(b"lina:lina1").decode()
        for line, authorization in proxy.heads():
            check("lina1" not in line, "the account's password in the proxy's request line")
            check(account not in authorization, "the account offered as the proxy's credentials")
        quit_bar(w)

        # A wrong proxy password. The engine keeps the proxy credentials it
        # first answered with for the whole run, so the wrong ones count
        # from the next start.
        w.start()
        login = login_window(w)
        set_proxy(w, login, "127.0.0.1", proxy.port, "3-auth-proxy-page-wrong", user="office", password="wrong")
        w.bar.send_signal(signal.SIGTERM)  # the session ends it, before any login
        rc = w.bar.wait(60)
        check(rc == 0, "SIGTERM at the login window ended the program with %d" % rc)
        w.start()
        login = login_window(w)
        verified = len(w.portal_requests(VERIFY))
        t0 = time.monotonic()
        press_login(w, login)
        answer_box(w, "4-refused-proxy-message")
        check(time.monotonic() - t0 < 30, "the refused login took too long")
        check(len(w.portal_requests(VERIFY)) == verified, "the login got past the refusing proxy")
    finally:
        proxy.close()


def environment_login(w, proxy, address):
    try:
        w.env["http_proxy"] = address
        w.env.pop("no_proxy", None)
        w.env.pop("NO_PROXY", None)
        seed(w, "lina", "lina1", auto_login=True)
        w.start()
        w.wait_signed_in()
        wait_for("the timeline through the environment's proxy", lambda: proxy.count(TIMELINE), 60)
        check(proxy.count(VERIFY) >= 1, "the login went around the proxy")
    finally:
        proxy.close()


@e2e.case
def case_environment_proxy(w):
    proxy = CountingProxy()
    environment_login(w, proxy, "http://127.0.0.1:%d" % proxy.port)


@e2e.case
def case_environment_proxy_auth(w):
    proxy = CountingProxy(user="office", password="p@ss:w%rd")
    environment_login(w, proxy, "http://office:p%%40ss%%3Aw%%25rd@127.0.0.1:%d" % proxy.port)


@e2e.case
def case_keyring_login(w):
    r = subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"testpw",
                       env=w.env, capture_output=True, timeout=30)
    check(r.returncode == 0, "gnome-keyring-daemon did not start: %s" % r.stderr.decode(errors="replace"))
    seed(w, "lina", "lina1", auto_login=True)
    w.start()
    w.bar_window()
    w.wait_signed_in()
    wait_for("the marker in the settings", lambda: "(in the desktop keyring)" in (w.get("Password") or ""), 30)
    home = w.env["HOME"]
    secret_forms = [b"lina1", base64.b64encode(b"lina1")]
    for folder, _, files in os.walk(home):
        for name in files:
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            check(not any(s in data for s in secret_forms), "the password is readable in " + path)
    quit_bar(w)
    # The next start signs in from the keyring alone.
    w.start()
    w.wait_signed_in()
    wait_for("the login window to go", lambda: not w.windows("TFunForm"), 30)


if __name__ == "__main__":
    sys.exit(e2e.main())
