// Windows on GTK 3, the window functions: creating and destroying windows,
// messages, geometry, state and focus, on the records and signals of
// window_gtk.cpp.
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

using namespace vxo::platform;
using namespace vxo::platform::detail;

namespace vxo::platform {

// Returns null when there is no desktop, and also when the procedure destroys the window while
// handling WM_CREATE. The window starts hidden; ShowWindow maps it.
HWND CreateTopLevelWindow(const char* className, const char* title, WindowProcedure procedure, DWORD style,
                          DWORD exStyle) {
  if (!InitializeDesktop()) return nullptr;
  auto r = NewRecord(WindowKind::TopLevel);
  r->className = className ? className : "";
  r->text = title ? title : "";
  r->procedure = std::move(procedure);
  // WS_VISIBLE is never kept in the style. The record's visible flag holds that state, and
  // GetWindowLongPtr adds the bit back when the style is read.
  r->style = style & ~WS_VISIBLE;
  r->exStyle = exStyle;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // GTK holds its own reference to a top-level window, so this one is the record's. It keeps the
  // widget valid through gtk_widget_destroy until DestroyWindow lets it go.
  g_object_ref_sink(window);
  r->widget = window;
  Tag(window, r->handle);
  GtkWindow* w = GTK_WINDOW(window);
  Surfaces().Prepare(w);
  gtk_window_set_title(w, r->text.c_str());
  // WS_CAPTION is two bits (WS_BORDER and WS_DLGFRAME), so the whole mask is compared. A style
  // with only one of them gets no decoration.
  Surfaces().SetDecorated(w, (style & WS_CAPTION) == WS_CAPTION);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // The X11 WM_CLASS (name and class) is the window class, so that other
  // programs and tests find the window the way FindWindow does.
  if (!r->className.empty()) gtk_window_set_wmclass(w, r->className.c_str(), r->className.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (exStyle & WS_EX_TOPMOST) Surfaces().SetKeepAbove(w, true);
  ApplyTaskbarHint(r);
  r->clientArea = NewClientArea();
  gtk_container_add(GTK_CONTAINER(window), r->clientArea);
  gtk_widget_show(r->clientArea);
  ConnectTopLevelSignals(window, r->handle);
  // The procedure is called last, when the widget, client area and signals are in place, so it may
  // use the window fully. It may also destroy it, hence the second look-up before the handle is
  // returned.
  CallProcedure(r, WM_CREATE, 0, 0);
  return Find(r->handle) ? r->handle : nullptr;
}

// Puts a child into the parent's client area, either around the caller's widget or around a new
// client area. Only the second kind gets a client area of its own, so a child around a given
// widget can't be a parent here. On failure the caller keeps any full reference it passed.
HWND CreateChildWindow(HWND parent, const char* className, GtkWidget* widget, WindowProcedure procedure) {
  auto p = Find(parent);
  if (!p || !p->clientArea) {
    // A floating widget handed over is ours: sink it and drop it.
    if (widget && g_object_is_floating(widget)) g_object_unref(g_object_ref_sink(widget));
    return nullptr;
  }
  auto r = NewRecord(WindowKind::Child);
  r->className = className ? className : "";
  r->procedure = std::move(procedure);
  r->parent = parent;
  r->style = WS_CHILD | WS_VISIBLE;
  r->visible = true;
  if (widget) {
    // Sink a floating reference; a caller's full reference becomes ours.
    if (g_object_is_floating(widget)) g_object_ref_sink(widget);
    r->widget = widget;
  } else {
    r->widget = NewClientArea();
    g_object_ref_sink(r->widget);
    r->clientArea = r->widget;
  }
  Tag(r->widget, r->handle);
  // The child starts in the parent's corner with the smallest size request; MoveWindow gives it
  // its real place and size.
  gtk_widget_set_size_request(r->widget, 0, 0);
  gtk_layout_put(GTK_LAYOUT(p->clientArea), r->widget, 0, 0);
  gtk_widget_show(r->widget);
  ConnectChildSignals(r->widget, r->handle);
  // Children are listed in order of creation, which is the order GetWindow walks. The child is
  // listed before WM_CREATE so that a DestroyWindow from its procedure finds it and unlinks it.
  p->children.push_back(r->handle);
  CallProcedure(r, WM_CREATE, 0, 0);
  return Find(r->handle) ? r->handle : nullptr;
}

// Makes a window that only receives messages. It has no widget, so MoveWindow refuses it and
// ShowWindow merely notes the flag.
HWND AllocateHWnd(WindowProcedure procedure) {
  auto r = NewRecord(WindowKind::Utility);
  r->className = "TPUtilWindow";
  r->procedure = std::move(procedure);
  return r->handle;
}

// The kind is checked so that a handle of a real window passed by mistake is not destroyed.
void DeallocateHWnd(HWND window) {
  auto r = Find(window);
  if (r && r->kind == WindowKind::Utility) DestroyWindow(window);
}

// Hands back the old procedure so that the new one can call it for messages it doesn't handle. An
// empty result means an unknown window or one that had no procedure.
WindowProcedure SetWindowProcedure(HWND window, WindowProcedure procedure) {
  auto r = Find(window);
  if (!r) return {};
  WindowProcedure previous = std::move(r->procedure);
  r->procedure = std::move(procedure);
  return previous;
}

GtkWidget* GetWindowWidget(HWND window) {
  auto r = Find(window);
  return r ? r->widget : nullptr;
}

GtkWidget* GetWindowClientArea(HWND window) {
  auto r = Find(window);
  return r ? r->clientArea : nullptr;
}

// Climbs from the widget to the nearest ancestor tagged with a live handle, so an inner part of a
// composite widget maps to the window around it. A tag whose record is gone is passed over.
HWND WindowFromWidget(GtkWidget* widget) {
  for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w)) {
    if (HWND h = TaggedHandle(w); h && Find(h)) return h;
  }
  return nullptr;
}

