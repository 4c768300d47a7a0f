/*
 * Keeps one StatusNotifierItem per owner and identifier and turns what the desktop does to it into
 * mouse messages for the owner. Calls enter through NotifyIcon, which adds, changes or drops
 * entries of icons_; clicks come back from the item's handler to Deliver and leave through the
 * post_message hook. Menus live in menus_, apart from the icons, so they survive a delete or a new
 * tray. watcher_owner_ decides whether adding is possible, and a new owner arriving by signal
 * empties icons_. Callbacks check alive_ before they touch the service.
 */
#include "platform/tray/sni_tray_service.h"

#include <cstring>

#include "platform/win/messages.h"

namespace vxo::platform {

std::string TipFieldText(const NOTIFYICONDATAA& data) {
  const void* end = std::memchr(data.szTip, 0, sizeof data.szTip);
  std::size_t n = end ? static_cast<const char*>(end) - data.szTip : sizeof data.szTip;
  return std::string(data.szTip, n);
}

std::string SniTrayService::ItemId(UINT id) {
  const char* prg = g_get_prgname();
  return std::string(prg && *prg ? prg : "velmora") + "-" + std::to_string(id);
}

SniTrayService::SniTrayService(TrayWindowHooks hooks) : hooks_(std::move(hooks)) {
  g_autoptr(GError) e = nullptr;
  // This connection is shared by the process, so the destructor only gives back its reference and
  // never closes it.
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (!bus_) {
    g_debug("tray: no session bus: %s", e->message);
    return;
  }
  // Subscribe first, then ask: no owner change can fall between the two.
  name_subscription_ = g_dbus_connection_signal_subscribe(
      bus_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
      kWatcherBusName, G_DBUS_SIGNAL_FLAGS_NONE, &SniTrayService::OnNameOwnerChanged, this, nullptr);
  CheckWatcher();
}

// alive_ turns false first because item handlers and menu callbacks can outlive the service.
SniTrayService::~SniTrayService() {
  *alive_ = false;
  icons_.clear();
  if (bus_) {
    if (name_subscription_) g_dbus_connection_signal_unsubscribe(bus_, name_subscription_);
    g_object_unref(bus_);
  }
}

// Asks the bus daemon who owns the watcher's name and blocks for at most two seconds; a failed
// call leaves watcher_owner_ as it was.
bool SniTrayService::CheckWatcher() {
  if (!bus_) return false;
  g_autoptr(GError) e = nullptr;
  g_autoptr(GVariant) r = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetNameOwner",
                                                      g_variant_new("(s)", kWatcherBusName), G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &e);
  if (!r) return false;  // NameHasNoOwner: no watcher
  const char* owner = nullptr;
  g_variant_get(r, "(&s)", &owner);
  // Learning of the current owner this way is not a restart: no broadcast.
  watcher_owner_ = owner ? owner : "";
  return !watcher_owner_.empty();
}

void SniTrayService::OnNameOwnerChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                                        GVariant* params, gpointer self) {
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  g_variant_get(params, "(&s&s&s)", &name, &old_owner, &new_owner);
  if (!name || std::strcmp(name, kWatcherBusName) != 0) return;
  static_cast<SniTrayService*>(self)->OnWatcherOwner(new_owner ? new_owner : "");
}

void SniTrayService::OnWatcherOwner(const std::string& new_owner) {
  if (new_owner.empty()) {
    // The tray went away; the items stay exported until a new one comes.
    const bool had = !watcher_owner_.empty();
    watcher_owner_.clear();
    if (had && hooks_.broadcast_tray_gone) hooks_.broadcast_tray_gone();
    return;
  }
  // Add may have learnt of the owner by asking before this signal is dispatched; going on would
  // then delete the icon it has just added.
  if (new_owner == watcher_owner_) return;  // already known (see CheckWatcher)
  watcher_owner_ = new_owner;
  // A new tray knows none of the items: they are gone, as icons are when the
  // taskbar is re-created. Owners put theirs back on "TaskbarCreated".
  icons_.clear();
  // The new owner is stored by now, so code that adds an icon from inside this hook passes the
  // watcher check.
  if (hooks_.broadcast_taskbar_created) hooks_.broadcast_taskbar_created();
}

const StatusNotifierItem* SniTrayService::FindItem(HWND owner, UINT id) const {
  auto it = icons_.find({owner, id});
  return it == icons_.end() ? nullptr : it->second.item.get();
}

bool SniTrayService::NotifyIcon(DWORD message, const NOTIFYICONDATAA& data) {
  switch (message) {
    case NIM_ADD:
      return Add(data);
    case NIM_MODIFY:
      return Modify(data);
    case NIM_DELETE:
      return Delete(data);
    default:
      return false;
  }
}

