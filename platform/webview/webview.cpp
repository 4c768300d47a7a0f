// The view itself: its WebKit view and settings, the program's calls into
// its page, and its end of the bridge (what its page may call).
#include "platform/webview/webview.h"

#include <cstring>
#include <vector>

#include "platform/com/com.h"
#include "platform/webview/webview_impl.h"

namespace vxo::webview {

namespace {

CallResult ToCallResult(bridge::Result answer) {
  CallResult r;
  r.status = answer.status;
  if (!answer.values.empty()) r.value = std::move(answer.values[0]);
  return r;
}

// How long a window closed from the desktop waits for its pages to have
// the keys typed before the close.
constexpr int kKeysBeforeCloseLimitMs = 3000;

std::set<WebView::Impl*>& LiveViews() {
  static auto* views = new std::set<WebView::Impl*>;
  return *views;
}

// A window closed from the desktop (its close button, Alt+F4): the keys
// typed before are the page's before anything of the close runs, as the
// user saw them go in ahead of it.
gboolean BeforeDesktopClose(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  static bool waiting = false;
  if (waiting || count < 1 || !G_VALUE_HOLDS_OBJECT(&params[0])) return TRUE;
  auto* window = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
  if (!GTK_IS_WINDOW(window)) return TRUE;
  std::vector<WebView::Impl*> inside;
  for (WebView::Impl* impl : LiveViews())
    if (gtk_widget_get_toplevel(GTK_WIDGET(impl->owner->view())) == window) inside.push_back(impl);
  waiting = true;
  for (WebView::Impl* impl : inside)
    if (LiveViews().count(impl)) impl->WaitForGivenKeys(kKeysBeforeCloseLimitMs);
  waiting = false;
  return TRUE;
}

}  // namespace

void KeepCssPixelsLogical(WebKitWebView* view) {
  GdkScreen* screen = gdk_screen_get_default();
  const double dpi = screen ? gdk_screen_get_resolution(screen) : -1;
  webkit_web_view_set_zoom_level(view, dpi > 0 ? 96.0 / dpi : 1.0);
}

// ------------------------------------------------------------------ Impl
void WebView::Impl::Later(std::function<void()> fn) {
  struct Job {
    Impl* impl;
    guint id;
    std::function<void()> fn;
  };
  auto* job = new Job{this, 0, std::move(fn)};
  job->id = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto* j = static_cast<Job*>(p);
        j->impl->pending.erase(j->id);
        j->fn();  // may destroy the view
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer p) { delete static_cast<Job*>(p); });
  pending.insert(job->id);
}

// A window that hides keeps its view on about:blank until it shows a page
// again: its web process then holds nothing worth its memory. It ends, and
// the next page starts a new one.
void WebView::Impl::ParkLater() {
  if (parkCheck || !showedPage) return;
  parkCheck = g_timeout_add_seconds(2, [](gpointer data) -> gboolean {
    auto* impl = static_cast<Impl*>(data);
    impl->parkCheck = 0;
    impl->ReleaseIfParked();
    return G_SOURCE_REMOVE;
  }, this);
}

void WebView::Impl::ReleaseIfParked() {
  WebKitWebView* view = owner->view_;
  const char* uri = webkit_web_view_get_uri(view);
  if (!showedPage || gtk_widget_get_mapped(GTK_WIDGET(view)) || webkit_web_view_is_loading(view) || !uri ||
      std::strcmp(uri, "about:blank") != 0 || owner->readyState_ != ReadyState::Complete)
    return;
  showedPage = false;
  bridged = false;
  DestroyPopups();
  webkit_web_view_terminate_web_process(view);
}

void WebView::Impl::ApplyOptions() {
  webkit_user_content_manager_remove_all_style_sheets(content);
  if (!options.scrollBars) {
    g_autoptr(WebKitUserStyleSheet) sheet =
        webkit_user_style_sheet_new("html, body { overflow: hidden !important; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
  }
  webkit_settings_set_auto_load_images(settings, options.loadImages);
  webkit_settings_set_enable_javascript(settings, options.runScripts);
}

void WebView::Impl::GrantFileAccess(const std::string& uri) {
  bool bundle = IsTrustedLocation(uri);
  webkit_settings_set_allow_file_access_from_file_urls(settings, bundle);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, bundle);
}

