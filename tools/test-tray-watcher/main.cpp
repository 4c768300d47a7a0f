// test-tray-watcher: a small StatusNotifierWatcher for tests.
//
// It owns org.kde.StatusNotifierWatcher on the session bus, accepts item
// registrations, and records what every item shows (IconPixmap, ToolTip,
// Status, ...), re-reading an item whenever it signals a change. It can ask
// an item to Activate, open its ContextMenu or SecondaryActivate.
//
// Commands, one a line on standard input; every command answers with exactly
// one JSON line on standard output (answers keep the order of the commands):
//   status                          the whole record (see README.md)
//   activate ITEM [X Y]             calls the item's Activate(X, Y)
//   context-menu ITEM [X Y]         calls ContextMenu(X, Y)
//   secondary-activate ITEM [X Y]   calls SecondaryActivate(X, Y)
//   quit                            ends the watcher (so does end of input)
// ITEM is the registered service text, the item's bus name, its Id, or "#N"
// (the N-th item in registration order). The same operations exist over
// D-Bus as org.velmora.TestTrayWatcher at /StatusNotifierWatcher.
// When its name is owned the watcher prints {"ready":true,...} first.
#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// GDBus checks incoming calls against this description and rejects undeclared methods or wrong
// argument types itself, which is why OnMethodCall unpacks parameters without testing them. A
// method added to the second interface also needs a branch there, or its caller gets no reply.
constexpr const char kXml[] = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
  <interface name="org.velmora.TestTrayWatcher">
    <method name="Status"><arg name="json" type="s" direction="out"/></method>
    <method name="Activate"><arg name="item" type="s" direction="in"/><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="item" type="s" direction="in"/><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="item" type="s" direction="in"/><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Quit"/>
  </interface>
</node>)XML";

// A JSON string; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& raw) {
  // Indent -1 gives compact output and control characters are escaped, so a text with line breaks
  // cannot split a one-line answer. The default error handler would throw on invalid UTF-8 instead
  // of replacing it.
  return nlohmann::json(raw).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A complete 22 by 22 icon is 22 * 22 * 4 = 1936 bytes.
struct Pixmap {
  int width = 0, height = 0;
  std::string bytes;  // A, R, G, B per pixel, as sent
};

// RegisterItem creates an item, OnNameAppeared gives it an owner, Fetch fills in the properties
// and RemoveItem destroys it. Asynchronous callbacks carry the service text rather than an Item
// pointer and look the item up again, since it may be gone by then.
struct Item {
  std::string service;  // as registered
  std::string bus_name;
  std::string path;
  std::string owner;  // unique name, "" until known
  // For both ids 0 means "none yet"; RemoveItem releases only those that are set.
  guint watch = 0;
  guint signals = 0;
  // Set by the first applied property read and kept even if a later read fails.
  bool loaded = false;
  std::string id, title, status, category;
  bool item_is_menu = false;
  bool has_menu = false;
  std::string menu;  // the Menu property's object path
  std::string tooltip_title, tooltip_text;
  std::vector<Pixmap> pixmaps;
  // The update counters count signals received, while fetches counts answers applied. A burst of
  // signals can therefore raise the former more than the latter.
  int icon_updates = 0, tooltip_updates = 0, status_updates = 0, fetches = 0;
  int fetch_generation = 0;  // to drop answers of older fetches
};

// The single instance is shared by all callbacks. They run from the main loop on one thread, so
// nothing here is locked.
struct Watcher {
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  guint own = 0;
  std::string unique_name;
  // Registration order, which "#N" relies on. The unique_ptr keeps an Item's address stable while
  // others are added or removed.
  std::deque<std::unique_ptr<Item>> items;
  std::vector<std::string> hosts;
  int registrations = 0, unregistrations = 0;
  // Answers to stdin commands, in command order; a slot is filled when ready.
  std::deque<std::shared_ptr<std::string>> answers;
};

Watcher g_w;

// Prints ready answers from the front and stops at the first empty slot. If an activate is still
// waiting for its item and a status follows, the status text is held until the activate is
// answered. An empty string means "pending", so a real answer must never be empty.
void FlushAnswers() {
  while (!g_w.answers.empty() && !g_w.answers.front()->empty()) {
    std::fputs(g_w.answers.front()->c_str(), stdout);
    std::fputc('\n', stdout);
    g_w.answers.pop_front();
  }
  // Standard output is fully buffered when it is a pipe; without the flush the reader would wait
  // for an answer that is already written.
  std::fflush(stdout);
}

