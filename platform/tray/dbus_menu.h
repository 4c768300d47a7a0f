// An icon's menu on the session bus, as the com.canonical.dbusmenu
// interface that desktops use to show a StatusNotifierItem's menu themselves
// (Xfce, GNOME's AppIndicator extension, KDE, LXQt, ...).
//
// The menu comes from a TrayMenuSource: every entry of its snapshot is one
// menu item of the protocol with the properties "type" ("separator" for
// lines), "label", "enabled", "visible", "toggle-type" "checkmark" and
// "toggle-state" (checked entries), "children-display" "submenu" (entries
// with children). When the source says it changed, the exporter compares the
// new snapshot with the one the desktop saw: new, gone or moved entries give
// LayoutUpdated with a new revision, changed properties of the same entries
// ItemsPropertiesUpdated. An Event "clicked" is answered at once; the
// source's Activate runs from the loop afterwards, so that whatever the
// handler does (a message box, a nested loop) never holds the desktop's call.
//
// Main thread only. Library: vxo_tray (GIO).
#pragma once

#include <gio/gio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/tray/notifyicon.h"

namespace vxo::platform {

inline constexpr const char* kDBusMenuInterface = "com.canonical.dbusmenu";
// Where an item exports its menu.
inline constexpr const char* kDBusMenuPath = "/MenuBar";

// The protocol's properties of one entry (GVariants owned by the map).
class DBusMenuProperties {
 public:
  DBusMenuProperties() = default;
  explicit DBusMenuProperties(const TrayMenuEntry& entry);
  ~DBusMenuProperties();
  DBusMenuProperties(const DBusMenuProperties& other);
  DBusMenuProperties& operator=(const DBusMenuProperties& other);

  // a{sv} of the properties named in `names` (all when empty); floating.
  GVariant* ToVariant(const std::vector<std::string>& names) const;
  // The value of one property, or null.
  GVariant* Get(const std::string& name) const;
  const std::map<std::string, GVariant*>& values() const { return values_; }

 private:
  void Clear();
  std::map<std::string, GVariant*> values_;
};

class DBusMenuExporter {
 public:
  // Exports the menu at `path` on `connection` (kept referenced). Null when
  // the object cannot be exported (`error` says why).
  static std::unique_ptr<DBusMenuExporter> Create(GDBusConnection* connection, const char* path,
                                                  std::shared_ptr<TrayMenuSource> source, std::string* error);
  ~DBusMenuExporter();
  DBusMenuExporter(const DBusMenuExporter&) = delete;
  DBusMenuExporter& operator=(const DBusMenuExporter&) = delete;

  // Takes a new snapshot and signals what changed. The source's change
  // callback leads here.
  void Refresh();
  unsigned revision() const { return revision_; }
  const std::string& path() const { return path_; }

 private:
  struct Flat {
    DBusMenuProperties properties;
    std::vector<int> children;
  };
  DBusMenuExporter() = default;
  static void Flatten(const TrayMenuEntry& entry, std::map<int, Flat>* out);
  GVariant* LayoutOf(int id, int depth, const std::vector<std::string>& names) const;
  void Emit(const char* signal, GVariant* params);
  static void OnMethodCall(GDBusConnection*, const char* sender, const char* path, const char* iface,
                           const char* method, GVariant* params, GDBusMethodInvocation* invocation,
                           gpointer self);
  static GVariant* OnGetProperty(GDBusConnection*, const char* sender, const char* path, const char* iface,
                                 const char* property, GError** error, gpointer self);
  void HandleMethod(const std::string& method, GVariant* params, GDBusMethodInvocation* invocation);
  void QueueActivate(int id);

  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  std::string path_;
  std::shared_ptr<TrayMenuSource> source_;
  std::map<int, Flat> items_;  // what the desktop was last told, by id
  unsigned revision_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vxo::platform
