// The web-process extension: loaded by WebKit into each web process of the
// program. For bundle pages (file: addresses under the trusted folder the
// host names) it installs window.external, window.createPopup and the
// report of unhandled script errors; every other page gets nothing.
//
// Calls from a page block on the host's socket until the host answers; while
// waiting they serve the host's own requests for pages of this process, so
// host calls nest inside page calls. When the page is idle, a watch on the
// socket serves the same requests from WebKit's main loop.
#include <webkit2/webkit-web-extension.h>
#include <jsc/jsc.h>
#include <glib-unix.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/webview/bridge_message.h"
#include "platform/webview/host_calls.h"
#include "platform/webview/trusted_folder.h"

namespace bridge = vxo::webview::bridge;
using bridge::Kind;
using bridge::Message;
using bridge::Value;

namespace {

const char kBootstrap[] =
#include "bridge_script.inc"
    ;

constexpr std::size_t kMaxReportedAddress = 8192;

WebKitWebExtension* g_extension = nullptr;
bridge::HostCalls g_host;
std::string g_trusted;                 // folder, with a trailing '/'; empty trusts nothing
std::vector<std::string> g_members;    // the names `in window.external` answers for
std::map<std::uint64_t, JSCValue*> g_pageHooks;  // page id -> {hook: fn}
std::map<std::uint64_t, bool> g_pageBridged;     // page id -> its current document got the bridge

bool IsTrustedUri(const char* uri) { return uri && bridge::IsInsideTrustedFolder(g_trusted, uri); }

std::string TextOf(JSCValue* v) {
  g_autofree char* s = jsc_value_to_string(v);
  return s ? s : "";
}

Value ToValue(JSCValue* v) {
  if (jsc_value_is_undefined(v)) return Value::Empty();
  if (jsc_value_is_null(v)) return Value::Null();
  if (jsc_value_is_boolean(v)) return Value::Boolean(jsc_value_to_boolean(v));
  if (jsc_value_is_number(v)) {
    double d = jsc_value_to_double(v);
    if (std::isfinite(d) && d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0 && !(d == 0 && std::signbit(d)))
      return Value::Int(static_cast<std::int64_t>(d));
    return Value::Double(d);
  }
  return Value::Text(TextOf(v));  // texts, and objects by their text form
}

JSCValue* ToJs(JSCContext* ctx, const Value& v) {
  switch (v.type) {
    case Value::Type::Empty: return jsc_value_new_undefined(ctx);
    case Value::Type::Null: return jsc_value_new_null(ctx);
    case Value::Type::Boolean: return jsc_value_new_boolean(ctx, v.b);
    case Value::Type::Int: return jsc_value_new_number(ctx, static_cast<double>(v.i));
    case Value::Type::Double: return jsc_value_new_number(ctx, v.d);
    case Value::Type::Text: return jsc_value_new_string(ctx, v.s.c_str());
  }
  return jsc_value_new_undefined(ctx);
}

void Send(const Message& m) {
  if (g_host.connected() && !g_host.Send(m)) g_warning("page bridge: the host connection is gone");
}

// The script context of a page whose current document is a bundle page with
// the bridge; null for any other (the host's idea of the page may be older
// than the document now shown).
JSCContext* PageContext(std::uint64_t pageId) {
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, pageId);
  if (!page) return nullptr;
  auto bridged = g_pageBridged.find(pageId);
  if (bridged == g_pageBridged.end() || !bridged->second) return nullptr;
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  if (!IsTrustedUri(webkit_frame_get_uri(frame))) return nullptr;
  return webkit_frame_get_js_context(frame);
}

// document.<name>, when the page has a document object.
JSCValue* DocumentProperty(JSCContext* ctx, const char* name) {
  g_autoptr(JSCValue) document = jsc_context_get_value(ctx, "document");
  if (!document || !jsc_value_is_object(document)) return nullptr;
  return jsc_value_object_get_property(document, name);
}

// The host's requests, each run in the page's script context: the values
// of the answer; `status` is Ok unless set.
std::vector<Value> Run(JSCContext* ctx, const bridge::Title&, std::uint64_t, bridge::CallStatus*) {
  g_autoptr(JSCValue) title = DocumentProperty(ctx, "title");
  return {title ? ToValue(title) : Value::Empty()};
}

