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

namespace bridge = vxo::webview::bridge;
using bridge::Kind;
using bridge::Message;
using bridge::Value;

namespace {

const char kBootstrap[] =
#include "bridge_script.inc"
    ;
const char kPopupPrefix[] = "__vxo_popup_";

WebKitWebExtension* g_extension = nullptr;
int g_fd = -1;
std::uint64_t g_seq = 0;
std::string g_trusted;  // folder, with a trailing '/'; empty trusts nothing
std::map<std::uint64_t, JSCValue*> g_pageHooks;  // page id -> {hook: fn}
std::map<std::uint64_t, bool> g_pageBridged;     // page id -> its current document got the bridge

std::string TrustedPrefix(const std::string& folder) {
  if (folder.empty()) return {};
  char* canon = g_canonicalize_filename(folder.c_str(), "/");
  std::string s = canon;
  g_free(canon);
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// A file: address whose path lies inside the trusted folder. A query or
// fragment ("WBDialgos.html?t=#&pageindex=5") is not part of the path (and
// GLib refuses a file: address that carries "#").
bool IsTrustedUri(const char* uri) {
  if (g_trusted.empty() || !uri) return false;
  const std::string base(uri, std::strcspn(uri, "?#"));
  GError* error = nullptr;
  char* path = g_filename_from_uri(base.c_str(), nullptr, &error);
  if (!path) {
    g_clear_error(&error);
    return false;
  }
  char* canon = g_canonicalize_filename(path, "/");
  bool ok = g_str_has_prefix(canon, g_trusted.c_str());
  g_free(path);
  g_free(canon);
  return ok;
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
  char* s = jsc_value_to_string(v);  // texts, and objects by their text form
  Value r = Value::Text(s ? s : "");
  g_free(s);
  return r;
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
  if (g_fd >= 0 && !bridge::WriteFrame(g_fd, m)) {
    g_warning("page bridge: the host connection is gone");
    close(g_fd);
    g_fd = -1;
  }
}

Message Result(const Message& req, bridge::CallStatus status, Value value) {
  Message r;
  r.kind = Kind::Result;
  r.page = req.page;
  r.seq = req.seq;
  r.args = {Value::Int(static_cast<std::int64_t>(status)), std::move(value)};
  return r;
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

// One request of the host, for a page of this process.
void Serve(const Message& m) {
  if (m.kind == Kind::Config) {
    g_trusted = TrustedPrefix(m.args.empty() ? std::string() : m.args[0].s);
    return;
  }
  if (m.kind != Kind::Lookup && m.kind != Kind::CallFunction && m.kind != Kind::Evaluate && m.kind != Kind::Hook) {
    g_warning("page bridge: unexpected message %d", static_cast<int>(m.kind));
    return;
  }
  JSCContext* ctx = PageContext(m.page);
  if (!ctx) {
    Send(Result(m, bridge::CallStatus::NoPage, Value::Text("no bundle page")));
    return;
  }
  jsc_context_clear_exception(ctx);
  JSCValue* result = nullptr;
  bridge::CallStatus status = bridge::CallStatus::Ok;
  if (m.kind == Kind::Evaluate) {
    result = jsc_context_evaluate(ctx, m.name.c_str(), -1);
  } else if (m.kind == Kind::Hook) {
    auto it = g_pageHooks.find(m.page);
    if (it == g_pageHooks.end()) {
      status = bridge::CallStatus::NotFound;
    } else {
      JSCValue* on = jsc_value_new_boolean(ctx, !m.args.empty() && m.args[0].b);
      JSCValue* type = jsc_value_new_string(ctx, m.name.c_str());
      JSCValue* fn = jsc_value_object_get_property(it->second, "hook");
      JSCValue* params[] = {type, on};
      result = jsc_value_function_callv(fn, 2, params);
      g_object_unref(fn);
      g_object_unref(type);
      g_object_unref(on);
    }
  } else {
    JSCValue* fn = jsc_context_get_value(ctx, m.name.c_str());
    if (!fn || !jsc_value_is_function(fn)) {
      status = bridge::CallStatus::NotFound;
    } else if (m.kind == Kind::CallFunction) {
      std::vector<JSCValue*> params;
      for (const Value& a : m.args) params.push_back(ToJs(ctx, a));
      result = jsc_value_function_callv(fn, static_cast<guint>(params.size()), params.data());
      for (JSCValue* p : params) g_object_unref(p);
    }
    if (fn) g_object_unref(fn);
  }
  Value value;
  if (JSCException* ex = jsc_context_get_exception(ctx)) {
    status = bridge::CallStatus::Exception;
    char* text = jsc_exception_to_string(ex);
    value = Value::Text(text ? text : "exception");
    g_free(text);
    jsc_context_clear_exception(ctx);
  } else if (result) {
    value = ToValue(result);
  }
  if (result) g_object_unref(result);
  g_object_unref(ctx);
  Send(Result(m, status, std::move(value)));
}

// Sends a call to the host and waits for its answer, serving the host's
// requests meanwhile. False when the host is gone.
bool CallHost(Message m, Message* reply) {
  if (g_fd < 0) return false;
  m.seq = ++g_seq;
  std::uint64_t seq = m.seq;
  Send(m);
  while (g_fd >= 0) {
    Message in;
    if (!bridge::ReadFrame(g_fd, &in)) {
      close(g_fd);
      g_fd = -1;
      break;
    }
    if (in.kind == Kind::Reply && in.seq == seq) {
      *reply = std::move(in);
      return true;
    }
    Serve(in);
  }
  return false;
}

// Throws a script exception for a failed call; otherwise converts the value.
JSCValue* Answer(JSCContext* ctx, bool ok, const Message& reply, const char* what) {
  if (!ok) {
    jsc_context_throw(ctx, "The program is not answering");
    return jsc_value_new_undefined(ctx);
  }
  std::int64_t hr = reply.args.empty() ? 0 : reply.args[0].i;
  if (hr < 0) {
    char* text = g_strdup_printf("%s failed (0x%08X)%s%s", what, static_cast<unsigned>(hr),
                                 reply.name.empty() ? "" : ": ", reply.name.c_str());
    jsc_context_throw(ctx, text);
    g_free(text);
    return jsc_value_new_undefined(ctx);
  }
  if (reply.args.size() > 1) return ToJs(ctx, reply.args[1]);
  return jsc_value_new_undefined(ctx);
}

std::uint64_t PageOf(gpointer data) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data)); }

