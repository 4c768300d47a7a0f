#include "platform/webview/webview.h"

#include <gtk/gtk.h>
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace vxo::webview {

namespace bridge = vxo::webview::bridge;
using bridge::Kind;
using bridge::Message;

namespace {

constexpr std::int32_t kInetResourceNotFound = static_cast<std::int32_t>(0x800C0005u);
constexpr std::int32_t kInetDownloadFailure = static_cast<std::int32_t>(0x800C0008u);
constexpr std::int32_t kInetInvalidUrl = static_cast<std::int32_t>(0x800C0002u);
constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005u);
constexpr std::int32_t kUnknownName = static_cast<std::int32_t>(0x80020006u);
constexpr char kPopupPrefix[] = "__vxo_popup_";
constexpr gint64 kDirectWaitUs = 3000;  // a host call's answer, read straight from the connection

std::string g_trustedFolder;  // canonical, with a trailing '/'
int g_pageCallLimitMs = kDefaultPageCallLimitMs;

struct Connection;
std::set<WebView*> g_views;

}  // namespace

// ------------------------------------------------------------------ locations
std::string UriFromLocation(const std::string& location) {
  if (location.empty() || location[0] != '/') return location;
  std::size_t cut = location.find_first_of("?#");
  std::string path = location.substr(0, cut);
  std::string rest = cut == std::string::npos ? std::string() : location.substr(cut);
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return location;
  std::string r = std::string(uri) + rest;
  g_free(uri);
  return r;
}

// The text of the local file a file: address names when it is an .html or
// .htm page that can be read; null otherwise.
GBytes* ReadLocalHtmlPage(const std::string& uri) {
  if (uri.rfind("file:", 0) != 0) return nullptr;
  std::string base = uri.substr(0, uri.find_first_of("?#"));
  char* path = g_filename_from_uri(base.c_str(), nullptr, nullptr);
  if (!path) return nullptr;
  GBytes* text = nullptr;
  gchar* name = g_ascii_strdown(path, -1);
  bool html = g_str_has_suffix(name, ".html") || g_str_has_suffix(name, ".htm");
  g_free(name);
  if (html) {
    char* contents = nullptr;
    gsize length = 0;
    if (g_file_get_contents(path, &contents, &length, nullptr)) text = g_bytes_new_take(contents, length);
  }
  g_free(path);
  return text;
}

std::string LocationFromUri(const std::string& uri) {
  if (uri.rfind("file:", 0) != 0) return uri;
  std::size_t cut = uri.find_first_of("?#");
  std::string base = uri.substr(0, cut);
  std::string rest = cut == std::string::npos ? std::string() : uri.substr(cut);
  char* path = g_filename_from_uri(base.c_str(), nullptr, nullptr);
  if (!path) return uri;
  std::string r = std::string(path) + rest;
  g_free(path);
  return r;
}

void SetTrustedFolder(const std::string& folder);

std::string TrustedFolder() { return g_trustedFolder; }

bool IsTrustedLocation(const std::string& url) {
  if (g_trustedFolder.empty()) return false;
  std::string location = LocationFromUri(url);
  if (location.empty() || location[0] != '/') return false;
  std::string path = location.substr(0, location.find_first_of("?#"));
  char* canon = g_canonicalize_filename(path.c_str(), "/");
  bool ok = g_str_has_prefix(canon, g_trustedFolder.c_str());
  g_free(canon);
  return ok;
}

std::string ExtensionDirectory() {
  const char* env = g_getenv("VELMORA_WEB_EXTENSION_DIR");
  if (env && *env) return env;
#ifdef VXO_WEB_EXTENSION_RELATIVE_DIR
  // An installed program finds the module beside itself, wherever the tree
  // was installed or moved to (prefix/bin/velmora -> prefix/lib/...).
  if (char* exe = g_file_read_link("/proc/self/exe", nullptr)) {
    char* bin = g_path_get_dirname(exe);
    char* dir = g_build_filename(bin, VXO_WEB_EXTENSION_RELATIVE_DIR, nullptr);
    char* canon = g_canonicalize_filename(dir, "/");
    std::string found = canon;
    std::string lib = found + "/" VXO_WEB_EXTENSION_FILE;
    g_free(canon);
    g_free(dir);
    g_free(bin);
    g_free(exe);
    if (g_file_test(lib.c_str(), G_FILE_TEST_EXISTS)) return found;
  }
#endif
#ifdef VXO_WEB_EXTENSION_BUILD_DIR
  {
    std::string build = VXO_WEB_EXTENSION_BUILD_DIR;
    std::string lib = build + "/" VXO_WEB_EXTENSION_FILE;
    if (g_file_test(lib.c_str(), G_FILE_TEST_EXISTS)) return build;
  }
#endif
#ifdef VXO_WEB_EXTENSION_INSTALL_DIR
  return VXO_WEB_EXTENSION_INSTALL_DIR;
#else
  return {};
#endif
}