void WebView::Impl::OnPageReady(const bridge::PageReady& ready) {
  // The web process's word that its bridge is set up; whether the page is
  // a bundle page is the program's to know (ShowsBundlePage), never taken
  // from the address the web process reports.
  bridged = ready.installed;
  // The new document counts its keys from now.
  keysGiven = 0;
}

void WebView::Impl::NoteKeyGiven(const GdkEventKey* event) {
  // A key the page did not take comes to the view once more, from WebKit.
  if (keysGiven > 0 && event->time == lastKeyTime && event->hardware_keycode == lastKeyCode) return;
  ++keysGiven;
  lastKeyTime = event->time;
  lastKeyCode = event->hardware_keycode;
}

void WebView::Impl::WaitForGivenKeys(int limitMs) {
  const std::uint64_t given = keysGiven;
  if (given == 0 || !ShowsBundlePage()) return;
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(limitMs) * 1000;
  for (;;) {
    CallResult r = ToCallResult(BridgeServer::Get().Request(bridge::KeysSeen{}.ToMessage(PageId())));
    // A page that cannot say is not waited for.
    if (!r.ok()) return;
    const double seen = r.value.type == Value::Type::Int      ? static_cast<double>(r.value.i)
                        : r.value.type == Value::Type::Double ? r.value.d
                                                              : -1;
    if (seen < 0 || seen >= static_cast<double>(given) || g_get_monotonic_time() > end) return;
    // The view hands its page one key at a time: a moment for the next
    // (the view may go meanwhile).
    WebView::RunUntil([] { return false; }, 10);
    if (!LiveViews().count(this)) return;
  }
}

std::string WebView::Impl::ViewAddress() const {
  const char* uri = webkit_web_view_get_uri(owner->view_);
  return uri ? uri : "";
}

bridge::Reply WebView::Impl::OnExternalCall(const bridge::ExternalCall& call) {
  bridge::Reply reply;
  WebViewClient* c = client();
  reply.status = c ? c->OnExternalCall(call.name, call.args, &reply.value) : DISP_E_UNKNOWNNAME;
  return reply;
}

bridge::Reply WebView::Impl::OnScriptError(const bridge::ScriptError& e) {
  WebViewClient* c = client();
  if (!c || !c->OnScriptError(e.line, e.column, e.message, e.address))
    g_message("script error: %s (%s, line %d)", e.message.c_str(), e.address.c_str(), e.line);
  return {};
}

bridge::Reply WebView::Impl::OnElementEvent(const bridge::ElementEvent& e) {
  if (WebViewClient* c = client()) c->OnElementEvent(e.type, e.source, e.related);
  return {};
}

// ------------------------------------------------------------------ WebView
WebView::WebView(WebViewClient* client) : client_(client), impl_(std::make_unique<Impl>(this)) {
  BridgeServer::Get().Start();
  impl_->content = webkit_user_content_manager_new();
  impl_->settings = webkit_settings_new();
  WebKitSettings* settings = impl_->settings;
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The program replaces its few local pages and never goes back to one:
  // no old document stays alive for a return.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_default_charset(settings, "utf-8");
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", impl_->content, "settings", settings, nullptr));
  g_object_ref_sink(view_);
  KeepCssPixelsLogical(view_);
  impl_->ConnectSignals();
  BridgeServer::Get().Add(impl_.get());
  static const gulong closeHook = g_signal_add_emission_hook(g_signal_lookup("delete-event", GTK_TYPE_WIDGET), 0,
                                                             BeforeDesktopClose, nullptr, nullptr);
  (void)closeHook;
  LiveViews().insert(impl_.get());
}

WebView::~WebView() {
  LiveViews().erase(impl_.get());
  BridgeServer::Get().Remove(impl_.get());
  impl_->DestroyPopups();
  if (impl_->parkCheck) g_source_remove(impl_->parkCheck);
  g_signal_handlers_disconnect_by_data(view_, impl_.get());
  // Work left for the loop goes with the view (a navigation still waiting
  // for its decision is refused).
  for (guint id : std::set<guint>(std::move(impl_->pending))) g_source_remove(id);
  if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_)))
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(view_));
  gtk_widget_destroy(GTK_WIDGET(view_));
  g_object_unref(view_);
  g_object_unref(impl_->settings);
  g_object_unref(impl_->content);
}

GtkWidget* WebView::widget() const { return GTK_WIDGET(view_); }

