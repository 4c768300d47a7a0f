// System-wide hot keys in Wayland sessions: the desktop portal's global
// shortcuts (org.freedesktop.portal.GlobalShortcuts). The program asks the
// portal for a session, binds its keys there as preferred triggers (the user
// or the desktop may give them other keys), and the portal's Activated
// signal is posted as WM_HOTKEY to the registering window.
//
// The keys go where each portal reads them: in the session's options (KDE
// Plasma 5.27 binds them there and its BindShortcuts only opens the desktop's
// settings), and, for the keys the session's answer does not list as bound,
// in BindShortcuts (as the portal documents). The answers' lists of bound
// shortcuts decide whether the hot key is on.
//
// Registration answers at once; the portal's session and binding follow on
// the loop. Where the portal or its interface is missing, or it refuses or
// binds nothing, standard error says once why the hot key is off.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win/hotkey.h"
#include "platform/win/keyboard.h"
#include "platform/win/window.h"
#include "platform/win/window_internal.h"

namespace vxo::platform::detail {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
// Limits the wait for a method's reply only. The outcome of a request comes later as a Response
// signal, which has no time limit here.
constexpr int kCallTimeoutMs = 5000;

void SayHotKeyOff(const std::string& why) { std::fprintf(stderr, "velmora: the hot key is off: %s\n", why.c_str()); }

// The identifiers an answer's "shortcuts" (a(sa{sv})) lists; `listed` says
// whether the answer had such a list at all.
std::vector<std::string> BoundIds(GVariant* results, bool* listed) {
  std::vector<std::string> ids;
  g_autoptr(GVariant) shortcuts =
      results ? g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")) : nullptr;
  *listed = shortcuts != nullptr;
  if (!shortcuts) return ids;
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const char* id = nullptr;
  GVariant* properties = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    ids.emplace_back(id);
    g_variant_unref(properties);
  }
  return ids;
}

// "CTRL+SHIFT+w": the portal's trigger notation (modifiers, then the key's
// XKB name).
std::string Trigger(UINT modifiers, UINT vk) {
  std::string text;
  if (modifiers & MOD_CONTROL) text += "CTRL+";
  if (modifiers & MOD_ALT) text += "ALT+";
  if (modifiers & MOD_SHIFT) text += "SHIFT+";
  if (modifiers & MOD_WIN) text += "LOGO+";
  const unsigned symbol = KeySymbolFromVirtualKey(vk);
  const char* name = symbol ? gdk_keyval_name(symbol) : nullptr;
  // Empty when the key has no name, even if modifiers were given; Register takes that as a
  // refusal.
  return name ? text + name : std::string();
}

// "Ctrl+Shift+W", the same key as people write it.
std::string Description(UINT modifiers, UINT vk) {
  std::string text;
  if (modifiers & MOD_CONTROL) text += "Ctrl+";
  if (modifiers & MOD_ALT) text += "Alt+";
  if (modifiers & MOD_SHIFT) text += "Shift+";
  if (modifiers & MOD_WIN) text += "Super+";
  const unsigned symbol = KeySymbolFromVirtualKey(vk);
  // The upper-case symbol is for display only; Trigger keeps the symbol as the key table gives it.
  const char* name = symbol ? gdk_keyval_name(gdk_keyval_to_upper(symbol)) : nullptr;
  return name ? text + name : std::string();
}

// Declared early because ResponseHandler is a pointer to a member of this class, and the records
// below store one.
class PortalHotKeys;
using ResponseHandler = void (PortalHotKeys::*)(guint32 response, GVariant* results);

// One question to the portal that awaits its Response signal. Ask allocates it; OnResponse frees
// it, or OnCalled does when the method call itself fails.
struct PendingRequest {
  PortalHotKeys* self;
  ResponseHandler handler;
  guint subscription;
};

// Lives from Ask to OnCalled. It holds its own copy of the method name for the error message.
struct PendingCall {
  GDBusConnection* bus;
  PendingRequest* request;
  std::string method;
};

struct Registration {
  HWND window;
  int id;
  UINT modifiers;
  UINT vk;
  std::string shortcut;  // the identifier the portal reports back
  bool bound = false;    // listed as bound in one of the portal's answers
};

class PortalHotKeys final : public HotKeyService {
 public:
  // True means the key was accepted into the list, not that the portal has bound it. A later
  // refusal only reaches standard error.
  bool Register(HWND window, int id, UINT modifiers, UINT vk) override {
    if (!IsWindow(window) || Trigger(modifiers, vk).empty()) return false;
    for (const Registration& r : registrations_) {
      if ((r.window == window && r.id == id) || (r.modifiers == modifiers && r.vk == vk)) return false;
    }
    // Asked last, because the first call may block on the bus; bad arguments and duplicates are
    // refused without touching it.
    if (!Available()) return false;
    registrations_.push_back({window, id, modifiers, vk, "hotkey-" + std::to_string(id)});
    // While a session request is under way nothing is sent: OnSessionCreated binds the whole list,
    // so a key added in the meantime is included.
    if (session_.empty()) {
      if (!sessionRequested_) CreateSession();
    } else {
      Bind();
    }
    return true;
  }

