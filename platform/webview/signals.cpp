// The WebKit signal glue of a view: navigation policy, load progress,
// new windows, script dialogs, context menus, keys and a dying web process,
// each handed on to the view's client.
#include <gio/gio.h>

#include <memory>

#include "platform/com/com.h"
#include "platform/win/window.h"
#include "platform/webview/webview_impl.h"
#include "platform/win/child_environment.h"

namespace vxo::webview {

namespace {

using Impl = WebView::Impl;

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(rd);
    guint status = webkit_uri_response_get_status_code(response);
    bool mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(rd);
    if (!webkit_response_policy_decision_is_mime_type_supported(rd)) {
      if (impl->client()) impl->client()->OnFileDownload();
      webkit_policy_decision_ignore(decision);  // the view never saves files
      return TRUE;
    }
    // The document about to come in gets the file rights of its address.
    if (mainFrame) impl->GrantFileAccess(webkit_uri_response_get_uri(response));
    if (mainFrame && status >= 400 && impl->client()) {
      std::string url = LocationFromUri(webkit_uri_response_get_uri(response));
      impl->client()->OnNavigateError(url, static_cast<std::int32_t>(status));
    }
    return FALSE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (target && impl->IsOwnPopupAddress(target)) return FALSE;  // "create" makes it
    impl->AskForNewWindow(target ? target : "");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return impl->DecideNavigation(decision, true, true);
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  WebViewClient* client = impl->client();
  const char* uri = webkit_web_view_get_uri(view);
  std::string url = LocationFromUri(uri ? uri : "");
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      impl->DestroyPopups();
      impl->SetReadyState(ReadyState::Loading);
      if (client) client->OnDownloadBegin();
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
    case WEBKIT_LOAD_COMMITTED:
      impl->pointerMoved = false;
      impl->committedUri = uri ? uri : "";
      impl->programsLocation.clear();
      impl->pendingUri.clear();  // a start that was lost asks for no decision
      impl->pendingDecisions = 0;
      impl->SetReadyState(ReadyState::Interactive);
      if (client) {
        client->OnNavigateComplete(url);
        client->OnCommandStateChange(1, webkit_web_view_can_go_forward(view));
        client->OnCommandStateChange(2, webkit_web_view_can_go_back(view));
      }
      break;
    case WEBKIT_LOAD_FINISHED:
      impl->SetReadyState(ReadyState::Complete);
      if (url != "about:blank")
        impl->showedPage = true;
      else if (!gtk_widget_get_mapped(GTK_WIDGET(view)))
        impl->ParkLater();
      if (client) {
        client->OnDownloadComplete();
        client->OnDocumentComplete(url);
      }
      break;
  }
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) || error->domain == WEBKIT_POLICY_ERROR)
    return FALSE;
  HRESULT status = INET_E_DOWNLOAD_FAILURE;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST))
    status = INET_E_RESOURCE_NOT_FOUND;
  else if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL))
    status = INET_E_INVALID_URL;
  if (impl->client()) impl->client()->OnNavigateError(LocationFromUri(failingUri ? failingUri : ""), status);
  return FALSE;
}

void OnTitle(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const char* t = webkit_web_view_get_title(view);
  if (impl->client()) impl->client()->OnTitleChange(t ? t : "");
}

void OnProgress(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  int p = static_cast<int>(webkit_web_view_get_estimated_load_progress(view) * 100.0);
  if (impl->client()) impl->client()->OnProgressChange(p, 100);
}

void OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const char* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : "";
  if (impl->client()) impl->client()->OnStatusTextChange(link ? link : "");
}

GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (target && impl->IsOwnPopupAddress(target)) {
    std::optional<int> id = bridge::PopupNumber(target, impl->PageId());
    if (id && !impl->popups.count(*id)) return impl->MakePopup(*id);
    return nullptr;
  }
  impl->AskForNewWindow(target ? target : "");
  return nullptr;
}