// ------------------------------------------------------------------ the bridge server
namespace {

struct Connection {
  int fd = -1;
  long pid = 0;  // from SO_PEERCRED: right even inside a sandbox's pid namespace
  bool dead = false;
  GSource* source = nullptr;
  bridge::FrameReader reader;
  std::map<std::uint64_t, Message> replies;
  std::set<std::uint64_t> awaited;  // requests a host call still waits for
  gint64 heard = 0;       // when the web process was last heard from or served
  int refs_waiting = 0;   // host calls waiting for a reply on this connection
  int handling = 0;       // messages of this connection being handled (nested)
};

class BridgeServer {
 public:
  static BridgeServer& Get() {
    static BridgeServer* server = new BridgeServer();  // lives as long as the process
    return *server;
  }

  void Start() {
    if (started_) return;
    started_ = true;
    const char* runtime = g_get_user_runtime_dir();
    std::string base = runtime && g_file_test(runtime, G_FILE_TEST_IS_DIR) ? runtime : g_get_tmp_dir();
    std::string templ = base + "/velmora-bridge-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!g_mkdtemp_full(buf.data(), 0700)) {
      g_warning("page bridge: cannot make a socket folder under %s", base.c_str());
      return;
    }
    dir_ = buf.data();
    path_ = dir_ + "/bridge";
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path_.size() >= sizeof address.sun_path) {
      g_warning("page bridge: socket path too long: %s", path_.c_str());
      if (fd >= 0) close(fd);
      return;
    }
    std::strcpy(address.sun_path, path_.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 || listen(fd, 16) < 0) {
      g_warning("page bridge: cannot listen on %s: %s", path_.c_str(), g_strerror(errno));
      close(fd);
      return;
    }
    listenFd_ = fd;
    g_unix_fd_add(fd, G_IO_IN, &BridgeServer::OnAccept, this);