// "#N" counts from zero and shifts when an earlier item is removed. A key starting with '#' is
// never tried as a name. Other keys return the first match in registration order, so of two items
// on one bus name the older one wins.
Item* FindItem(const std::string& key) {
  if (!key.empty() && key[0] == '#') {
    char* end = nullptr;
    long n = std::strtol(key.c_str() + 1, &end, 10);
    // Requiring the number to end the key rejects forms such as "#1x".
    if (end && *end == 0 && n >= 0 && std::size_t(n) < g_w.items.size()) return g_w.items[n].get();
    return nullptr;
  }
  // An item whose properties have not been read has an empty Id, which must not match an empty
  // key.
  for (auto& i : g_w.items)
    if (i->service == key || i->bus_name == key || (!i->id.empty() && i->id == key)) return i.get();
  return nullptr;
}

// The JSON is assembled by hand, so every text taken from the bus has to pass through JsonString,
// which also adds the quotes. Base64 needs no escaping and is quoted in place.
std::string StatusJson() {
  std::ostringstream o;
  o << "{\"watcher\":" << JsonString(g_w.unique_name) << ",\"registrations\":" << g_w.registrations
    << ",\"unregistrations\":" << g_w.unregistrations << ",\"hosts\":[";
  for (std::size_t i = 0; i < g_w.hosts.size(); ++i) o << (i ? "," : "") << JsonString(g_w.hosts[i]);
  o << "],\"items\":[";
  bool first = true;
  for (auto& it : g_w.items) {
    o << (first ? "" : ",") << "{\"service\":" << JsonString(it->service) << ",\"bus_name\":" << JsonString(it->bus_name)
      << ",\"path\":" << JsonString(it->path) << ",\"owner\":" << JsonString(it->owner)
      << ",\"loaded\":" << (it->loaded ? "true" : "false") << ",\"id\":" << JsonString(it->id)
      << ",\"title\":" << JsonString(it->title) << ",\"status\":" << JsonString(it->status)
      << ",\"category\":" << JsonString(it->category) << ",\"item_is_menu\":" << (it->item_is_menu ? "true" : "false")
      << ",\"has_menu\":" << (it->has_menu ? "true" : "false") << ",\"menu\":" << JsonString(it->menu) << ",\"tooltip\":{\"title\":" << JsonString(it->tooltip_title)
      << ",\"text\":" << JsonString(it->tooltip_text) << "},\"pixmaps\":[";
    for (std::size_t p = 0; p < it->pixmaps.size(); ++p) {
      const Pixmap& px = it->pixmaps[p];
      g_autofree gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(px.bytes.data()), px.bytes.size());
      o << (p ? "," : "") << "{\"width\":" << px.width << ",\"height\":" << px.height << ",\"argb\":\"" << b64 << "\"}";
    }
    o << "],\"icon_updates\":" << it->icon_updates << ",\"tooltip_updates\":" << it->tooltip_updates
      << ",\"status_updates\":" << it->status_updates << ",\"fetches\":" << it->fetches << "}";
    first = false;
  }
  o << "]}";
  return o.str();
}

// The list is cleared before the type check, so a value of the wrong type leaves no pixmaps rather
// than stale ones.
void ReadPixmaps(GVariant* v, std::vector<Pixmap>* out) {
  out->clear();
  if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE("a(iiay)"))) return;
  GVariantIter iter;
  g_variant_iter_init(&iter, v);
  gint32 w, h;
  for (GVariant* next; g_variant_iter_next(&iter, "(ii@ay)", &w, &h, &next);) {
    // The "@ay" format hands over a new reference on each pass, and g_variant_iter_next does not
    // release the previous one.
    g_autoptr(GVariant) data = next;
    gsize n = 0;
    // The pointer belongs to data, so the bytes are copied into the pixmap before data is released
    // at the end of the pass.
    const void* bytes = g_variant_get_fixed_array(data, &n, 1);
    Pixmap p;
    p.width = w;
    p.height = h;
    p.bytes.assign(static_cast<const char*>(bytes), n);
    out->push_back(std::move(p));
  }
}

