// What the bar's rules (MainBarCore) act on, one interface each: the bar's
// window, the tray icon's picture and menu, the timer that flashes the
// picture, and the desktop around the bar. TVelmoraMainForm (MainFrm.h)
// implements them on the desktop, the unit tests with recording fakes
// (tests/unit/mainfrm/fake_bar.h).
//
// Library: vxo_mainfrm_core (display-less; header only).
#pragma once

#include <functional>
#include <string>

#include "browser/page_host.h"
#include "funfrm/SecondaryWindow.h"
#include "mainfrm/ProxySetting.h"
#include "platform/com/com.h"
#include "platform/vcl/exception.h"
#include "platform/win/windef.h"

namespace vxo::mainfrm {

// The bar's view of a browser host, and of a secondary page window.
using PageArgument = VXOLIB::PageArgument;
using PageHost = VXOLIB::PageHost;
using SecondaryWindow = vxo::funfrm::SecondaryWindow;

// The bar's own window as the rules place, show and hide it. (The screen and
// the cursor are the platform's: GetSystemMetrics, GetCursorPos.)
class BarWindow {
 public:
  virtual ~BarWindow() = default;
  // Close (asks when somebody is signed in).
  virtual void Close() = 0;
  // Hides the bar's window and the application's window.
  virtual void HideWithApplication() = 0;
  // Minimises the bar to a normal iconified window with a taskbar entry.
  virtual void MinimizeToTaskbar() = 0;
  virtual int Left() const = 0;
  virtual int Top() const = 0;
  virtual int Width() const = 0;
  // Each change of position comes back through the move rule (WM_MOVE).
  virtual void SetLeft(int value) = 0;
  virtual void SetTop(int value) = 0;
  // The size constraints of the bar apply.
  virtual void SetClientWidth(int value) = 0;
  virtual void SetClientHeight(int value) = 0;
  virtual bool Maximized() const = 0;
  // Whether the bar is the active window now.
  virtual bool Active() const = 0;
  virtual void HideApplicationWindow() = 0;
  // Shows the bar in its normal state, activates it and brings it in front.
  virtual void ShowInFront() = 0;
  // Shows the bar in its normal state without activating it: the window
  // that has the keyboard keeps it.
  virtual void ShowInactive() = 0;
  virtual void MakeTopmost() = 0;
  // Releases the mouse capture and performs a system command on the bar
  // (the move and size loops return when the mouse button is released).
  virtual void ReleaseMouseCapture() = 0;
  virtual void PerformSysCommand(WPARAM command, LPARAM lParam) = 0;
  // The browser host of the bar's page; null before it exists and after it
  // has gone.
  virtual PageHost* Page() = 0;
};

// The tray icon's picture (kTraySignedIn, ...) and hint.
class TrayPicture {
 public:
  virtual ~TrayPicture() = default;
  // Whether the icon shows in a notification area now (a desktop without a
  // tray has none, and a hidden bar would be out of reach).
  virtual bool Shown() const = 0;
  virtual int Index() const = 0;
  virtual void SetIndex(int index) = 0;
  virtual void SetHint(const std::string& hint) = 0;
};

// The check marks of the tray icon's menu: "随系统启动" and "新消息提醒".
class TrayMenu {
 public:
  virtual ~TrayMenu() = default;
  virtual bool StartChecked() const = 0;
  virtual void SetStartChecked(bool checked) = 0;
  virtual bool NotifyChecked() const = 0;
  virtual void SetNotifyChecked(bool checked) = 0;
};

// The timer that flashes the tray picture.
class FlashTimer {
 public:
  virtual ~FlashTimer() = default;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetInterval(unsigned milliseconds) = 0;
  virtual void SetOnTick(std::function<void()> tick) = 0;
  // What is flashing (kept with the timer).
  virtual int Mode() const = 0;
  virtual void SetMode(int mode) = 0;
};

// The desktop around the bar: its secondary windows, notifications, the
// network proxy, the application and the keyboard.
class BarDesktop {
 public:
  virtual ~BarDesktop() = default;
  // A new secondary window owned by the bar (hidden, its browser on
  // about:blank).
  virtual SecondaryWindow* CreateSecondaryWindow() = 0;
  // Hides the window now and frees it once nothing uses it any more.
  virtual void DestroySecondaryWindow(SecondaryWindow* window) = 0;
  // Shows one desktop notification (it replaces the previous one); a click
  // on it brings the bar back. Texts are plain text.
  virtual void RaiseNotification(const std::string& title, const std::string& text) = 0;
  // Every web view of the program goes through this proxy from now on (no
  // host: the desktop's proxy settings).
  virtual void ApplyNetworkProxy(const ProxySetting& setting) = 0;
  virtual std::string ApplicationTitle() const = 0;
  // The owner of the commands' message boxes.
  virtual HWND ForegroundWindowHandle() const = 0;
  // The application's standard error display.
  virtual void ShowError(const Exception& error) = 0;
  // Ctrl down by the state of the message's thread; F down right now.
  virtual bool ControlKeyDown() const = 0;
  virtual bool FKeyDownNow() const = 0;
  // Offers a keyboard message to a routed browser host: S_OK when consumed.
  virtual HRESULT TranslateKeyFor(void* host, const MSG& message) = 0;
};

// The parts one bar is given; they outlive it.
struct BarParts {
  BarWindow& window;
  TrayPicture& trayPicture;
  TrayMenu& trayMenu;
  FlashTimer& flash;
  BarDesktop& desktop;
};

}  // namespace vxo::mainfrm