GtkWidget* NewPopupWindow() { return GTK_WIDGET(Surfaces().NewPopup()); }

void MovePopupWindow(GtkWidget* window, int x, int y) {
  if (window && GTK_IS_WINDOW(window)) Surfaces().MovePopup(GTK_WINDOW(window), x, y);
}

}  // namespace vxo::platform

// ---------------------------------------------------------------------------

namespace {

// The modal move or size loop: hands the pointer to the window manager and
// runs the loop until the mouse button is released.
void RunMoveSizeLoop(const std::shared_ptr<WindowRecord>& r, bool move, int edgeCode) {
  auto top = TopLevelOf(r);
  GtkWindow* window = AsGtkWindow(top);
  // The loop ends when the button is released, so it must not start with no button held, nor for a
  // window that is not on screen.
  if (!window || !gtk_widget_get_mapped(top->widget) || !Surfaces().ButtonHeld()) return;
  POINT cursor{};
  detail::PointerPosition(&cursor);
  const MousePress press = LastButtonPress();
  // With no press on record the drag is taken as one of the left button at the current time.
  const int button = press.button > 0 ? press.button : 1;
  const guint32 time = press.time ? press.time : GDK_CURRENT_TIME;
  // The handle is kept for the look-ups below, because procedures run during the drag and may
  // destroy the window.
  const HWND handle = top->handle;
  CallProcedure(top, WM_ENTERSIZEMOVE, 0, 0);
  // Where the program places windows itself, it follows the pointer: a move
  // by the pointer's travel, a size by the right edge's.
  Surfaces().RunDrag(window, button, cursor, time, move, edgeCode, [handle, move](int dx, int dy) {
    // Each step is added to the geometry the previous step left, so dx and dy must be the travel
    // since the last call: from x 100, steps of 5 and 3 give 105 and then 108. A size never goes
    // below a width of 1.
    auto still = Find(handle);
    if (!still) return;
    if (move) {
      MoveWindow(handle, still->x + dx, still->y + dy, still->width, still->height, TRUE);
    } else {
      MoveWindow(handle, still->x, still->y, std::max(1, still->width + dx), still->height, TRUE);
    }
  });
  if (auto still = Find(handle)) {
    // Take the final geometry now rather than when the next configure
    // event happens to arrive.
    still->movePending = still->sizePending = false;
    Reconcile(still);
    CallProcedure(still, WM_EXITSIZEMOVE, 0, 0);
  }
}

}  // namespace

