// Inside the window layer: the window records behind handles, shared by
// window_gtk.cpp, window.cpp, loop.cpp, the hot keys and the instance
// channel. Not for use
// outside platform/win.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win/window.h"

namespace vxo::platform::detail {

enum class WindowKind { TopLevel, Child, Utility, Remote };

struct WindowRecord {
  HWND handle = nullptr;
  WindowKind kind = WindowKind::TopLevel;
  std::string className;
  std::string text;
  WindowProcedure procedure;
  GtkWidget* widget = nullptr;      // GtkWindow (top level) or the wrapped widget (child)
  GtkWidget* clientArea = nullptr;  // GtkLayout holding the children, or null
  HWND parent = nullptr;            // parent (child) or owner (top level)
  std::vector<HWND> children;       // in creation order
  DWORD style = 0;
  DWORD exStyle = 0;
  std::intptr_t userData = 0;
  bool visible = false;      // the window's own visibility, as ShowWindow set it
  bool neverMap = false;     // the application's hidden window
  bool destroying = false;
  bool iconic = false;
  bool zoomed = false;
  // Top level: outer top-left corner and client size; child: rectangle in
  // the parent's client area.
  int x = 0, y = 0, width = 0, height = 0;
  // Frame extents reported by the window manager (top level).
  int frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
  // The frame's extents when WM_MOVE last told the client's place.
  int movedFrameLeft = 0, movedFrameTop = 0, movedFrameRight = 0, movedFrameBottom = 0;
  // A programmatic move or size waiting for the window manager to confirm.
  bool movePending = false;
  bool sizePending = false;
  // Mapped a moment ago and not yet placed by the window manager: positions
  // seen meanwhile (the frame before it was moved) are not the window's.
  bool placing = false;
  unsigned reconcileSource = 0;
  // Activation: presses inside the window, the tick of the last one, the
  // focus state, and whether WM_ACTIVATE told the procedure so.
  std::uint32_t pressCount = 0;
  DWORD lastPressTick = 0;
  bool active = false;
  bool activeReported = false;
  unsigned activationSource = 0;
};

// Makes a record with a new handle.
std::shared_ptr<WindowRecord> NewRecord(WindowKind kind);
// The record behind a handle (kept alive while the caller holds the
// pointer), or null for an invalid or destroyed handle.
std::shared_ptr<WindowRecord> Find(HWND window);
// Top-level, utility and remote windows in creation order.
std::vector<std::shared_ptr<WindowRecord>> TopLevelWindows();
// Drops the record of a destroyed window: its handle is invalid from now on.
void Forget(HWND window);

// ---- the GTK side of a window (window_gtk.cpp) ----
// Marks a widget as the window's, for WindowFromWidget (TaggedHandle).
void Tag(GtkWidget* widget, HWND window);
HWND TaggedHandle(GtkWidget* widget);
// The signals of a top-level window's GtkWindow, or a child's widget, as the
// window's messages; disconnected (and the mark taken off) when it goes.
void ConnectTopLevelSignals(GtkWidget* window, HWND handle);
void ConnectChildSignals(GtkWidget* widget, HWND handle);
void DisconnectSignals(GtkWidget* widget, HWND handle);
GtkWindow* AsGtkWindow(const std::shared_ptr<WindowRecord>& r);
// The top-level window a record belongs to (itself for a top level).
std::shared_ptr<WindowRecord> TopLevelOf(std::shared_ptr<WindowRecord> r);
// WM_MOVE and WM_SIZE (and their WM_WINDOWPOSCHANGED) for what changed.
void SendMoveAndSize(const std::shared_ptr<WindowRecord>& r, bool moved, bool sized);
// Takes the window manager's word for a pending move or size: now, or after
// a short while when it does not confirm (ArmReconcile).
void Reconcile(const std::shared_ptr<WindowRecord>& r);
void ArmReconcile(const std::shared_ptr<WindowRecord>& r);
// The taskbar entry and the extended styles on the GtkWindow.
void ApplyTaskbarHint(const std::shared_ptr<WindowRecord>& r);
void ApplyExStyle(const std::shared_ptr<WindowRecord>& r, DWORD old);
// A client area: the GtkLayout the children are placed in.
GtkWidget* NewClientArea();

// Calls the window's procedure, catching what it throws (the unhandled
// exception handler shows it) when `catchErrors`.
LRESULT CallProcedure(const std::shared_ptr<WindowRecord>& record, UINT message, WPARAM wParam, LPARAM lParam);

// The application's hidden window: records ShowWindow, never maps.
void MarkNeverMapped(HWND window);

// Set by the loop while a keyboard message is being dispatched: DefWindowProc
// for that message sets `passKey` so that the loop hands the event to GTK.
struct KeyDispatch {
  HWND window = nullptr;
  UINT message = 0;
  bool passKey = false;
};
KeyDispatch*& CurrentKeyDispatch();

// Reports an exception caught at a C boundary (call inside a catch block).
void ReportCurrentException();

// Keyboard state kept by the loop (keyboard.cpp): the key and button state
// as of the message being processed.
UINT VirtualKeyFromEvent(const GdkEventKey* event);
void UpdateKeyState(const GdkEventKey* event, UINT virtualKey);
void UpdateButtonState(const GdkEventButton* event);
bool KeyStateDown(UINT virtualKey);
// Takes back the keys that the state still holds down but that are up now
// (called when a window of the program gets the focus).
void ResyncKeyState();

// The desktop services (msgbox_gtk.cpp, hotkey_x11.cpp, screen.cpp).
void InstallGtkMessageBoxes();
void InstallX11HotKeys();
void InstallGdkScreen();
// The pointer's position as the desktop has it (the layer's own moves and
// messages ask here, whatever screen service is installed).
bool PointerPosition(POINT* point);
// Hot keys through the desktop portal (hotkey_portal.cpp), for Wayland.
void InstallPortalHotKeys();

// A top-level GDK window mapped or unmapped (tooltips.cpp).
void NoteWindowMapChange(GdkWindow* window);

// Keys typed ahead (type_ahead.cpp). A hold with `takeKeyboard` grabs the
// keyboard under X11 (a hot key: the keys would go to another program).
void BeginKeyHold(bool takeKeyboard);
void EndKeyHold();
// A hot key's hold, ended by the loop after its WM_HOTKEY was handled.
void BeginHotKeyHold(bool takeKeyboard);
bool TakeHotKeyHold();
// SetForegroundWindow: the window the held keys are for.
void NoteForegroundRequest(HWND window);
// A message box comes: the held keys go now.
void YieldKeyHold();
// A key event from GDK: true when the hold keeps it.
bool HoldKeyEvent(GdkEvent* event);

// Instance channel hooks used by window.cpp.
HWND FindRemoteWindow(const std::string& className);
bool SendToRemote(const std::shared_ptr<WindowRecord>& record, UINT message, WPARAM wParam, LPARAM lParam,
                  LRESULT* result);
void StopServingOnDestroy(HWND window);

}  // namespace vxo::platform::detail
