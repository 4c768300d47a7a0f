// Windows on GTK 3, the GTK side: handles and their records, the signals of
// the windows' widgets turned into window messages, procedures and the
// unhandled exception handler. (The window functions: window.cpp.)
#include "platform/win/window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "platform/win/keyboard.h"
#include "platform/win/loop.h"
#include "platform/win/surface.h"
#include "platform/win/system.h"
#include "platform/win/hotkey.h"
#include "platform/win/window_internal.h"

namespace vxo::platform::detail {
namespace {

constexpr const char* kHandleKey = "vxo-hwnd";
// Handles are numbers, not addresses: a destroyed handle never points at
// freed memory and is never given out again.
constexpr std::uintptr_t kHandleStep = 16;
std::uintptr_t g_nextHandle = 0x10000;
// Never destroyed: windows may still be destroyed by static destructors at
// exit (the application object's forms).
auto& g_windows = *new std::map<std::uintptr_t, std::shared_ptr<WindowRecord>>;

std::uintptr_t Key(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

}  // namespace

std::shared_ptr<WindowRecord> NewRecord(WindowKind kind) {
  auto record = std::make_shared<WindowRecord>();
  record->kind = kind;
  record->handle = reinterpret_cast<HWND>(g_nextHandle);
  g_nextHandle += kHandleStep;
  g_windows[Key(record->handle)] = record;
  return record;
}

void Forget(HWND window) { g_windows.erase(Key(window)); }

void Tag(GtkWidget* widget, HWND window) {
  g_object_set_data(G_OBJECT(widget), kHandleKey, reinterpret_cast<gpointer>(window));
}

namespace {
bool IsTopLevelKind(WindowKind kind) { return kind != WindowKind::Child; }
}  // namespace

GtkWindow* AsGtkWindow(const std::shared_ptr<WindowRecord>& r) {
  return (r && r->kind == WindowKind::TopLevel && r->widget) ? GTK_WINDOW(r->widget) : nullptr;
}

// The top-level record a window belongs to (itself for top levels).
std::shared_ptr<WindowRecord> TopLevelOf(std::shared_ptr<WindowRecord> r) {
  while (r && r->kind == WindowKind::Child) r = Find(r->parent);
  return r;
}

namespace {

LPARAM PackPoint(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(static_cast<std::int16_t>(x)), static_cast<WORD>(static_cast<std::int16_t>(y)));
}

}  // namespace

void SendMoveAndSize(const std::shared_ptr<WindowRecord>& r, bool moved, bool sized) {
  // The window manager's frame came or changed: the client area moved on
  // the screen although the window did not, or the window's outer size
  // changed (a place kept from it is redone with the frame as it is now).
  if (r->kind == WindowKind::TopLevel &&
      (r->frameLeft != r->movedFrameLeft || r->frameTop != r->movedFrameTop ||
       r->frameRight != r->movedFrameRight || r->frameBottom != r->movedFrameBottom))
    moved = true;
  if (moved) {
    r->movedFrameLeft = r->frameLeft;
    r->movedFrameTop = r->frameTop;
    r->movedFrameRight = r->frameRight;
    r->movedFrameBottom = r->frameBottom;
    const int cx = r->kind == WindowKind::TopLevel ? r->x + r->frameLeft : r->x;
    const int cy = r->kind == WindowKind::TopLevel ? r->y + r->frameTop : r->y;
    CallProcedure(r, WM_MOVE, 0, PackPoint(cx, cy));
  }
  if (sized && Find(r->handle)) {
    CallProcedure(r, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(std::max(0, r->width)), static_cast<WORD>(std::max(0, r->height))));
  }
}

