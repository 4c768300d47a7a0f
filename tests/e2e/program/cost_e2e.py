#!/usr/bin/env python3
"""End-to-end cases of what the bar costs, run as velmora_e2e.py's cases are:

    cost_e2e.py BUILD_DIR SOURCE_DIR CASE
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD_DIR SOURCE_DIR CASE itself)
from velmora_e2e import check, run, wait_for  # noqa: E402
import process_tree  # noqa: E402
from process_tree import web_processes  # noqa: E402

# What a process maps when it runs GL on Mesa: the GLX and EGL drivers, the
# software renderer and the LLVM it compiles with.
GL_DRIVERS = ("libGLX_mesa", "libEGL_mesa", "swrast_dri", "libLLVM", "libgallium", "/dri/")
# The web processes' EGL vendor the program builds, and its manifest.
VENDOR = "libvelmora-egl.so"
MANIFEST = "velmora-egl.json"
# What the program logs when the web processes go without it.
FALLBACK_LINE = "velmora: the web processes use the desktop's GL"
# A user's own EGL vendor list (the system's Mesa vendor).
USER_VENDORS = "/usr/share/glvnd/egl_vendor.d/50_mesa.json"


def mapped(pid, names):
    """Which of `names` appear in the paths the process maps."""
    with open("/proc/%d/maps" % pid) as f:
        text = f.read()
    return sorted(n for n in names if n in text)


def environment(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        return dict(e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e)


def start_logged(w, extra_env, auto_login=True):
    """Starts the bar as start_signed_in does (or to its login window), with
    the user's GL settings (GDK_GL unset, the system's vendor list) and its
    standard error kept; gives the log's path."""
    w.env.pop("GDK_GL", None)
    w.env["__EGL_VENDOR_LIBRARY_FILENAMES"] = USER_VENDORS
    w.env.update(extra_env)
    w.seed_demo(auto_login=auto_login)
    log = os.path.join(w.root, "velmora-%d.log" % len(w.procs))
    with open(log, "wb") as f:
        w.bar = subprocess.Popen([e2e.PROGRAM], stdout=subprocess.DEVNULL, stderr=f, env=w.env)
    w.procs.append(w.bar)
    return log


def wait_posts(w, bar):
    wait_for("a post's text in the bar", lambda: w.colours(bar, 120, 2, 200, 20) > 8, 60, 0.3)


def open_dialog(w):
    run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+w"], w.env)
    return wait_for("the new-post dialog", lambda: (w.windows("TFunForm") or [None])[0], 60)


def close_window(w, window):
    run(["xdotool", "windowactivate", "--sync", window, "key", "alt+F4"], w.env, check_rc=False)
    wait_for("the window to hide", lambda: window not in w.windows("TFunForm"), 30)


@e2e.case
def case_no_gl_in_any_process(w):
    """No process of the program maps a GL driver (the bar's and the
    dialog's web processes included); the web processes run with GDK's GL
    off and the program's EGL vendor whatever the user's settings, and the
    program itself keeps the user's for what it opens."""
    log = start_logged(w, {})
    bar = w.bar_window()
    w.wait_signed_in()
    wait_posts(w, bar)
    dialog = open_dialog(w)
    wait_for("the dialog's web process", lambda: len(web_processes(w.bar.pid)) == 2, 60)
    time.sleep(2)
    w.screenshot("bar-and-dialog")
    family = process_tree.tree(w.bar.pid)
    check(len(family) >= 4, "the program's processes: %r" % family)
    for pid in family:
        check(mapped(pid, GL_DRIVERS) == [], "process %d maps %s" % (pid, mapped(pid, GL_DRIVERS)))
    for pid in web_processes(w.bar.pid):
        env = environment(pid)
        check(env.get(b"GDK_GL") == b"disable", "web process %d: GDK_GL %r" % (pid, env.get(b"GDK_GL")))
        vendors = env.get(b"__EGL_VENDOR_LIBRARY_FILENAMES", b"").decode()
        check(vendors.endswith("/" + MANIFEST) and os.path.isabs(vendors),
              "web process %d: EGL vendors %r" % (pid, vendors))
        with open(vendors, encoding="utf-8") as f:
            library = json.load(f)["ICD"]["library_path"]
        check(os.path.basename(library) == VENDOR and os.path.exists(library), "the manifest names %r" % library)
        check(mapped(pid, (VENDOR,)) == [VENDOR], "web process %d does not use the program's vendor" % pid)
    # The program's own environment: the user's once WebKit started, but for
    # the engine's variables, which the programs it opens do not get
    # (platform_child_environment_test).
    check(mapped(w.bar.pid, (VENDOR,)) == [], "the program itself keeps its EGL vendor loaded")
    close_window(w, dialog)
    wait_posts(w, bar)
    check(w.bar.poll() is None, "the bar ended")
    with open(log, encoding="utf-8", errors="replace") as f:
        check(FALLBACK_LINE not in f.read(), "the program fell back")


