// The message loop, on the GLib main loop of the UI thread.
//
// The loop runs GLib's default main context. Besides GLib's own sources
// (timers, sockets, D-Bus, WebKit), every iteration may take a message from
// the queue: posted messages (PostMessage) and keyboard input (GDK key events
// turned into WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP). Each such
// message passes through the message hook first; a message the hook leaves
// alone is dispatched: posted messages to the target window's procedure,
// keyboard messages to the procedure of the window that has the focus and,
// when that procedure lets it through DefWindowProc, on to GTK.
//
// The loop nests: a handler may run the loop again (ProcessMessages, a
// message box, a move loop, a wait for a page), and every source of the
// program may fire inside it. Handlers must therefore expect to be entered
// again from inside their own waits.
//
// Library: vxo_win (needs VELMORA_WITH_GUI).
#pragma once

#include <functional>
#include <string>

#include "platform/win/display_choice.h"
#include "platform/win/windef.h"

typedef union _GdkEvent GdkEvent;

namespace vxo::platform {

// Chooses the display system the session offers (display_choice.h), opens
// the display and prepares the loop (gtk_init, the keyboard event handler).
// Safe to call more than once; the first call wins. False when no display
// can be used; DesktopUnavailableReason then says why. Every other function
// here expects it to have run (TApplication::Initialize calls it).
bool InitializeDesktop();
std::string DesktopUnavailableReason();
// The display system in use once InitializeDesktop succeeded.
DisplaySystem CurrentDisplaySystem();
// InitializeDesktop, then installs the desktop services behind the narrow
// interfaces of the base: GTK message boxes (msgbox.h) and hot keys
// (hotkey.h: X key grabs under X11, the desktop portal's global shortcuts
// under Wayland). TApplication::Initialize calls it. False without a display.
bool InstallDesktopServices();

// Sees every message taken from the queue before it is dispatched; setting
// `handled` true swallows it (a swallowed key never reaches GTK). One hook at
// a time; an empty function removes it.
using MessageHook = std::function<void(MSG& message, bool& handled)>;
void SetMessageHook(MessageHook hook);

// Called inside a catch block when a window procedure, a posted message's
// handler, a timer or another callback from the loop throws: no exception
// crosses GTK or GLib. The application object sets it to its standard error
// display; the default writes the error to standard error.
void SetUnhandledExceptionHandler(std::function<void()> handler);

// Runs the loop until PostQuitMessage (below) has been called, then clears
// the request and returns the exit code given to it.
int RunMessageLoop();
// True from PostQuitMessage until RunMessageLoop returns. Nested waits check
// it and return early.
bool QuitRequested();

// Handles everything that is ready now, without waiting (the VCL's
// ProcessMessages). Returns after at most a few thousand dispatches even if
// sources keep becoming ready, so it always terminates.
void ProcessPendingMessages();
// Waits until something is ready, handles it and returns (one blocking
// iteration). With a timeout in milliseconds, returns after that long even
// when nothing arrived. Use it instead of spinning ProcessPendingMessages
// in a wait loop.
void WaitAndProcessMessages(int timeoutMs = -1);
// Runs the loop until `done()` is true, the quit flag is set, or `timeoutMs`
// passes (negative: no limit). Returns done()'s last value; done() is called
// once before each wait.
bool RunLoopUntil(const std::function<bool()>& done, int timeoutMs = -1);

// The message being handled by the loop now (its time, cursor point, and for
// keyboard messages the GDK event it came from; null when the current
// message is not a keyboard message). Valid during dispatch only.
DWORD CurrentMessageTime();
POINT CurrentMessagePoint();
GdkEvent* CurrentInputEvent();
// Handles an input event now, as if it had just come from the display (a
// press handed on by a popup that closed on it).
void DispatchInputEvent(GdkEvent* event);

// The last mouse-button press the loop saw in any of our windows: button
// number (1 left), screen point, the point in its top-level window and
// server time. Used to start move and size drags, which the window manager
// wants to tie to a press.
struct MousePress {
  int button = 0;
  POINT screen;
  POINT inTopLevel;
  unsigned int time = 0;
};
MousePress LastButtonPress();

}  // namespace vxo::platform

// The loop's time of the current message, as on Windows.
DWORD GetMessageTime();
// Blocks until a message or event is ready (one idle wait), then returns.
BOOL WaitMessage();
// Asks the outermost loop to end with `exitCode`.
void PostQuitMessage(int exitCode);
