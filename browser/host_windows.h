// What the browser host needs of the desktop's windows, and the messages it
// sends the main form.
//
// Everything else the host takes from the platform's own seams: message
// boxes through MessageBox (platform/win/msgbox.h), key state through
// GetKeyState/GetAsyncKeyState (keyboard.h), the clock and the loop through
// GetTickCount (system.h), QuitRequested and WaitAndProcessMessages
// (loop.h). A display-less program that links the host supplies those and
// DesktopHostWindows() itself (the unit tests do).
#pragma once

#include <functional>
#include <string>

#include "platform/win/windef.h"

namespace VXOLIB {

// Sent to the main form by every host: a document window joins the key
// routing (wParam the window, lParam the host; the answer 1 when taken) or
// leaves it (wParam the window).
constexpr UINT WM_BROWSER_ATTACH = 12474;
constexpr UINT WM_BROWSER_DETACH = 12475;

class HostWindows {
 public:
  virtual ~HostWindows() = default;
  virtual LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual bool IsWindow(HWND window) = 0;
  // The first child window; null when there is none.
  virtual HWND FirstChild(HWND window) = 0;
  virtual bool ClientRect(HWND window, RECT* rect) = 0;
  virtual std::string Text(HWND window) = 0;
  virtual void SetText(HWND window, const std::string& text) = 0;
  virtual HWND Foreground() = 0;
  // The main bar window; null while there is none.
  virtual HWND MainForm() = 0;
  // The application's title.
  virtual std::string Title() = 0;
};

// The windows in force: the installed ones, else the desktop's.
HostWindows& CurrentHostWindows();
// Installs windows (tests); null restores the desktop's. The caller keeps
// ownership.
void SetHostWindows(HostWindows* windows);
// The desktop's windows (defined by the GUI library, or by a test program).
HostWindows& DesktopHostWindows();

// Where the host's COM faces report each call they receive (by method
// name); nothing by default.
void SetHostTrace(std::function<void(const char* method)> sink);

// Gets the browser control ready for the program's hosts: registers its
// class, declares the external object's member (kCustomEventMember) to the
// pages and, unless `trustedFolder` is empty, makes the pages of that folder
// (ending with "/") the ones that get the page bridge. Call once, before the
// first host is made (GUI library).
void PrepareBrowserControl(const std::string& trustedFolder);

}  // namespace VXOLIB