@e2e.case
def case_vendor_missing_falls_back(w):
    """Where the vendor cannot be loaded, the web process starts with the
    user's own GL settings, the log says so once, and the bar draws."""
    broken = os.path.join(w.root, "broken-vendor")
    os.makedirs(broken)
    with open(os.path.join(broken, MANIFEST), "w", encoding="utf-8") as f:
        json.dump({"file_format_version": "1.0.0", "ICD": {"library_path": os.path.join(broken, VENDOR)}}, f)
    with open(os.path.join(broken, VENDOR), "wb") as f:
        f.write(b"not a library")
    log = start_logged(w, {"VELMORA_EGL_VENDOR_DIR": broken})
    bar = w.bar_window()
    w.wait_signed_in()
    wait_posts(w, bar)
    web = web_processes(w.bar.pid)
    check(len(web) == 1, "web processes: %r" % web)
    env = environment(web[0])
    check(env.get(b"__EGL_VENDOR_LIBRARY_FILENAMES") == USER_VENDORS.encode(),
          "the web process's EGL vendors: %r" % env.get(b"__EGL_VENDOR_LIBRARY_FILENAMES"))
    check(b"GDK_GL" not in env, "the web process's GDK_GL: %r" % env.get(b"GDK_GL"))
    check(mapped(w.bar.pid, GL_DRIVERS) == [], "the program maps %s" % mapped(w.bar.pid, GL_DRIVERS))
    # A second web process (the dialog's) says nothing more.
    close_window(w, open_dialog(w))
    check(w.bar.poll() is None, "the bar ended")
    with open(log, encoding="utf-8", errors="replace") as f:
        lines = [l for l in f.read().splitlines() if FALLBACK_LINE in l]
    check(len(lines) == 1, "fallback lines: %r" % lines)


# ---------------------------------------------------------------- pictures

def frames(w, window, name, count, every=0.25):
    """`count` pictures of the window's content, `every` s apart, as
    {pixel signature: file}."""
    out = {}
    for n in range(count):
        path = os.path.join(w.root, "%s-%d-%d.png" % (name, len(w.procs), n))
        run(["import", "-window", window, path], w.env)
        sig = run(["identify", "-format", "%#", path], w.env).stdout.strip()
        out.setdefault(sig, path)
        time.sleep(every)
    return out


def pictures(w, extra_env):
    """The bar, the login window, the dialog, the friends and the stocks
    page of one run, each as a few frames (a caret blinks, the bar rolls)."""
    import pages_e2e  # noqa: E402  (the view menu's helpers)
    shots = {}
    start_logged(w, extra_env, auto_login=False)
    bar = w.bar_window()
    login = wait_for("the login window", lambda: (w.windows("TFunForm") or [None])[0], 60)
    wait_for("the login window's size", lambda: w.geometry(login)[2] > 100)
    time.sleep(3)
    shots["login"] = frames(w, login, "login", 10, 0.3)
    x, y, width, height = w.geometry(login)
    run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height - 45), "click", "1"], w.env)
    w.wait_signed_in()
    wait_for("the login window to go", lambda: not w.windows("TFunForm"), 30)
    # The first post, held before it rolls on.
    wait_posts(w, bar)
    run(["xdotool", "mousemove", "--sync", "5", "700"], w.env)
    shots["bar"] = frames(w, bar, "bar", 12, 0.15)
    dialog = open_dialog(w)
    time.sleep(3)
    shots["dialog"] = frames(w, dialog, "dialog", 10, 0.3)
    close_window(w, dialog)
    friends = pages_e2e.open_from_view_menu(w, "好友列表", "好友和关注者列表")
    wait_for("the friends page's lists", lambda: w.portal_requests("/api/users/followers.json"), 60)
    run(["xdotool", "mousemove", "--sync", "5", "700"], w.env)
    time.sleep(3)
    shots["friends"] = frames(w, friends, "friends", 4)
    stocks = pages_e2e.open_from_view_menu(w, "查询个股信息", "查询股票信息")
    run(["xdotool", "mousemove", "--sync", "5", "700"], w.env)
    time.sleep(3)
    shots["stocks"] = frames(w, stocks, "stocks", 10, 0.3)
    for name, found in shots.items():
        shutil.copy(next(iter(found.values())), os.path.join(e2e.SHOTS, "%s-%s-%s.png" % (
            e2e.CASE, name, "vendor" if not extra_env else "without")))
    w.bar.send_signal(signal.SIGTERM)
    w.bar.wait(60)
    return shots


