#!/usr/bin/env python3
"""End-to-end cases of what the bar costs, run as velmora_e2e.py's cases are:

    cost_e2e.py BUILD_DIR SOURCE_DIR CASE
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD_DIR SOURCE_DIR CASE itself)
from velmora_e2e import check, run, wait_for  # noqa: E402
from process_tree import web_processes  # noqa: E402

# What a process maps when it runs GL on Mesa: the GLX and EGL drivers, the
# software renderer and the LLVM it compiles with.
GL_DRIVERS = ("libGLX_mesa", "libEGL_mesa", "swrast_dri", "libLLVM")


def mapped(pid, names):
    """Which of `names` appear in the paths the process maps."""
    with open("/proc/%d/maps" % pid) as f:
        text = f.read()
    return sorted(n for n in names if n in text)


def environment(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        return dict(e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e)


@e2e.case
def case_no_gl_in_the_program(w):
    """The program's own process loads no GL driver; its web process starts
    with the user's own GL settings (one the user set, one left unset) and
    draws the bar's posts."""
    vendor = "/usr/share/glvnd/egl_vendor.d/50_mesa.json"
    w.env.pop("GDK_GL", None)
    bar = e2e.start_signed_in(w, {"__EGL_VENDOR_LIBRARY_FILENAMES": vendor})
    wait_for("a post's text in the bar", lambda: w.colours(bar, 120, 2, 200, 20) > 8, 60, 1.0)
    w.screenshot("bar-without-gl")
    check(mapped(w.bar.pid, GL_DRIVERS) == [], "the program maps %s" % mapped(w.bar.pid, GL_DRIVERS))
    web = web_processes(w.bar.pid)
    check(len(web) == 1, "web processes: %r" % web)
    env = environment(web[0])
    check(env.get(b"__EGL_VENDOR_LIBRARY_FILENAMES") == vendor.encode(),
          "the web process's EGL vendors: %r" % env.get(b"__EGL_VENDOR_LIBRARY_FILENAMES"))
    check(b"GDK_GL" not in env, "the web process's GDK_GL: %r" % env.get(b"GDK_GL"))
    check(w.bar.poll() is None, "the bar ended")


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