// What a procedure calls for messages it leaves alone. WM_CLOSE destroys the window only here, so
// a procedure that handles it without passing it on keeps the window open.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  auto r = Find(window);
  if (!r) return 0;
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSCOMMAND: {
      // The low four bits of a system command are not part of its number. For SC_SIZE they name
      // the edge: 0xF002 splits into 0xF000 and edge 2. SC_CLOSE is turned into WM_CLOSE for the
      // window's own procedure, which can still refuse.
      const UINT command = static_cast<UINT>(wParam) & 0xFFF0;
      if (command == SC_MOVE) RunMoveSizeLoop(r, true, 0);
      else if (command == SC_SIZE) RunMoveSizeLoop(r, false, static_cast<int>(wParam & 0x0F));
      else if (command == SC_MINIMIZE) ShowWindow(window, SW_MINIMIZE);
      else if (command == SC_RESTORE) ShowWindow(window, SW_RESTORE);
      else if (command == SC_MAXIMIZE) ShowWindow(window, SW_SHOWMAXIMIZED);
      else if (command == SC_CLOSE) CallProcedure(r, WM_CLOSE, 0, 0);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      // A key message that gets here was not used by the program, and the dispatch under way is
      // told so. The message numbers are compared so that a different key message sent meanwhile
      // doesn't mark it.
      if (KeyDispatch* d = CurrentKeyDispatch(); d && d->message == message) d->passKey = true;
      return 0;
    case WM_SETTEXT:
      return SetWindowText(window, reinterpret_cast<const char*>(lParam));
    default:
      return 0;
  }
}

// Calls the procedure directly and returns its result; nothing is queued. A broadcast reaches this
// process's top-level windows only and returns 0. Each handle is looked up again first, since an
// earlier procedure may have destroyed that window.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == HWND_BROADCAST) {
    for (auto& r : TopLevelWindows()) {
      if (r->kind != WindowKind::Remote && Find(r->handle)) CallProcedure(r, message, wParam, lParam);
    }
    return 0;
  }
  auto r = Find(window);
  // Once destruction has begun, sent messages are dropped. WM_DESTROY still arrives because
  // DestroyWindow calls the procedure itself.
  if (!r || r->destroying) return 0;
  if (r->kind == WindowKind::Remote) {
    LRESULT result = 0;
    SendToRemote(r, message, wParam, lParam, &result);
    return result;
  }
  return CallProcedure(r, message, wParam, lParam);
}

// Gives a name the same number for as long as the process runs, ignoring ASCII case. Numbers
// follow the order of registration in this process. A null or empty name gives 0.
UINT RegisterWindowMessage(const char* name) {
  static std::mutex lock;
  static std::map<std::string, UINT, bool (*)(const std::string&, const std::string&)> numbers(
      [](const std::string& a, const std::string& b) { return g_ascii_strcasecmp(a.c_str(), b.c_str()) < 0; });
  if (!name || !*name) return 0;
  std::lock_guard<std::mutex> guard(lock);
  // The map's size before the insertion is the new offset: the first name gets
  // WM_REGISTERED_FIRST, the second one more. For a known name emplace changes nothing and yields
  // the old entry.
  auto [it, added] = numbers.emplace(name, static_cast<UINT>(WM_REGISTERED_FIRST + numbers.size()));
  return it->second;
}

// Turns false as soon as DestroyWindow starts, although the record can still be found until its
// end.
BOOL IsWindow(HWND window) {
  auto r = Find(window);
  return r && !r->destroying ? TRUE : FALSE;
}

// Takes the window apart from the inside out: children, owned windows, the window's own
// WM_DESTROY, then its services, timers and widget, and the record last.
BOOL DestroyWindow(HWND window) {
  auto r = Find(window);
  if (!r || r->destroying) return FALSE;
  // Set before any procedure runs, so that a DestroyWindow from within WM_DESTROY returns FALSE
  // instead of starting over.
  r->destroying = true;
  // Children first go with their parent; copy, as they unlink themselves.
  for (HWND child : std::vector<HWND>(r->children)) DestroyWindow(child);
  // Owned top-level windows go with their owner, as on Windows.
  for (auto& other : TopLevelWindows()) {
    if (other->parent == window && other->kind == WindowKind::TopLevel) DestroyWindow(other->handle);
  }
  // Sent while the record and widget still exist, so the procedure can read the text, geometry and
  // user data one last time.
  CallProcedure(r, WM_DESTROY, 0, 0);
  StopServingOnDestroy(window);
  CurrentHotKeyService().ForgetWindow(window);
  // A pending source left behind would fire for a window that no longer exists.
  if (r->reconcileSource) g_source_remove(r->reconcileSource), r->reconcileSource = 0;
  if (r->activationSource) g_source_remove(r->activationSource), r->activationSource = 0;
  if (auto p = Find(r->parent); p && r->kind == WindowKind::Child) {
    p->children.erase(std::remove(p->children.begin(), p->children.end(), window), p->children.end());
  }
  if (r->widget) {
    // The record's reference is dropped once the widget is destroyed.
    g_autoptr(GtkWidget) widget = std::exchange(r->widget, nullptr);
    r->clientArea = nullptr;
    // Signals are cut before the widget is destroyed, so that its teardown doesn't reach the
    // handlers of a window that is already going. The record has let go of the widget by then too.
    DisconnectSignals(widget, window);
    gtk_widget_destroy(widget);
  }
  Forget(window);
  return TRUE;
}