void WebView::SetOptions(const ViewOptions& options) {
  impl_->options = options;
  impl_->ApplyOptions();
}

void WebView::Navigate(const std::string& url) {
  impl_->beforeNavigate = readyState_;
  impl_->programsLocation = url;
  readyState_ = ReadyState::Loading;
  std::string uri = UriFromLocation(url);
  impl_->GrantFileAccess(uri);
  // A local .html page is HTML. Loaded by address, its type would come from
  // the desktop's MIME sniffing, which takes a page with an XHTML document
  // type for XML: strict parsing, and innerHTML throws on any markup that is
  // not well-formed. So the page's text goes in as HTML, under its own address.
  g_autoptr(GBytes) page = ReadLocalHtmlPage(uri);
  if (page)
    webkit_web_view_load_bytes(view_, page, "text/html", nullptr, uri.c_str());
  else
    webkit_web_view_load_uri(view_, uri.c_str());
  const char* requested = webkit_web_view_get_uri(view_);
  std::string pending = requested ? requested : uri;
  impl_->pendingDecisions = pending == impl_->pendingUri ? impl_->pendingDecisions + 1 : 1;
  impl_->pendingUri = pending;
}

void WebView::Stop() { webkit_web_view_stop_loading(view_); }

std::string WebView::Title() const {
  if (impl_->ShowsBundlePage()) {
    // The page's own value, current even inside its load handler.
    CallResult r = ToCallResult(BridgeServer::Get().Request(bridge::Title{}.ToMessage(impl_->PageId())));
    if (r.ok()) return r.value.s;
  }
  const char* t = webkit_web_view_get_title(view_);
  return t ? t : "";
}

std::optional<bridge::BodySize> WebView::BodySize() {
  if (!impl_->ShowsBundlePage()) return std::nullopt;
  bridge::Result a = BridgeServer::Get().Request(bridge::BodySize{}.ToMessage(impl_->PageId()));
  if (a.status != bridge::CallStatus::Ok) return std::nullopt;
  return bridge::BodySize::From(a.values);
}

std::string WebView::LocationUrl() const {
  const char* u = webkit_web_view_get_uri(view_);
  return LocationFromUri(u ? u : "");
}

void WebView::SetDropTarget(bool on) {
  if (on == dropTarget_) return;
  dropTarget_ = on;
  if (!on) {
    gtk_drag_dest_unset(GTK_WIDGET(view_));
    return;
  }
  // WebKit registers itself as a drop site when made; restore that.
  gtk_drag_dest_set(GTK_WIDGET(view_), static_cast<GtkDestDefaults>(0), nullptr, 0,
                    static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gtk_target_list_add_uri_targets(list, 0);
  gtk_target_list_add_image_targets(list, 0, FALSE);
  gtk_drag_dest_set_target_list(GTK_WIDGET(view_), list);
  gtk_target_list_unref(list);
}

CallResult WebView::Lookup(const std::string& name) {
  if (!impl_->ShowsBundlePage()) return {};
  return ToCallResult(BridgeServer::Get().Request(bridge::Lookup{name}.ToMessage(impl_->PageId())));
}

CallResult WebView::CallFunction(const std::string& name, const std::vector<Value>& args) {
  if (!impl_->ShowsBundlePage()) return {};
  return ToCallResult(BridgeServer::Get().Request(bridge::CallFunction{name, args}.ToMessage(impl_->PageId())));
}

CallResult WebView::Hook(const std::string& type, bool on) {
  if (!impl_->ShowsBundlePage()) return {};
  return ToCallResult(BridgeServer::Get().Request(bridge::Hook{type, on}.ToMessage(impl_->PageId())));
}

bool WebView::bridged() const { return impl_->ShowsBundlePage(); }

int WebView::HidePopups() { return impl_->HidePopups(); }

int WebView::VisiblePopups() const {
  int n = 0;
  for (auto& [id, p] : impl_->popups)
    if (gtk_widget_get_visible(p.window)) ++n;
  return n;
}

long WebView::webProcessId() const { return BridgeServer::Get().PidOf(impl_->PageId()); }

bool WebView::RunUntil(const std::function<bool()>& done, int timeoutMs) {
  gint64 end = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
  guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!done()) {
    if (timeoutMs >= 0 && g_get_monotonic_time() > end) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

}  // namespace vxo::webview
