// The message loop on GLib's default main context: the posted-message queue,
// keyboard input as messages through the message hook, nested pumping.
#include "platform/win/loop.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win/display_choice.h"

#include "platform/win/keyboard.h"
#include "platform/win/messages.h"
#include "platform/win/surface.h"
#include "platform/win/system.h"
#include "platform/win/window.h"
#include "platform/win/window_internal.h"

namespace vxo::platform {
namespace {

using detail::Find;

// The message now being handled, for the CurrentMessage functions. Instances live on the stack of
// QueueDispatch and HandleKeyEvent, which save the previous pointer and put it back, so nested
// loops form a stack.
struct Current {
  DWORD time = 0;
  POINT pt;
  // Set only while a key event is handled; null for posted messages.
  GdkEvent* event = nullptr;
};

// Everything the loop keeps, in one place. Never destroyed: windows go and
// messages are posted from static destructors at exit.
struct LoopState {
  // the desktop (InitializeDesktop)
  bool initialized = false;
  bool displayOk = false;
  DisplaySystem system = DisplaySystem::NoDisplay;
  std::string unavailable;
  // input: the filter and the hook, and the message being processed
  std::function<bool(GdkEvent*)> pointerFilter;
  MessageHook hook;
  // Written by RunHook for each message, and used as the answer when no message is in progress.
  DWORD lastMessageTime = 0;
  MousePress lastPress;
  Current* current = nullptr;
  // quitting
  bool quit = false;
  int exitCode = 0;
  // the posted-message queue and the GLib source that drains it
  std::mutex queueLock;
  // Touched only under queueLock, since any thread may post.
  std::deque<MSG> queue;
  GSource* queueSource = nullptr;
  // The thread that first ran EnsureQueueSource; PostMessage looks handles up only there.
  std::thread::id uiThread;
};
LoopState& g_loop = *new LoopState;

// The answer can be out of date once the lock is released, so QueueDispatch tests for an empty
// queue again.
bool QueueHasMessages() {
  std::lock_guard<std::mutex> lock(g_loop.queueLock);
  return !g_loop.queue.empty();
}

// A timeout of -1 sets no limit on the poll, so a post from another thread has to wake the context
// itself.
gboolean QueuePrepare(GSource*, gint* timeout) {
  *timeout = -1;
  return QueueHasMessages();
}
gboolean QueueCheck(GSource*) { return QueueHasMessages(); }

// Runs one message through the hook; true when the hook swallowed it.
bool RunHook(MSG& message) {
  // Recorded even when no hook is set.
  g_loop.lastMessageTime = message.time;
  if (!g_loop.hook) return false;
  MessageHook hook = g_loop.hook;  // the hook may replace itself
  bool handled = false;
  // An exception must not unwind through GLib's C frames, so it is reported here. The message then
  // goes on to its window unless the hook had already set `handled`.
  try {
    hook(message, handled);
  } catch (...) {
    detail::ReportCurrentException();
  }
  return handled;
}

// Delivers one message per dispatch, which lets the main context look at its other sources in
// between. The source stays attached for the life of the program.
gboolean QueueDispatch(GSource*, GSourceFunc, gpointer) {
  MSG message;
  {
    // The lock covers only the removal: the hook or the window procedure may call PostMessage,
    // which takes this same non-recursive mutex.
    std::lock_guard<std::mutex> lock(g_loop.queueLock);
    // A nested loop can have drained the queue since the check.
    if (g_loop.queue.empty()) return G_SOURCE_CONTINUE;
    message = g_loop.queue.front();
    g_loop.queue.pop_front();
  }
  Current current{message.time, message.pt, nullptr};
  Current* saved = g_loop.current;
  g_loop.current = &current;
  // Keys typed after a hot key wait for what it opens.
  const bool hotKeyHold = message.message == WM_HOTKEY && detail::TakeHotKeyHold();
  // A message without a window is seen by the hook alone and then dropped.
  if (!RunHook(message) && message.hwnd) SendMessage(message.hwnd, message.message, message.wParam, message.lParam);
  // Held keys are let go only after the WM_HOTKEY handler has returned, when what it opens can
  // exist.
  if (hotKeyHold) detail::EndKeyHold();
  g_loop.current = saved;
  return G_SOURCE_CONTINUE;
}

GSourceFuncs g_queueFuncs = {QueuePrepare, QueueCheck, QueueDispatch, nullptr, nullptr, nullptr};

// Entry points that run the loop or post call this first. The first caller fixes the UI thread, so
// that call has to come from the thread that runs the loop.
void EnsureQueueSource() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_loop.uiThread = std::this_thread::get_id();
    g_loop.queueSource = g_source_new(&g_queueFuncs, sizeof(GSource));
    // Posted messages are also delivered inside nested loops started by a
    // posted message's own handler.
    g_source_set_can_recurse(g_loop.queueSource, TRUE);
    g_source_set_name(g_loop.queueSource, "vxo posted messages");
    g_source_attach(g_loop.queueSource, nullptr);
  });
}

