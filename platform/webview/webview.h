// A WebKitGTK view with the program's page bridge: the layer under the
// browser control. Plain GTK; no window handles. Everything runs on the UI
// thread, and many callbacks arrive from inside nested loops.
//
// Process rules: every view is unrelated to the others and so runs in a web
// process of its own (only page-made popups share their page's process); a
// page blocked in a call to the program is normal and never a reason to end
// its process; a web process that dies is reported and its page reloaded.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/webview/bridge_message.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GdkEventKey GdkEventKey;

namespace vxo::webview {

using bridge::Value;

// What a view asks of its owner. Defaults: allow everything, handle nothing.
class WebViewClient {
 public:
  virtual ~WebViewClient() = default;
  // A navigation is about to start; false cancels it. `url` is the address,
  // with file: addresses given as local paths (plus "?query#fragment").
  // `requested`: the navigation Navigate started (the top document's).
  // Navigations of a page's popups come here too. A page that is not a
  // bundle page (with the bridge) reaches this only for addresses the view
  // loads itself (http, https, file, about, data, blob); anything else it
  // asks for is refused before.
  virtual bool OnBeforeNavigate(const std::string& url, bool requested) { (void)url; (void)requested; return true; }
  virtual void OnNavigateComplete(const std::string& url) { (void)url; }
  // The top-level document and everything it loads are done (after onload).
  virtual void OnDocumentComplete(const std::string& url) { (void)url; }
  // `status`: an HTTP status (>= 400) or an INET_E_* code as a signed value.
  virtual bool OnNavigateError(const std::string& url, std::int32_t status) { (void)url; (void)status; return false; }
  virtual void OnTitleChange(const std::string& title) { (void)title; }
  virtual void OnStatusTextChange(const std::string& text) { (void)text; }
  virtual void OnProgressChange(int progress, int progressMax) { (void)progress; (void)progressMax; }
  virtual void OnDownloadBegin() {}
  virtual void OnDownloadComplete() {}
  virtual void OnCommandStateChange(int command, bool enable) { (void)command; (void)enable; }
  // A page asks for a new window (a link target, window.open); false cancels.
  // When allowed, http(s) addresses open in the user's web browser.
  virtual bool OnNewWindow(const std::string& url) { (void)url; return false; }
  // window.close(); the view never closes itself.
  virtual void OnWindowClosing() {}
  // A response the view cannot show; true cancels (it is never saved).
  virtual bool OnFileDownload() { return true; }
  // external.<name>(args...) from a bundle page. Returns an HRESULT (a
  // failure becomes a script exception); `result` is the call's value.
  virtual std::int32_t OnExternalCall(const std::string& name, const std::vector<Value>& args, Value* result) {
    (void)name; (void)args; (void)result;
    return 0;
  }
  // An error no script handled. True when handled (no further report).
  virtual bool OnScriptError(int line, int column, const std::string& message, const std::string& url) {
    (void)line; (void)column; (void)message; (void)url;
    return false;
  }
  // alert (confirm = false) and confirm (confirm = true): true when the
  // owner showed it, with `ok` the answer. False: the view's own dialog.
  virtual bool OnScriptMessage(const std::string& text, bool confirm, bool* ok) { (void)text; (void)confirm; (void)ok; return false; }
  // Context menu over the page; `kind`: 0 page, 1 image, 2 form control,
  // 4 selected text, 5 link. True suppresses it.
  virtual bool OnContextMenu(int kind, int x, int y) { (void)kind; (void)x; (void)y; return false; }
  // A key press for the page, before the page sees it. True consumes it.
  virtual bool OnKeyPress(GdkEventKey* event) { (void)event; return false; }
  // A hooked document event (mouseover, mouseout, beforeunload).
  virtual void OnElementEvent(const std::string& type, const std::string& source, const std::string& related) {
    (void)type; (void)source; (void)related;
  }
  // The web process died; the page is reloaded after this.
  virtual void OnProcessTerminated() {}
};

enum class ReadyState { Uninitialized = 0, Loading = 1, Loaded = 2, Interactive = 3, Complete = 4 };

struct CallResult {
  bridge::CallStatus status = bridge::CallStatus::NoPage;
  Value value;  // the result, or the exception's text
  bool ok() const { return status == bridge::CallStatus::Ok; }
};

struct ViewOptions {
  bool scrollBars = true;    // false: the document shows no scroll bars
  bool loadImages = true;
  bool runScripts = true;
};

class WebView {
 public:
  explicit WebView(WebViewClient* client);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  GtkWidget* widget() const;
  WebKitWebView* view() const { return view_; }
  void SetClient(WebViewClient* client) { client_ = client; }
  void SetOptions(const ViewOptions& options);