    // The web processes start from this environment: few malloc arenas for
    // their many threads (each arena keeps its own free memory resident).
    g_setenv("MALLOC_ARENA_MAX", "2", FALSE);
    WebKitWebContext* context = webkit_web_context_get_default();
    g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(&BridgeServer::OnInitializeExtensions), this);
    webkit_web_context_add_path_to_sandbox(context, dir_.c_str(), FALSE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    std::atexit([] { BridgeServer::Get().RemoveSocket(); });
  }

  void RemoveSocket() {
    if (!path_.empty()) g_unlink(path_.c_str());
    if (!dir_.empty()) g_rmdir(dir_.c_str());
  }

  void BroadcastConfig() {
    Message m;
    m.kind = Kind::Config;
    m.args = {Value::Text(g_trustedFolder)};
    for (Connection* c : connections_)
      if (!c->dead) Write(c, m);
  }

  // Sends a request for `page` and waits for its answer.
  CallResult Request(std::uint64_t page, Kind kind, const std::string& name, const std::vector<Value>& args) {
    CallResult out;
    auto it = pageConnection_.find(page);
    if (it == pageConnection_.end() || it->second->dead) return out;
    Connection* c = it->second;
    Message m;
    m.kind = kind;
    m.page = page;
    m.seq = ++seq_;
    m.name = name;
    m.args = args;
    std::uint64_t seq = m.seq;
    if (!Write(c, m)) return out;
    ++c->refs_waiting;
    c->awaited.insert(seq);
    // A page answers within microseconds: for the first moments the answer
    // is read straight from the connection (anything else the page sends
    // meanwhile is handled as the loop would); after that the loop runs, so
    // a page that takes its time never holds up the program's windows.
    const gint64 direct = g_get_monotonic_time() + kDirectWaitUs;
    while (!c->dead && !c->replies.count(seq) && g_get_monotonic_time() < direct) {
      GPollFD pfd{c->fd, G_IO_IN | G_IO_HUP | G_IO_ERR, 0};
      if (g_poll(&pfd, 1, 1) > 0) OnReadable(c->fd, static_cast<GIOCondition>(pfd.revents), c);
    }
    // The page has the time limit to answer; time it spends calling the
    // program (served here, in nested loops) does not count. A page held in
    // a modal dialog or a web process that hangs makes the call fail.
    const gint64 start = g_get_monotonic_time();
    const gint64 limit = static_cast<gint64>(g_pageCallLimitMs) * 1000;
    guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool late = false;
    while (!c->dead && !c->replies.count(seq)) {
      if (g_get_monotonic_time() - std::max(start, c->heard) > limit) {
        late = true;
        break;
      }
      g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    c->awaited.erase(seq);
    --c->refs_waiting;
    auto r = c->replies.find(seq);
    if (r == c->replies.end()) {
      if (late) {
        g_warning("page bridge: page %" G_GUINT64_FORMAT " did not answer \"%s\" within %d ms", page, name.c_str(),
                  g_pageCallLimitMs);
        out.status = bridge::CallStatus::TimedOut;
      }
      MaybeDelete(c);
      return out;
    }
    Message reply = std::move(r->second);
    c->replies.erase(r);
    MaybeDelete(c);
    out.status = reply.args.empty() ? bridge::CallStatus::NoPage : static_cast<bridge::CallStatus>(reply.args[0].i);
    if (reply.args.size() > 1) out.value = std::move(reply.args[1]);
    return out;
  }

  bool HasPage(std::uint64_t page) const {
    auto it = pageConnection_.find(page);
    return it != pageConnection_.end() && !it->second->dead;
  }
  long PidOf(std::uint64_t page) const {
    auto it = pageConnection_.find(page);
    return it == pageConnection_.end() ? 0 : it->second->pid;
  }
  void ForgetPage(std::uint64_t page) { pageConnection_.erase(page); }

 private:
  static void OnInitializeExtensions(WebKitWebContext* context, gpointer self) {
    auto* s = static_cast<BridgeServer*>(self);
    std::string dir = ExtensionDirectory();
    if (dir.empty()) return;
    webkit_web_context_set_web_extensions_directory(context, dir.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(s->path_.c_str()));
  }

  static gboolean OnAccept(gint fd, GIOCondition, gpointer self) {
    auto* s = static_cast<BridgeServer*>(self);
    int cfd = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (cfd < 0) return G_SOURCE_CONTINUE;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(cfd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
      close(cfd);  // only our own user's processes
      return G_SOURCE_CONTINUE;
    }
    auto* c = new Connection();
    c->fd = cfd;
    c->pid = cred.pid;
    GSource* src = g_unix_fd_source_new(cfd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    // The program answers a page while still inside that page's earlier call:
    // this source must be able to run again from inside its own dispatch.
    g_source_set_can_recurse(src, TRUE);
    g_source_set_callback(src, reinterpret_cast<GSourceFunc>(reinterpret_cast<void*>(&BridgeServer::OnReadable)), c,
                          nullptr);
    g_source_attach(src, nullptr);
    c->source = src;
    s->connections_.insert(c);
    return G_SOURCE_CONTINUE;
  }

  static gboolean OnReadable(gint fd, GIOCondition condition, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    BridgeServer& s = Get();
    if (c->dead) return G_SOURCE_REMOVE;
    ++c->handling;
    char buf[65536];
    bool closed = false;
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        c->reader.Feed(buf, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof buf) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      closed = true;
      break;
    }
    (void)condition;
    c->heard = g_get_monotonic_time();
    // Messages are taken one at a time: handling one may run the loop, which
    // may come back here for the next.
    while (!c->dead) {
      auto m = c->reader.Next();
      if (!m) break;
      s.Handle(c, std::move(*m));
      c->heard = g_get_monotonic_time();
    }
    if (c->reader.broken()) {
      g_warning("page bridge: malformed message from web process %ld; connection closed", c->pid);
      closed = true;
    }
    if (closed && !c->dead) s.Close(c);
    bool dead = c->dead;
    --c->handling;
    s.MaybeDelete(c);
    return dead ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }

  void Close(Connection* c) {
    c->dead = true;
    for (auto it = pageConnection_.begin(); it != pageConnection_.end();)
      it = it->second == c ? pageConnection_.erase(it) : std::next(it);
    if (c->source) {
      g_source_destroy(c->source);
      g_source_unref(c->source);
      c->source = nullptr;
    }
    close(c->fd);
    c->fd = -1;
    connections_.erase(c);
    MaybeDelete(c);
  }

  void MaybeDelete(Connection* c) {
    if (c->dead && c->refs_waiting == 0 && c->handling == 0) delete c;
  }

  bool Write(Connection* c, const Message& m) {
    std::string f = bridge::Encode(m);
    const char* p = f.data();
    std::size_t n = f.size();
    while (n) {
      ssize_t w = write(c->fd, p, n);
      if (w > 0) {
        p += w;
        n -= static_cast<std::size_t>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The peer reads slowly: wait until it can take more.
        GPollFD pfd{c->fd, G_IO_OUT, 0};
        g_poll(&pfd, 1, 1000);
        continue;
      }
      return false;
    }
    return true;
  }

  void Reply(Connection* c, const Message& call, std::int32_t hr, Value value, const std::string& text = {}) {
    Message r;
    r.kind = Kind::Reply;
    r.page = call.page;
    r.seq = call.seq;
    r.name = text;
    r.args = {Value::Int(hr), std::move(value)};
    if (!c->dead) Write(c, r);
  }

  void Handle(Connection* c, Message m);

 public:
  std::map<std::uint64_t, Connection*> pageConnection_;

 private:
  bool started_ = false;
  std::string dir_, path_;
  int listenFd_ = -1;
  std::uint64_t seq_ = 0;
  std::set<Connection*> connections_;
};

}  // namespace

void SetPageCallTimeLimit(int milliseconds) { g_pageCallLimitMs = milliseconds > 0 ? milliseconds : kDefaultPageCallLimitMs; }
int PageCallTimeLimit() { return g_pageCallLimitMs; }

void SetTrustedFolder(const std::string& folder) {
  if (folder.empty()) {
    g_trustedFolder.clear();
  } else {
    char* canon = g_canonicalize_filename(folder.c_str(), "/");
    g_trustedFolder = canon;
    g_free(canon);
    if (g_trustedFolder.back() != '/') g_trustedFolder += '/';
  }
  BridgeServer::Get().BroadcastConfig();
}

// ------------------------------------------------------------------ view internals
struct Popup {
  int id = 0;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool grabbed = false;
  bool navigated = false;  // shows a document of its own, not what its page wrote
};

struct WebView::Impl {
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
  guint32 lastOfferedKeyTime = 0;
  guint lastOfferedKeyval = 0;
  std::vector<guint> idles;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  // Names the current document answered as functions: a call by a known
  // name needs no lookup of its own. Forgotten with the document.
  std::set<std::string> functions;
  bool showedPage = false;   // a page other than about:blank was shown
  guint parkCheck = 0;       // pending look at a parked view

