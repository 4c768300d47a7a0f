/*
 * Serves a menu over D-Bus from a flat copy of the source's entry tree, held in items_ by entry
 * id. Create fills the copy before it registers the object, method calls are answered from it
 * without asking the source, and Refresh swaps in a new snapshot and signals the difference.
 * Clicks leave through QueueActivate, which calls the source later from the main loop. GVariants
 * are passed around floating and are consumed by the container or call that takes them, while the
 * property maps hold full references.
 */
#include "platform/tray/dbus_menu.h"

#include <algorithm>

namespace vxo::platform {
namespace {

// GDBus checks incoming arguments against these signatures before HandleMethod runs, so the format
// strings there must change together with the types here.
constexpr const char kMenuXml[] = R"XML(
<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>)XML";

// Parsed on the first call and kept for the life of the process. Create registers interfaces[0],
// so the menu interface has to stay the first one in the XML.
GDBusNodeInfo* MenuNodeInfo() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
  return info;
}

// "&s" lends a pointer into the array, so each string is copied before the caller releases the
// variant.
std::vector<std::string> Strings(GVariant* array) {
  std::vector<std::string> out;
  GVariantIter iter;
  const char* s = nullptr;
  g_variant_iter_init(&iter, array);
  while (g_variant_iter_next(&iter, "&s", &s)) out.emplace_back(s);
  return out;
}

// Data for one queued click. The weak flag tells whether the exporter still exists when the loop
// gets to it, and the shared source stays alive through Activate even if the handler destroys the
// exporter.
struct PendingActivate {
  std::weak_ptr<bool> alive;
  std::shared_ptr<TrayMenuSource> source;
  int id;
};

// Uses up the invocation, so callers return right after it: a call gets exactly one reply.
void ReturnUnknownId(GDBusMethodInvocation* invocation, int id) {
  g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownId",
                                             ("No menu item " + std::to_string(id)).c_str());
}

}  // namespace

// ---- properties

DBusMenuProperties::DBusMenuProperties(const TrayMenuEntry& entry) {
  // A new GVariant is floating. Sinking it gives the map a full reference, which Clear releases
  // later.
  auto put = [this](const char* name, GVariant* value) { values_[name] = g_variant_ref_sink(value); };
  if (entry.separator) {
    put("type", g_variant_new_string("separator"));
  } else {
    put("label", g_variant_new_string(entry.label.c_str()));
    // A negative state means the entry cannot be checked, and both toggle properties are left out.
    // Going from 0 to 1 is a changed property for Refresh, while going from 0 to -1 makes two
    // removed ones.
    if (entry.toggle_state >= 0) {
      put("toggle-type", g_variant_new_string("checkmark"));
      put("toggle-state", g_variant_new_int32(entry.toggle_state));
    }
    if (!entry.children.empty()) put("children-display", g_variant_new_string("submenu"));
  }
  // Set for separators too and even when true, so Refresh can report these two as changed but
  // never as removed.
  put("enabled", g_variant_new_boolean(entry.enabled));
  put("visible", g_variant_new_boolean(entry.visible));
}

DBusMenuProperties::~DBusMenuProperties() { Clear(); }

DBusMenuProperties::DBusMenuProperties(const DBusMenuProperties& other) { *this = other; }

// Copies share the immutable values, with one reference per map. Without the self check, Clear
// would release the values before they could be copied.
DBusMenuProperties& DBusMenuProperties::operator=(const DBusMenuProperties& other) {
  if (this == &other) return *this;
  Clear();
  for (const auto& [name, value] : other.values_) values_[name] = g_variant_ref(value);
  return *this;
}

void DBusMenuProperties::Clear() {
  for (auto& entry : values_) g_variant_unref(entry.second);
  values_.clear();
}

// Names that the entry does not have are skipped without an error. Callers that filter must not
// pass an empty list by accident, since that selects all properties.
GVariant* DBusMenuProperties::ToVariant(const std::vector<std::string>& names) const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : values_) {
    if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) continue;
    g_variant_builder_add(&b, "{sv}", name.c_str(), value);
  }
  return g_variant_builder_end(&b);
}

// The pointer is borrowed from the map: take a reference to keep it beyond the next change or the
// end of this object.
GVariant* DBusMenuProperties::Get(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? nullptr : it->second;
}

// ---- the exporter

std::unique_ptr<DBusMenuExporter> DBusMenuExporter::Create(GDBusConnection* connection, const char* path,
                                                           std::shared_ptr<TrayMenuSource> source,
                                                           std::string* error) {
  std::unique_ptr<DBusMenuExporter> menu(new DBusMenuExporter());
  menu->connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
  menu->path_ = path;
  menu->source_ = std::move(source);
  // Done before registration, so the first GetLayout already finds the entries. Without a source
  // items_ stays empty and GetLayout answers UnknownId.
  if (menu->source_) Flatten(menu->source_->Snapshot(), &menu->items_);
  static const GDBusInterfaceVTable vtable = {&DBusMenuExporter::OnMethodCall, &DBusMenuExporter::OnGetProperty,
                                              nullptr, {}};
  g_autoptr(GError) e = nullptr;
  // GDBus keeps the raw pointer as the callbacks' user data, which is why the destructor has to
  // unregister the object.
  menu->registration_ = g_dbus_connection_register_object(connection, path, MenuNodeInfo()->interfaces[0], &vtable,
                                                          menu.get(), nullptr, &e);
  if (!menu->registration_) {
    if (error) *error = std::string("cannot export the menu: ") + (e ? e->message : "");
    // Destroys the half-built exporter. Its registration_ is 0, so only the connection reference
    // is dropped.
    return nullptr;
  }
  return menu;
}

