// The inside of a WebView, shared by the files of platform/webview:
// webview.cpp (the view and its bridge endpoint), signals.cpp (WebKit's
// signals), popups.cpp (page-made popups). Internal.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/webview/bridge_server.h"
#include "platform/webview/webview.h"

namespace vxo::webview {

// Keeps a view's CSS pixel the size of a logical pixel. WebKitGTK zooms
// pages by the desktop's font resolution (GDK_DPI_SCALE, Xft/DPI), but the
// bundle's pages are laid out in fixed pixels for windows of fixed size.
void KeepCssPixelsLogical(WebKitWebView* view);

// A popup a bundle page made with window.createPopup().
struct Popup {
  int id = 0;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool grabbed = false;
  // The popup holds the program's input (GTK's grab): a popup of the bar.
  // A popup of another window leaves that window its keys and clicks.
  bool modal = false;
  bool navigated = false;  // shows a document of its own, not what its page wrote
};

struct WebView::Impl : PageEndpoint {
  explicit Impl(WebView* o) : owner(o) {}

  WebView* owner;
  WebKitUserContentManager* content = nullptr;
  WebKitSettings* settings = nullptr;
  ViewOptions options;
  bool bridged = false;
  ReadyState beforeNavigate = ReadyState::Uninitialized;
  // The address of the navigation the program started (Navigate), as the
  // view's request will carry it, until its decisions come (one for each
  // time it was started); and the address of the document the view shows.
  std::string pendingUri;
  int pendingDecisions = 0;
  std::string committedUri;
  // The location the program asked for (Navigate), until its document
  // commits or the navigation is refused.
  std::string programsLocation;
  std::map<int, Popup> popups;
  bool showedPage = false;  // a page other than about:blank was shown
  bool watchesPresses = false;  // the view's own presses close its popups
  // The pointer moved in the view since its document came and since a
  // window of the program last came or went (WindowChangeCount then):
  // only then may it show a tooltip.
  bool pointerMoved = false;
  std::uint32_t pointerMovedAt = 0;
  // A press hides the tooltip until the pointer is on another element.
  bool pressedOnTarget = false;
  guint parkCheck = 0;      // pending look at a parked view
  // Key presses given to WebKit for the document since its bridge came,
  // and the latest of them (a key its page left unhandled comes by again).
  std::uint64_t keysGiven = 0;
  std::uint32_t lastKeyTime = 0;
  std::uint16_t lastKeyCode = 0;
  std::set<guint> pending;  // sources of Later() not yet run

  WebViewClient* client() const { return owner->client_; }
  void SetReadyState(ReadyState state) { owner->readyState_ = state; }
  std::uint64_t PageId() const override { return webkit_web_view_get_page_id(owner->view_); }
  // The document shown is a bundle page with the bridge.
  bool BundleDocument() const { return bridged && IsTrustedLocation(committedUri); }
  // The address the program knows the view is at (WebKit's own side: the
  // navigation it runs), never the one a web process reports.
  std::string ViewAddress() const;
  // The view is at a bundle page and its web process set the bridge up:
  // only then may the page call the program or be called with its data.
  bool ShowsBundlePage() const { return bridged && IsTrustedLocation(ViewAddress()); }

  // PageEndpoint (webview.cpp)
  void OnPageReady(const bridge::PageReady& ready) override;
  bool AcceptsCalls() const override { return ShowsBundlePage(); }
  bridge::Reply OnExternalCall(const bridge::ExternalCall& call) override;
  bridge::Reply OnScriptError(const bridge::ScriptError& error) override;
  bridge::Reply OnPopup(const bridge::Popup& popup) override;  // popups.cpp
  bridge::Reply OnElementEvent(const bridge::ElementEvent& event) override;

  // webview.cpp
  void Later(std::function<void()> fn);
  void NoteKeyGiven(const GdkEventKey* event);
  // Waits, up to `limitMs`, until the page's document has had every key
  // press given to the view.
  void WaitForGivenKeys(int limitMs);
  void ParkLater();
  void ReleaseIfParked();
  void ApplyOptions();
  // Local files may reach other files and other sites only from a bundle
  // page; any other local page gets the ordinary rules.
  void GrantFileAccess(const std::string& uri);

  // signals.cpp
  void ConnectSignals();
  gboolean DecideNavigation(WebKitPolicyDecision* decision, bool pageSpeaks, bool ownView);
  void AskForNewWindow(const std::string& url);

  // popups.cpp
  GtkWidget* MakePopup(int id);
  void ShowPopup(Popup& p, const bridge::Popup& where);
  void HidePopup(Popup& p);
  // Hides every shown popup; the number hidden.
  int HidePopups();
  void DestroyPopups();
  // "about:blank#<this page's popup prefix>...": a window the bridge script opens.
  bool IsOwnPopupAddress(const std::string& target) const;
};

// Files and addresses (locations.cpp).
// The text of the local file a file: address names when it is an .html or
// .htm page that can be read; null otherwise.
GBytes* ReadLocalHtmlPage(const std::string& uri);
// Addresses a view shows itself.
bool IsViewAddress(const std::string& uri);

// Answers a proxy's authentication request with the manual proxy's
// credentials (proxy.cpp); false for any other request.
gboolean AnswerProxyAuthentication(WebKitAuthenticationRequest* request);

}  // namespace vxo::webview