  // A window that hides keeps its view on about:blank until it shows a page
  // again: its web process then holds nothing worth its memory. It ends, and
  // the next page starts a new one.
  void ParkLater() {
    if (parkCheck || !showedPage) return;
    parkCheck = g_timeout_add_seconds(2, [](gpointer data) -> gboolean {
      auto* impl = static_cast<Impl*>(data);
      impl->parkCheck = 0;
      impl->ReleaseIfParked();
      return G_SOURCE_REMOVE;
    }, this);
  }

  void ReleaseIfParked() {
    WebKitWebView* view = owner->view_;
    const char* uri = webkit_web_view_get_uri(view);
    if (!showedPage || gtk_widget_get_mapped(GTK_WIDGET(view)) || webkit_web_view_is_loading(view) || !uri ||
        std::strcmp(uri, "about:blank") != 0 || owner->readyState_ != ReadyState::Complete)
      return;
    showedPage = false;
    bridged = false;
    functions.clear();
    DestroyPopups();
    webkit_web_view_terminate_web_process(view);
  }

  static void OnUnmap(GtkWidget*, gpointer data) { static_cast<Impl*>(data)->ParkLater(); }

  explicit Impl(WebView* o) : owner(o) {}

  std::uint64_t pageId() const { return webkit_web_view_get_page_id(owner->view_); }

  // The document shown is a bundle page with the bridge.
  bool BundleDocument() const { return bridged && IsTrustedLocation(committedUri); }