// A page's window.close() runs as a task of its document that stops every
// load of the view, then asks the owner. A navigation of the program that
// the web process had taken by then is gone without a trace, and the view
// would stay loading. The owner keeps the view open (it never closes on a
// page's word), so a navigation of the program that has not committed is
// started again; should the first start have survived, the second takes
// its place.
void OnClose(WebKitWebView*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->client()) impl->client()->OnWindowClosing();
  if (impl->programsLocation.empty()) return;
  impl->Later([impl, location = impl->programsLocation] {
    if (impl->programsLocation != location) return;  // committed, refused or replaced meanwhile
    ReadyState before = impl->beforeNavigate;
    impl->owner->Navigate(location);
    impl->beforeNavigate = before;
  });
}

gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
      bool confirm = webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM;
      bool ok = true;
      if (!impl->client() || !impl->client()->OnScriptMessage(webkit_script_dialog_get_message(dialog), confirm, &ok))
        return FALSE;
      if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, ok);
      return TRUE;
    }
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // The program replaces pages on its own; a page cannot hold it up.
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      return TRUE;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
    default:
      return FALSE;  // WebKit's own dialog
  }
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult* hit, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  int kind = 0;
  if (webkit_hit_test_result_context_is_editable(hit))
    kind = 2;
  else if (webkit_hit_test_result_context_is_selection(hit))
    kind = 4;
  else if (webkit_hit_test_result_context_is_image(hit))
    kind = 1;
  else if (webkit_hit_test_result_context_is_link(hit))
    kind = 5;
  double x = 0, y = 0;
  if (event) gdk_event_get_root_coords(event, &x, &y);
  if (!impl->client()) return FALSE;
  return impl->client()->OnContextMenu(kind, static_cast<int>(x), static_cast<int>(y));
}

gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (impl->client() && impl->client()->OnKeyPress(event)) return TRUE;
  impl->NoteKeyGiven(event);
  return FALSE;
}

gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  return AnswerProxyAuthentication(request);
}

void OnTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  g_warning("the web process of a page ended (%s); reloading the page",
            reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
  impl->bridged = false;
  impl->DestroyPopups();
  if (impl->client()) impl->client()->OnProcessTerminated();
  const char* current = webkit_web_view_get_uri(view);
  std::string uri = current ? current : "";
  g_autoptr(GBytes) page = ReadLocalHtmlPage(uri);
  if (page)
    webkit_web_view_load_bytes(view, page, "text/html", nullptr, uri.c_str());
  else
    webkit_web_view_reload(view);
}

void OnUnmap(GtkWidget*, gpointer data) { static_cast<Impl*>(data)->ParkLater(); }

// A navigation decision kept for later; one never made (its view went
// first) is a refusal.
class HeldDecision {
 public:
  explicit HeldDecision(WebKitPolicyDecision* d) : decision_(WEBKIT_POLICY_DECISION(g_object_ref(d))) {}
  ~HeldDecision() {
    if (!made_) webkit_policy_decision_ignore(decision_);
    g_object_unref(decision_);
  }
  HeldDecision(const HeldDecision&) = delete;
  HeldDecision& operator=(const HeldDecision&) = delete;
  void Decide(bool go) {
    made_ = true;
    if (go)
      webkit_policy_decision_use(decision_);
    else
      webkit_policy_decision_ignore(decision_);
  }

 private:
  WebKitPolicyDecision* decision_;
  bool made_ = false;
};

// Tooltips follow the pointer: a title the view last hovered before its
// page changed or a window came over it is no tooltip any more.
gboolean OnPointerMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  POINT at = vxo::platform::PointerAtWindowChange();
  const std::uint32_t now = vxo::platform::WindowChangeCount();
  if (impl->pointerMovedAt != now) impl->pointerMoved = false;
  if (static_cast<LONG>(e->x_root) != at.x || static_cast<LONG>(e->y_root) != at.y) impl->pointerMoved = true;
  impl->pointerMovedAt = now;
  return FALSE;
}

gboolean OnPointerPress(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<Impl*>(data)->pressedOnTarget = true;
  return FALSE;
}

void OnTooltipTarget(WebKitWebView*, WebKitHitTestResult*, guint, gpointer data) {
  static_cast<Impl*>(data)->pressedOnTarget = false;
}

