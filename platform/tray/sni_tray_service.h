// The notification area on StatusNotifierItem: the TrayService behind
// Shell_NotifyIcon for the desktop.
//
// Every icon (owner window, identifier) is one StatusNotifierItem. The
// service watches the bus name of the StatusNotifierWatcher: when the name
// gets a new owner (the desktop's tray started or restarted) the items that
// the previous watcher knew are gone for good, as icons are when the shell's
// taskbar is re-created; the service forgets them and broadcasts the
// "TaskbarCreated" message so that owners add their icons again.
//
// Requests of the desktop reach the owner as its callback message, wParam
// the identifier and lParam the mouse message:
//   Activate            WM_LBUTTONDOWN, then WM_LBUTTONUP
//   ContextMenu         WM_RBUTTONDOWN, then WM_RBUTTONUP
//   SecondaryActivate   nothing (the middle button has no meaning here)
//
// An icon's menu (SetIconMenu) is exported with each of its items over
// com.canonical.dbusmenu (dbus_menu.h); its changes are signalled to the
// hosts and their clicks reach the menu's source.
//
// Without a session bus, or while no watcher owns its name, NIM_ADD fails
// and nothing else happens. The service keeps watching the name: a watcher
// that appears later is announced with "TaskbarCreated" like a restarted one.
// Main thread only.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/tray/notifyicon.h"
#include "platform/tray/status_notifier_item.h"

namespace vxo::platform {

// What the service needs from the window layer. Every hook may be empty.
struct TrayWindowHooks {
  // The pixels of a picture handle (empty pixels when the handle is unknown).
  std::function<TrayPixels(HICON)> icon_pixels;
  // Queues a message for a window of this process; must tolerate a window
  // that no longer exists.
  std::function<void(HWND, UINT, WPARAM, LPARAM)> post_message;
  // Tells every top-level window of the process that the notification area
  // was (re)created ("TaskbarCreated").
  std::function<void()> broadcast_taskbar_created;
  // Tells them that the notification area went away (no watcher any more).
  std::function<void()> broadcast_tray_gone;
};

class SniTrayService final : public TrayService {
 public:
  // Connects to the session bus and starts watching the watcher's name. A
  // missing bus is not an error: the service then refuses every NIM_ADD.
  explicit SniTrayService(TrayWindowHooks hooks);
  ~SniTrayService() override;
  SniTrayService(const SniTrayService&) = delete;
  SniTrayService& operator=(const SniTrayService&) = delete;

  bool NotifyIcon(DWORD message, const NOTIFYICONDATAA& data) override;
  // The menu goes with every item made for (owner, id) from now on, also
  // after a new watcher made the owner add its icon again.
  void SetIconMenu(HWND owner, UINT id, std::shared_ptr<TrayMenuSource> menu) override;
  // The icon has an item and a watcher owns its name.
  bool IconShown(HWND owner, UINT id) const override;

  // Whether a watcher owns its name, as far as the service knows.
  bool watcher_present() const { return !watcher_owner_.empty(); }
  bool has_bus() const { return bus_ != nullptr; }
  // The item shown for (owner, id), or null.
  const StatusNotifierItem* FindItem(HWND owner, UINT id) const;
  // The Id property the items carry: "<program name>-<identifier>".
  static std::string ItemId(UINT id);

 private:
  struct Icon {
    HWND owner = nullptr;
    UINT id = 0;
    UINT callback_message = 0;
    std::unique_ptr<StatusNotifierItem> item;
  };
  using Key = std::pair<HWND, UINT>;

  bool Add(const NOTIFYICONDATAA& data);
  bool Modify(const NOTIFYICONDATAA& data);
  bool Delete(const NOTIFYICONDATAA& data);
  bool CheckWatcher();
  void OnWatcherOwner(const std::string& new_owner);
  void Deliver(const Key& key, StatusNotifierItem::Request request);
  static void OnNameOwnerChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                                 GVariant* params, gpointer self);

  TrayWindowHooks hooks_;
  GDBusConnection* bus_ = nullptr;
  guint name_subscription_ = 0;
  std::string watcher_owner_;  // unique name of the current watcher, "" when none
  std::map<Key, Icon> icons_;
  std::map<Key, std::shared_ptr<TrayMenuSource>> menus_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The tooltip field as text: up to the first zero byte, never beyond it.
std::string TipFieldText(const NOTIFYICONDATAA& data);

}  // namespace vxo::platform