  // Local files may reach other files and other sites only from a bundle
  // page; any other local page gets the ordinary rules.
  void GrantFileAccess(const std::string& uri) {
    bool bundle = IsTrustedLocation(uri);
    webkit_settings_set_allow_file_access_from_file_urls(settings, bundle);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, bundle);
  }

  // Runs `fn` from the loop shortly, unless the view is gone by then.
  void Later(std::function<void()> fn) {
    struct Job {
      std::weak_ptr<bool> alive;
      std::function<void()> fn;
    };
    auto* job = new Job{alive, std::move(fn)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* j = static_cast<Job*>(p);
          if (!j->alive.expired()) j->fn();
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer p) { delete static_cast<Job*>(p); });
  }

  void ApplyOptions() {
    webkit_user_content_manager_remove_all_style_sheets(content);
    if (!options.scrollBars) {
      WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
          "html, body { overflow: hidden !important; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
          WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
      webkit_user_content_manager_add_style_sheet(content, sheet);
      webkit_user_style_sheet_unref(sheet);
    }
    webkit_settings_set_auto_load_images(settings, options.loadImages);
    webkit_settings_set_enable_javascript(settings, options.runScripts);
  }

  void HidePopup(Popup& p) {
    if (p.grabbed) {
      gtk_grab_remove(p.window);
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(p.window));
      gdk_seat_ungrab(seat);
      p.grabbed = false;
    }
    gtk_widget_hide(p.window);
  }

  void DestroyPopups() {
    for (auto& [id, p] : popups) {
      HidePopup(p);
      gtk_widget_destroy(p.window);
    }
    popups.clear();
  }

  Popup* FindPopup(int id) {
    auto it = popups.find(id);
    return it == popups.end() ? nullptr : &it->second;
  }

  // Shows a popup at screen coordinates, or relative to a point of the view.
  void ShowPopup(Popup& p, int x, int y, int w, int h, bool relative, int ex, int ey) {
    if (relative) {
      GdkWindow* win = gtk_widget_get_window(GTK_WIDGET(owner->view_));
      int ox = 0, oy = 0;
      if (win) gdk_window_get_origin(win, &ox, &oy);
      GtkAllocation a;
      gtk_widget_get_allocation(GTK_WIDGET(owner->view_), &a);
      if (win && !gtk_widget_get_has_window(GTK_WIDGET(owner->view_))) {
        ox += a.x;
        oy += a.y;
      }
      x += ox + ex;
      y += oy + ey;
    }
    gtk_window_move(GTK_WINDOW(p.window), x, y);
    gtk_window_resize(GTK_WINDOW(p.window), std::max(1, w), std::max(1, h));
    gtk_widget_set_size_request(GTK_WIDGET(p.view), std::max(1, w), std::max(1, h));
    gtk_widget_show_all(p.window);
    if (!p.grabbed) {
      GdkWindow* gw = gtk_widget_get_window(p.window);
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(p.window));
      if (gw && gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr, nullptr, nullptr, nullptr) ==
                    GDK_GRAB_SUCCESS) {
        gtk_grab_add(p.window);
        p.grabbed = true;
      }
    }
  }

  // A press anywhere while a popup is shown: outside it, the popup goes.
  static gboolean OnPopupButton(GtkWidget* window, GdkEventButton* e, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    GdkWindow* own = gtk_widget_get_window(window);
    bool inside = false;
    for (GdkWindow* w = e->window; w; w = gdk_window_get_parent(w))
      if (w == own) {
        inside = true;
        break;
      }
    if (inside) {
      int ww = gtk_widget_get_allocated_width(window), wh = gtk_widget_get_allocated_height(window);
      int rx, ry;
      gdk_window_get_origin(own, &rx, &ry);
      int px = static_cast<int>(e->x_root) - rx, py = static_cast<int>(e->y_root) - ry;
      inside = px >= 0 && py >= 0 && px < ww && py < wh;
    }
    if (inside) return FALSE;
    for (auto& [id, p] : impl->popups)
      if (p.window == window) impl->HidePopup(p);
    return TRUE;  // the dismissing press goes nowhere else
  }

  static gboolean OnPopupGrabBroken(GtkWidget* window, GdkEvent*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    for (auto& [id, p] : impl->popups)
      if (p.window == window) {
        p.grabbed = false;
        gtk_grab_remove(window);
        gtk_widget_hide(window);
      }
    return FALSE;
  }

  GtkWidget* MakePopup(int id) {
    Popup p;
    p.id = id;
    p.window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_type_hint(GTK_WINDOW(p.window), GDK_WINDOW_TYPE_HINT_POPUP_MENU);
    gtk_window_set_keep_above(GTK_WINDOW(p.window), TRUE);
    p.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(owner->view_));
    gtk_container_add(GTK_CONTAINER(p.window), GTK_WIDGET(p.view));
    gtk_widget_add_events(p.window, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(p.window, "button-press-event", G_CALLBACK(&Impl::OnPopupButton), this);
    g_signal_connect(p.window, "grab-broken-event", G_CALLBACK(&Impl::OnPopupGrabBroken), this);
    g_signal_connect(p.view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                           WebKitHitTestResult* hit, gpointer) -> gboolean {
                       return !webkit_hit_test_result_context_is_editable(hit) &&
                              !webkit_hit_test_result_context_is_selection(hit);
                     }),
                     nullptr);
    g_signal_connect(p.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) {}), nullptr);
    g_signal_connect(p.view, "decide-policy", G_CALLBACK(&Impl::OnPopupDecidePolicy), this);
    g_signal_connect(p.view, "load-changed", G_CALLBACK(&Impl::OnPopupLoadChanged), this);
    popups[id] = p;
    return GTK_WIDGET(p.view);
  }

  // A popup's navigations follow its page's policy: the document the page
  // wrote into it speaks for the page; anything it navigated to does not.
  static gboolean OnPopupDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(rd));
      // A popup shares its page's file rights: no other local page in it.
      if (webkit_response_policy_decision_is_main_frame_main_resource(rd) && uri &&
          g_str_has_prefix(uri, "file:") && !IsTrustedLocation(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      impl->AskForNewWindow(target ? target : "");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    bool written = true;
    for (auto& [id, p] : impl->popups)
      if (p.view == view) written = !p.navigated;
    if (written && target && g_str_has_prefix(target, "about:blank#")) return FALSE;  // its own first document
    return impl->DecideNavigation(decision, written, false);
  }

  static void OnPopupLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    if (event != WEBKIT_LOAD_COMMITTED || (uri && g_str_has_prefix(uri, "about:blank"))) return;
    for (auto& [id, p] : impl->popups)
      if (p.view == view) p.navigated = true;
  }

  void HandlePopupCall(const Message& m, std::int32_t* hr, Value* result) {
    int id = m.args.empty() ? 0 : static_cast<int>(m.args[0].i);
    Popup* p = FindPopup(id);
    if (!p) {
      *hr = static_cast<std::int32_t>(0x80004005u);
      return;
    }
    auto num = [&](std::size_t k) -> int {
      if (k >= m.args.size()) return 0;
      const Value& v = m.args[k];
      if (v.type == Value::Type::Int) return static_cast<int>(std::clamp<std::int64_t>(v.i, -100000, 100000));
      if (v.type == Value::Type::Double) return static_cast<int>(std::clamp(v.d, -100000.0, 100000.0));
      return 0;
    };
    if (m.name == "show") {
      bool relative = m.args.size() > 5 && m.args[5].type == Value::Type::Boolean && m.args[5].b;
      ShowPopup(*p, num(1), num(2), std::min(num(3), 4096), std::min(num(4), 4096), relative, num(6), num(7));
    } else if (m.name == "hide") {
      HidePopup(*p);
    } else if (m.name == "state") {
      *result = Value::Boolean(gtk_widget_get_visible(p->window));
    } else {
      *hr = static_cast<std::int32_t>(0x80070057u);
    }
  }

  // ---- WebKit signals
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    WebView* self = impl->owner;
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      WebKitURIResponse* response = webkit_response_policy_decision_get_response(rd);
      guint status = webkit_uri_response_get_status_code(response);
      bool mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(rd);
      if (!webkit_response_policy_decision_is_mime_type_supported(rd)) {
        if (self->client_) self->client_->OnFileDownload();
        webkit_policy_decision_ignore(decision);  // the view never saves files
        return TRUE;
      }
      // The document about to come in gets the file rights of its address.
      if (mainFrame) impl->GrantFileAccess(webkit_uri_response_get_uri(response));
      if (mainFrame && status >= 400 && self->client_) {
        std::string url = LocationFromUri(webkit_uri_response_get_uri(response));
        self->client_->OnNavigateError(url, static_cast<std::int32_t>(status));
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

  // A navigation of the view (`ownView`) or of one of its popups: the owner
  // decides. Unless the view shows a bundle page (and, for a popup, the
  // popup still shows what the page wrote into it: `pageSpeaks`), the asking
  // document may only go to addresses a view loads, so a foreign page can
  // neither send commands nor reach the desktop's handlers.
  gboolean DecideNavigation(WebKitPolicyDecision* decision, bool pageSpeaks, bool ownView) {
    WebView* self = owner;
    auto* nd = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nd);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    std::string url = LocationFromUri(uri ? uri : "");
    // Only the program's own navigation has changed the ready state before
    // its decision; it is the top document's. Any other (a frame's, the
    // page's own) leaves the ready state alone when it is refused.
    bool programs = ownView && pendingDecisions > 0 && uri && pendingUri == uri;
    if (programs && --pendingDecisions == 0) pendingUri.clear();
    bool viewAddress = IsViewAddress(uri ? uri : "");
    if (!self->client_) return FALSE;
    // The owner's handler may run long (it may open windows and wait for
    // them): decide from the loop, never from inside WebKit's signal. By
    // then the bridge has also told whether the document is a bundle page.
    g_object_ref(decision);
    Impl* impl = this;
    Later([impl, decision, url, programs, pageSpeaks, viewAddress] {
      WebView* v = impl->owner;
      bool trusted = programs || viewAddress || (pageSpeaks && impl->BundleDocument());
      bool go = trusted && (!v->client_ || v->client_->OnBeforeNavigate(url, programs));
      if (go) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
        if (programs) impl->programsLocation.clear();
        if (programs && v->readyState_ == ReadyState::Loading) v->readyState_ = impl->beforeNavigate;
      }
      g_object_unref(decision);
    });
    return TRUE;
  }

  // Addresses a view shows itself.
  static bool IsViewAddress(const std::string& uri) {
    char* scheme = g_uri_parse_scheme(uri.c_str());
    std::string s = scheme ? scheme : "";
    g_free(scheme);
    for (char& c : s) c = static_cast<char>(g_ascii_tolower(c));
    return s == "http" || s == "https" || s == "file" || s == "about" || s == "data" || s == "blob";
  }

  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    WebView* self = impl->owner;
    const char* uri = webkit_web_view_get_uri(view);
    std::string url = LocationFromUri(uri ? uri : "");
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        impl->DestroyPopups();
        self->readyState_ = ReadyState::Loading;
        if (self->client_) self->client_->OnDownloadBegin();
        break;
      case WEBKIT_LOAD_REDIRECTED:
        break;
      case WEBKIT_LOAD_COMMITTED:
        impl->committedUri = uri ? uri : "";
        impl->programsLocation.clear();
        impl->pendingUri.clear();  // a start that was lost asks for no decision
        impl->pendingDecisions = 0;
        self->readyState_ = ReadyState::Interactive;
        if (self->client_) {
          self->client_->OnNavigateComplete(url);
          self->client_->OnCommandStateChange(1, webkit_web_view_can_go_forward(view));
          self->client_->OnCommandStateChange(2, webkit_web_view_can_go_back(view));
        }
        break;
      case WEBKIT_LOAD_FINISHED:
        self->readyState_ = ReadyState::Complete;
        if (url != "about:blank")
          impl->showedPage = true;
        else if (!gtk_widget_get_mapped(GTK_WIDGET(view)))
          impl->ParkLater();
        if (self->client_) {
          self->client_->OnDownloadComplete();
          self->client_->OnDocumentComplete(url);
        }
        break;
    }
  }

  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    WebView* self = impl->owner;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        error->domain == WEBKIT_POLICY_ERROR)
      return FALSE;
    std::int32_t status = kInetDownloadFailure;
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST))
      status = kInetResourceNotFound;
    else if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL))
      status = kInetInvalidUrl;
    if (self->client_) self->client_->OnNavigateError(LocationFromUri(failingUri ? failingUri : ""), status);
    return FALSE;
  }

  static void OnTitle(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const char* t = webkit_web_view_get_title(view);
    if (impl->owner->client_) impl->owner->client_->OnTitleChange(t ? t : "");
  }

  static void OnProgress(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    int p = static_cast<int>(webkit_web_view_get_estimated_load_progress(view) * 100.0);
    if (impl->owner->client_) impl->owner->client_->OnProgressChange(p, 100);
  }

  static void OnMouseTarget(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const char* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : "";
    if (impl->owner->client_) impl->owner->client_->OnStatusTextChange(link ? link : "");
  }

  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // Page-made popups open "about:blank#__vxo_popup_<page>_<n>".
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string prefix = std::string("about:blank#") + kPopupPrefix + std::to_string(impl->pageId()) + "_";
    if (target && g_str_has_prefix(target, prefix.c_str()) && impl->bridged) {
      int id = std::atoi(target + prefix.size());
      if (id > 0 && !impl->popups.count(id)) return impl->MakePopup(id);
      return nullptr;
    }
    impl->AskForNewWindow(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    return nullptr;
  }

  bool IsOwnPopupAddress(const std::string& target) const {
    std::string prefix = std::string("about:blank#") + kPopupPrefix + std::to_string(pageId()) + "_";
    return bridged && target.rfind(prefix, 0) == 0;
  }

  // A new window the page asked for: WebKit waits for its answer, so the
  // owner is asked later; allowed web addresses open in the user's browser.
  void AskForNewWindow(const std::string& url) {
    Impl* impl = this;
    impl->Later([impl, url] {
      WebView* v = impl->owner;
      bool go = v->client_ && v->client_->OnNewWindow(LocationFromUri(url));
      if (go && (g_str_has_prefix(url.c_str(), "http://") || g_str_has_prefix(url.c_str(), "https://"))) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
          g_warning("cannot open %s in the web browser: %s", url.c_str(), error ? error->message : "");
          g_clear_error(&error);
        }
      }
    });
  }

  // A page's window.close() runs as a task of its document that stops every
  // load of the view, then asks the owner. A navigation of the program that
  // the web process had taken by then is gone without a trace, and the view
  // would stay loading. The owner keeps the view open (it never closes on a
  // page's word), so a navigation of the program that has not committed is
  // started again; should the first start have survived, the second takes
  // its place.
  static void OnClose(WebKitWebView*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->owner->client_) impl->owner->client_->OnWindowClosing();
    if (impl->programsLocation.empty()) return;
    impl->Later([impl, location = impl->programsLocation] {
      WebView* v = impl->owner;
      if (impl->programsLocation != location) return;  // committed, refused or replaced meanwhile
      ReadyState before = impl->beforeNavigate;
      v->Navigate(location);
      impl->beforeNavigate = before;
    });
  }

  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    WebView* self = impl->owner;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
      case WEBKIT_SCRIPT_DIALOG_ALERT:
      case WEBKIT_SCRIPT_DIALOG_CONFIRM: {
        bool confirm = webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM;
        bool ok = true;
        if (!self->client_ || !self->client_->OnScriptMessage(webkit_script_dialog_get_message(dialog), confirm, &ok))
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

  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult* hit,
                                gpointer data) {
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
    if (!impl->owner->client_) return FALSE;
    return impl->owner->client_->OnContextMenu(kind, static_cast<int>(x), static_cast<int>(y));
  }

  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (!impl->owner->client_) return FALSE;
    return impl->owner->client_->OnKeyPress(event);
  }

  static void OnTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    g_warning("the web process of a page ended (%s); reloading the page",
              reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
    impl->bridged = false;
    impl->DestroyPopups();
    if (impl->owner->client_) impl->owner->client_->OnProcessTerminated();
    const char* current = webkit_web_view_get_uri(view);
    std::string uri = current ? current : "";
    if (GBytes* page = ReadLocalHtmlPage(uri)) {
      webkit_web_view_load_bytes(view, page, "text/html", nullptr, uri.c_str());
      g_bytes_unref(page);
    } else {
      webkit_web_view_reload(view);
    }
  }
};