// For a window that is not a child this is its owner, as both share the record's parent field.
HWND GetParent(HWND window) {
  auto r = Find(window);
  return r ? r->parent : nullptr;
}

// Siblings are the parent's children, or all listed top-level windows for any other kind. With
// children A, B and C, GW_HWNDNEXT of B is C and of C is null.
HWND GetWindow(HWND window, UINT relation) {
  auto r = Find(window);
  if (!r) return nullptr;
  if (relation == GW_CHILD) return r->children.empty() ? nullptr : r->children.front();
  if (relation == GW_OWNER) return r->kind == WindowKind::Child ? nullptr : r->parent;
  std::vector<HWND> siblings;
  if (r->kind == WindowKind::Child) {
    if (auto p = Find(r->parent)) siblings = p->children;
  } else {
    for (auto& t : TopLevelWindows()) siblings.push_back(t->handle);
  }
  auto it = std::find(siblings.begin(), siblings.end(), window);
  if (it == siblings.end()) return nullptr;
  switch (relation) {
    case GW_HWNDFIRST: return siblings.front();
    case GW_HWNDLAST: return siblings.back();
    case GW_HWNDNEXT: return it + 1 == siblings.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == siblings.begin() ? nullptr : *(it - 1);
    default: return nullptr;
  }
}

// The record keeps the owner exactly as given, which is what DestroyWindow compares. GTK is given
// the owner's top-level window, or none if that one is never mapped, since a window can't be held
// above one that is not shown.
HWND SetWindowOwner(HWND window, HWND owner) {
  auto r = Find(window);
  if (!r || r->kind == WindowKind::Child) return nullptr;
  HWND previous = r->parent;
  r->parent = owner;
  if (GtkWindow* w = AsGtkWindow(r)) {
    auto o = TopLevelOf(Find(owner));
    GtkWindow* ow = AsGtkWindow(o);
    gtk_window_set_transient_for(w, (ow && o && !o->neverMap) ? ow : nullptr);
  }
  return previous;
}

// A null argument matches anything; the class ignores case, the title must be exact. Windows of
// this process win, and another copy is asked only for a class with no title.
HWND FindWindow(const char* className, const char* windowName) {
  for (auto& r : TopLevelWindows()) {
    if (r->kind == WindowKind::Remote) continue;
    if (className && g_ascii_strcasecmp(r->className.c_str(), className) != 0) continue;
    if (windowName && r->text != windowName) continue;
    return r->handle;
  }
  if (className && *className && !windowName) return FindRemoteWindow(className);
  return nullptr;
}

// Each kind of window keeps its text in the record; only one with a GTK window also shows it as a
// title. No WM_SETTEXT is sent, so DefWindowProc can call this without a loop.
BOOL SetWindowText(HWND window, const char* text) {
  auto r = Find(window);
  if (!r) return FALSE;
  r->text = text ? text : "";
  if (GtkWindow* w = AsGtkWindow(r)) gtk_window_set_title(w, r->text.c_str());
  return TRUE;
}

std::string GetWindowTextString(HWND window) {
  auto r = Find(window);
  return r ? r->text : std::string();
}

std::string GetClassNameString(HWND window) {
  auto r = Find(window);
  return r ? r->className : std::string();
}

LONG GetWindowLong(HWND window, int index) { return static_cast<LONG>(GetWindowLongPtr(window, index)); }

LONG SetWindowLong(HWND window, int index, LONG value) {
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    // Style bits are widened without a sign: 0x80000000 stays that value rather than gaining high
    // bits. Other indexes keep their sign, so a user value of -1 stays -1.
    return static_cast<LONG>(SetWindowLongPtr(window, index, static_cast<std::intptr_t>(static_cast<DWORD>(value))));
  }
  return static_cast<LONG>(SetWindowLongPtr(window, index, value));
}

