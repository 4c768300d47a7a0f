#!/usr/bin/python3
"""The real program's message boxes and fixed-size windows as a person meets
them under openbox, in one home kept across starts: the buttons read 确定,
是 and 否 (read over AT-SPI) whatever the desktop's language, the box is wide
enough for its whole caption, and neither the boxes nor the dialog offer
the window manager a maximise (nor a resize).

Run like velmora_e2e.py, with the accessibility bus a11y_e2e.py starts:

    boxes_e2e.py BUILD_DIR SOURCE_DIR CASE

Needs Debian's at-spi2-core, python3-pyatspi (gir1.2-atspi-2.0) and
python3-gi with GTK 3 (to measure the caption as a title bar draws it).
"""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e as e2e  # noqa: E402  (reads BUILD, SOURCE, CASE from argv)
from velmora_e2e import check, run, wait_for  # noqa: E402
from a11y_e2e import Atspi, accessible_world, program_app, walk  # noqa: E402

import gi  # noqa: E402
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Pango  # noqa: E402

MWM_FUNC_RESIZE, MWM_FUNC_MAXIMIZE = 2, 16
MWM_DECOR_ALL, MWM_DECOR_RESIZEH, MWM_DECOR_MAXIMIZE = 1, 4, 64


def box_buttons():
    """The names of the push buttons of the program's shown message box."""
    app = program_app()
    # The box is one of the program's top-level windows: only those are
    # looked at, not the pages' trees.
    for i in range(app.get_child_count() if app else 0):
        try:
            node = app.get_child_at_index(i)
            if node.get_role_name() in ("alert", "dialog") and node.get_state_set().contains(Atspi.StateType.SHOWING):
                return [n for _, r, n in walk(node) if r == "push button"]
        except Exception:  # noqa: BLE001  (a window that went away while read)
            continue
    return []


def title_width(text):
    """The caption's width in bold in the desktop's font, as title bars draw it."""
    label = Gtk.Label()
    layout = label.create_pango_layout(text)
    font = layout.get_context().get_font_description().copy()
    font.set_weight(Pango.Weight.BOLD)
    layout.set_font_description(font)
    return layout.get_pixel_size()[0]


def motif(w, window):
    """_MOTIF_WM_HINTS as (flags, functions, decorations), None without it."""
    out = run(["xprop", "-id", window, "_MOTIF_WM_HINTS"], w.env, check_rc=False).stdout
    m = re.search(r"=\s*(.*)$", out.strip())
    if not m:
        return None
    fields = [int(f.strip(), 0) for f in m.group(1).split(",")]
    return tuple(fields[:3])


def allowed_actions(w, window):
    return run(["xprop", "-id", window, "_NET_WM_ALLOWED_ACTIONS"], w.env, check_rc=False).stdout


def check_no_maximise(w, window, what):
    hints = motif(w, window)
    check(hints is not None and hints[0] & 3 == 3, "%s: no functions and decorations asked: %r" % (what, hints))
    check(not hints[1] & (MWM_FUNC_RESIZE | MWM_FUNC_MAXIMIZE), "%s offers resizing or maximising: %r" % (what, hints))
    check(not hints[2] & (MWM_DECOR_ALL | MWM_DECOR_RESIZEH | MWM_DECOR_MAXIMIZE),
          "%s asks for a maximise button or a resize handle: %r" % (what, hints))
    actions = allowed_actions(w, window)
    check("_NET_WM_ACTION_MAXIMIZE" not in actions and "_NET_WM_ACTION_RESIZE" not in actions,
          "%s: the window manager allows %s" % (what, actions))


def the_box(w, what):
    return wait_for(what, lambda: (w.windows("VelmoraMessageBox") or [None])[0], 30)


def check_box(w, box, caption, buttons, shot):
    name = run(["xdotool", "getwindowname", box], w.env).stdout.strip()
    check(name == caption, "the box's caption %r, not %r" % (name, caption))
    wait_for("the box's buttons %r over AT-SPI" % (buttons,), lambda: box_buttons() == buttons, 30, 0.5)
    # The frame's width: the caption, the title bar's icon and close button.
    _, _, width, _ = w.geometry(box)
    need = title_width(caption) + 60
    check(width >= need, "the box is %d pixels wide, its caption needs %d" % (width, need))
    check_no_maximise(w, box, "the box " + caption)
    time.sleep(0.5)
    w.screenshot(shot)


@e2e.case
def case_message_boxes(w):
    # The desktop speaks another language: the boxes keep the program's words.
    w.env.update(LANGUAGE="de", LANG="de_DE.UTF-8")
    w.start()
    w.bar_window()
    login = wait_for("the login window", lambda: (w.windows("TFunForm") or [None])[0], 60)
    wait_for("the login window's size", lambda: w.geometry(login)[2] > 100, 30)
    time.sleep(1)
    # No account typed: the login page says so in a box captioned with the
    # program's title.
    x, y, width, height = w.geometry(login)
    run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height - 45), "click", "1"], w.env)
    box = the_box(w, "the box asking for the account")
    check_box(w, box, "澄川资讯蓝桥阅栏", ["确定"], "account-box")
    run(["xdotool", "windowactivate", "--sync", box, "key", "Return"], w.env, check_rc=False)
    wait_for("the box to close", lambda: not w.windows("VelmoraMessageBox"), 30)
    # Nobody signed in: the close button ends the program at once.
    w.click_bar(384)
    check(w.bar.wait(60) == 0, "the program did not end well")

    # Signed in, the next start: the quit question, answered 否 and then 是.
    e2e.start_signed_in(w)
    run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+w"], w.env)
    dialog = wait_for("the new-post dialog", lambda: (w.windows("TFunForm") or [None])[0], 60)
    wait_for("the dialog's size", lambda: w.geometry(dialog)[2] > 300, 30)
    check_no_maximise(w, dialog, "the dialog")
    time.sleep(1)
    w.screenshot("dialog")
    run(["xdotool", "windowclose", dialog], w.env, check_rc=False)
    wait_for("the dialog to hide", lambda: not w.windows("TFunForm"), 30)
    w.click_bar(384)
    box = the_box(w, "the quit question")
    check_box(w, box, "确认", ["是", "否"], "quit-question")
    run(["xdotool", "windowactivate", "--sync", box, "key", "Escape"], w.env, check_rc=False)
    wait_for("the question to close", lambda: not w.windows("VelmoraMessageBox"), 30)
    time.sleep(1)
    check(w.bar.poll() is None, "否 ended the program")
    w.click_bar(384)
    box = the_box(w, "the quit question again")
    run(["xdotool", "windowactivate", "--sync", box, "key", "Return"], w.env, check_rc=False)
    check(w.bar.wait(60) == 0, "是 did not end the program well")


if __name__ == "__main__":
    sys.exit(e2e.main(accessible_world))