// ------------------------------------------------------------------ messages from pages
void BridgeServer::Handle(Connection* c, Message m) {
  WebView* view = nullptr;
  for (WebView* v : g_views)
    if (v->view() && webkit_web_view_get_page_id(v->view()) == m.page) view = v;
  switch (m.kind) {
    case Kind::Hello: {
      Message config;
      config.kind = Kind::Config;
      config.args = {Value::Text(g_trustedFolder)};
      Write(c, config);
      break;
    }
    case Kind::PageReady: {
      pageConnection_[m.page] = c;
      if (view) {
        // The document's own address: the view's may still name the one
        // before (a page loaded from its text gets its address at commit).
        std::string uri = m.args.empty() ? std::string() : m.args[0].s;
        bool installed = m.args.size() > 1 && m.args[1].b;
        view->impl()->bridged = installed && IsTrustedLocation(uri);
        view->impl()->functions.clear();
      }
      break;
    }
    case Kind::Result:
      // An answer nobody waits for any more (the call timed out) is dropped.
      if (c->awaited.count(m.seq)) c->replies[m.seq] = std::move(m);
      break;
    case Kind::ExternalCall:
    case Kind::ScriptError:
    case Kind::Popup:
    case Kind::ElementEvent: {
      // Only bundle pages of our own views may call the program.
      if (!view || !view->impl()->bridged) {
        Reply(c, m, kAccessDenied, Value::Empty());
        break;
      }
      std::int32_t hr = 0;
      Value result;
      std::shared_ptr<bool> alive = view->impl()->alive;
      if (m.kind == Kind::ExternalCall) {
        hr = view->client() ? view->client()->OnExternalCall(m.name, m.args, &result) : kUnknownName;
      } else if (m.kind == Kind::ScriptError) {
        auto num = [&](std::size_t k) { return k < m.args.size() && m.args[k].type == Value::Type::Int ? int(m.args[k].i) : 0; };
        auto text = [&](std::size_t k) { return k < m.args.size() ? m.args[k].s : std::string(); };
        bool handled = view->client() && view->client()->OnScriptError(num(0), num(1), text(2), text(3));
        if (!handled) g_message("script error: %s (%s, line %d)", text(2).c_str(), text(3).c_str(), num(0));
      } else if (m.kind == Kind::Popup) {
        view->impl()->HandlePopupCall(m, &hr, &result);
      } else {
        std::string source = m.args.size() > 0 ? m.args[0].s : std::string();
        std::string related = m.args.size() > 1 ? m.args[1].s : std::string();
        if (view->client()) view->client()->OnElementEvent(m.name, source, related);
      }
      (void)alive;
      Reply(c, m, hr, std::move(result));
      break;
    }
    default:
      g_warning("page bridge: unexpected message %d from web process %ld", static_cast<int>(m.kind), c->pid);
      break;
  }
}