std::vector<Value> Run(JSCContext* ctx, const bridge::BodySize&, std::uint64_t, bridge::CallStatus*) {
  g_autoptr(JSCValue) body = DocumentProperty(ctx, "body");
  if (!body || !jsc_value_is_object(body)) return {};
  g_autoptr(JSCValue) width = jsc_value_object_get_property(body, "offsetWidth");
  g_autoptr(JSCValue) height = jsc_value_object_get_property(body, "offsetHeight");
  return bridge::BodySize{jsc_value_to_int32(width), jsc_value_to_int32(height)}.ToValues();
}

std::vector<Value> Run(JSCContext* ctx, const bridge::Hook& hook, std::uint64_t page, bridge::CallStatus* status) {
  auto it = g_pageHooks.find(page);
  if (it == g_pageHooks.end()) {
    *status = bridge::CallStatus::NotFound;
    return {};
  }
  g_autoptr(JSCValue) fn = jsc_value_object_get_property(it->second, "hook");
  g_autoptr(JSCValue) type = jsc_value_new_string(ctx, hook.type.c_str());
  g_autoptr(JSCValue) on = jsc_value_new_boolean(ctx, hook.on);
  JSCValue* params[] = {type, on};
  g_autoptr(JSCValue) result = jsc_value_function_callv(fn, 2, params);
  return {result ? ToValue(result) : Value::Empty()};
}

std::vector<Value> Run(JSCContext*, const bridge::KeysSeen&, std::uint64_t page, bridge::CallStatus* status) {
  auto it = g_pageHooks.find(page);
  if (it == g_pageHooks.end()) {
    *status = bridge::CallStatus::NotFound;
    return {};
  }
  g_autoptr(JSCValue) fn = jsc_value_object_get_property(it->second, "keysSeen");
  g_autoptr(JSCValue) result = fn && jsc_value_is_function(fn) ? jsc_value_function_callv(fn, 0, nullptr) : nullptr;
  return {result ? ToValue(result) : Value::Empty()};
}

// The page's global function `name`; null when there is none.
JSCValue* PageFunction(JSCContext* ctx, const std::string& name, bridge::CallStatus* status) {
  JSCValue* fn = jsc_context_get_value(ctx, name.c_str());
  if (fn && jsc_value_is_function(fn)) return fn;
  if (fn) g_object_unref(fn);
  *status = bridge::CallStatus::NotFound;
  return nullptr;
}

std::vector<Value> Run(JSCContext* ctx, const bridge::Lookup& lookup, std::uint64_t, bridge::CallStatus* status) {
  g_autoptr(JSCValue) fn = PageFunction(ctx, lookup.name, status);
  if (!fn) return {};
  return {Value::Empty()};
}

std::vector<Value> Run(JSCContext* ctx, const bridge::CallFunction& call, std::uint64_t, bridge::CallStatus* status) {
  g_autoptr(JSCValue) fn = PageFunction(ctx, call.name, status);
  if (!fn) return {};
  std::vector<JSCValue*> params;
  for (const Value& a : call.args) params.push_back(ToJs(ctx, a));
  g_autoptr(JSCValue) result = jsc_value_function_callv(fn, static_cast<guint>(params.size()), params.data());
  for (JSCValue* p : params) g_object_unref(p);
  return {result ? ToValue(result) : Value::Empty()};
}

// Answers one request of the host with what running `request` in the page
// gave; a bundle page must show in the page now.
template <class Request>
void Answer(const Message& m, const Request& request) {
  bridge::Result answer;
  g_autoptr(JSCContext) ctx = PageContext(m.page);
  if (!ctx) {
    answer.values = {Value::Text("no bundle page")};
    Send(answer.ToMessage(m));
    return;
  }
  jsc_context_clear_exception(ctx);
  answer.status = bridge::CallStatus::Ok;
  answer.values = Run(ctx, request, m.page, &answer.status);
  if (JSCException* ex = jsc_context_get_exception(ctx)) {
    answer.status = bridge::CallStatus::Exception;
    g_autofree char* text = jsc_exception_to_string(ex);
    answer.values = {Value::Text(text ? text : "exception")};
    jsc_context_clear_exception(ctx);
  }
  Message out = answer.ToMessage(m);
  if (!bridge::Fits(out)) {
    answer.status = bridge::CallStatus::Exception;
    answer.values = {Value::Text("the answer is too large for the program")};
    out = answer.ToMessage(m);
  }
  Send(out);
}