namespace {

void ReadFrameExtents(const std::shared_ptr<WindowRecord>& r) {
  // A surface the program places has no frame around it.
  if (Surfaces().PlacesDirectly()) return;
  GdkWindow* gdk = r->widget ? gtk_widget_get_window(r->widget) : nullptr;
  if (!gdk || !gtk_widget_get_mapped(r->widget)) return;
  // The window manager's own word on its frame, when it gives one: the frame
  // window's place read while the window manager moves it can be from
  // before the move, its client's from after.
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (gdk_property_get(gdk, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                       gdk_atom_intern_static_string("CARDINAL"), 0, 4 * 4, FALSE, &type, &format, &length, &data) &&
      data && format == 32 && length >= static_cast<gint>(4 * sizeof(long))) {
    const long* extents = reinterpret_cast<const long*>(data);
    r->frameLeft = static_cast<int>(std::max(0L, extents[0]));
    r->frameRight = static_cast<int>(std::max(0L, extents[1]));
    r->frameTop = static_cast<int>(std::max(0L, extents[2]));
    r->frameBottom = static_cast<int>(std::max(0L, extents[3]));
    g_free(data);
    return;
  }
  g_free(data);
  // Frame and client as the X server has them now: the client's size from
  // the last configure event can be from before a resize the frame already
  // shows, which would count the difference as frame.
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  int ox = 0, oy = 0, width = 0, height = 0;
  gdk_window_get_origin(gdk, &ox, &oy);
  gdk_window_get_geometry(gdk, nullptr, nullptr, &width, &height);
  r->frameLeft = std::max(0, ox - frame.x);
  r->frameTop = std::max(0, oy - frame.y);
  r->frameRight = std::max(0, frame.x + frame.width - ox - width);
  r->frameBottom = std::max(0, frame.y + frame.height - oy - height);
}

}  // namespace

// Takes the real position and size from the window manager once no
// programmatic change is waiting for confirmation any more.
void Reconcile(const std::shared_ptr<WindowRecord>& r) {
  GtkWindow* window = AsGtkWindow(r);
  if (!window || !gtk_widget_get_mapped(r->widget)) return;
  ReadFrameExtents(r);
  int x = r->x, y = r->y, w = 0, h = 0;
  if (!Surfaces().PlacesDirectly()) gtk_window_get_position(window, &x, &y);
  GdkWindow* gdk = gtk_widget_get_window(r->widget);
  w = gdk_window_get_width(gdk);
  h = gdk_window_get_height(gdk);
  const bool moved = !r->movePending && (x != r->x || y != r->y);
  const bool sized = !r->sizePending && (w != r->width || h != r->height);
  if (moved) {
    r->x = x;
    r->y = y;
  }
  if (sized) {
    r->width = w;
    r->height = h;
  }
  SendMoveAndSize(r, moved, sized);
}

namespace {

gboolean OnReconcileTimeout(gpointer data) {
  auto r = Find(static_cast<HWND>(data));
  if (!r) return G_SOURCE_REMOVE;
  r->reconcileSource = 0;
  r->movePending = false;
  r->sizePending = false;
  r->placing = false;
  Reconcile(r);
  return G_SOURCE_REMOVE;
}

}  // namespace

// A programmatic change waits at most this long for its configure event;
// after that the window manager's answer is taken as it is. A window being
// placed after mapping waits longer: a busy window manager may take a while
// to move the new frame to its place.
void ArmReconcile(const std::shared_ptr<WindowRecord>& r) {
  if (r->reconcileSource) g_source_remove(r->reconcileSource);
  r->reconcileSource = g_timeout_add(r->placing ? 3000 : 400, OnReconcileTimeout, r->handle);
}