DBusMenuExporter::~DBusMenuExporter() {
  *alive_ = false;
  if (connection_) {
    if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
    g_object_unref(connection_);
  }
}

// Ids must be unique in the whole tree, because a repeated id overwrites the earlier entry. A root
// 0 with children 1 and 2, where 2 holds 3, becomes 0: {1, 2}, 1: {}, 2: {3}, 3: {}. The reference
// to the map element survives the recursive inserts, since std::map does not move its nodes.
void DBusMenuExporter::Flatten(const TrayMenuEntry& entry, std::map<int, Flat>* out) {
  Flat& flat = (*out)[entry.id];
  flat.properties = DBusMenuProperties(entry);
  flat.children.clear();
  for (const TrayMenuEntry& child : entry.children) {
    flat.children.push_back(child.id);
    Flatten(child, out);
  }
}

// The null destination broadcasts the signal. Floating params are consumed by the call.
void DBusMenuExporter::Emit(const char* signal, GVariant* params) {
  g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), kDBusMenuInterface, signal, params, nullptr);
}

void DBusMenuExporter::Refresh() {
  std::map<int, Flat> now;
  if (source_) Flatten(source_->Snapshot(), &now);
  // Equal sizes, together with each new id being found among the old ones, prove that the id sets
  // match, so removed entries need no loop of their own. Child lists compare in order, which makes
  // a reordering a layout change too.
  bool layout_changed = now.size() != items_.size();
  for (auto it = now.begin(); !layout_changed && it != now.end(); ++it) {
    auto old = items_.find(it->first);
    layout_changed = old == items_.end() || old->second.children != it->second.children;
  }
  if (layout_changed) {
    // Property changes found in the same snapshot get no signal of their own here: the new
    // revision for parent 0, the root, makes the desktop fetch the layout again. The first such
    // change announces revision 2.
    items_ = std::move(now);
    ++revision_;
    Emit("LayoutUpdated", g_variant_new("(ui)", revision_, 0));
    return;
  }
  GVariantBuilder updated, removed;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
  bool any = false;
  for (const auto& [id, flat] : now) {
    // The lookup inserts nothing, because the check above has shown that both maps hold the same
    // ids.
    const DBusMenuProperties& before = items_[id].properties;
    std::vector<std::string> changed, gone;
    for (const auto& [name, value] : flat.properties.values()) {
      GVariant* old = before.Get(name);
      // Each snapshot builds new GVariants, so values are compared by content and not by pointer.
      if (!old || !g_variant_equal(old, value)) changed.push_back(name);
    }
    for (const auto& entry : before.values())
      if (!flat.properties.Get(entry.first)) gone.push_back(entry.first);
    // The check for an empty list is needed: ToVariant would take it as a request for all
    // properties.
    if (!changed.empty()) g_variant_builder_add(&updated, "(i@a{sv})", id, flat.properties.ToVariant(changed));
    if (!gone.empty()) {
      GVariantBuilder names;
      g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
      for (const auto& name : gone) g_variant_builder_add(&names, "s", name.c_str());
      g_variant_builder_add(&removed, "(ias)", id, &names);
    }
    any = any || !changed.empty() || !gone.empty();
  }
  items_ = std::move(now);
  // Builders that are not handed to g_variant_new have to be cleared by hand, or their memory
  // leaks.
  if (!any) {
    g_variant_builder_clear(&updated);
    g_variant_builder_clear(&removed);
    return;
  }
  Emit("ItemsPropertiesUpdated", g_variant_new("(a(ia{sv})a(ias))", &updated, &removed));
}

// A negative depth has no limit, 0 gives the entry alone and 1 adds its direct children. With 0
// holding 2 and 2 holding 3, depth 1 from 0 lists 2 with an empty child list. The id must exist,
// since at() throws otherwise: GetLayout checks the parent, and Flatten has stored each child it
// lists.
GVariant* DBusMenuExporter::LayoutOf(int id, int depth, const std::vector<std::string>& names) const {
  const Flat& flat = items_.at(id);
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (depth != 0) {
    for (int child : flat.children)
      g_variant_builder_add(&children, "v", LayoutOf(child, depth < 0 ? -1 : depth - 1, names));
  }
  return g_variant_new("(i@a{sv}av)", id, flat.properties.ToVariant(names), &children);
}