// One message of the host, for this process or a page of it. One case per
// kind, and no default: a new kind does not compile quietly past this
// switch. A kind byte no case knows falls out at the end.
void Serve(const Message& m) {
  switch (m.kind) {
    case Kind::Config: {
      bridge::Config config = bridge::Config::From(m);
      g_trusted = bridge::TrustedPrefix(config.trustedFolder);
      g_members = std::move(config.externalMembers);
      return;
    }
    case Kind::Lookup: return Answer(m, bridge::Lookup::From(m));
    case Kind::CallFunction: return Answer(m, bridge::CallFunction::From(m));
    case Kind::Hook: return Answer(m, bridge::Hook::From(m));
    case Kind::Title: return Answer(m, bridge::Title::From(m));
    case Kind::BodySize: return Answer(m, bridge::BodySize{});
    case Kind::KeysSeen: return Answer(m, bridge::KeysSeen{});
    case Kind::Hello:
    case Kind::PageReady:
    case Kind::ExternalCall:
    case Kind::ScriptError:
    case Kind::Popup:
    case Kind::ElementEvent:
    case Kind::Result:
    case Kind::Reply:
      break;  // the extension's own kinds (a Reply comes only to a waiting call)
  }
  g_warning("page bridge: unexpected message %d", static_cast<int>(m.kind));
}

// Sends a call to the host and waits for its answer, serving the host's
// requests meanwhile. False when the host is gone.
bool CallHost(Message m, Message* reply) { return g_host.Call(std::move(m), reply, Serve); }

// A native function the bridge script gets: which message it sends, for
// which page.
struct Native {
  Kind kind;
  std::uint64_t page;
};

// external(name, args...), popup(op, args...), notify(type, args...) and
// report(args...): the script's arguments become the message (the first one
// its name, except for a report) and the call waits for the host's reply.
// A failed external or popup call throws in the page.
JSCValue* CallFromScript(GPtrArray* args, gpointer data) {
  const auto* native = static_cast<const Native*>(data);
  JSCContext* ctx = jsc_context_get_current();
  Message m;
  m.kind = native->kind;
  m.page = native->page;
  const bool named = native->kind != Kind::ScriptError;
  for (guint k = 0; k < args->len; ++k) {
    auto* v = static_cast<JSCValue*>(g_ptr_array_index(args, k));
    if (named && k == 0)
      m.name = TextOf(v);
    else
      m.args.push_back(ToValue(v));
  }
  if (!bridge::Fits(m)) {
    // More than the program takes: sent, it would end the bridge.
    if (native->kind == Kind::ExternalCall || native->kind == Kind::Popup)
      jsc_context_throw(ctx, "Too many or too large arguments for the program");
    return jsc_value_new_undefined(ctx);
  }
  Message reply;
  bool answered = CallHost(m, &reply);
  if (native->kind != Kind::ExternalCall && native->kind != Kind::Popup) return jsc_value_new_undefined(ctx);
  if (!answered) {
    jsc_context_throw(ctx, "The program is not answering");
    return jsc_value_new_undefined(ctx);
  }
  bridge::Reply r = bridge::Reply::From(reply);
  if (r.status < 0) {
    std::string what = native->kind == Kind::Popup ? "popup" : "external." + m.name;
    g_autofree char* text = g_strdup_printf("%s failed (0x%08X)%s%s", what.c_str(), static_cast<unsigned>(r.status),
                                            r.text.empty() ? "" : ": ", r.text.c_str());
    jsc_context_throw(ctx, text);
    return jsc_value_new_undefined(ctx);
  }
  return ToJs(ctx, r.value);
}

JSCValue* NewNative(JSCContext* ctx, const char* name, Kind kind, std::uint64_t page) {
  return jsc_value_new_function_variadic(ctx, name, G_CALLBACK(CallFromScript), new Native{kind, page},
                                         [](gpointer p) { delete static_cast<Native*>(p); }, JSC_TYPE_VALUE);
}