gboolean OnQueryTooltip(GtkWidget* widget, gint, gint, gboolean keyboard, GtkTooltip*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  if (keyboard || (!impl->pressedOnTarget && impl->pointerMoved &&
                   impl->pointerMovedAt == vxo::platform::WindowChangeCount()))
    return FALSE;
  g_signal_stop_emission_by_name(widget, "query-tooltip");
  return FALSE;
}

}  // namespace

void WebView::Impl::ConnectSignals() {
  static const struct {
    const char* signal;
    GCallback handler;
  } kHandlers[] = {
      {"decide-policy", G_CALLBACK(OnDecidePolicy)}, {"load-changed", G_CALLBACK(OnLoadChanged)},
      {"load-failed", G_CALLBACK(OnLoadFailed)}, {"create", G_CALLBACK(OnCreate)}, {"close", G_CALLBACK(OnClose)},
      {"notify::title", G_CALLBACK(OnTitle)}, {"notify::estimated-load-progress", G_CALLBACK(OnProgress)},
      {"mouse-target-changed", G_CALLBACK(OnMouseTarget)}, {"script-dialog", G_CALLBACK(OnScriptDialog)},
      {"context-menu", G_CALLBACK(OnContextMenu)}, {"key-press-event", G_CALLBACK(OnKeyPress)},
      {"web-process-terminated", G_CALLBACK(OnTerminated)}, {"unmap", G_CALLBACK(OnUnmap)},
      {"authenticate", G_CALLBACK(OnAuthenticate)}, {"motion-notify-event", G_CALLBACK(OnPointerMotion)},
      {"query-tooltip", G_CALLBACK(OnQueryTooltip)}, {"button-press-event", G_CALLBACK(OnPointerPress)},
      {"mouse-target-changed", G_CALLBACK(OnTooltipTarget)},
  };
  for (const auto& h : kHandlers) g_signal_connect(owner->view_, h.signal, h.handler, this);
}

// A navigation of the view (`ownView`) or of one of its popups: the owner
// decides. Unless the view shows a bundle page (and, for a popup, the
// popup still shows what the page wrote into it: `pageSpeaks`), the asking
// document may only go to addresses a view loads, so a foreign page can
// neither send commands nor reach the desktop's handlers.
gboolean WebView::Impl::DecideNavigation(WebKitPolicyDecision* decision, bool pageSpeaks, bool ownView) {
  auto* nd = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nd);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string url = LocationFromUri(uri ? uri : "");
  // Only the program's own navigation has changed the ready state before
  // its decision; it is the top document's. Any other (a frame's, the
  // page's own) leaves the ready state alone when it is refused.
  bool programs = ownView && pendingDecisions > 0 && uri && pendingUri == uri;
  if (programs && --pendingDecisions == 0) pendingUri.clear();
  bool viewAddress = IsViewAddress(uri ? uri : "");
  if (!client()) return FALSE;
  // The owner's handler may run long (it may open windows and wait for
  // them): decide from the loop, never from inside WebKit's signal. By
  // then the bridge has also told whether the document is a bundle page.
  auto held = std::make_shared<HeldDecision>(decision);
  Later([this, held, url, programs, pageSpeaks, viewAddress] {
    bool trusted = programs || viewAddress || (pageSpeaks && BundleDocument());
    bool go = trusted && (!client() || client()->OnBeforeNavigate(url, programs));
    held->Decide(go);
    if (!go && programs) programsLocation.clear();
    if (!go && programs && owner->readyState_ == ReadyState::Loading) owner->readyState_ = beforeNavigate;
  });
  return TRUE;
}

// A new window the page asked for: WebKit waits for its answer, so the
// owner is asked later; allowed web addresses open in the user's browser.
void WebView::Impl::AskForNewWindow(const std::string& url) {
  Later([this, url] {
    bool go = client() && client()->OnNewWindow(LocationFromUri(url));
    if (go && (g_str_has_prefix(url.c_str(), "http://") || g_str_has_prefix(url.c_str(), "https://"))) {
      g_autoptr(GError) error = nullptr;
      g_autoptr(GAppLaunchContext) context = vxo::platform::UserLaunchContext();
      if (!g_app_info_launch_default_for_uri(url.c_str(), context, &error))
        g_warning("cannot open %s in the web browser: %s", url.c_str(), error ? error->message : "");
    }
  });
}

}  // namespace vxo::webview
