/*
 * Shows notifications through the session bus without waiting for the server. Show asks for the
 * server's capabilities, the reply leads to SendNotify, and the reply to that stores the
 * notification's id in last_id_. The next Notify replaces that id, Close withdraws it, and
 * OnSignal uses it to pick out clicks and closings that belong here. Replies and signals arrive
 * through the main loop, so it has to run; the reply callbacks check alive_ before they touch the
 * notifier.
 */
#include "platform/tray/desktop_notification.h"

#include <algorithm>

namespace vxo::platform {
namespace {

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// D-Bus strings must be valid UTF-8. The size is passed so that a zero byte inside the text is
// replaced like other invalid bytes instead of ending it.
std::string ValidUtf8(const std::string& text) {
  g_autofree gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  return valid;
}

// The reply to an asynchronous call, or null with the failure logged.
GVariant* CallReply(GObject* source, GAsyncResult* res, const char* failure) {
  // The caller owns the returned reply. A null reply always comes with the error set, so its
  // message can be read.
  g_autoptr(GError) e = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &e);
  if (!reply) g_debug("notifications: %s: %s", failure, e->message);
  return reply;
}

// The notifier pointer may be followed only after alive has been locked and found true. The texts
// are copies, because Show's arguments are gone by the time the reply comes.
struct NotifyCall {
  std::weak_ptr<bool> alive;
  class DesktopNotifier* notifier;
  std::string summary, body;
};

}  // namespace

// Escaping expects valid UTF-8, so the text is repaired first. A body such as "1 < 2" then reads
// the same on a server that parses markup.
std::string NotificationMarkupText(const std::string& text) {
  std::string valid = ValidUtf8(text);
  g_autofree gchar* escaped = g_markup_escape_text(valid.c_str(), -1);
  return escaped;
}

DesktopNotifier::DesktopNotifier(std::string app_name, std::string desktop_entry, std::string icon)
    : app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)), icon_(std::move(icon)) {
  g_autoptr(GError) e = nullptr;
  // Without a bus the object still works as a silent one: Show returns false and Close does
  // nothing.
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (!bus_) {
    g_debug("notifications: no session bus: %s", e->message);
    return;
  }
  // The null member name subscribes to all signals of the interface, and OnSignal sorts them. The
  // raw this pointer is why the destructor has to unsubscribe.
  subscription_ = g_dbus_connection_signal_subscribe(bus_, kNotificationsBusName, kInterface, nullptr, kPath, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, &DesktopNotifier::OnSignal, this,
                                                     nullptr);
}

DesktopNotifier::~DesktopNotifier() {
  *alive_ = false;
  if (bus_) {
    g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
}

// True means that the request was sent, not that a notification appeared, since later failures are
// only logged. There is one click handler at a time.
bool DesktopNotifier::Show(const std::string& summary, const std::string& body, std::function<void()> on_click) {
  if (!bus_) return false;
  on_click_ = std::move(on_click);
  // Whether the body is read as markup is the server's business: ask it
  // each time (a new server may have taken the name), then notify.
  auto* call = new NotifyCall{alive_, this, ValidUtf8(summary), ValidUtf8(body)};
  g_dbus_connection_call(
      bus_, kNotificationsBusName, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<NotifyCall> c(static_cast<NotifyCall*>(data));
        g_autoptr(GVariant) r = CallReply(source, res, "no server");
        if (!r) return;
        bool markup = false;
        // "^a&s" allocates the array but borrows its strings from the reply, so only the array is
        // freed.
        g_autofree const gchar** caps = nullptr;
        g_variant_get(r, "(^a&s)", &caps);
        for (const gchar** cap = caps; cap && *cap; ++cap) markup = markup || g_str_equal(*cap, "body-markup");
        auto alive = c->alive.lock();
        if (!alive || !*alive) return;
        // Escaped only for servers that parse markup; others would show the escapes literally.
        c->notifier->SendNotify(c->summary, markup ? NotificationMarkupText(c->body) : c->body);
      },
      call);
  return true;
}

void DesktopNotifier::SendNotify(const std::string& summary, const std::string& body) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions are pairs of key and label. OnSignal compares this key, so the two must stay the same.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "打开");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
  g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("im.received"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  struct Ctx {
    std::weak_ptr<bool> alive;
    DesktopNotifier* notifier;
  };
  // last_id_ is the notification to replace, and 0 asks for a new one: if the first reply is 7,
  // the next Notify passes 7 and takes its place. The -1 leaves the display time to the server.
  g_dbus_connection_call(
      bus_, kNotificationsBusName, kPath, kInterface, "Notify",
      g_variant_new("(susssasa{sv}i)", app_name_.c_str(), last_id_, icon_.c_str(), summary.c_str(), body.c_str(),
                    &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Ctx> c(static_cast<Ctx*>(data));
        g_autoptr(GVariant) r = CallReply(source, res, "Notify failed");
        if (!r) return;
        auto alive = c->alive.lock();
        if (alive && *alive) g_variant_get(r, "(u)", &c->notifier->last_id_);
      },
      new Ctx{alive_, this});
}

void DesktopNotifier::Close() {
  if (!bus_ || !last_id_) return;
  g_dbus_connection_call(bus_, kNotificationsBusName, kPath, kInterface, "CloseNotification",
                         g_variant_new("(u)", last_id_), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr,
                         nullptr);
  // Sends the queued message now, so that it gets out even if the process ends right after.
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  last_id_ = 0;
}

void DesktopNotifier::OnSignal(GDBusConnection*, const char* sender, const char*, const char*, const char* signal,
                               GVariant* params, gpointer self) {
  auto* n = static_cast<DesktopNotifier*>(self);
  const std::string name = signal;
  // The type is checked first because g_variant_get needs a format that matches the data.
  if (name == "ActionInvoked" && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* action = nullptr;
    g_variant_get(params, "(u&s)", &id, &action);
    // Servers may broadcast actions on other programs' notifications as well, so the id has to
    // match, and 0 means that none is known.
    if (id == 0 || id != n->last_id_ || std::string(action) != "default" || !n->on_click_) return;
    // From the loop, never inside the signal's dispatch.
    struct Pending {
      std::weak_ptr<bool> alive;
      std::function<void()> run;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          auto alive = p->alive.lock();
          if (alive && *alive && p->run) p->run();
          return G_SOURCE_REMOVE;
        },
        new Pending{n->alive_, n->on_click_}, [](gpointer data) { delete static_cast<Pending*>(data); });
  } else if (name == "NotificationClosed" && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(params, "(uu)", &id, &reason);
    // Forgetting the id makes the next Show open a new notification instead of replacing a closed
    // one.
    if (id == n->last_id_) n->last_id_ = 0;
  }
}

}  // namespace vxo::platform