std::intptr_t GetWindowLongPtr(HWND window, int index) {
  auto r = Find(window);
  if (!r) return 0;
  switch (index) {
    case GWL_STYLE: return static_cast<std::intptr_t>(r->style | (r->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE: return static_cast<std::intptr_t>(r->exStyle);
    case GWLP_USERDATA: return r->userData;
    default: return 0;
  }
}

std::intptr_t SetWindowLongPtr(HWND window, int index, std::intptr_t value) {
  auto r = Find(window);
  if (!r) return 0;
  const std::intptr_t old = GetWindowLongPtr(window, index);
  switch (index) {
    case GWL_STYLE:
      // Setting WS_VISIBLE here neither shows nor hides the window; ShowWindow does that.
      r->style = static_cast<DWORD>(value) & ~WS_VISIBLE;
      if (GtkWindow* w = AsGtkWindow(r)) Surfaces().SetDecorated(w, (r->style & WS_CAPTION) == WS_CAPTION);
      break;
    case GWL_EXSTYLE: {
      const DWORD before = r->exStyle;
      r->exStyle = static_cast<DWORD>(value);
      ApplyExStyle(r, before);
      break;
    }
    case GWLP_USERDATA:
      r->userData = value;
      break;
    default:
      return 0;
  }
  return old;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  auto r = Find(window);
  if (!r || !rect || r->kind == WindowKind::Remote) return FALSE;
  *rect = RECT{0, 0, r->width, r->height};
  return TRUE;
}

// The record's x and y are the outer corner, while its width and height are the client area's.
// With x 100, borders of 4 and width 300, the right edge is 408.
BOOL GetWindowRect(HWND window, RECT* rect) {
  auto r = Find(window);
  if (!r || !rect || r->kind == WindowKind::Remote) return FALSE;
  if (r->kind == WindowKind::Child) {
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    *rect = RECT{origin.x, origin.y, origin.x + r->width, origin.y + r->height};
  } else {
    *rect = RECT{r->x, r->y, r->x + r->frameLeft + r->width + r->frameRight,
                 r->y + r->frameTop + r->height + r->frameBottom};
  }
  return TRUE;
}

// Width and height are those of the client area, as GetClientRect reports them, not the outer size
// from GetWindowRect. The record takes the new values at once, so the program reads back what it
// asked for before the window manager answers.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  auto r = Find(window);
  if (!r || r->kind == WindowKind::Remote || r->kind == WindowKind::Utility) return FALSE;
  width = std::max(0, width);
  height = std::max(0, height);
  const bool moved = x != r->x || y != r->y;
  const bool sized = width != r->width || height != r->height;
  r->x = x;
  r->y = y;
  r->width = width;
  r->height = height;
  if (r->kind == WindowKind::Child) {
    if (auto p = Find(r->parent); p && p->clientArea && r->widget) {
      gtk_layout_move(GTK_LAYOUT(p->clientArea), r->widget, x, y);
      gtk_widget_set_size_request(r->widget, width, height);
    }
  } else if (GtkWindow* w = AsGtkWindow(r)) {
    if (moved) {
      Surfaces().Move(w, x, y);
      // Pending means an answer from the window manager is awaited. An unmapped window gets none,
      // nor does a move where the program places windows itself.
      r->movePending = gtk_widget_get_mapped(r->widget) && !Surfaces().PlacesDirectly();
    }
    if (sized) {
      // GTK takes no size below 1, while the record keeps the 0 that was asked for.
      Surfaces().Resize(w, std::max(1, width), std::max(1, height));
      r->sizePending = gtk_widget_get_mapped(r->widget);
    }
    if (r->movePending || r->sizePending) {
      // GTK sends its configure request on the next layout pass; send it
      // now, so that the window manager sees this move before any later
      // one (a drag, another client's request).
      gtk_container_check_resize(GTK_CONTAINER(w));
      gdk_display_flush(gtk_widget_get_display(r->widget));
      ArmReconcile(r);
    }
  }
  // Sent last, so that a procedure that reads the geometry or moves the window again starts from
  // the new state.
  SendMoveAndSize(r, moved, sized);
  return TRUE;
}

// Stacking and geometry are settled before showing, so a hidden window appears in its final place.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  auto r = Find(window);
  if (!r || r->kind == WindowKind::Remote) return FALSE;
  if (!(flags & SWP_NOZORDER)) {
    if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
      if (insertAfter == HWND_TOPMOST) r->exStyle |= WS_EX_TOPMOST;
      else r->exStyle &= ~WS_EX_TOPMOST;
      if (GtkWindow* w = AsGtkWindow(r)) Surfaces().SetKeepAbove(w, insertAfter == HWND_TOPMOST);
    } else if (insertAfter == HWND_TOP) {
      BringWindowToTop(window);
    }
  }
  if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
    // A part excluded by its flag is passed on with its present value, so MoveWindow sees no
    // change there.
    const int nx = (flags & SWP_NOMOVE) ? r->x : x;
    const int ny = (flags & SWP_NOMOVE) ? r->y : y;
    const int nw = (flags & SWP_NOSIZE) ? r->width : width;
    const int nh = (flags & SWP_NOSIZE) ? r->height : height;
    MoveWindow(window, nx, ny, nw, nh, TRUE);
  }
  if (flags & SWP_SHOWWINDOW) ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
  return TRUE;
}