bool SniTrayService::Add(const NOTIFYICONDATAA& data) {
  const Key key{data.hWnd, data.uID};
  // A second NIM_ADD for the same key is refused and changes nothing; the owner has to use
  // NIM_MODIFY.
  if (!bus_ || icons_.count(key)) return false;
  if (!watcher_present() && !CheckWatcher()) return false;

  StatusNotifierItem::Content content;
  if ((data.uFlags & NIF_ICON) && data.hIcon && hooks_.icon_pixels) content.picture = hooks_.icon_pixels(data.hIcon);
  if (data.uFlags & NIF_TIP) content.tip = TipFieldText(data);
  content.id = ItemId(data.uID);
  const char* app = g_get_application_name();
  content.title = app ? app : content.id;

  std::weak_ptr<bool> alive = alive_;
  // The handler carries the key and not the icon, so a click that arrives after NIM_DELETE finds
  // no entry and is dropped.
  auto handler = [this, alive, key](StatusNotifierItem::Request request, int, int) {
    auto a = alive.lock();
    if (a && *a) Deliver(key, request);
  };
  std::string error;
  auto item = StatusNotifierItem::Create(content, handler, nullptr, &error);
  if (!item) {
    g_debug("tray: cannot add the icon: %s", error.c_str());
    return false;
  }
  // The menu is set before registration, so a host's first look at the Menu property can already
  // find its path.
  if (auto menu = menus_.find(key); menu != menus_.end()) item->SetMenu(menu->second);
  item->RegisterWithWatcher();
  Icon icon;
  icon.owner = data.hWnd;
  icon.id = data.uID;
  icon.callback_message = (data.uFlags & NIF_MESSAGE) ? data.uCallbackMessage : 0;
  icon.item = std::move(item);
  icons_.emplace(key, std::move(icon));
  return true;
}

bool SniTrayService::Modify(const NOTIFYICONDATAA& data) {
  auto it = icons_.find({data.hWnd, data.uID});
  if (it == icons_.end()) return false;
  Icon& icon = it->second;
  if (data.uFlags & NIF_MESSAGE) icon.callback_message = data.uCallbackMessage;
  // NIF_ICON with a null handle clears the picture, while a missing flag keeps the old one.
  if (data.uFlags & NIF_ICON)
    icon.item->SetPicture(data.hIcon && hooks_.icon_pixels ? hooks_.icon_pixels(data.hIcon) : TrayPixels{});
  if (data.uFlags & NIF_TIP) icon.item->SetTip(TipFieldText(data));
  return true;
}

void SniTrayService::SetIconMenu(HWND owner, UINT id, std::shared_ptr<TrayMenuSource> menu) {
  const Key key{owner, id};
  if (auto old = menus_.find(key); old != menus_.end()) {
    // The old source may live on elsewhere, so it must lose its callback; doing this first also
    // lets the same source be set again without losing the new one.
    old->second->SetChangedCallback(nullptr);
    menus_.erase(old);
  }
  if (menu) {
    std::weak_ptr<bool> alive = alive_;
    // The icon is looked up at each change, so a menu can be set before its icon exists.
    menu->SetChangedCallback([this, alive, key] {
      auto a = alive.lock();
      if (!a || !*a) return;
      auto it = icons_.find(key);
      if (it != icons_.end()) it->second.item->MenuChanged();
    });
    menus_[key] = menu;
  }
  auto it = icons_.find(key);
  if (it != icons_.end()) it->second.item->SetMenu(std::move(menu));
}

bool SniTrayService::IconShown(HWND owner, UINT id) const { return watcher_present() && icons_.count({owner, id}) > 0; }

bool SniTrayService::Delete(const NOTIFYICONDATAA& data) { return icons_.erase({data.hWnd, data.uID}) > 0; }

void SniTrayService::Deliver(const Key& key, StatusNotifierItem::Request request) {
  auto it = icons_.find(key);
  // Message 0 stands for an owner that gave no NIF_MESSAGE, and it gets nothing.
  if (it == icons_.end() || !it->second.callback_message || !hooks_.post_message) return;
  const Icon& icon = it->second;
  UINT down = 0, up = 0;
  switch (request) {
    case StatusNotifierItem::Request::kActivate:
      down = WM_LBUTTONDOWN;
      up = WM_LBUTTONUP;
      break;
    case StatusNotifierItem::Request::kContextMenu:
      down = WM_RBUTTONDOWN;
      up = WM_RBUTTONUP;
      break;
    case StatusNotifierItem::Request::kSecondaryActivate:
      return;
  }
  hooks_.post_message(icon.owner, icon.callback_message, icon.id, static_cast<LPARAM>(down));
  // icon is read again here, so the hook must queue the first message and not run the owner's
  // code, which could delete the entry.
  hooks_.post_message(icon.owner, icon.callback_message, icon.id, static_cast<LPARAM>(up));
}

}  // namespace vxo::platform