POINT CursorNow() {
  POINT p;
  if (g_loop.displayOk) detail::PointerPosition(&p);
  return p;
}

// Turns a GDK key event into a Win32-style message, offers it to the hook, then to the target's
// window procedure. GTK gets the event afterwards only if the procedure asked for that or the
// target has no record.
void HandleKeyEvent(GdkEvent* event) {
  GdkEventKey* key = &event->key;
  const bool down = event->type == GDK_KEY_PRESS;
  const UINT vk = detail::VirtualKeyFromEvent(key);
  // Must be read before UpdateKeyState changes it; it tells an auto-repeat from a first press.
  const bool wasDown = vk && detail::KeyStateDown(vk);
  detail::UpdateKeyState(key, vk);

  // The target: the focus widget's window in the top level the key went to.
  HWND target = nullptr;
  gpointer data = nullptr;
  // GTK stores the owning widget as the user data of a GdkWindow.
  if (key->window) gdk_window_get_user_data(key->window, &data);
  if (GtkWidget* widget = data ? GTK_WIDGET(data) : nullptr) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    target = WindowFromWidget(focus ? focus : top);
  }

  // The state of an event is the one before it, so a press of Alt itself does not carry the Alt
  // bit yet and is recognised by its key code.
  const bool alt = (key->state & GDK_MOD1_MASK) != 0 || (down && (vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU));
  const bool ctrl = (key->state & GDK_CONTROL_MASK) != 0;
  // Ctrl together with Alt gives ordinary key messages; F10 is a system key whatever the
  // modifiers.
  const bool sys = (alt && !ctrl) || vk == VK_F10;
  MSG message;
  message.hwnd = target;
  message.message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  message.wParam = vk;
  // X key codes are 8 above the kernel's. Code 38 gives scan 30 (0x1E), so a first press without
  // Alt has flags 0x001E0001 and its release 0xC01E0001.
  const std::uint32_t scan = key->hardware_keycode >= 8 ? (key->hardware_keycode - 8u) & 0xFF : 0;
  std::uint32_t flags = 1u | (scan << 16);
  if (alt) flags |= 1u << 29;
  if (!down || wasDown) flags |= 1u << 30;
  if (!down) flags |= 1u << 31;
  // Going through a signed 32-bit value extends bit 31, so the lParam of a release is negative.
  message.lParam = static_cast<LPARAM>(static_cast<std::int32_t>(flags));
  message.time = GetTickCount();
  message.pt = CursorNow();

  Current current{message.time, message.pt, event};
  Current* saved = g_loop.current;
  g_loop.current = &current;
  bool pass = false;
  if (!RunHook(message)) {
    // Looked up after the hook has run, because the hook may have destroyed the window.
    if (auto record = Find(target)) {
      // Code called by the procedure reaches this through CurrentKeyDispatch. The outer one is
      // restored afterwards, as a nested loop may handle further keys.
      detail::KeyDispatch dispatch{target, message.message, false};
      detail::KeyDispatch* outer = detail::CurrentKeyDispatch();
      detail::CurrentKeyDispatch() = &dispatch;
      detail::CallProcedure(record, message.message, message.wParam, message.lParam);
      detail::CurrentKeyDispatch() = outer;
      pass = dispatch.passKey;
    } else {
      pass = true;
    }
  }
  g_loop.current = saved;
  if (pass) gtk_main_do_event(event);
}

// Adds up the offsets of the child windows on the way to the top level: x = 5 in a child at 10,
// inside a child at 100, gives 115. Fractions are cut off.
POINT PointInTopLevel(GdkWindow* window, double x, double y) {
  for (; window && gdk_window_get_window_type(window) == GDK_WINDOW_CHILD;
       window = gdk_window_get_parent(window))
    gdk_window_coords_to_parent(window, x, y, &x, &y);
  return POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
}