// Merges a GetAll answer into the item. Apart from the menu fields, a property missing from the
// answer keeps its earlier value.
void ApplyProperties(Item* item, GVariant* dict) {
  GVariantIter iter;
  g_variant_iter_init(&iter, dict);
  const char* key;
  // An item without a menu may leave the property out altogether, so the old value has to go
  // before the loop.
  item->has_menu = false;
  item->menu.clear();
  for (GVariant* next; g_variant_iter_next(&iter, "{&sv}", &key, &next);) {
    g_autoptr(GVariant) value = next;
    std::string k = key;
    // Takes every string value, known key or not. A Menu sent as a plain string instead of an
    // object path thus ends here and leaves has_menu false.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
      std::string s = g_variant_get_string(value, nullptr);
      if (k == "Id") item->id = s;
      else if (k == "Title") item->title = s;
      else if (k == "Status") item->status = s;
      else if (k == "Category") item->category = s;
    } else if (k == "ItemIsMenu" && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
      item->item_is_menu = g_variant_get_boolean(value);
    } else if (k == "Menu") {
      // "/NO_DBUSMENU" (or "/") is the usual way of saying there is none.
      item->menu = g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH) ? g_variant_get_string(value, nullptr) : "";
      // The path is kept as sent even when it means "none": "/NO_DBUSMENU" shows up in menu while
      // has_menu is false.
      item->has_menu = !item->menu.empty() && item->menu != "/" && item->menu != "/NO_DBUSMENU";
    } else if (k == "IconPixmap") {
      ReadPixmaps(value, &item->pixmaps);
    } else if (k == "ToolTip" && g_variant_is_of_type(value, G_VARIANT_TYPE("(sa(iiay)ss)"))) {
      const char *icon, *title, *text;
      g_autoptr(GVariant) pix = nullptr;
      // The "&s" pointers borrow from value and are copied right after. The tooltip's own icons
      // are unpacked only to fit the format and are then released.
      g_variant_get(value, "(&s@a(iiay)&s&s)", &icon, &pix, &title, &text);
      item->tooltip_title = title;
      item->tooltip_text = text;
    }
  }
}

struct FetchCtx {
  std::string service;
  int generation;
};

// Starts an asynchronous read of all properties. Without an owner there is nobody to ask yet;
// OnNameAppeared calls this again once there is one.
void Fetch(Item* item) {
  if (item->owner.empty()) return;
  // Each request takes the next number. If two signals start requests 4 and 5, answer 4 is dropped
  // whenever it arrives, so an older state cannot overwrite a newer one.
  auto* ctx = new FetchCtx{item->service, ++item->fetch_generation};
  g_dbus_connection_call(
      g_w.bus, item->owner.c_str(), item->path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
      g_variant_new("(s)", kItemInterface), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr,
      [](GObject*, GAsyncResult* res, gpointer data) {
        // The callback runs exactly once per call, also on error or after the 10-second timeout,
        // so this is where the context is freed.
        std::unique_ptr<FetchCtx> c(static_cast<FetchCtx*>(data));
        g_autoptr(GError) e = nullptr;
        g_autoptr(GVariant) r = g_dbus_connection_call_finish(g_w.bus, res, &e);
        Item* item = FindItem(c->service);
        if (!r) {
          // Goes to standard error because standard output carries only the JSON lines. The item
          // keeps the values it had.
          g_printerr("test-tray-watcher: reading %s failed: %s\n", c->service.c_str(), e->message);
          return;
        }
        if (item && item->fetch_generation == c->generation) {
          g_autoptr(GVariant) dict = g_variant_get_child_value(r, 0);
          ApplyProperties(item, dict);
          item->loaded = true;
          ++item->fetches;
        }
      },
      ctx);
}

// Any signal on the item interface causes a new read, even one without a counter such as NewTitle.
void OnItemSignal(GDBusConnection*, const char* sender, const char* path, const char*, const char* signal,
                  GVariant*, gpointer data) {
  std::string service = static_cast<const char*>(data);
  Item* item = FindItem(service);
  // The subscription names no sender, and many items use the same object path, so signals from
  // other connections arrive here as well and are sorted out by owner.
  if (!item || item->owner != sender || item->path != path) return;
  std::string s = signal;
  if (s == "NewIcon") ++item->icon_updates;
  else if (s == "NewToolTip") ++item->tooltip_updates;
  else if (s == "NewStatus") ++item->status_updates;
  Fetch(item);
}