@e2e.case
def case_same_pictures_without_vendor(w):
    """The bar, the login window, the dialog, the friends and the stocks page
    look the same to the pixel with the program's EGL vendor as without it
    (the web processes on the desktop's GL, as where it cannot be loaded)."""
    os.makedirs(e2e.SHOTS, exist_ok=True)
    with_vendor = pictures(w, {})
    # A second run from the same settings: the bundle unpacks again.
    shutil.rmtree(w.bundle_folder(), ignore_errors=True)
    shutil.rmtree(os.path.join(w.env["XDG_CACHE_HOME"]), ignore_errors=True)
    without = pictures(w, {"VELMORA_EGL_VENDOR_DIR": os.path.join(w.root, "no-vendor")})
    for name in without:
        same = set(without[name]) & set(with_vendor[name])
        if same:
            sig = next(iter(same))
            pairs = [(without[name][sig], with_vendor[name][sig])]
        else:
            pairs = [(a, b) for a in without[name].values() for b in with_vendor[name].values()]
        results = []
        for a, b in pairs:
            r = run(["compare", "-metric", "AE", a, b, "null:"], w.env, check_rc=False)
            results.append((r.stderr.strip(), a, b))
            if results[-1][0] == "0":
                break
        if results[-1][0] != "0":
            for _, a, b in results:
                for path in (a, b):
                    shutil.copy(path, os.path.join(e2e.SHOTS, "%s-differs-%s" % (e2e.CASE, os.path.basename(path))))
        check(results[-1][0] == "0", "%s: pixels differ: %r" % (name, results))


@e2e.case
def case_dialog_gives_back_its_process(w):
    """A closed dialog window ends its web process; opened again, it shows its page."""
    bar = e2e.start_signed_in(w)
    wait_for("the bar alone with one web process", lambda: len(web_processes(w.bar.pid)) == 1, 60)
    titles = []
    for round_ in (1, 2):
        run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+w"], w.env)
        dialog = wait_for("the new-post dialog", lambda: (w.windows("TFunForm") or [None])[0], 60)
        wait_for("the dialog's web process", lambda: len(web_processes(w.bar.pid)) == 2, 60)
        # The window takes its caption from the page it loaded.
        titles.append(wait_for("the dialog's caption", lambda: run(["xdotool", "getwindowname", dialog], w.env,
                                                                   check_rc=False).stdout.strip(), 30))
        time.sleep(1)
        w.screenshot("dialog-round-%d" % round_)
        # Closed as a person closes it: the window manager asks the window.
        run(["xdotool", "windowactivate", "--sync", dialog, "key", "alt+F4"], w.env, check_rc=False)
        wait_for("the dialog to hide", lambda: not w.windows("TFunForm"), 30)
        wait_for("the dialog's web process to end", lambda: len(web_processes(w.bar.pid)) == 1, 60)
    check(titles[0] == titles[1], "the dialog's page the second time: %r" % titles)
    # The bar went on showing posts all along.
    wait_for("a post's text in the bar", lambda: w.colours(bar, 120, 2, 200, 20) > 8, 60, 1.0)
    check(w.bar.poll() is None, "the bar ended")


if __name__ == "__main__":
    sys.exit(e2e.main())
