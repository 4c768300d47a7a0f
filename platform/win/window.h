// Windows of the program: handles, window procedures and messages on GTK 3.
//
// Every window the program knows has a handle (HWND) and a window procedure.
// Three kinds exist:
//  - top-level windows: a GtkWindow (the forms, the application's hidden
//    window);
//  - child windows: a GtkWidget placed inside a parent window's client area
//    at a pixel rectangle (the browser control's windows, for instance);
//  - utility windows: no widget at all, only a procedure (AllocateHWnd), for
//    non-visual components that need to receive messages.
// A handle stays valid until DestroyWindow; handles are never reused within a
// process, so IsWindow on a destroyed handle is reliably FALSE.
//
// Everything here runs on the UI thread (the thread that runs the loop),
// except PostMessage, which may be called from any thread.
//
// Library: vxo_win (needs VELMORA_WITH_GUI).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/messages.h"
#include "platform/win/windef.h"

// GTK types, declared here so that this header does not pull GTK in.
typedef struct _GtkWidget GtkWidget;

// ---------------------------------------------------------------------------
// Constants

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// SetWindowPos insert-after values and flags.
inline const HWND HWND_TOP = reinterpret_cast<HWND>(0);
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
// SendMessage/PostMessage to HWND_BROADCAST reach every top-level window of
// this process (forms, the application window and utility windows).
inline const HWND HWND_BROADCAST = reinterpret_cast<HWND>(0xFFFF);

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

// GetWindowLong/SetWindowLong indexes.
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;

// Window styles (GWL_STYLE). Recorded; the ones with a GTK meaning act.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;

// Extended styles (GWL_EXSTYLE). WS_EX_TOPMOST follows keep-above;
// WS_EX_APPWINDOW gives a top-level window a taskbar button (without it a
// form carries the skip-taskbar hint); WS_EX_TOOLWINDOW never has one.
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

// Window class styles. Recorded only: saving the pixels under a window and
// drawing its shadow are the compositor's and window manager's business.
constexpr UINT CS_SAVEBITS = 0x0800;
constexpr UINT CS_DROPSHADOW = 0x00020000;

// GetWindow relations.
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;

// ---------------------------------------------------------------------------
// Window procedures

namespace vxo::platform {

// A window procedure. It answers every message sent or dispatched to its
// window; what it does not handle itself it passes to DefWindowProc (or to
// the procedure it replaced, see SetWindowProcedure).
using WindowProcedure = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// Creates a top-level window: a GtkWindow, hidden, undecorated until told
// otherwise. `className` names its window class (FindWindow finds it by this
// name, and it becomes the X11 WM_CLASS when the window is first shown);
// `title` is its window text; `style`/`exStyle` are WS_*/WS_EX_* flags; a null
// `procedure` means DefWindowProc. The procedure receives WM_CREATE before
// this returns. Null when there is no display.
HWND CreateTopLevelWindow(const char* className, const char* title, WindowProcedure procedure,
                          DWORD style = WS_POPUP, DWORD exStyle = 0);

// Creates a child window of `parent` (a top-level window or a child created
// with a null widget) at (0, 0), 0 x 0 pixels, shown. With a `widget`, the
// window wraps it: the window takes the caller's reference (a floating one is
// sunk), places the widget in the parent's client area and destroys it with
// the window. With a null widget the window gets a client area of its own
// and can hold children in turn. Null when `parent` cannot hold children.
HWND CreateChildWindow(HWND parent, const char* className, GtkWidget* widget, WindowProcedure procedure);

// The hidden utility window of non-visual components: no widget, only the
// procedure. It is a top-level window for broadcasts (it receives
// HWND_BROADCAST messages such as a registered "TaskbarCreated"), never shown.
HWND AllocateHWnd(WindowProcedure procedure);
void DeallocateHWnd(HWND window);

// Replaces the window procedure and returns the previous one (subclassing):
// the new procedure passes what it does not handle to the returned one.
WindowProcedure SetWindowProcedure(HWND window, WindowProcedure procedure);

// The widget of a window: the GtkWindow of a top-level window, the wrapped
// widget of a child window; null for utility windows and invalid handles.
GtkWidget* GetWindowWidget(HWND window);
// The container that holds a window's child windows (a GtkLayout filling the
// client area); null for windows that wrap a caller's widget.
GtkWidget* GetWindowClientArea(HWND window);
// The window whose widget is `widget` or its nearest ancestor; null if none.
HWND WindowFromWidget(GtkWidget* widget);

// A borderless window above everything for a page-made popup, placed at
// screen pixels: an X popup window, or an overlay layer surface in a Wayland
// session, where a popup window without a parent cannot be placed.
GtkWidget* NewPopupWindow();
void MovePopupWindow(GtkWidget* window, int x, int y);

// Tooltips: every time a top-level window of the program maps or unmaps
// (a dialog, a message box, a popup, the bar minimised or restored) the
// count changes, the pointer's place is taken, and a tooltip on show goes.
// A view shows a tooltip only once the pointer moved away from that place
// since (tooltips stay with what the pointer hovered).
std::uint32_t WindowChangeCount();
POINT PointerAtWindowChange();

// Keys typed while a window is coming up for the user: from construction to
// destruction (and until the window last brought to the front meanwhile
// has the focus, 3 s at most), what the user types into the program is
// held, then given to the program's window with the focus in the order it
// was typed. A hot key opens such a hold itself, with the keyboard taken
// from the desktop under X11, for as long as its message is handled. A
// message box ends a hold at once (its keys are its own). Scopes nest.
class KeyHoldScope {
 public:
  KeyHoldScope();
  ~KeyHoldScope();
  KeyHoldScope(const KeyHoldScope&) = delete;
  KeyHoldScope& operator=(const KeyHoldScope&) = delete;
};

}  // namespace vxo::platform

