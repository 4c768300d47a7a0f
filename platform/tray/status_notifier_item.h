// One StatusNotifierItem on the session bus.
//
// Each item has a connection of its own, owns the well-known name
// "org.kde.StatusNotifierItem-<pid>-<n>" and exports the item interface at
// /StatusNotifierItem; it registers that name with the StatusNotifierWatcher.
// Closing the connection (destruction) makes the name vanish, which is how
// the watcher and its hosts learn that the item is gone (the protocol has no
// unregister call).
//
// An item with a menu exports it over com.canonical.dbusmenu at /MenuBar on
// the same connection and names that path in its Menu property; without one
// Menu is "/NO_DBUSMENU" and hosts call ContextMenu instead.
//
// The host's requests (Activate, ContextMenu, SecondaryActivate) are answered
// at once and then handed to the callbacks from an idle callback of the main
// loop, so that whatever they do (menus, nested loops) never holds a D-Bus
// reply back.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/tray/notifyicon.h"

namespace vxo::platform {

class DBusMenuExporter;

// The well-known names and paths of the protocol.
inline constexpr const char* kWatcherBusName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
inline constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

class StatusNotifierItem {
 public:
  enum class Request { kActivate, kContextMenu, kSecondaryActivate };
  // x, y: the screen position the host passed (may be 0, 0).
  using RequestHandler = std::function<void(Request, int x, int y)>;

  struct Content {
    TrayPixels picture;     // empty: no picture
    std::string tip;        // UTF-8; first line is the tooltip title
    std::string id;         // Id property (stable per application)
    std::string title;      // Title property (the application's name)
  };

  // Connects to the session bus (`bus_address` null: the session bus of the
  // environment), takes the item's name and exports the item. Null when any
  // step fails (no session bus, name refused); `error` then says why.
  static std::unique_ptr<StatusNotifierItem> Create(const Content& content, RequestHandler handler,
                                                    const char* bus_address, std::string* error);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // The item's well-known bus name.
  const std::string& bus_name() const { return bus_name_; }

  // Sends RegisterStatusNotifierItem to the watcher (asynchronously; a
  // failure is logged and otherwise ignored, the watcher may appear later).
  void RegisterWithWatcher();

  // Replace the picture / tooltip / status and emit NewIcon, NewToolTip,
  // NewStatus when the value changed.
  void SetPicture(const TrayPixels& picture);
  void SetTip(const std::string& tip);
  void SetStatus(const std::string& status);  // "Passive", "Active", "NeedsAttention"

  // Exports `menu` (null: none). Hosts read the Menu property when the item
  // registers, so the menu is best set before RegisterWithWatcher.
  void SetMenu(std::shared_ptr<TrayMenuSource> menu);
  // The menu's source changed: signal it to the hosts.
  void MenuChanged();
  // The exported menu, or null.
  const DBusMenuExporter* menu() const { return menu_.get(); }

  // What the item currently shows (for tests and the service).
  const Content& content() const { return content_; }
  const std::string& status() const { return status_; }

 private:
  StatusNotifierItem() = default;
  static void OnMethodCall(GDBusConnection*, const char* sender, const char* path, const char* iface,
                           const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                           gpointer self);
  static GVariant* OnGetProperty(GDBusConnection*, const char* sender, const char* path, const char* iface,
                                 const char* property, GError** error, gpointer self);
  GVariant* BuildProperty(const char* property) const;
  void Emit(const char* signal, GVariant* params);

  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  std::string bus_name_;
  Content content_;
  std::string status_ = "Active";
  RequestHandler handler_;
  // Shared with pending idle callbacks, which check it before calling.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  GCancellable* cancellable_ = nullptr;
  std::unique_ptr<DBusMenuExporter> menu_;
};

// The IconPixmap value a(iiay) for a picture: the picture at its own size and
// scaled to the usual panel sizes (16, 22, 24, 32, 48), largest last.
GVariant* BuildIconPixmapVariant(const TrayPixels& picture);

// Splits a tooltip text into the protocol's title (first line) and
// description (the rest after the first line feed, markup-escaped, since
// hosts read the description as rich text).
void SplitTip(const std::string& tip, std::string* title, std::string* description);

}  // namespace vxo::platform