  bool Unregister(HWND window, int id) override {
    for (auto it = registrations_.begin(); it != registrations_.end(); ++it) {
      if (it->window != window || it->id != id) continue;
      registrations_.erase(it);
      // The portal has no unbinding: the key stays with the session, and a
      // press of a key no longer registered is dropped.
      if (registrations_.empty()) CloseSession();
      return true;
    }
    return false;
  }

  // The ids come back in a vector of their own, so ForgetWindow can go through them while
  // Unregister erases from registrations_.
  std::vector<int> IdsOf(HWND window) const override { return IdsOfWindow(registrations_, window); }

 private:
  // The session bus and the portal's GlobalShortcuts interface, asked once.
  bool Available() {
    if (checked_) return bus_ != nullptr;
    // Set before the attempt, so a failure is remembered too: later calls return false at once and
    // the reason is printed a single time.
    checked_ = true;
    g_autoptr(GError) error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
      SayHotKeyOff(std::string("no session bus: ") + (error ? error->message : "?"));
      return false;
    }
    // Reading the interface's version property is only a probe. The number is not used; an error
    // in place of a reply means the interface cannot be used.
    g_autoptr(GVariant) version = g_dbus_connection_call_sync(
        bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kShortcuts, "version"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (!version) {
      SayHotKeyOff(std::string("the desktop portal offers no global shortcuts (") + kShortcuts +
                   "): " + (error ? error->message : "?"));
      g_object_unref(bus);
      return false;
    }
    // Keeps the reference g_bus_get_sync returned. bus_ is set only after the probe succeeds, so a
    // non-null bus_ means the portal answered.
    bus_ = bus;
    activated_ = g_dbus_connection_signal_subscribe(bus_, kPortalName, kShortcuts, "Activated", kPortalPath, nullptr,
                                                    G_DBUS_SIGNAL_FLAGS_NONE, OnActivated, this, nullptr);
    return true;
  }

