// The notification-area call of the windowing API (Shell_NotifyIcon) and the
// narrow service behind it.
//
// An icon is keyed by its owner window and an identifier chosen by the owner.
// The owner hands a picture (HICON) and a tooltip; the desktop's mouse actions
// on the icon come back to the owner as its callback message, with the
// identifier in wParam and the mouse message (WM_LBUTTONDOWN, ...) in lParam.
// When a new notification area appears (the desktop's tray was restarted),
// every top-level window receives the registered message "TaskbarCreated" and
// owners add their icons again.
//
// Display-less: the desktop implementation (StatusNotifierItem over D-Bus,
// platform/tray/sni_tray_service.h) is installed by the GUI; without it every
// call is refused.
#pragma once

#include <cstddef>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/windef.h"

// A picture handle. The GUI layer decides what it points to; the tray service
// turns it into pixels through IconPixelsFunction (see below).
struct HICON__;
using HICON = HICON__*;

// Actions of Shell_NotifyIcon.
constexpr DWORD NIM_ADD = 0x00000000;
constexpr DWORD NIM_MODIFY = 0x00000001;
constexpr DWORD NIM_DELETE = 0x00000002;

// Which fields of the record are valid.
constexpr UINT NIF_MESSAGE = 0x00000001;
constexpr UINT NIF_ICON = 0x00000002;
constexpr UINT NIF_TIP = 0x00000004;

// Size of the tooltip field: 127 bytes of text and a terminating zero.
constexpr std::size_t NOTIFYICON_TIP_SIZE = 128;

// The notification-icon record, narrow-text form. Texts are UTF-8. Balloon
// fields exist so that the record keeps its familiar shape; this layer never
// shows balloons.
struct NOTIFYICONDATAA {
  DWORD cbSize = 0;
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = nullptr;
  char szTip[NOTIFYICON_TIP_SIZE] = {};
  DWORD dwState = 0;
  DWORD dwStateMask = 0;
  char szInfo[256] = {};
  UINT uTimeout = 0;
  char szInfoTitle[64] = {};
  DWORD dwInfoFlags = 0;
  BYTE guidItem[16] = {};
  HICON hBalloonIcon = nullptr;
};
using NOTIFYICONDATA = NOTIFYICONDATAA;

namespace vxo::platform {

// One picture in pixels: row-major, top row first, each pixel 0xAARRGGBB
// with straight (not premultiplied) alpha.
struct TrayPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;

  bool empty() const { return width <= 0 || height <= 0 || argb.size() != std::size_t(width) * std::size_t(height); }
};

// The pixel rows of a StatusNotifierItem IconPixmap: each pixel as four bytes
// A, R, G, B (network byte order). Empty for an empty picture.
std::vector<std::uint8_t> ToNetworkArgb(const TrayPixels& pixels);

// Copies `text` into a tooltip field of `size` bytes (size >= 1): at most
// size - 1 bytes, never cutting a UTF-8 character in two, then a zero byte.
// Returns the number of text bytes copied.
std::size_t CopyTipText(char* field, std::size_t size, std::string_view text);

// One entry of an icon's menu as the desktop is shown it.
struct TrayMenuEntry {
  int id = 0;             // unique within the menu; the root is 0
  std::string label;      // "_" marks the mnemonic letter, "__" is a "_"
  bool separator = false;
  bool enabled = true;
  bool visible = true;
  int toggle_state = -1;  // -1: no check mark; 1: checked
  std::vector<TrayMenuEntry> children;
};

// The program's menu behind an icon, as the notification area exports it to
// desktops that show menus themselves. The owner of the menu calls the
// callback the service installs whenever the menu changed.
class TrayMenuSource {
 public:
  virtual ~TrayMenuSource() = default;
  // The whole menu now: a root entry (id 0) holding the entries.
  virtual TrayMenuEntry Snapshot() = 0;
  // The desktop chose the entry `id` (called from the loop, never inside a
  // D-Bus call); an id that is gone does nothing.
  virtual void Activate(int id) = 0;
  void SetChangedCallback(std::function<void()> callback) { changed_ = std::move(callback); }

 protected:
  void NotifyChanged() {
    if (changed_) changed_();
  }

 private:
  std::function<void()> changed_;
};

// The service behind Shell_NotifyIcon. `data` is the caller's record; the
// implementation reads the fields named by uFlags (hWnd and uID always).
class TrayService {
 public:
  virtual ~TrayService() = default;
  virtual bool NotifyIcon(DWORD message, const NOTIFYICONDATAA& data) = 0;
  // The menu of the icon (owner, id), kept across adds and deletes of the
  // icon; null takes it away. Services that export no menus ignore it.
  virtual void SetIconMenu(HWND owner, UINT id, std::shared_ptr<TrayMenuSource> menu) {}
  // Whether the icon (owner, id) is in a notification area that some desktop
  // shows now.
  virtual bool IconShown(HWND owner, UINT id) const { return false; }
};

// Installs the service Shell_NotifyIcon goes to; null restores the fallback,
// which refuses every call. The caller keeps ownership.
void SetTrayService(TrayService* service);
// The installed service, or null when none is installed.
TrayService* InstalledTrayService();

}  // namespace vxo::platform

// Adds, modifies or deletes the notification-area icon (data.hWnd, data.uID).
// TRUE when the desktop took the request.
BOOL Shell_NotifyIcon(DWORD message, NOTIFYICONDATAA* data);