// external.<name>(args...)
JSCValue* ExternalCall(GPtrArray* args, gpointer data) {
  JSCContext* ctx = jsc_context_get_current();
  Message m;
  m.kind = Kind::ExternalCall;
  m.page = PageOf(data);
  for (guint k = 0; k < args->len; ++k) {
    JSCValue* v = static_cast<JSCValue*>(g_ptr_array_index(args, k));
    if (k == 0) {
      char* s = jsc_value_to_string(v);
      m.name = s ? s : "";
      g_free(s);
    } else {
      m.args.push_back(ToValue(v));
    }
  }
  Message reply;
  bool ok = CallHost(m, &reply);
  std::string what = "external." + m.name;
  return Answer(ctx, ok, reply, what.c_str());
}

// popup(op, id, x, y, w, h, relative, ex, ey)
JSCValue* PopupCall(GPtrArray* args, gpointer data) {
  JSCContext* ctx = jsc_context_get_current();
  Message m;
  m.kind = Kind::Popup;
  m.page = PageOf(data);
  for (guint k = 0; k < args->len; ++k) {
    JSCValue* v = static_cast<JSCValue*>(g_ptr_array_index(args, k));
    if (k == 0) {
      char* s = jsc_value_to_string(v);
      m.name = s ? s : "";
      g_free(s);
    } else {
      m.args.push_back(ToValue(v));
    }
  }
  Message reply;
  bool ok = CallHost(m, &reply);
  return Answer(ctx, ok, reply, "popup");
}

// report(line, column, message, address)
JSCValue* ReportError(GPtrArray* args, gpointer data) {
  JSCContext* ctx = jsc_context_get_current();
  Message m;
  m.kind = Kind::ScriptError;
  m.page = PageOf(data);
  for (guint k = 0; k < args->len; ++k) m.args.push_back(ToValue(static_cast<JSCValue*>(g_ptr_array_index(args, k))));
  Message reply;
  CallHost(m, &reply);
  return jsc_value_new_undefined(ctx);
}

// notify(type, source, related)
JSCValue* NotifyEvent(GPtrArray* args, gpointer data) {
  JSCContext* ctx = jsc_context_get_current();
  Message m;
  m.kind = Kind::ElementEvent;
  m.page = PageOf(data);
  for (guint k = 0; k < args->len; ++k) {
    Value v = ToValue(static_cast<JSCValue*>(g_ptr_array_index(args, k)));
    if (k == 0)
      m.name = v.s;
    else
      m.args.push_back(std::move(v));
  }
  Message reply;
  CallHost(m, &reply);
  return jsc_value_new_undefined(ctx);
}