// The default processing of a message: WM_CLOSE destroys the window,
// WM_SYSCOMMAND runs the move loop (SC_MOVE) and the size loop (SC_SIZE +
// WMSZ_RIGHT) and returns when the mouse button is released, SC_MINIMIZE,
// SC_RESTORE and SC_CLOSE act; a keyboard message being dispatched goes on to
// GTK's own handling (a procedure that does not call DefWindowProc for a key
// swallows it). Everything else answers 0.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------
// Messages

// Calls the window's procedure at once and returns its answer (synchronous
// and re-entrant: a procedure may send messages that come back to it). To a
// window of another copy of the program, found with FindWindow, the message
// travels over the single-instance channel and the call waits for the answer
// (0 when that copy does not answer within 10 seconds). HWND_BROADCAST sends
// to every top-level window and answers 0. An invalid handle answers 0.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Queues the message; the loop passes it through the application's message
// hook and then to the window's procedure. FALSE for an invalid handle.
// Callable from any thread. A null window posts a thread message: the hook
// sees it, no procedure does.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A message number unique to `name` within the process, WM_REGISTERED_FIRST
// or above; the same name always gives the same number. 0 for an empty name.
UINT RegisterWindowMessage(const char* name);

// ---------------------------------------------------------------------------
// Window state

BOOL IsWindow(HWND window);
// Sends WM_DESTROY to the window and then to its children (deepest first is
// not promised), destroys their widgets and invalidates the handles. A form's
// handle is destroyed by its form; call this only for windows you created.
BOOL DestroyWindow(HWND window);

// The parent of a child window, or the owner of a top-level window; null.
HWND GetParent(HWND window);
// Child-window order and ownership (GW_* above); null when there is none.
HWND GetWindow(HWND window, UINT relation);
// Makes `owner` the owner of a top-level window (its GtkWindow becomes
// transient for the owner's). Returns the previous owner.
HWND SetWindowOwner(HWND window, HWND owner);

// The first top-level window of this process whose class is `className`
// (and whose text is `windowName`, when that is not null); when this process
// has none, a window of that class served by another copy of the program
// (single-instance channel), whose handle only SendMessage/PostMessage and
// IsWindow understand. Null when neither exists.
HWND FindWindow(const char* className, const char* windowName);

// Window text (a top-level window's title). UTF-8.
BOOL SetWindowText(HWND window, const char* text);
std::string GetWindowTextString(HWND window);
// Class name as given at creation; empty for an invalid handle.
std::string GetClassNameString(HWND window);

// Style words: GWL_STYLE, GWL_EXSTYLE, GWLP_USERDATA. Setting GWL_EXSTYLE
// applies WS_EX_TOPMOST and WS_EX_APPWINDOW at once. Return the old value.
LONG GetWindowLong(HWND window, int index);
LONG SetWindowLong(HWND window, int index, LONG value);
std::intptr_t GetWindowLongPtr(HWND window, int index);
std::intptr_t SetWindowLongPtr(HWND window, int index, std::intptr_t value);

// Geometry, in pixels. GetClientRect gives (0, 0, width, height) of the
// client area; GetWindowRect the outer rectangle in screen coordinates (for a
// top-level window the frame is included when the window manager reports it).
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
// Moves and sizes a window: a top-level window by its outer top-left corner
// and client size, a child window within its parent's client area. WM_MOVE
// (lParam = client origin x, y) and WM_SIZE (lParam = client width, height)
// reach the procedure before this returns when position or size changed.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// SetWindowPos with HWND_TOPMOST/HWND_NOTOPMOST switches keep-above; with
// HWND_TOP it raises the window. SWP_* flags as on Windows.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);

// SW_* above. Returns whether the window was visible before. The
// application's hidden window records the state but is never mapped.
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
BOOL IsZoomed(HWND window);

// Keyboard focus within this process. SetFocus returns the previous focus.
HWND SetFocus(HWND window);
HWND GetFocus();
// The active top-level window of this process; null while another program's
// window is active.
HWND GetForegroundWindow();
// Presents the window's top-level window and asks the window manager to
// activate it. TRUE when the request was made.
BOOL SetForegroundWindow(HWND window);
BOOL BringWindowToTop(HWND window);

// Ends a mouse grab of this process, so that the window manager can take the
// pointer for a move or size loop.
BOOL ReleaseCapture();

// Client coordinates of `window` to screen coordinates and back.
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