  // A request's answer comes as its Response signal on a path made from
  // our bus name and a token of ours: listen there before asking.
  std::string RequestPath(const std::string& token) const {
    // For the bus name ":1.42" and the token "velmora1" the path is
    // /org/freedesktop/portal/desktop/request/1_42/velmora1.
    std::string sender = g_dbus_connection_get_unique_name(bus_);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender) {
      if (c == '.') c = '_';
    }
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
  }

  // The counter never goes back, so a new request does not share a path with an earlier one that
  // may still be answered.
  std::string NextToken() { return "velmora" + std::to_string(++tokens_); }

  // Starts one portal request, which is answered twice: OnCalled gets the method's reply, then
  // `handler` gets the result through OnResponse. `token` must be the handle_token inside
  // `parameters`, or the Response arrives on a path nobody listens to. The call takes over the
  // floating `parameters`, so callers do not free them.
  void Ask(const char* method, GVariant* parameters, const std::string& token, ResponseHandler handler) {
    auto* request = new PendingRequest{this, handler, 0};
    request->subscription =
        g_dbus_connection_signal_subscribe(bus_, kPortalName, kRequest, "Response", RequestPath(token).c_str(), nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, OnResponse, request, nullptr);
    g_dbus_connection_call(bus_, kPortalName, kPortalPath, kShortcuts, method, parameters, G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, OnCalled,
                           new PendingCall{bus_, request, method});
  }

  static void OnCalled(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<PendingCall*>(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // A failed call is not expected to bring a Response, so the request is ended here. After a
    // successful reply the request must not be touched, since OnResponse owns it from then on and
    // may already have freed it.
    if (!reply) {
      SayHotKeyOff("the desktop portal refused " + call->method + ": " + (error ? error->message : "?"));
      // Unsubscribe before the delete below, because the subscription holds the request's pointer.
      g_dbus_connection_signal_unsubscribe(call->bus, call->request->subscription);
      // Lets the next Register try again to open a session.
      call->request->self->sessionRequested_ = false;
      delete call->request;
    }
    delete call;
  }

  static void OnResponse(GDBusConnection* bus, const char*, const char*, const char*, const char*, GVariant* parameters,
                         gpointer data) {
    auto* pending = static_cast<PendingRequest*>(data);
    // g_variant_get requires a value that matches its format, so a signal of another shape is
    // dropped before unpacking.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 response = 2;
    g_autoptr(GVariant) results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    // A request has one answer, so the subscription ends with it.
    g_dbus_connection_signal_unsubscribe(bus, pending->subscription);
    // Copied out because the request is deleted before the handler runs; the handler may start a
    // new request of its own through Ask.
    PortalHotKeys* self = pending->self;
    ResponseHandler handler = pending->handler;
    delete pending;
    (self->*handler)(response, results);
  }

  void CreateSession() {
    sessionRequested_ = true;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    const std::string token = NextToken();
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(NextToken().c_str()));
    if (!registrations_.empty()) g_variant_builder_add(&options, "{sv}", "shortcuts", Shortcuts());
    Ask("CreateSession", g_variant_new("(a{sv})", &options), token, &PortalHotKeys::OnSessionCreated);
  }

  void OnSessionCreated(guint32 response, GVariant* results) {
    sessionRequested_ = false;
    const char* handle = nullptr;
    // The handle is a string in the portal's documents and an object path
    // in some versions: take either, nothing else.
    if (response == 0 && !g_variant_lookup(results, "session_handle", "&s", &handle)) {
      g_variant_lookup(results, "session_handle", "&o", &handle);
    }
    if (response != 0 || !handle || !g_variant_is_object_path(handle)) {
      SayHotKeyOff(response != 0 ? "the desktop portal did not open a global shortcuts session"
                                 : "the desktop portal's session answer has no valid session");
      return;
    }
    session_ = handle;
    bool listed = false;
    MarkBound(BoundIds(results, &listed));
    // Keys registered meanwhile, or not bound with the session, are bound
    // now; when the session bound them all, asking again would only open
    // the desktop's settings.
    if (!registrations_.empty()) Bind();
  }

  void MarkBound(const std::vector<std::string>& ids) {
    for (Registration& r : registrations_) {
      for (const std::string& id : ids) {
        if (r.shortcut == id) r.bound = true;
      }
    }
  }

  // The registrations as the portal's a(sa{sv}).
  GVariant* Shortcuts() const {
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (const Registration& r : registrations_) {
      GVariantBuilder properties;
      g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&properties, "{sv}", "description",
                            g_variant_new_string(Description(r.modifiers, r.vk).c_str()));
      g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                            g_variant_new_string(Trigger(r.modifiers, r.vk).c_str()));
      g_variant_builder_add(&shortcuts, "(sa{sv})", r.shortcut.c_str(), &properties);
    }
    return g_variant_builder_end(&shortcuts);
  }

  bool AllBound() const {
    for (const Registration& r : registrations_) {
      if (!r.bound) return false;
    }
    return true;
  }

  void Bind() {
    if (AllBound()) return;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    const std::string token = NextToken();
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    // BindShortcuts gives the session's whole set: the keys bound already
    // go along, so that a portal replacing the set keeps them.
    Ask("BindShortcuts", g_variant_new("(o@a(sa{sv})sa{sv})", session_.c_str(), Shortcuts(), "", &options), token,
        &PortalHotKeys::OnBound);
  }

  void OnBound(guint32 response, GVariant* results) {
    if (response != 0) {
      SayHotKeyOff("the desktop portal did not bind the shortcut (the user declined or it failed)");
      return;
    }
    bool listed = false;
    MarkBound(BoundIds(results, &listed));
    // A portal may answer without a list: then the answer's success is all
    // there is to go by.
    if (!listed) {
      for (Registration& r : registrations_) r.bound = true;
      return;
    }
    if (!AllBound() && !saidUnbound_) {
      saidUnbound_ = true;
      SayHotKeyOff("the desktop bound no key for it (its global shortcuts list none of the program's)");
    }
  }

  // Sends Close without waiting for an answer. Clearing session_ at once makes OnActivated drop
  // presses still on their way, and makes the next Register open a new session.
  void CloseSession() {
    if (session_.empty() || !bus_) return;
    g_dbus_connection_call(bus_, kPortalName, session_.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    session_.clear();
  }

  static void OnActivated(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                          gpointer data) {
    auto* self = static_cast<PortalHotKeys*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const char* session = nullptr;
    const char* shortcut = nullptr;
    g_variant_get_child(parameters, 0, "&o", &session);
    g_variant_get_child(parameters, 1, "&s", &shortcut);
    if (self->session_.empty() || self->session_ != session) return;
    for (const Registration& r : self->registrations_) {
      if (r.shortcut != shortcut) continue;
      BeginHotKeyHold(false);
      PostMessage(r.window, WM_HOTKEY, static_cast<WPARAM>(static_cast<std::intptr_t>(r.id)),
                  MAKELPARAM(static_cast<WORD>(r.modifiers), static_cast<WORD>(r.vk)));
      return;
    }
  }

  GDBusConnection* bus_ = nullptr;
  bool checked_ = false;
  bool sessionRequested_ = false;
  bool saidUnbound_ = false;
  guint activated_ = 0;
  unsigned tokens_ = 0;
  // Empty before the portal has opened a session and again after CloseSession; Register and
  // OnActivated rely on that.
  std::string session_;
  std::vector<Registration> registrations_;
};

}  // namespace

// Touches no bus: the portal is first contacted by Register. Calling it again installs the same
// object.
void InstallPortalHotKeys() {
  static auto* hotKeys = new PortalHotKeys;  // outlives static destructors
  SetHotKeyService(hotKeys);
}

}  // namespace vxo::platform::detail