namespace {

gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto r = Find(static_cast<HWND>(data));
  if (!r) return FALSE;
  ReadFrameExtents(r);
  int x = r->x, y = r->y;
  if (!Surfaces().PlacesDirectly()) gtk_window_get_position(GTK_WINDOW(r->widget), &x, &y);
  const int w = event->width, h = event->height;
  bool moved = false, sized = false;
  if (r->placing) {
    // Right after mapping, the window sits in a frame the window manager
    // has not placed yet. Its place is known when it is where the program
    // asked, or when the window manager says so (a synthetic configure
    // event, which it sends after moving the window); until then nothing
    // is reported, so that nothing reacts to a place the window never had.
    if ((x == r->x && y == r->y) || event->send_event) {
      r->placing = false;
      r->movePending = false;
    } else {
      return FALSE;
    }
  }
  if (r->movePending) {
    if (x == r->x && y == r->y) r->movePending = false;  // confirmed
  } else if (x != r->x || y != r->y) {
    r->x = x;
    r->y = y;
    moved = true;
  }
  if (r->sizePending) {
    if (w == r->width && h == r->height) r->sizePending = false;
  } else if (w != r->width || h != r->height) {
    r->width = w;
    r->height = h;
    sized = true;
  }
  SendMoveAndSize(r, moved, sized);
  return FALSE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto r = Find(static_cast<HWND>(data));
  if (r) CallProcedure(r, WM_CLOSE, 0, 0);
  return TRUE;  // the procedure decides; DefWindowProc destroys
}

gboolean OnButtonPress(GtkWidget*, GdkEventButton*, gpointer data) {
  if (auto r = Find(static_cast<HWND>(data))) {
    ++r->pressCount;
    r->lastPressTick = GetTickCount();
  }
  return FALSE;
}

struct PendingActivation {
  HWND window;
  std::uint32_t pressCountAtFocus;
};

gboolean OnActivationSettled(gpointer data) {
  auto* pending = static_cast<PendingActivation*>(data);
  if (auto r = Find(pending->window)) {
    r->activationSource = 0;
    if (r->active) {
      // A click that activates: the press came just before the focus (the
      // window manager focused on release) or right after it (it focused on
      // the press and then passed the press on).
      const bool byClick = r->pressCount != pending->pressCountAtFocus ||
                           (r->lastPressTick != 0 && GetTickCount() - r->lastPressTick < 400);
      r->activeReported = true;
      CallProcedure(r, WM_ACTIVATE, MAKEWPARAM(byClick ? WA_CLICKACTIVE : WA_ACTIVE, r->iconic ? 1 : 0), 0);
    }
  }
  return G_SOURCE_REMOVE;
}

gboolean OnFocusChange(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto r = Find(static_cast<HWND>(data));
  if (!r) return FALSE;
  const bool in = event->in != 0;
  if (in == r->active) return FALSE;
  r->active = in;
  if (in) {
    // Decide a moment later whether a click caused it: the press that
    // made the window manager focus us may arrive after the focus.
    if (r->activationSource) g_source_remove(r->activationSource);
    auto* pending = new PendingActivation{r->handle, r->pressCount};
    r->activationSource = g_timeout_add_full(G_PRIORITY_DEFAULT, 80, OnActivationSettled, pending,
                                             [](gpointer p) { delete static_cast<PendingActivation*>(p); });
    return FALSE;
  }
  if (r->activationSource) {
    g_source_remove(r->activationSource);
    r->activationSource = 0;
  }
  if (r->activeReported) {
    r->activeReported = false;
    CallProcedure(r, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, r->iconic ? 1 : 0), 0);
  }
  return FALSE;
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  if (auto r = Find(static_cast<HWND>(data))) {
    const bool was_iconic = r->iconic;
    r->iconic = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    r->zoomed = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    // Minimising and restoring tell the window, as WM_SIZE does.
    if (was_iconic != r->iconic)
      CallProcedure(r, WM_SIZE, r->iconic ? SIZE_MINIMIZED : SIZE_RESTORED,
                    MAKELPARAM(static_cast<WORD>(std::max(0, r->width)), static_cast<WORD>(std::max(0, r->height))));
  }
  return FALSE;
}

void OnMap(GtkWidget*, gpointer data) {
  if (auto r = Find(static_cast<HWND>(data))) ArmReconcile(r);
}

void OnWidgetDestroyed(GtkWidget*, gpointer data) {
  // GTK destroyed the widget behind our back (its top level went): the
  // window goes with it.
  auto r = Find(static_cast<HWND>(data));
  if (!r || r->destroying) return;
  r->widget = nullptr;
  r->clientArea = nullptr;
  DestroyWindow(r->handle);
}

}  // namespace