gboolean OnSocketReadable(gint, GIOCondition condition, gpointer) {
  if (g_fd < 0) return G_SOURCE_REMOVE;
  if (condition & (G_IO_HUP | G_IO_ERR)) {
    if (!(condition & G_IO_IN)) {
      close(g_fd);
      g_fd = -1;
      return G_SOURCE_REMOVE;
    }
  }
  Message m;
  if (!bridge::ReadFrame(g_fd, &m)) {
    close(g_fd);
    g_fd = -1;
    return G_SOURCE_REMOVE;
  }
  Serve(m);
  return g_fd >= 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

JSCValue* NewNative(JSCContext* ctx, const char* name, GCallback fn, std::uint64_t page) {
  return jsc_value_new_function_variadic(ctx, name, fn, reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(page)),
                                         nullptr, JSC_TYPE_VALUE);
}

// A popup of a bundle page: `parent` is the page that made it.
void AdoptPopupParent(JSCContext* ctx) {
  JSCValue* name = jsc_context_evaluate(ctx, "String(window.name)", -1);
  char* n = jsc_value_to_string(name);
  bool isPopup = n && g_str_has_prefix(n, kPopupPrefix);
  g_free(n);
  g_object_unref(name);
  if (!isPopup) return;
  JSCValue* opener = jsc_context_evaluate(
      ctx, "(function(){try{return window.opener?String(window.opener.location.href):''}catch(e){return ''}})()", -1);
  char* href = jsc_value_to_string(opener);
  bool trusted = IsTrustedUri(href);
  g_free(href);
  g_object_unref(opener);
  if (trusted) {
    JSCValue* r = jsc_context_evaluate(ctx, "window.parent = window.opener; true", -1);
    g_object_unref(r);
  }
  jsc_context_clear_exception(ctx);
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
  JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
  bool trusted = IsTrustedUri(uri);
  if (trusted) {
    JSCValue* factory = jsc_context_evaluate_with_source_uri(ctx, kBootstrap, -1, "velmora:bridge", 1);
    JSCValue* call = NewNative(ctx, "external", G_CALLBACK(ExternalCall), id);
    JSCValue* popup = NewNative(ctx, "popup", G_CALLBACK(PopupCall), id);
    JSCValue* report = NewNative(ctx, "report", G_CALLBACK(ReportError), id);
    JSCValue* notify = NewNative(ctx, "notify", G_CALLBACK(NotifyEvent), id);
    char* prefix = g_strdup_printf("%s%" G_GUINT64_FORMAT "_", kPopupPrefix, id);
    JSCValue* pre = jsc_value_new_string(ctx, prefix);
    g_free(prefix);
    JSCValue* params[] = {call, popup, report, notify, pre};
    JSCValue* internals = factory && jsc_value_is_function(factory) ? jsc_value_function_callv(factory, 5, params) : nullptr;
    if (JSCException* ex = jsc_context_get_exception(ctx)) {
      char* s = jsc_exception_to_string(ex);
      g_warning("page bridge: setup failed: %s", s);
      g_free(s);
      jsc_context_clear_exception(ctx);
      trusted = false;
    }
    if (internals && jsc_value_is_object(internals))
      g_pageHooks[id] = internals;
    else if (internals)
      g_object_unref(internals);
    for (JSCValue* v : params) g_object_unref(v);
    if (factory) g_object_unref(factory);
  } else {
    AdoptPopupParent(ctx);
  }
  g_object_unref(ctx);
  g_pageBridged[id] = trusted;
  Message m;
  m.kind = Kind::PageReady;
  m.page = id;
  m.args = {Value::Text(uri ? uri : ""), Value::Boolean(trusted)};
  Send(m);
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
  g_fd = fd;
  Message hello;
  hello.kind = Kind::Hello;
  hello.args = {Value::Int(getpid())};
  Send(hello);
  // The trusted folder must be known before the first page is set up.
  pollfd p{g_fd, POLLIN, 0};
  Message config;
  if (poll(&p, 1, 20000) == 1 && bridge::ReadFrame(g_fd, &config) && config.kind == Kind::Config) Serve(config);
  if (g_fd >= 0) g_unix_fd_add(g_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnSocketReadable, nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowObjectCleared), nullptr);
}