// An unknown service does nothing, so removing an item twice emits one signal and counts once.
void RemoveItem(const std::string& service) {
  for (auto it = g_w.items.begin(); it != g_w.items.end(); ++it) {
    if ((*it)->service != service) continue;
    // Taking ownership keeps the Item alive after the erase, so its watch and subscription ids can
    // still be read below.
    std::unique_ptr<Item> item = std::move(*it);
    g_w.items.erase(it);
    // Ends the name callbacks for this item; the service string handed to the watch is freed
    // through its g_free.
    if (item->watch) g_bus_unwatch_name(item->watch);
    if (item->signals) g_dbus_connection_signal_unsubscribe(g_w.bus, item->signals);
    ++g_w.unregistrations;
    g_dbus_connection_emit_signal(g_w.bus, nullptr, kWatcherPath, kWatcherName, "StatusNotifierItemUnregistered",
                                  g_variant_new("(s)", service.c_str()), nullptr);
    return;
  }
}

// Runs from the main loop once the bus reports an owner, which is the point where an item becomes
// readable and callable.
void OnNameAppeared(GDBusConnection*, const char*, const char* owner, gpointer data) {
  std::string service = static_cast<const char*>(data);
  Item* item = FindItem(service);
  if (!item) return;
  item->owner = owner;
  // Subscribing comes before the read: a change made while the read is under way then triggers
  // another one instead of being missed.
  if (!item->signals)
    item->signals = g_dbus_connection_signal_subscribe(g_w.bus, nullptr, kItemInterface, nullptr, item->path.c_str(),
                                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnItemSignal,
                                                       g_strdup(service.c_str()), g_free);
  Fetch(item);
}

// Also called when the name has no owner at the moment the watch starts, so registering a name
// nobody owns is soon followed by its removal.
void OnNameVanished(GDBusConnection*, const char*, gpointer data) {
  std::string service = static_cast<const char*>(data);
  // Idle: the watch being removed must not be torn down inside its callback.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        RemoveItem(static_cast<const char*>(d));
        return G_SOURCE_REMOVE;
      },
      g_strdup(service.c_str()), g_free);
}

// Accepts both forms of registration. From sender ":1.42", the argument "/org/item" gives bus name
// ":1.42", that path, and service ":1.42/org/item". The argument "org.example.Item" is itself the
// bus name and the service, with the default path.
void RegisterItem(const std::string& sender, const std::string& service_arg) {
  std::string bus_name, path, service;
  if (!service_arg.empty() && service_arg[0] == '/') {
    bus_name = sender;
    path = service_arg;
    service = sender + service_arg;
  } else {
    bus_name = service_arg;
    path = "/StatusNotifierItem";
    service = service_arg;
  }
  // Registering again only refreshes the properties; it raises no counter and emits no signal.
  if (FindItem(service)) {
    Fetch(FindItem(service));
    return;
  }
  auto item = std::make_unique<Item>();
  item->service = service;
  item->bus_name = bus_name;
  item->path = path;
  Item* raw = item.get();
  // The item has to be in the list before the watch reports anything, because the callbacks find
  // it by its service text. raw stays valid as only the unique_ptr moves.
  g_w.items.push_back(std::move(item));
  ++g_w.registrations;
  raw->watch = g_bus_watch_name_on_connection(g_w.bus, bus_name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, OnNameAppeared,
                                              OnNameVanished, g_strdup(service.c_str()), g_free);
  // Sent before any property has been read, so a listener that reacts at once can still see loaded
  // as false.
  g_dbus_connection_emit_signal(g_w.bus, nullptr, kWatcherPath, kWatcherName, "StatusNotifierItemRegistered",
                                g_variant_new("(s)", service.c_str()), nullptr);
}