// ------------------------------------------------------------------ WebView
WebView::WebView(WebViewClient* client) : client_(client), impl_(std::make_unique<Impl>(this)) {
  BridgeServer::Get().Start();
  impl_->content = webkit_user_content_manager_new();
  impl_->settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(impl_->settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(impl_->settings, TRUE);
  webkit_settings_set_allow_file_access_from_file_urls(impl_->settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(impl_->settings, FALSE);
  webkit_settings_set_enable_developer_extras(impl_->settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(impl_->settings, FALSE);
  // The program replaces its few local pages and never goes back to one:
  // no old document stays alive for a return.
  webkit_settings_set_enable_page_cache(impl_->settings, FALSE);
  webkit_settings_set_default_charset(impl_->settings, "utf-8");
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", impl_->content, "settings",
                                       impl_->settings, nullptr));
  g_object_ref_sink(view_);
  Impl* i = impl_.get();
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&Impl::OnDecidePolicy), i);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&Impl::OnLoadChanged), i);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&Impl::OnLoadFailed), i);
  g_signal_connect(view_, "notify::title", G_CALLBACK(&Impl::OnTitle), i);
  g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(&Impl::OnProgress), i);
  g_signal_connect(view_, "mouse-target-changed", G_CALLBACK(&Impl::OnMouseTarget), i);
  g_signal_connect(view_, "create", G_CALLBACK(&Impl::OnCreate), i);
  g_signal_connect(view_, "close", G_CALLBACK(&Impl::OnClose), i);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(&Impl::OnScriptDialog), i);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&Impl::OnContextMenu), i);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(&Impl::OnKeyPress), i);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&Impl::OnTerminated), i);
  g_signal_connect(view_, "unmap", G_CALLBACK(&Impl::OnUnmap), i);
  g_views.insert(this);
}