// Receives GDK's events in place of GTK's own handler. Cases that break are forwarded to GTK at
// the end; those that return have been consumed or handled here.
void OnGdkEvent(GdkEvent* event, gpointer) {
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
      // A held key comes back through ReplayKeyEvent, which enters HandleKeyEvent directly and so
      // cannot be held a second time.
      if (!detail::HoldKeyEvent(event)) HandleKeyEvent(event);
      return;
    case GDK_BUTTON_PRESS:
      // Stored before GTK sees the press, so handlers run by it can already ask LastButtonPress.
      g_loop.lastPress.button = static_cast<int>(event->button.button);
      g_loop.lastPress.screen = POINT{static_cast<LONG>(event->button.x_root), static_cast<LONG>(event->button.y_root)};
      g_loop.lastPress.inTopLevel = PointInTopLevel(event->button.window, event->button.x, event->button.y);
      g_loop.lastPress.time = event->button.time;
      detail::UpdateButtonState(&event->button);
      break;
    case GDK_BUTTON_RELEASE:
      // Updated before the filter, which may consume the release; the button would otherwise still
      // count as down.
      detail::UpdateButtonState(&event->button);
      if (g_loop.pointerFilter && g_loop.pointerFilter(event)) return;
      break;
    case GDK_MOTION_NOTIFY:
    case GDK_LEAVE_NOTIFY:
      if (g_loop.pointerFilter && g_loop.pointerFilter(event)) return;
      break;
    case GDK_FOCUS_CHANGE:
      // Keys may have been pressed or released while another program had the focus.
      if (event->focus_change.in) detail::ResyncKeyState();
      break;
    case GDK_MAP:
    case GDK_UNMAP:
      detail::NoteWindowMapChange(event->any.window);
      break;
    default:
      break;
  }
  gtk_main_do_event(event);
}

// Returning G_SOURCE_REMOVE destroys the timer, so callers remove it themselves only while the
// flag is false. The flag is a local of the caller and must outlive the timer.
gboolean OnWakeup(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

// Treats an unset variable like an empty one.
const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// What the session offers, and the display system taken for it.
DisplayChoice ChooseSessionDisplay() {
  DisplaySession session;
  session.waylandDisplay = Environment("WAYLAND_DISPLAY");
  session.xDisplay = Environment("DISPLAY");
  session.gdkBackend = Environment("GDK_BACKEND");
  if (!session.waylandDisplay.empty()) {
    const detail::WaylandProbe probe = detail::ProbeWaylandDisplay(nullptr);
    session.waylandReachable = probe.reachable;
    session.layerShell = probe.layerShell;
  }
  return ChooseDisplay(session);
}

}  // namespace

// Tries once; later calls return the first result, failure included. The backend must be settled
// before GTK is initialised, and the event handler set after it.
bool InitializeDesktop() {
  if (g_loop.initialized) return g_loop.displayOk;
  g_loop.initialized = true;
  EnsureQueueSource();
  const DisplayChoice choice = ChooseSessionDisplay();
  if (choice.system == DisplaySystem::NoDisplay) {
    g_loop.unavailable = choice.reason;
    return false;
  }
  if (choice.system == DisplaySystem::X11 && !choice.reason.empty()) {
    std::fprintf(stderr, "velmora: %s\n", choice.reason.c_str());
  }
  // Under X11, hot keys, key state and window classes are X facilities.
  const char* backend = choice.system == DisplaySystem::X11 ? "x11" : "wayland";
  // Only has an effect before the display is opened.
  gdk_set_allowed_backends(backend);
  // A GDK_BACKEND naming only the other system would keep GTK from opening
  // the display chosen here.
  if (!std::string(Environment("GDK_BACKEND")).empty() && !strstr(Environment("GDK_BACKEND"), backend)) {
    g_unsetenv("GDK_BACKEND");
  }
  g_loop.displayOk = gtk_init_check(nullptr, nullptr);
  if (!g_loop.displayOk) {
    const std::string name = choice.system == DisplaySystem::X11 ? Environment("DISPLAY") : Environment("WAYLAND_DISPLAY");
    g_loop.unavailable = std::string("cannot open the ") + (choice.system == DisplaySystem::X11 ? "X" : "Wayland") +
                    " display \"" + name + "\"";
    return false;
  }
  // Set only once the display is open, so after a failure CurrentDisplaySystem still says
  // NoDisplay.
  g_loop.system = choice.system;
  if (g_loop.system == DisplaySystem::WaylandLayerShell) detail::InstallLayerSurfaces();
  // gtk_init_check installs GTK's own event handler, which this replaces; set earlier, it would be
  // overwritten.
  gdk_event_handler_set(OnGdkEvent, nullptr, nullptr);
  detail::InstallGdkScreen();
  return true;
}

std::string DesktopUnavailableReason() { return g_loop.unavailable; }