void DBusMenuExporter::QueueActivate(int id) {
  auto* pending = new PendingActivate{alive_, source_, id};
  // The destroy callback frees the data whether the source has run or is removed before that.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<PendingActivate*>(data);
        auto alive = p->alive.lock();
        if (alive && *alive && p->source) {
          // An exception must not unwind through GLib's C frames, so it ends here.
          try {
            p->source->Activate(p->id);
          } catch (...) {
            g_warning("tray: a menu handler threw");
          }
        }
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<PendingActivate*>(data); });
}

// Each branch replies exactly once, and the reply functions take over the invocation. Unknown ids
// fail the calls about a single item, but are left out or listed as errors in the group calls.
void DBusMenuExporter::HandleMethod(const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
  if (method == "GetLayout") {
    gint32 parent = 0, depth = -1;
    g_autoptr(GVariant) names = nullptr;
    g_variant_get(params, "(ii@as)", &parent, &depth, &names);
    std::vector<std::string> wanted = Strings(names);
    // Has to come before LayoutOf, which throws for an id that is not in the map.
    if (!items_.count(parent)) return ReturnUnknownId(invocation, parent);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u@(ia{sv}av))", revision_, LayoutOf(parent, depth, wanted)));
  } else if (method == "GetGroupProperties") {
    g_autoptr(GVariant) ids = nullptr;
    g_autoptr(GVariant) names = nullptr;
    g_variant_get(params, "(@ai@as)", &ids, &names);
    std::vector<std::string> wanted = Strings(names);
    std::vector<int> asked;
    GVariantIter iter;
    gint32 id = 0;
    g_variant_iter_init(&iter, ids);
    while (g_variant_iter_next(&iter, "i", &id)) asked.push_back(id);
    // An empty id list asks for all entries.
    if (asked.empty())
      for (const auto& entry : items_) asked.push_back(entry.first);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    for (int one : asked) {
      auto it = items_.find(one);
      if (it != items_.end()) g_variant_builder_add(&b, "(i@a{sv})", one, it->second.properties.ToVariant(wanted));
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &b));
  } else if (method == "GetProperty") {
    gint32 id = 0;
    const char* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    auto it = items_.find(id);
    if (it == items_.end()) return ReturnUnknownId(invocation, id);
    GVariant* value = it->second.properties.Get(name);
    if (!value) {
      g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownProperty", name);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
  } else if (method == "Event") {
    gint32 id = 0;
    const char* event = nullptr;
    g_autoptr(GVariant) data = nullptr;
    guint32 timestamp = 0;
    g_variant_get(params, "(i&svu)", &id, &event, &data, &timestamp);
    if (!items_.count(id)) return ReturnUnknownId(invocation, id);
    // Compared before the reply, because event points into params and replying gives up the
    // invocation that owns them. Other events are acknowledged and otherwise ignored.
    const bool clicked = std::string(event) == "clicked";
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (clicked) QueueActivate(id);
  } else if (method == "EventGroup") {
    g_autoptr(GVariant) events = nullptr;
    g_variant_get(params, "(@a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    // Clicks are collected first and queued after the reply. If only item 5 exists, clicks on 5
    // and 99 return the error list {99} and queue one activation of 5.
    std::vector<int> clicks;
    GVariantIter iter;
    gint32 id = 0;
    const char* event = nullptr;
    guint32 timestamp = 0;
    g_variant_iter_init(&iter, events);
    for (GVariant* data; g_variant_iter_next(&iter, "(i&svu)", &id, &event, &data, &timestamp);) {
      g_variant_unref(data);  // the event's data is not used
      if (!items_.count(id)) {
        g_variant_builder_add(&errors, "i", id);
      } else if (std::string(event) == "clicked") {
        clicks.push_back(id);
      }
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (int one : clicks) QueueActivate(one);
  } else if (method == "AboutToShow") {
    // The exported layout is always current: nothing to update.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (method == "AboutToShowGroup") {
    g_autoptr(GVariant) ids = nullptr;
    g_variant_get(params, "(@ai)", &ids);
    // The updates list stays empty for the same reason as in AboutToShow; only unknown ids are
    // reported.
    GVariantBuilder updates, errors;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    GVariantIter iter;
    gint32 id = 0;
    g_variant_iter_init(&iter, ids);
    while (g_variant_iter_next(&iter, "i", &id))
      if (!items_.count(id)) g_variant_builder_add(&errors, "i", id);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
  } else {
    // GDBus itself rejects methods that the XML does not declare, so this answers one that is
    // declared there but has no branch here.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method.c_str());
  }
}

void DBusMenuExporter::OnMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                    GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<DBusMenuExporter*>(self)->HandleMethod(method, params, invocation);
}

// GDBus takes over the returned floating value. A null return must come with the error set.
GVariant* DBusMenuExporter::OnGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                          const char* property, GError** error, gpointer) {
  const std::string p = property;
  if (p == "Version") return g_variant_new_uint32(3);
  if (p == "TextDirection") return g_variant_new_string("ltr");
  if (p == "Status") return g_variant_new_string("normal");
  if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property: %s", property);
  return nullptr;
}

}  // namespace vxo::platform
