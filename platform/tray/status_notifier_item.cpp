/*
 * Exports one tray icon as a D-Bus object with a bus connection and a bus name of its own. Create
 * connects, exports the object and claims the name; RegisterWithWatcher then announces that name,
 * and hosts read the state through OnGetProperty and BuildProperty. SetPicture, SetTip and
 * SetStatus store the new value before they emit a signal, since hosts answer a signal by reading
 * the property. Activate and the two other click methods are answered at once and their handler
 * runs later from the loop, guarded by alive_.
 */
#include "platform/tray/status_notifier_item.h"

#include "platform/tray/dbus_menu.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace vxo::platform {
namespace {

// GDBus checks the arguments of incoming calls against these signatures before OnMethodCall runs,
// and the values BuildProperty makes must have the types given here.
constexpr const char kItemXml[] = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

GDBusNodeInfo* ItemNodeInfo() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return info;
}

// Tells apart the items of one process: with process id 4711 the names end in -4711-1, -4711-2 and
// so on.
std::atomic<unsigned> g_item_counter{0};

// The pixels of `picture` scaled to size x size (bilinear), straight alpha.
TrayPixels Scaled(const TrayPixels& picture, int size) {
  TrayPixels out;
  // GdkPixbuf wants R, G, B, A bytes.
  std::vector<guint8> rgba(picture.argb.size() * 4);
  for (std::size_t i = 0; i < picture.argb.size(); ++i) {
    std::uint32_t p = picture.argb[i];
    rgba[i * 4 + 0] = guint8(p >> 16);
    rgba[i * 4 + 1] = guint8(p >> 8);
    rgba[i * 4 + 2] = guint8(p);
    rgba[i * 4 + 3] = guint8(p >> 24);
  }
  // The pixbuf borrows rgba without copying, so the vector has to outlive src; being declared
  // earlier, it is destroyed later.
  g_autoptr(GdkPixbuf) src = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, picture.width,
                                                      picture.height, picture.width * 4, nullptr, nullptr);
  if (!src) return out;
  g_autoptr(GdkPixbuf) dst = gdk_pixbuf_scale_simple(src, size, size, GDK_INTERP_BILINEAR);
  if (!dst) return out;
  // Rows of a pixbuf can end in padding, so a row is found by the stride and not by size times
  // channels.
  const int stride = gdk_pixbuf_get_rowstride(dst);
  const int channels = gdk_pixbuf_get_n_channels(dst);
  const guint8* px = gdk_pixbuf_read_pixels(dst);
  out.width = size;
  out.height = size;
  out.argb.resize(std::size_t(size) * size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const guint8* s = px + y * stride + x * channels;
      std::uint32_t a = channels == 4 ? s[3] : 255;
      out.argb[std::size_t(y) * size + x] = (a << 24) | (std::uint32_t(s[0]) << 16) | (std::uint32_t(s[1]) << 8) | s[2];
    }
  }
  return out;
}

void AddPixmap(GVariantBuilder* b, const TrayPixels& p) {
  std::vector<std::uint8_t> bytes = ToNetworkArgb(p);
  GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
  g_variant_builder_add(b, "(ii@ay)", p.width, p.height, data);
}

struct PendingRequest {
  std::weak_ptr<bool> alive;
  StatusNotifierItem::RequestHandler handler;
  StatusNotifierItem::Request request;
  int x, y;
};

}  // namespace

GVariant* BuildIconPixmapVariant(const TrayPixels& picture) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  if (!picture.empty()) {
    const int own = std::max(picture.width, picture.height);
    bool own_added = false;
    // The picture itself is put in before the first size that is not smaller than its longer side,
    // which keeps the list ascending: 20 x 20 gives 16, 20, 22, 24, 32, 48. One of 64 x 64 goes
    // last, after five scaled ones.
    for (int size : {16, 22, 24, 32, 48}) {
      if (!own_added && own <= size) {
        AddPixmap(&b, picture);
        own_added = true;
        // A square picture of exactly this size needs no scaled twin: 32 x 32 gives five entries.
        // A 32 x 20 picture is listed as it is and again scaled to 32 x 32.
        if (own == size && picture.width == picture.height) continue;
      }
      TrayPixels s = Scaled(picture, size);
      if (!s.empty()) AddPixmap(&b, s);
    }
    if (!own_added) AddPixmap(&b, picture);
  }
  return g_variant_builder_end(&b);
}