gboolean OnSocketReadable(gint, GIOCondition, gpointer) {
  // A call made earlier in this turn of the loop may have read what woke
  // the watch: only a frame there now is taken.
  Message m;
  switch (g_host.TakeWaiting(&m)) {
    case bridge::HostCalls::Next::Closed: return G_SOURCE_REMOVE;
    case bridge::HostCalls::Next::Nothing: return G_SOURCE_CONTINUE;
    case bridge::HostCalls::Next::Message: break;
  }
  Serve(m);
  return g_host.connected() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

std::string EvaluateToText(JSCContext* ctx, const char* script) {
  g_autoptr(JSCValue) v = jsc_context_evaluate(ctx, script, -1);
  return TextOf(v);
}

// A popup of a bundle page: `parent` is the page that made it.
void AdoptPopupParent(JSCContext* ctx) {
  if (!g_str_has_prefix(EvaluateToText(ctx, "String(window.name)").c_str(), bridge::kPopupPrefix)) return;
  std::string opener = EvaluateToText(
      ctx, "(function(){try{return window.opener?String(window.opener.location.href):''}catch(e){return ''}})()");
  if (IsTrustedUri(opener.c_str())) {
    g_autoptr(JSCValue) done = jsc_context_evaluate(ctx, "window.parent = window.opener; true", -1);
  }
  jsc_context_clear_exception(ctx);
}

// Installs the bridge script in a bundle page; false when that failed.
bool InstallBridge(JSCContext* ctx, std::uint64_t id) {
  g_autoptr(JSCValue) factory = jsc_context_evaluate_with_source_uri(ctx, kBootstrap, -1, "velmora:bridge", 1);
  g_autoptr(JSCValue) call = NewNative(ctx, "external", Kind::ExternalCall, id);
  g_autoptr(JSCValue) popup = NewNative(ctx, "popup", Kind::Popup, id);
  g_autoptr(JSCValue) report = NewNative(ctx, "report", Kind::ScriptError, id);
  g_autoptr(JSCValue) notify = NewNative(ctx, "notify", Kind::ElementEvent, id);
  g_autoptr(JSCValue) prefix = jsc_value_new_string(ctx, bridge::PopupNamePrefix(id).c_str());
  std::vector<const char*> names;
  for (const std::string& n : g_members) names.push_back(n.c_str());
  names.push_back(nullptr);
  g_autoptr(JSCValue) members = jsc_value_new_array_from_strv(ctx, names.data());
  // The program sets this where the view cannot know its window's place.
  g_autoptr(JSCValue) originFromHost = jsc_value_new_boolean(ctx, g_getenv(bridge::kOriginFromHostVariable) != nullptr);
  JSCValue* params[] = {call, popup, report, notify, prefix, members, originFromHost};
  g_autoptr(JSCValue) internals =
      factory && jsc_value_is_function(factory) ? jsc_value_function_callv(factory, G_N_ELEMENTS(params), params) : nullptr;
  if (JSCException* ex = jsc_context_get_exception(ctx)) {
    g_autofree char* s = jsc_exception_to_string(ex);
    g_warning("page bridge: setup failed: %s", s);
    jsc_context_clear_exception(ctx);
    return false;
  }
  if (internals && jsc_value_is_object(internals)) g_pageHooks[id] = static_cast<JSCValue*>(g_steal_pointer(&internals));
  return true;
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  std::uint64_t id = webkit_web_page_get_id(page);
  auto old = g_pageHooks.find(id);
  if (old != g_pageHooks.end()) {
    g_object_unref(old->second);
    g_pageHooks.erase(old);
  }
  const char* uri = webkit_frame_get_uri(frame);
  g_autoptr(JSCContext) ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  const bool trusted = IsTrustedUri(uri);
  const bool installed = trusted && InstallBridge(ctx, id);
  if (!trusted) AdoptPopupParent(ctx);
  g_pageBridged[id] = installed;
  // The program goes by the address it knows for the view; this one is for
  // its log only, and a data: address can be megabytes long.
  std::string address = uri ? uri : "";
  if (address.size() > kMaxReportedAddress) address.resize(kMaxReportedAddress);
  Send(bridge::PageReady{address, installed}.ToMessage(id));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* userData) {
  g_extension = extension;
  const char* path = userData && g_variant_is_of_type(const_cast<GVariant*>(userData), G_VARIANT_TYPE_STRING)
                         ? g_variant_get_string(const_cast<GVariant*>(userData), nullptr)
                         : "";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (!*path || std::strlen(path) >= sizeof address.sun_path) return;
  std::strcpy(address.sun_path, path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    g_warning("page bridge: cannot reach the program at %s", path);
    if (fd >= 0) close(fd);
    return;
  }
  g_host.Attach(fd);
  Send(bridge::Hello{}.ToMessage());  // the host answers with the configuration
  // The trusted folder must be known before the first page is set up.
  pollfd p{fd, POLLIN, 0};
  Message config;
  if (poll(&p, 1, 20000) == 1 && bridge::ReadFrame(fd, &config) && config.kind == Kind::Config) Serve(config);
  if (g_host.connected()) g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnSocketReadable, nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowObjectCleared), nullptr);
}