  // "about:blank", an absolute local path (may carry "?query#fragment") or
  // any address. The ready state becomes Loading at once.
  void Navigate(const std::string& url);
  void Stop();
  ReadyState readyState() const { return readyState_; }
  std::string Title() const;
  // The current address, local files as paths.
  std::string LocationUrl() const;
  void SetDropTarget(bool on);
  bool dropTarget() const { return dropTarget_; }

  // Calls into the page (synchronous; the loop runs meanwhile, and the page
  // may call the program back). NoPage when the page has no bridge (the web
  // process checks the document it would run in), TimedOut when the page
  // stays silent longer than PageCallTimeLimit (time it spends in calls to
  // the program does not count).
  CallResult Lookup(const std::string& name);
  CallResult CallFunction(const std::string& name, const std::vector<Value>& args);
  CallResult Hook(const std::string& type, bool on);
  // The size the document's body lays out to; nothing without a bundle page
  // or without a body. (Title() above asks the page too, when it can.)
  std::optional<bridge::BodySize> BodySize();

  // True when the current page is a bundle page with the bridge installed.
  bool bridged() const;
  // Page-made popups of the current page (for tests): shown ones.
  int VisiblePopups() const;
  // Hides the shown popups of the current page (Escape in the page closes
  // them before anything else); the number hidden.
  int HidePopups();
  // The process id of the view's web process (0 until known).
  long webProcessId() const;

  // Pumps the main loop until `done` or `timeoutMs` (negative: no limit).
  static bool RunUntil(const std::function<bool()>& done, int timeoutMs);

  struct Impl;
  WebViewClient* client() const { return client_; }

 private:
  friend struct Impl;
  WebViewClient* client_;
  WebKitWebView* view_ = nullptr;
  ReadyState readyState_ = ReadyState::Uninitialized;
  bool dropTarget_ = true;
  std::unique_ptr<Impl> impl_;
};

// The bridge's configuration (kept by its server, see bridge_server.h).
// How long a call into a page waits for a page that neither answers nor
// calls the program (held in a modal dialog, a hung web process).
using bridge::kDefaultPageCallLimitMs;
void SetPageCallTimeLimit(int milliseconds);  // 0 or less: the default
int PageCallTimeLimit();

// The folder whose file: pages are bundle pages (get the bridge). Empty
// trusts nothing. Applies to pages set up from now on.
void SetTrustedFolder(const std::string& folder);
std::string TrustedFolder();
// True when `url` (address or local path) is a bundle page.
bool IsTrustedLocation(const std::string& url);

// The names a bundle page's window.external declares (`name in external`;
// a call by any name still reaches OnExternalCall); none unless the program
// names them. Applies to pages set up from now on.
void SetExternalMembers(std::vector<std::string> names);

// Where the web-process extension is taken from: $VELMORA_WEB_EXTENSION_DIR,
// else the build tree's folder when it holds the extension, else the
// installed folder.
std::string ExtensionDirectory();

// The network proxy of every view: `address` "http://HOST:PORT" (a manual
// proxy, with `user` and `password` answering its authentication), or empty:
// the desktop's proxy settings, unless http_proxy, https_proxy (and no_proxy)
// are set in the environment, which then count.
struct NetworkProxy {
  std::string address;
  std::string user;
  std::string password;
};
void SetNetworkProxy(const NetworkProxy& proxy);

// Address <-> the form the program's handlers see (local paths for files).
std::string UriFromLocation(const std::string& location);
std::string LocationFromUri(const std::string& uri);

}  // namespace vxo::webview