// Returns whether the window was visible before, not whether the call worked.
BOOL ShowWindow(HWND window, int command) {
  auto r = Find(window);
  if (!r || r->kind == WindowKind::Remote) return FALSE;
  const BOOL wasVisible = r->visible ? TRUE : FALSE;
  const bool show = command != SW_HIDE;
  r->visible = show;
  // The flag is already noted above, so IsWindowVisible follows the program's wish even for
  // windows that never reach the screen.
  if (r->neverMap || r->kind == WindowKind::Utility || !r->widget) return wasVisible;
  if (r->kind == WindowKind::Child) {
    gtk_widget_set_visible(r->widget, show);
    return wasVisible;
  }
  GtkWindow* w = GTK_WINDOW(r->widget);
  if (!show) {
    gtk_widget_hide(r->widget);
    // A hidden window gets no answer from the window manager, so nothing stays awaited.
    r->movePending = r->sizePending = r->placing = false;
    return wasVisible;
  }
  const bool activate = command != SW_SHOWNOACTIVATE && command != SW_SHOWNA && command != SW_SHOWMINIMIZED &&
                        command != SW_MINIMIZE;
  // Place the window where the program put it before it maps, and wait for
  // the window manager's placement before taking positions from it.
  const bool mapped = gtk_widget_get_mapped(r->widget);
  Surfaces().PrepareMap(w, r->x, r->y, activate);
  if (!mapped && !Surfaces().PlacesDirectly()) {
    r->placing = true;
    r->movePending = true;
    ArmReconcile(r);
  }
  if (r->width > 0 && r->height > 0) Surfaces().Resize(w, r->width, r->height);
  // A hidden window shown minimised maps iconic from the start. Mapped
  // first and iconified after, it may pass through a restore on a busy
  // window manager, which the window would take for the user's.
  if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) gtk_window_iconify(w);
  if (!gtk_widget_get_visible(r->widget)) gtk_widget_show(r->widget);
  switch (command) {
    case SW_SHOWMAXIMIZED: gtk_window_maximize(w); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
      gtk_window_deiconify(w);
      gtk_window_unmaximize(w);
      break;
    default: break;
  }
  return wasVisible;
}

// Reads the records, not GTK: a child is visible only if each parent up to its top level is. The
// walk stops at the first window that is not a child, because beyond it lies the owner, whose
// state doesn't count.
BOOL IsWindowVisible(HWND window) {
  for (auto r = Find(window); r; r = Find(r->parent)) {
    if (!r->visible) return FALSE;
    if (r->kind != WindowKind::Child) return TRUE;
  }
  return FALSE;
}

BOOL IsIconic(HWND window) {
  auto r = Find(window);
  return r && r->iconic ? TRUE : FALSE;
}

BOOL IsZoomed(HWND window) {
  auto r = Find(window);
  return r && r->zoomed ? TRUE : FALSE;
}

// Null when none of this program's windows is active. A focused widget that belongs to no known
// window counts as its top level.
HWND GetFocus() {
  for (auto& r : TopLevelWindows()) {
    GtkWindow* w = AsGtkWindow(r);
    if (!w || !gtk_window_is_active(w)) continue;
    GtkWidget* focus = gtk_window_get_focus(w);
    HWND h = focus ? WindowFromWidget(focus) : nullptr;
    return h ? h : r->handle;
  }
  return nullptr;
}

