// Keys typed ahead: while a window of the program is coming up for the user
// (a hot key, a page window opening), what the user types is held and
// handed to that window once it has the focus, in the order typed.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/win/system.h"
#include "platform/win/window.h"
#include "platform/win/window_internal.h"

namespace vxo::platform {
namespace detail {
void ReplayKeyEvent(GdkEvent* event);  // loop.cpp
}  // namespace detail

namespace {

using detail::Find;

// How long a hold may last at all (a page that never comes), and how long a
// window brought to the front may take to get the focus from the desktop.
constexpr DWORD kHoldLimitMs = 15000;
constexpr DWORD kFocusLimitMs = 3000;

struct Hold {
  int depth = 0;           // open BeginKeyHold calls
  bool holding = false;    // key events are held now
  bool grabbed = false;    // the keyboard is taken from the desktop
  bool finishing = false;  // the held keys go at the next idle moment
  DWORD ended = 0;
  HWND target = nullptr;   // the window last brought to the front meanwhile
  guint limitSource = 0;
  guint focusSource = 0;
  guint drainSource = 0;
  bool filtering = false;
  std::deque<GdkEvent*> keys;
  std::vector<guint16> pressed;  // keys whose press is held
  int hotKeys = 0;               // hot-key messages posted with a hold open for them
};
Hold& g_hold = *new Hold;

GtkWindow* TopLevelWidget(HWND window) {
  auto r = Find(window);
  while (r && r->kind == detail::WindowKind::Child) r = Find(r->parent);
  return r && r->widget && GTK_IS_WINDOW(r->widget) ? GTK_WINDOW(r->widget) : nullptr;
}

// The desktop's keyboard focus is in this top level (under X11 the X
// server's focus, which a keyboard grab leaves alone).
bool HasKeyboardFocus(GtkWindow* window) {
  if (!window || !gtk_widget_get_visible(GTK_WIDGET(window))) return false;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk) return false;
  GdkDisplay* display = gdk_window_get_display(gdk);
  if (GDK_IS_X11_DISPLAY(display)) {
    Window focus = 0;
    int revert = 0;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    // The focus window may go at any moment: its errors are no fault here.
    gdk_x11_display_error_trap_push(display);
    XGetInputFocus(x, &focus, &revert);
    bool found = false;
    // GDK focuses a child of its top level (its focus window).
    for (int depth = 0; focus > PointerRoot && depth < 4 && !found; ++depth) {
      if (focus == GDK_WINDOW_XID(gdk)) {
        found = true;
        break;
      }
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(x, focus, &root, &parent, &children, &count)) break;
      if (children) XFree(children);
      if (parent == root) break;
      focus = parent;
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return found;
  }
  return gtk_window_is_active(window);
}

// Where the held keys go: the program's window with the keyboard focus,
// else the window that was brought to the front for them.
GtkWindow* ReplayWindow() {
  for (auto& r : detail::TopLevelWindows()) {
    if (r->widget && GTK_IS_WINDOW(r->widget) && HasKeyboardFocus(GTK_WINDOW(r->widget)))
      return GTK_WINDOW(r->widget);
  }
  GtkWindow* target = TopLevelWidget(g_hold.target);
  return target && gtk_widget_get_visible(GTK_WIDGET(target)) ? target : nullptr;
}

// Alt+F4, which the desktop would have taken as a close of the window had
// the keyboard not been the program's meanwhile.
bool IsDesktopClose(const GdkEvent* event) {
  const guint mods = event->key.state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
  return event->type == GDK_KEY_PRESS && event->key.keyval == GDK_KEY_F4 && mods == GDK_MOD1_MASK;
}

// Closes the window as the desktop does (its close button, Alt+F4).
void CloseAsDesktop(GdkWindow* window) {
  GdkEvent* close = gdk_event_new(GDK_DELETE);
  close->any.window = GDK_WINDOW(g_object_ref(window));
  close->any.send_event = TRUE;
  gtk_main_do_event(close);
  gdk_event_free(close);
}

void RemoveSource(guint& source) {
  if (source) g_source_remove(source);
  source = 0;
}

gboolean Drain(gpointer) {
  g_hold.drainSource = 0;
  g_hold.finishing = false;
  g_hold.holding = false;
  std::deque<GdkEvent*> keys;
  keys.swap(g_hold.keys);
  g_hold.pressed.clear();
  GtkWindow* window = ReplayWindow();
  GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  g_hold.target = nullptr;
  for (GdkEvent* event : keys) {
    if (gdk && IsDesktopClose(event)) {
      // After the close the keys go to the window that has the focus then.
      GdkWindow* closing = GDK_WINDOW(g_object_ref(gdk));
      CloseAsDesktop(closing);
      g_object_unref(closing);
      window = ReplayWindow();
      gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    } else if (gdk) {
      g_clear_object(&event->key.window);
      event->key.window = GDK_WINDOW(g_object_ref(gdk));
      detail::ReplayKeyEvent(event);
    }
    gdk_event_free(event);
  }
  return G_SOURCE_REMOVE;
}

// Lets the keyboard go and hands the held keys on once every event that
// came before is handled (an idle moment comes after the events the X
// server sent up to the release).
void Finish() {
  RemoveSource(g_hold.limitSource);
  RemoveSource(g_hold.focusSource);
  if (g_hold.grabbed) {
    g_hold.grabbed = false;
    GdkDisplay* display = gdk_display_get_default();
    XUngrabKeyboard(GDK_DISPLAY_XDISPLAY(display), CurrentTime);
    gdk_display_sync(display);
  }
  if (!g_hold.finishing) {
    g_hold.finishing = true;
    g_hold.drainSource = g_idle_add_full(G_PRIORITY_LOW, Drain, nullptr, nullptr);
  }
}

gboolean OnHoldLimit(gpointer) {
  g_hold.limitSource = 0;
  Finish();
  return G_SOURCE_REMOVE;
}

// After the last EndKeyHold: the keys wait for the window brought to the
// front to have the focus (the window manager gives it a moment later).
gboolean OnFocusCheck(gpointer) {
  GtkWindow* target = TopLevelWidget(g_hold.target);
  if (!target || !gtk_widget_get_visible(GTK_WIDGET(target)) || HasKeyboardFocus(target) ||
      GetTickCount() - g_hold.ended >= kFocusLimitMs) {
    g_hold.focusSource = 0;
    Finish();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

bool HoldPressOrRelease(GdkEvent* event);

// A key the keyboard grab caught (reported on the root window, as X does
// for the core grab): the GDK event GDK would have made of it, for the
// window the keys go to later.
GdkFilterReturn OnGrabbedKey(GdkXEvent* native, GdkEvent*, gpointer) {
  auto* x = static_cast<XEvent*>(native);
  if (x->type != KeyPress && x->type != KeyRelease) return GDK_FILTER_CONTINUE;
  if (!g_hold.grabbed && !g_hold.finishing) return GDK_FILTER_CONTINUE;
  GdkDisplay* display = gdk_display_get_default();
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  GdkEvent* event = gdk_event_new(x->type == KeyPress ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  event->key.time = static_cast<guint32>(x->xkey.time);
  event->key.state = x->xkey.state & static_cast<guint>(GDK_MODIFIER_MASK);
  event->key.hardware_keycode = static_cast<guint16>(x->xkey.keycode);
  event->key.group = static_cast<guint8>(XkbGroupForCoreState(x->xkey.state));
  guint keyval = 0;
  gdk_keymap_translate_keyboard_state(keymap, x->xkey.keycode, static_cast<GdkModifierType>(event->key.state),
                                      event->key.group, &keyval, nullptr, nullptr, nullptr);
  event->key.keyval = keyval;
  event->key.is_modifier = gdk_x11_keymap_key_is_modifier(keymap, x->xkey.keycode) ? 1 : 0;
  char text[8] = {};
  if (gunichar c = gdk_keyval_to_unicode(keyval); c >= 0x20 && c != 0x7f) g_unichar_to_utf8(c, text);
  event->key.string = g_strdup(text);
  event->key.length = static_cast<gint>(std::strlen(text));
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  gdk_event_set_device(event, keyboard);
  gdk_event_set_source_device(event, keyboard);
  if (!HoldPressOrRelease(event)) gdk_event_free(event);
  return GDK_FILTER_REMOVE;
}

// A hot key's press: the passive grab X holds for the key becomes an
// active one on the root window, so the keys typed next come to the
// program whatever has the focus (the grab of the same client succeeds
// while the key is down, which a device grab would not).
void TakeKeyboard() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  if (!g_hold.filtering) {
    g_hold.filtering = true;
    gdk_window_add_filter(gdk_get_default_root_window(), OnGrabbedKey, nullptr);
  }
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  g_hold.grabbed =
      XGrabKeyboard(x, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
}

}  // namespace

namespace detail {

void BeginKeyHold(bool takeKeyboard) {
  if (!gdk_display_get_default()) return;
  if (g_hold.depth++ == 0) {
    RemoveSource(g_hold.focusSource);
    if (!g_hold.holding || g_hold.finishing) {
      // A new hold: keys still waiting from the last one go first.
      if (g_hold.finishing) {
        RemoveSource(g_hold.drainSource);
        Drain(nullptr);
      }
      g_hold.holding = true;
      g_hold.target = nullptr;
      g_hold.limitSource = g_timeout_add(kHoldLimitMs, OnHoldLimit, nullptr);
    }
  }
  if (takeKeyboard && g_hold.holding && !g_hold.grabbed && !g_hold.finishing) TakeKeyboard();
}

void EndKeyHold() {
  if (g_hold.depth <= 0) return;
  if (--g_hold.depth > 0 || !g_hold.holding || g_hold.finishing) return;
  g_hold.ended = GetTickCount();
  if (OnFocusCheck(nullptr)) g_hold.focusSource = g_timeout_add(15, OnFocusCheck, nullptr);
}

void NoteForegroundRequest(HWND window) {
  if (g_hold.holding && !g_hold.finishing) g_hold.target = window;
}

void YieldKeyHold() {
  if (g_hold.holding && !g_hold.finishing) Finish();
}

bool HoldKeyEvent(GdkEvent* event) {
  if (!g_hold.holding) return false;
  GdkEvent* copy = gdk_event_copy(event);
  if (!HoldPressOrRelease(copy)) gdk_event_free(copy);
  return true;
}

}  // namespace detail

namespace {

// Keeps a key event (true), or drops it: the release of a key pressed
// before the hold (the hot key itself) is not the window's.
bool HoldPressOrRelease(GdkEvent* event) {
  // The release of a key pressed before the hold (the hot key itself) is
  // not the window's.
  auto& pressed = g_hold.pressed;
  const guint16 code = event->key.hardware_keycode;
  if (event->type == GDK_KEY_PRESS) {
    if (std::find(pressed.begin(), pressed.end(), code) == pressed.end()) pressed.push_back(code);
  } else {
    auto it = std::find(pressed.begin(), pressed.end(), code);
    if (it == pressed.end()) return false;
    pressed.erase(it);
  }
  g_hold.keys.push_back(event);
  return true;
}

}  // namespace

namespace detail {

void BeginHotKeyHold(bool takeKeyboard) {
  BeginKeyHold(takeKeyboard);
  ++g_hold.hotKeys;
}

bool TakeHotKeyHold() {
  if (g_hold.hotKeys <= 0) return false;
  --g_hold.hotKeys;
  return true;
}

}  // namespace detail

KeyHoldScope::KeyHoldScope() { detail::BeginKeyHold(false); }
KeyHoldScope::~KeyHoldScope() { detail::EndKeyHold(); }

}  // namespace vxo::platform