// The first line becomes the title as it stands, the rest the description with markup characters
// escaped: "Mail", a line feed and "a & b" give the title "Mail" and the description "a &amp; b".
void SplitTip(const std::string& tip, std::string* title, std::string* description) {
  std::size_t lf = tip.find('\n');
  *title = tip.substr(0, lf);
  description->clear();
  if (lf == std::string::npos) return;
  g_autofree gchar* escaped = g_markup_escape_text(tip.c_str() + lf + 1, -1);
  *description = escaped;
}

// Blocks on the bus until the name is owned or a step fails; a null bus_address means the session
// bus. On failure it returns null and fills error when that is given.
std::unique_ptr<StatusNotifierItem> StatusNotifierItem::Create(const Content& content, RequestHandler handler,
                                                               const char* bus_address, std::string* error) {
  auto fail = [error](GError* e, const char* what) {
    if (error) *error = std::string(what) + (e ? std::string(": ") + e->message : std::string());
    return nullptr;
  };
  g_autoptr(GError) e = nullptr;
  g_autofree gchar* address =
      bus_address ? g_strdup(bus_address) : g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (!address) return fail(e, "no session bus");
  // A private connection, unlike the shared one of g_bus_get_sync, can be closed with the item
  // without cutting off other users of the bus.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &e);
  if (!connection) return fail(e, "cannot connect to the session bus");
  // The process must not end when the bus goes away.
  g_dbus_connection_set_exit_on_close(connection, FALSE);

  // From here the item owns the connection, so each later return with fail lets the destructor
  // undo what was done so far.
  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem());
  item->connection_ = connection;
  item->content_ = content;
  item->handler_ = std::move(handler);
  item->cancellable_ = g_cancellable_new();
  item->bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++g_item_counter);

  static const GDBusInterfaceVTable vtable = {&StatusNotifierItem::OnMethodCall, &StatusNotifierItem::OnGetProperty,
                                              nullptr, {}};
  // The object is exported before the name is requested, so a client that sees the name can
  // already call it. GDBus keeps the raw item pointer, which stays valid until the destructor
  // unregisters it.
  item->registration_ = g_dbus_connection_register_object(connection, kItemPath, ItemNodeInfo()->interfaces[0], &vtable,
                                                          item.get(), nullptr, &e);
  if (!item->registration_) return fail(e, "cannot export the item");

  // RequestName: 0x4 = do not queue. Reply 1 = primary owner.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", item->bus_name_.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      &e);
  if (!reply) return fail(e, "cannot own the item's name");
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  // A taken name is an ordinary reply and no GError, hence the null.
  if (result != 1) return fail(nullptr, "the item's name is taken");
  return item;
}

StatusNotifierItem::~StatusNotifierItem() {
  *alive_ = false;
  // The exporter was made on connection_, so it goes while the connection is still open.
  menu_.reset();
  if (cancellable_) {
    // Ends a registration that is still under way instead of leaving it to its timeout.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  if (connection_) {
    if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
    // Closing drops the name; the watcher sees it vanish.
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
    g_object_unref(connection_);
  }
}

void StatusNotifierItem::RegisterWithWatcher() {
  // The callback can run after the item is gone, so it gets a copy of the name and no pointer to
  // the item.
  struct Ctx {
    std::string name;
  };
  auto* ctx = new Ctx{bus_name_};
  // The call does not start a watcher that is not running. A failure is only logged and the item
  // stays exported.
  g_dbus_connection_call(
      connection_, kWatcherBusName, kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, cancellable_,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Ctx> c(static_cast<Ctx*>(data));
        g_autoptr(GError) e = nullptr;
        g_autoptr(GVariant) r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &e);
        if (!r && !g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED))
          g_debug("tray: registering %s with the watcher failed: %s", c->name.c_str(), e->message);
      },
      ctx);
}