// Calls an item method; `done` receives the JSON answer.
void CallItem(const std::string& key, const char* method, int x, int y, std::function<void(std::string)> done) {
  Item* item = FindItem(key);
  // Here done runs before CallItem returns; otherwise it runs later from the main loop. Callers
  // have to cope with both.
  if (!item || item->owner.empty()) {
    done("{\"ok\":false,\"error\":" + JsonString("no such item: " + key) + "}");
    return;
  }
  // The callback must outlive this function and pass through a plain pointer, so it is moved to
  // the heap and freed when the reply comes.
  auto* cb = new std::function<void(std::string)>(std::move(done));
  g_dbus_connection_call(
      g_w.bus, item->owner.c_str(), item->path.c_str(), kItemInterface, method, g_variant_new("(ii)", x, y), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr,
      [](GObject*, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::function<void(std::string)>> f(static_cast<std::function<void(std::string)>*>(data));
        g_autoptr(GError) e = nullptr;
        g_autoptr(GVariant) r = g_dbus_connection_call_finish(g_w.bus, res, &e);
        if (r) {
          (*f)("{\"ok\":true}");
        } else {
          (*f)("{\"ok\":false,\"error\":" + JsonString(e->message) + "}");
        }
      },
      cb);
}

// Takes the spelling of the stdin commands and that of the D-Bus methods, so either works on both
// routes. Null means the command is unknown.
const char* MethodFor(const std::string& command) {
  if (command == "activate" || command == "Activate") return "Activate";
  if (command == "context-menu" || command == "ContextMenu") return "ContextMenu";
  if (command == "secondary-activate" || command == "SecondaryActivate") return "SecondaryActivate";
  return nullptr;
}

void OnMethodCall(GDBusConnection*, const char* sender, const char*, const char* iface, const char* method,
                  GVariant* params, GDBusMethodInvocation* inv, gpointer) {
  std::string m = method;
  // Both interfaces are registered with the same handlers, so the interface name decides first.
  // Both watcher methods take a single string, which allows one unpacking for the two.
  if (std::strcmp(iface, kWatcherName) == 0) {
    const char* arg = nullptr;
    g_variant_get(params, "(&s)", &arg);
    if (m == "RegisterStatusNotifierItem") {
      RegisterItem(sender, arg);
    } else if (m == "RegisterStatusNotifierHost") {
      g_w.hosts.push_back(arg);
      g_dbus_connection_emit_signal(g_w.bus, nullptr, kWatcherPath, kWatcherName, "StatusNotifierHostRegistered",
                                    nullptr, nullptr);
    }
    g_dbus_method_invocation_return_value(inv, nullptr);
    return;
  }
  if (m == "Status") {
    g_dbus_method_invocation_return_value(inv, g_variant_new("(s)", StatusJson().c_str()));
  } else if (m == "Quit") {
    // The reply is only queued here; main flushes the connection after the loop ends so that the
    // caller still receives it.
    g_dbus_method_invocation_return_value(inv, nullptr);
    g_main_loop_quit(g_w.loop);
  } else if (const char* item_method = MethodFor(m)) {
    const char* key = nullptr;
    gint32 x = 0, y = 0;
    g_variant_get(params, "(&sii)", &key, &x, &y);
    // Returning a value or an error consumes one reference. The lambda may run much later and
    // holds its own until it has answered.
    g_object_ref(inv);
    CallItem(key, item_method, x, y, [inv](std::string answer) {
      // Compares with the exact success text CallItem produces, so the two must change together. A
      // failure passes the whole JSON object on as the D-Bus error message.
      if (answer == "{\"ok\":true}")
        g_dbus_method_invocation_return_value(inv, nullptr);
      else
        g_dbus_method_invocation_return_dbus_error(inv, "org.velmora.TestTrayWatcher.Error", answer.c_str());
      g_object_unref(inv);
    });
  }
}

GVariant* OnGetProperty(GDBusConnection*, const char*, const char*, const char*, const char* property, GError** error,
                        gpointer) {
  std::string p = property;
  if (p == "RegisteredStatusNotifierItems") {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (auto& i : g_w.items) g_variant_builder_add(&b, "s", i->service.c_str());
    // The floating reference returned is consumed by GDBus.
    return g_variant_builder_end(&b);
  }
  // The watcher stands in for a host: items may show themselves.
  if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (p == "ProtocolVersion") return g_variant_new_int32(0);
  // GDBus expects a null result and a set error to go together.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property: %s", property);
  return nullptr;
}