WebView::~WebView() {
  g_views.erase(this);
  *impl_->alive = false;
  impl_->alive.reset();
  impl_->DestroyPopups();
  if (impl_->parkCheck) g_source_remove(impl_->parkCheck);
  g_signal_handlers_disconnect_by_data(view_, impl_.get());
  BridgeServer::Get().ForgetPage(webkit_web_view_get_page_id(view_));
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
  if (GBytes* page = ReadLocalHtmlPage(uri)) {
    webkit_web_view_load_bytes(view_, page, "text/html", nullptr, uri.c_str());
    g_bytes_unref(page);
  } else {
    webkit_web_view_load_uri(view_, uri.c_str());
  }
  const char* requested = webkit_web_view_get_uri(view_);
  std::string pending = requested ? requested : uri;
  impl_->pendingDecisions = pending == impl_->pendingUri ? impl_->pendingDecisions + 1 : 1;
  impl_->pendingUri = pending;
}

void WebView::Stop() { webkit_web_view_stop_loading(view_); }

std::string WebView::Title() const {
  if (impl_->bridged) {
    // The page's own value, current even inside its load handler.
    CallResult r = BridgeServer::Get().Request(impl_->pageId(), Kind::Evaluate, "document.title", {});
    if (r.ok()) return r.value.s;
  }
  const char* t = webkit_web_view_get_title(view_);
  return t ? t : "";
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
  } else {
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
}

CallResult WebView::Lookup(const std::string& name) {
  if (!impl_->bridged) return {};
  if (impl_->functions.count(name)) {
    CallResult known;
    known.status = bridge::CallStatus::Ok;
    return known;
  }
  CallResult r = BridgeServer::Get().Request(impl_->pageId(), Kind::Lookup, name, {});
  if (r.ok() && impl_->bridged) impl_->functions.insert(name);
  return r;
}

CallResult WebView::CallFunction(const std::string& name, const std::vector<Value>& args) {
  if (!impl_->bridged) return {};
  // The page may call the program back and even replace itself meanwhile.
  std::weak_ptr<bool> alive = impl_->alive;
  CallResult r = BridgeServer::Get().Request(impl_->pageId(), Kind::CallFunction, name, args);
  if (r.status == bridge::CallStatus::NotFound && !alive.expired()) impl_->functions.erase(name);
  return r;
}

CallResult WebView::Evaluate(const std::string& expression) {
  if (!impl_->bridged) return {};
  return BridgeServer::Get().Request(impl_->pageId(), Kind::Evaluate, expression, {});
}

CallResult WebView::Hook(const std::string& type, bool on) {
  if (!impl_->bridged) return {};
  return BridgeServer::Get().Request(impl_->pageId(), Kind::Hook, type, {Value::Boolean(on)});
}

bool WebView::bridged() const { return impl_->bridged; }

int WebView::VisiblePopups() const {
  int n = 0;
  for (auto& [id, p] : impl_->popups)
    if (gtk_widget_get_visible(p.window)) ++n;
  return n;
}

long WebView::webProcessId() const { return BridgeServer::Get().PidOf(impl_->pageId()); }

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
