// Desktop notifications through org.freedesktop.Notifications on the
// session bus.
//
// The notifier shows one notification at a time: a new one replaces the one
// it showed before (replaces_id), so the desktop never piles them up. The
// texts are plain text; the body is escaped for servers that read it as
// markup (capability "body-markup"), so nothing in it can become markup.
// Invalid UTF-8 is replaced. A click on the notification (its "default"
// action) runs the callback from the loop.
//
// Without a session bus or a notification server nothing is shown and
// nothing fails. Main thread only. Library: vxo_tray (GIO).
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vxo::platform {

inline constexpr const char* kNotificationsBusName = "org.freedesktop.Notifications";

class DesktopNotifier {
 public:
  // `app_name` names the program to the server; `desktop_entry` (without
  // ".desktop") and `icon` (an icon name of the theme) go with every
  // notification.
  DesktopNotifier(std::string app_name, std::string desktop_entry, std::string icon);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Sends the notification (asynchronously). False without a session bus.
  bool Show(const std::string& summary, const std::string& body, std::function<void()> on_click);
  // Takes the notification away if it still shows.
  void Close();

  // The server's id of the notification shown last (0 before an answer).
  guint32 last_id() const { return last_id_; }

 private:
  void SendNotify(const std::string& summary, const std::string& body);
  static void OnSignal(GDBusConnection*, const char* sender, const char* path, const char* iface, const char* signal,
                       GVariant* params, gpointer self);

  std::string app_name_, desktop_entry_, icon_;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  guint32 last_id_ = 0;
  std::function<void()> on_click_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The body as a server that reads markup gets it: valid UTF-8, with "&",
// "<", ">" and quote marks as entities.
std::string NotificationMarkupText(const std::string& text);

}  // namespace vxo::platform