// Runs one command line. Its slot joins the queue before the command is carried out, which fixes
// the place of the answer however late it is ready.
void HandleCommand(const std::string& line) {
  std::istringstream in(line);
  std::string command, key;
  in >> command;
  // A blank line gets no slot and therefore no answer.
  if (command.empty()) return;
  // Shared by the queue and the lambda below, so whichever lets go last frees it.
  auto slot = std::make_shared<std::string>();
  g_w.answers.push_back(slot);
  if (command == "status") {
    *slot = StatusJson();
  } else if (command == "quit") {
    *slot = "{\"ok\":true}";
    g_main_loop_quit(g_w.loop);
  } else if (const char* method = MethodFor(command)) {
    int x = 0, y = 0;
    in >> key;
    // Both numbers or none: "activate #0 5" calls with 0, 0, not 5, 0.
    if (!(in >> x >> y)) x = y = 0;
    CallItem(key, method, x, y, [slot](std::string answer) {
      *slot = std::move(answer);
      FlushAnswers();
    });
  } else {
    *slot = "{\"ok\":false,\"error\":" + JsonString("unknown command: " + command) + "}";
  }
  // Prints what was answered at once. If an item call is still pending, its slot is empty and the
  // flush stops there.
  FlushAnswers();
}

// Handles one line per call; lines already buffered in the channel make the watch fire again.
gboolean OnStdin(GIOChannel* channel, GIOCondition, gpointer) {
  g_autofree gchar* line = nullptr;
  gsize length = 0;
  GIOStatus st = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (st == G_IO_STATUS_NORMAL && line) {
    std::string s(line, length);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    HandleCommand(s);
    return G_SOURCE_CONTINUE;
  }
  // No complete line yet, so wait for more input.
  if (st == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
  g_main_loop_quit(g_w.loop);  // end of input: the test that ran us is gone
  return G_SOURCE_REMOVE;
}

// g_unix_signal_add runs this from the main loop, not in signal context, so ordinary GLib calls
// are allowed.
gboolean OnSignal(gpointer) {
  g_main_loop_quit(g_w.loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

// Exits with 2 for a wrong argument and 1 when the bus or the name cannot be had.
int main(int argc, char** argv) {
  bool use_stdin = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-stdin") == 0) {
      use_stdin = false;
    } else {
      std::fprintf(stderr, "usage: %s [--no-stdin]\n", argv[0]);
      return 2;
    }
  }
  g_autoptr(GError) e = nullptr;
  g_w.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (!g_w.bus) {
    std::fprintf(stderr, "test-tray-watcher: no session bus: %s\n", e->message);
    return 1;
  }
  g_w.unique_name = g_dbus_connection_get_unique_name(g_w.bus);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {OnMethodCall, OnGetProperty, nullptr, {}};
  // The objects are registered before the name is requested, so a client that reacts to the name
  // finds them in place.
  for (int i = 0; info->interfaces[i]; ++i)
    g_dbus_connection_register_object(g_w.bus, kWatcherPath, info->interfaces[i], &vtable, nullptr, nullptr, nullptr);

  // Own the name synchronously, so that "ready" means ready.
  g_autoptr(GVariant) r = g_dbus_connection_call_sync(
      g_w.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", kWatcherName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &e);
  // Stays 0 if the call itself fails. The bus answers 1 for the primary owner, and flag 4 asks not
  // to be queued, so a name already taken fails at once instead of waiting.
  guint32 result = 0;
  if (r) g_variant_get(r, "(u)", &result);
  if (result != 1) {
    std::fprintf(stderr, "test-tray-watcher: cannot own %s\n", kWatcherName);
    return 1;
  }

  g_w.loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, OnSignal, nullptr);
  g_unix_signal_add(SIGINT, OnSignal, nullptr);
  // With --no-stdin only the Quit method or a signal ends the loop.
  if (use_stdin) {
    GIOChannel* ch = g_io_channel_unix_new(0);
    // Hang-up and error are watched too, so OnStdin also wakes when the other end closes and can
    // stop the loop.
    g_io_add_watch(ch, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), OnStdin, nullptr);
  }
  std::printf("{\"ready\":true,\"watcher\":%s,\"pid\":%d}\n", JsonString(g_w.unique_name).c_str(), int(getpid()));
  std::fflush(stdout);
  g_main_loop_run(g_w.loop);
  // Sends what is still queued, such as the reply to Quit, before the process exits.
  g_dbus_connection_flush_sync(g_w.bus, nullptr, nullptr);
  return 0;
}