HWND SetFocus(HWND window) {
  HWND previous = GetFocus();
  auto r = Find(window);
  if (!r || !r->widget) return previous;
  if (r->kind == WindowKind::Child) {
    // GTK ignores a focus grab on a widget that can't take the focus, so this must come first.
    gtk_widget_set_can_focus(r->widget, TRUE);
    gtk_widget_grab_focus(r->widget);
  } else if (GtkWindow* w = AsGtkWindow(r)) {
    // A top level passes the focus on to its focused child, else to its
    // first child that takes the focus; with none it keeps the keys itself.
    GtkWidget* focus = gtk_window_get_focus(w);
    if (!focus || !gtk_widget_get_visible(focus) || !gtk_widget_is_sensitive(focus)) {
      // Clearing the old focus makes the search start at the first child instead of moving on from
      // the hidden or disabled one.
      gtk_window_set_focus(w, nullptr);
      gtk_widget_child_focus(r->widget, GTK_DIR_TAB_FORWARD);
    }
  }
  return previous;
}

HWND GetForegroundWindow() {
  for (auto& r : TopLevelWindows()) {
    if (GtkWindow* w = AsGtkWindow(r); w && gtk_window_is_active(w)) return r->handle;
  }
  return nullptr;
}

// TRUE means the request was made; the window manager may still decline it. A child stands for its
// top-level window.
BOOL SetForegroundWindow(HWND window) {
  auto top = TopLevelOf(Find(window));
  GtkWindow* w = AsGtkWindow(top);
  if (!w || top->neverMap) return FALSE;
  NoteForegroundRequest(top->handle);
  Surfaces().Activate(w);
  return TRUE;
}

// Raises without activating. Before the window has a GDK window there is nothing to raise, yet the
// result is still TRUE.
BOOL BringWindowToTop(HWND window) {
  auto top = TopLevelOf(Find(window));
  if (!top || !top->widget || top->neverMap) return FALSE;
  if (GdkWindow* gdk = gtk_widget_get_window(top->widget)) gdk_window_raise(gdk);
  return TRUE;
}

BOOL ReleaseCapture() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return FALSE;
  // GTK's own grab and the display's are separate, so both are released.
  if (GtkWidget* grab = gtk_grab_get_current()) gtk_grab_remove(grab);
  gdk_seat_ungrab(gdk_display_get_default_seat(display));
  return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
  auto r = Find(window);
  if (!r || !point || !r->widget) return FALSE;
  GtkWidget* widget = r->clientArea ? r->clientArea : r->widget;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GdkWindow* gdk = gtk_widget_get_window(top);
  if (!gdk || !gtk_widget_get_realized(widget) || !gtk_widget_get_mapped(top) || Surfaces().PlacesDirectly()) {
    // Not on screen (yet, or any more), or on a surface placed by the
    // program: use what the records say. A realized window that is not
    // shown still sits wherever the display system last had it, not where
    // the program has put it since.
    int x = 0, y = 0;
    // Adds the offsets up to the top level: a child at 10, 20 in a window at 100, 50 with a frame
    // of 4 left and 24 above gives 114, 94. The walk must end there, as the next parent would be
    // an owner.
    for (auto w = r; w; w = Find(w->parent)) {
      if (w->kind == WindowKind::Child) {
        x += w->x;
        y += w->y;
      } else {
        x += w->x + w->frameLeft;
        y += w->y + w->frameTop;
        break;
      }
    }
    point->x += x;
    point->y += y;
    return TRUE;
  }
  // On screen, the display's position of the top level is used, plus the widget's offset inside
  // it.
  int ox = 0, oy = 0, wx = 0, wy = 0;
  gdk_window_get_origin(gdk, &ox, &oy);
  gtk_widget_translate_coordinates(widget, top, 0, 0, &wx, &wy);
  point->x += ox + wx;
  point->y += oy + wy;
  return TRUE;
}

// Maps the client corner to the screen and subtracts it: with the corner at 114, 94 the screen
// point 120, 100 becomes 6, 6. On failure the point is unchanged.
BOOL ScreenToClient(HWND window, POINT* point) {
  if (!point) return FALSE;
  POINT origin{0, 0};
  if (!ClientToScreen(window, &origin)) return FALSE;
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}