void StatusNotifierItem::Emit(const char* signal, GVariant* params) {
  g_dbus_connection_emit_signal(connection_, nullptr, kItemPath, kItemInterface, signal, params, nullptr);
}

void StatusNotifierItem::SetPicture(const TrayPixels& picture) {
  if (picture.width == content_.picture.width && picture.height == content_.picture.height &&
      picture.argb == content_.picture.argb)
    return;
  content_.picture = picture;
  Emit("NewIcon", nullptr);
}

void StatusNotifierItem::SetTip(const std::string& tip) {
  if (tip == content_.tip) return;
  content_.tip = tip;
  Emit("NewToolTip", nullptr);
}

void StatusNotifierItem::SetMenu(std::shared_ptr<TrayMenuSource> menu) {
  // Both exporters would use the same object path, so the old one has to go before the new one is
  // created.
  menu_.reset();
  if (!menu) return;
  std::string error;
  menu_ = DBusMenuExporter::Create(connection_, kDBusMenuPath, std::move(menu), &error);
  // With menu_ left null the Menu property falls back to its placeholder path and the icon works
  // without a menu.
  if (!menu_) g_debug("tray: %s", error.c_str());
}

void StatusNotifierItem::MenuChanged() {
  if (menu_) menu_->Refresh();
}

void StatusNotifierItem::SetStatus(const std::string& status) {
  if (status == status_) return;
  status_ = status;
  Emit("NewStatus", g_variant_new("(s)", status_.c_str()));
}

// Builds the value as a floating reference that passes to GDBus; null means an unknown name, which
// OnGetProperty turns into an error.
GVariant* StatusNotifierItem::BuildProperty(const char* property) const {
  const std::string p = property;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(content_.id.c_str());
  if (p == "Title") return g_variant_new_string(content_.title.c_str());
  if (p == "Status") return g_variant_new_string(status_.c_str());
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconThemePath" || p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" ||
      p == "AttentionMovieName")
    return g_variant_new_string("");
  if (p == "IconPixmap") return BuildIconPixmapVariant(content_.picture);
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
  // False tells hosts that the item handles Activate itself, so a left click need not open the
  // menu.
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (p == "Menu") return g_variant_new_object_path(menu_ ? kDBusMenuPath : "/NO_DBUSMENU");
  if (p == "ToolTip") {
    std::string title, description;
    SplitTip(content_.tip, &title, &description);
    return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), title.c_str(),
                         description.c_str());
  }
  return nullptr;
}

GVariant* StatusNotifierItem::OnGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                            const char* property, GError** error, gpointer self) {
  GVariant* v = static_cast<StatusNotifierItem*>(self)->BuildProperty(property);
  if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property: %s", property);
  return v;
}

void StatusNotifierItem::OnMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  const std::string m = method;
  Request request;
  if (m == "Activate") {
    request = Request::kActivate;
  } else if (m == "ContextMenu") {
    request = Request::kContextMenu;
  } else if (m == "SecondaryActivate") {
    request = Request::kSecondaryActivate;
  } else {
    // Scroll (and anything else) is accepted and has no effect.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  gint32 x = 0, y = 0;
  g_variant_get(params, "(ii)", &x, &y);
  // Answered before the handler is scheduled, so the desktop never waits for the owner's code.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (!item->handler_) return;
  auto* pending = new PendingRequest{item->alive_, item->handler_, request, x, y};
  // Default priority, higher than that of ordinary idle sources, keeps a click from waiting behind
  // them.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<PendingRequest*>(data);
        // The lock keeps only the flag alive; the handler may still destroy the item, and its own
        // copy in r stays valid.
        auto alive = r->alive.lock();
        if (alive && *alive) {
          // An exception must not unwind through GLib's C frames.
          try {
            r->handler(r->request, r->x, r->y);
          } catch (...) {
            g_warning("tray: a request handler threw");
          }
        }
        // Removing the source runs the destroy function below, which frees the request also when
        // the source is dropped unrun.
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<PendingRequest*>(data); });
}

}  // namespace vxo::platform