DisplaySystem CurrentDisplaySystem() { return g_loop.system; }

bool InstallDesktopServices() {
  if (!InitializeDesktop()) return false;
  static bool installed = false;
  if (!installed) {
    installed = true;
    detail::InstallGtkMessageBoxes();
    if (g_loop.system == DisplaySystem::X11) {
      detail::InstallX11HotKeys();
    } else {
      detail::InstallPortalHotKeys();
    }
  }
  return true;
}

void SetMessageHook(MessageHook hook) { g_loop.hook = std::move(hook); }

namespace detail {
void ReplayKeyEvent(GdkEvent* event) { HandleKeyEvent(event); }
void SetPointerEventFilter(std::function<bool(GdkEvent*)> filter) { g_loop.pointerFilter = std::move(filter); }
}  // namespace detail

// A quit requested before the call ends it at once. Clearing the flag lets the loop be run again.
int RunMessageLoop() {
  EnsureQueueSource();
  while (!g_loop.quit) g_main_context_iteration(nullptr, TRUE);
  g_loop.quit = false;
  return g_loop.exitCode;
}

bool QuitRequested() { return g_loop.quit; }

void ProcessPendingMessages() {
  EnsureQueueSource();
  // The bound makes this return even when handlers keep posting new messages.
  for (int i = 0; i < 5000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

void WaitAndProcessMessages(int timeoutMs) {
  EnsureQueueSource();
  if (timeoutMs < 0) {
    g_main_context_iteration(nullptr, TRUE);
    return;
  }
  bool fired = false;
  const guint source = g_timeout_add(static_cast<guint>(timeoutMs), OnWakeup, &fired);
  g_main_context_iteration(nullptr, TRUE);
  // A timer that fired has already removed itself, and its id is no longer valid.
  if (!fired) g_source_remove(source);
}

// A negative timeout waits without limit. The condition is tested before the deadline, so success
// wins if both come in the same round. A quit request also ends the wait and stays set for
// RunMessageLoop.
bool RunLoopUntil(const std::function<bool()>& done, int timeoutMs) {
  EnsureQueueSource();
  bool expired = false;
  const guint source = timeoutMs >= 0 ? g_timeout_add(static_cast<guint>(timeoutMs), OnWakeup, &expired) : 0;
  bool reached = false;
  // The condition is evaluated once per round (it may have side effects).
  while (!(reached = done()) && !expired && !g_loop.quit) g_main_context_iteration(nullptr, TRUE);
  if (source && !expired) g_source_remove(source);
  return reached;
}

DWORD CurrentMessageTime() { return g_loop.current ? g_loop.current->time : g_loop.lastMessageTime; }
POINT CurrentMessagePoint() { return g_loop.current ? g_loop.current->pt : CursorNow(); }
GdkEvent* CurrentInputEvent() { return g_loop.current ? g_loop.current->event : nullptr; }
MousePress LastButtonPress() { return g_loop.lastPress; }
void DispatchInputEvent(GdkEvent* event) { OnGdkEvent(event, nullptr); }

}  // namespace vxo::platform

using namespace vxo::platform;

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  EnsureQueueSource();
  // Handles are only looked at on the UI thread; a message posted from
  // another thread to a handle that is gone is dropped at dispatch.
  if (window && window != HWND_BROADCAST && std::this_thread::get_id() == g_loop.uiThread) {
    auto record = detail::Find(window);
    if (!record) return FALSE;
    if (record->kind == detail::WindowKind::Remote) {
      LRESULT ignored = 0;
      // A window of another process is sent the message at once instead of having it queued, and
      // the result tells whether that worked.
      return detail::SendToRemote(record, message, wParam, lParam, &ignored) ? TRUE : FALSE;
    }
  }
  MSG posted;
  posted.hwnd = window;
  posted.message = message;
  posted.wParam = wParam;
  posted.lParam = lParam;
  posted.time = GetTickCount();
  {
    std::lock_guard<std::mutex> lock(g_loop.queueLock);
    g_loop.queue.push_back(posted);
  }
  // Ends a poll in progress, which QueuePrepare left without a timeout.
  g_main_context_wakeup(nullptr);
  return TRUE;
}

DWORD GetMessageTime() { return CurrentMessageTime(); }

BOOL WaitMessage() {
  WaitAndProcessMessages(-1);
  return TRUE;
}

// Sets a flag rather than queueing a message: the loop ends after its current iteration, even with
// messages still queued.
void PostQuitMessage(int exitCode) {
  g_loop.quit = true;
  g_loop.exitCode = exitCode;
  g_main_context_wakeup(nullptr);
}
