// The notification area wired to the program's windows and pictures.
//
// Library: vxo_tray_desktop (needs VELMORA_WITH_GUI; uses vxo_win, vxo_vcl).
#pragma once

#include "platform/tray/notifyicon.h"

class TIcon;
class TPopupMenu;

namespace vxo::platform {

// The registered message broadcast when the notification area goes away
// (the desktop's tray ended and no other took its place).
inline constexpr const char* kTrayGoneMessage = "NotificationAreaGone";

// Installs the StatusNotifierItem service (sni_tray_service.h) behind
// Shell_NotifyIcon unless a service is installed already, and returns the
// installed one. The service lives until the process ends. Its requests
// reach owners through PostMessage; a new tray is announced to every
// top-level window with PostMessage(HWND_BROADCAST, "TaskbarCreated").
TrayService& EnsureDesktopTrayService();

// The picture handle of an icon, for NOTIFYICONDATA.hIcon: the icon itself.
// The icon must live as long as the Shell_NotifyIcon call that carries it;
// the service copies the pixels during the call.
HICON IconHandle(const TIcon* icon);
// The icon behind a handle made by IconHandle (null for null).
const TIcon* IconFromHandle(HICON icon);

// The pixels of a handle made by IconHandle (empty for an empty icon).
TrayPixels IconPixels(HICON icon);

// Exports `menu` as the menu of the icon (owner, id) to desktops that show
// an icon's menu themselves (null: no menu). The exported menu follows the
// popup menu: its items, captions, check marks, separators and sub-menus;
// changes are signalled from the loop; a chosen entry runs the item's
// OnClick as choosing it in the popup menu does. The caller takes the menu
// away (null) before the menu is destroyed.
void SetTrayIconMenu(HWND owner, UINT id, TPopupMenu* menu);

// Whether the icon (owner, id) is in a notification area that a desktop
// shows now (false without the desktop service).
bool TrayIconShown(HWND owner, UINT id);

}  // namespace vxo::platform