void ConnectTopLevelSignals(GtkWidget* window, HWND handle) {
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(window, "configure-event", G_CALLBACK(OnConfigure), handle);
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), handle);
  g_signal_connect(window, "button-press-event", G_CALLBACK(OnButtonPress), handle);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(OnFocusChange), handle);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(OnFocusChange), handle);
  g_signal_connect(window, "window-state-event", G_CALLBACK(OnWindowState), handle);
  g_signal_connect(window, "map", G_CALLBACK(OnMap), handle);
  g_signal_connect(window, "destroy", G_CALLBACK(OnWidgetDestroyed), handle);
}

void ConnectChildSignals(GtkWidget* widget, HWND handle) {
  g_signal_connect(widget, "destroy", G_CALLBACK(OnWidgetDestroyed), handle);
}

void DisconnectSignals(GtkWidget* widget, HWND handle) {
  g_signal_handlers_disconnect_by_data(widget, handle);
  g_object_set_data(G_OBJECT(widget), kHandleKey, nullptr);
}

HWND TaggedHandle(GtkWidget* widget) { return static_cast<HWND>(g_object_get_data(G_OBJECT(widget), kHandleKey)); }

void ApplyTaskbarHint(const std::shared_ptr<WindowRecord>& r) {
  if (GtkWindow* w = AsGtkWindow(r)) {
    const bool skip = (r->exStyle & WS_EX_APPWINDOW) == 0 || (r->exStyle & WS_EX_TOOLWINDOW) != 0;
    gtk_window_set_skip_taskbar_hint(w, skip);
    gtk_window_set_skip_pager_hint(w, skip);
  }
}

void ApplyExStyle(const std::shared_ptr<WindowRecord>& r, DWORD old) {
  GtkWindow* w = AsGtkWindow(r);
  if (!w) return;
  if ((old ^ r->exStyle) & WS_EX_TOPMOST) Surfaces().SetKeepAbove(w, (r->exStyle & WS_EX_TOPMOST) != 0);
  ApplyTaskbarHint(r);
}

// A client area never takes the keyboard focus itself: GTK passes a window's
// focus on to the first child that takes it (a browser's view), as Windows
// gives the keys to the focused child, not to its parent. A window without
// such a child gets its keys as the top level.
GtkWidget* NewClientArea() {
  GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
  gtk_widget_set_hexpand(layout, TRUE);
  gtk_widget_set_vexpand(layout, TRUE);
  return layout;
}

namespace {

auto& g_exceptionHandler = *new std::function<void()>;

}  // namespace

std::shared_ptr<WindowRecord> Find(HWND window) {
  auto it = g_windows.find(Key(window));
  return it == g_windows.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<WindowRecord>> TopLevelWindows() {
  std::vector<std::shared_ptr<WindowRecord>> out;
  for (auto& [key, r] : g_windows) {
    if (IsTopLevelKind(r->kind) && !r->destroying) out.push_back(r);
  }
  return out;  // map order is handle order, which is creation order
}

LRESULT CallProcedure(const std::shared_ptr<WindowRecord>& record, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!record) return 0;
  // A copy: the procedure may replace itself or destroy its window.
  WindowProcedure procedure = record->procedure;
  try {
    if (procedure) return procedure(record->handle, message, wParam, lParam);
    return DefWindowProc(record->handle, message, wParam, lParam);
  } catch (...) {
    ReportCurrentException();
    return 0;
  }
}

void MarkNeverMapped(HWND window) {
  if (auto r = Find(window)) r->neverMap = true;
}

KeyDispatch*& CurrentKeyDispatch() {
  static KeyDispatch* current = nullptr;
  return current;
}

void ReportCurrentException() {
  try {
    if (g_exceptionHandler) {
      g_exceptionHandler();
      return;
    }
  } catch (...) {
  }
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora: unhandled error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "velmora: unhandled error\n");
  }
}

}  // namespace vxo::platform::detail

namespace vxo::platform {

void SetUnhandledExceptionHandler(std::function<void()> handler) { detail::g_exceptionHandler = std::move(handler); }

}  // namespace vxo::platform
