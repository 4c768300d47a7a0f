#include "platform/webview/bridge_server.h"

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/com/com.h"
#include "platform/webview/engine_environment.h"
#include "platform/webview/private_folder.h"
#include "platform/webview/trusted_folder.h"
#include "platform/win/loop.h"

namespace vxo::webview {

using bridge::Kind;
using bridge::Message;

namespace {

constexpr gint64 kDirectWaitUs = 3000;  // a host call's answer, read straight from the connection

}  // namespace

struct Connection {
  int fd = -1;
  long pid = 0;  // from SO_PEERCRED: right even inside a sandbox's pid namespace
  bool dead = false;
  GSource* source = nullptr;
  bridge::FrameReader reader;
  std::map<std::uint64_t, Message> replies;
  std::set<std::uint64_t> awaited;  // requests a host call still waits for
  gint64 heard = 0;        // when the web process was last heard from or served
  int waiting = 0;         // host calls waiting for a reply on this connection
  int handling = 0;        // messages of this connection being handled (nested)
};

BridgeServer& BridgeServer::Get() {
  static BridgeServer* server = new BridgeServer();  // lives as long as the process
  return *server;
}

void BridgeServer::Start() {
  if (started_) return;
  started_ = true;
  const char* runtime = g_get_user_runtime_dir();
  std::string base = runtime && g_file_test(runtime, G_FILE_TEST_IS_DIR) ? runtime : g_get_tmp_dir();
  std::string templ = base + "/velmora-bridge-XXXXXX";
  if (!g_mkdtemp_full(templ.data(), 0700)) {
    g_warning("page bridge: cannot make a socket folder under %s", base.c_str());
    return;
  }
  dir_ = templ;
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
  g_unix_fd_add(fd, G_IO_IN, &BridgeServer::OnAccept, this);

  // The web processes start from this environment: their pages ask the
  // program where their window is. The engine knows it only for a window
  // that shows (it says 0,0 for one that does not yet), and on layer
  // surfaces not at all; the program has placed its windows before their
  // pages look (the bar's page opens the login window beside the bar while
  // the bar itself may not show yet).
  g_setenv(bridge::kOriginFromHostVariable, "1", TRUE);
  WebKitWebContext* context = EngineContext();
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(&BridgeServer::OnInitializeExtensions), this);
  webkit_web_context_add_path_to_sandbox(context, dir_.c_str(), FALSE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::atexit([] { BridgeServer::Get().RemoveSocket(); });
}

void BridgeServer::RemoveSocket() {
  if (!path_.empty()) g_unlink(path_.c_str());
  if (!dir_.empty()) g_rmdir(dir_.c_str());
}

void BridgeServer::Remove(PageEndpoint* endpoint) {
  endpoints_.erase(endpoint);
  pageConnection_.erase(endpoint->PageId());
}

PageEndpoint* BridgeServer::EndpointOf(std::uint64_t page) const {
  for (PageEndpoint* e : endpoints_)
    if (e->PageId() == page) return e;
  return nullptr;
}

void BridgeServer::SetTrustedFolder(const std::string& folder) {
  config_.trustedFolder = bridge::TrustedPrefix(folder);
  BroadcastConfig();
}

void BridgeServer::SetExternalMembers(std::vector<std::string> names) {
  config_.externalMembers = std::move(names);
  BroadcastConfig();
}

bool BridgeServer::IsTrusted(const std::string& address) const {
  return bridge::IsInsideTrustedFolder(config_.trustedFolder, address);
}

void BridgeServer::SetPageCallTimeLimit(int milliseconds) {
  pageCallLimitMs_ = milliseconds > 0 ? milliseconds : bridge::kDefaultPageCallLimitMs;
}

void BridgeServer::BroadcastConfig() {
  Message m = config_.ToMessage();
  for (Connection* c : connections_)
    if (!c->dead) Write(c, m);
}

bridge::Result BridgeServer::Request(Message m) {
  const std::uint64_t page = m.page;
  auto it = pageConnection_.find(page);
  if (it == pageConnection_.end() || it->second->dead) return {};
  Connection* c = it->second;
  m.seq = ++seq_;
  if (!bridge::Fits(m)) {
    g_warning("page bridge: \"%s\" is too large for a page; not sent", m.name.c_str());
    bridge::Result refused;
    refused.status = bridge::CallStatus::Exception;
    refused.values = {bridge::Value::Text("too large for the page bridge")};
    return refused;
  }
  if (!Write(c, m)) return {};
  ++c->waiting;
  c->awaited.insert(m.seq);
  WaitForReply(c, m.seq);
  c->awaited.erase(m.seq);
  --c->waiting;
  bridge::Result answer;
  auto r = c->replies.find(m.seq);
  if (r != c->replies.end()) {
    answer = bridge::Result::From(r->second);
    c->replies.erase(r);
  } else if (!c->dead) {
    g_warning("page bridge: page %" G_GUINT64_FORMAT " did not answer \"%s\" within %d ms", page, m.name.c_str(),
              pageCallLimitMs_);
    answer.status = bridge::CallStatus::TimedOut;
  }
  MaybeDelete(c);
  return answer;
}

void BridgeServer::WaitForReply(Connection* c, std::uint64_t seq) {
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
  const gint64 limit = static_cast<gint64>(pageCallLimitMs_) * 1000;
  guint tick = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!c->dead && !c->replies.count(seq) && g_get_monotonic_time() - std::max(start, c->heard) <= limit)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
}

long BridgeServer::PidOf(std::uint64_t page) const {
  auto it = pageConnection_.find(page);
  return it == pageConnection_.end() ? 0 : it->second->pid;
}

std::string BridgeServer::ExtensionDirectory() {
  return FindPrivateFolder({"VELMORA_WEB_EXTENSION_DIR", VXO_WEB_EXTENSION_RELATIVE_DIR, VXO_WEB_EXTENSION_BUILD_DIR,
                            VXO_WEB_EXTENSION_INSTALL_DIR, VXO_WEB_EXTENSION_FILE});
}

void BridgeServer::OnInitializeExtensions(WebKitWebContext* context, gpointer self) {
  auto* s = static_cast<BridgeServer*>(self);
  std::string dir = ExtensionDirectory();
  if (dir.empty()) return;
  webkit_web_context_set_web_extensions_directory(context, dir.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(s->path_.c_str()));
}

gboolean BridgeServer::OnAccept(gint fd, GIOCondition, gpointer self) {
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

gboolean BridgeServer::OnReadable(gint fd, GIOCondition, gpointer data) {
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
      explicit_bzero(buf, static_cast<std::size_t>(n));  // the reader wipes its own copy when it is read
      if (static_cast<std::size_t>(n) < sizeof buf) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    closed = true;
    break;
  }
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

// One case per kind, and no default: a new kind does not compile quietly
// past this switch. A kind byte no case knows falls out at the end.
void BridgeServer::Handle(Connection* c, Message m) {
  switch (m.kind) {
    case Kind::Hello:
      Write(c, config_.ToMessage());
      return;
    case Kind::PageReady:
      pageConnection_[m.page] = c;
      if (PageEndpoint* endpoint = EndpointOf(m.page)) endpoint->OnPageReady(bridge::PageReady::From(m));
      return;
    case Kind::Result:
      // An answer nobody waits for any more (the call timed out) is dropped.
      if (c->awaited.count(m.seq)) c->replies[m.seq] = std::move(m);
      return;
    case Kind::ExternalCall:
      AnswerCall(c, m, [&](PageEndpoint* e) { return e->OnExternalCall(bridge::ExternalCall::From(m)); });
      return;
    case Kind::ScriptError:
      AnswerCall(c, m, [&](PageEndpoint* e) { return e->OnScriptError(bridge::ScriptError::From(m)); });
      return;
    case Kind::Popup:
      AnswerCall(c, m, [&](PageEndpoint* e) {
        std::optional<bridge::Popup> popup = bridge::Popup::From(m);
        return popup ? e->OnPopup(*popup) : bridge::Reply{E_INVALIDARG, {}, {}};
      });
      return;
    case Kind::ElementEvent:
      AnswerCall(c, m, [&](PageEndpoint* e) { return e->OnElementEvent(bridge::ElementEvent::From(m)); });
      return;
    case Kind::Config:
    case Kind::Reply:
    case Kind::Lookup:
    case Kind::CallFunction:
    case Kind::Hook:
    case Kind::Title:
    case Kind::BodySize:
    case Kind::KeysSeen:
      break;  // the program's own kinds
  }
  g_warning("page bridge: unexpected message %d from web process %ld", static_cast<int>(m.kind), c->pid);
}

// A call of a page: only bundle pages of our own views may call the program.
template <class Answer>
void BridgeServer::AnswerCall(Connection* c, const Message& m, Answer answer) {
  PageEndpoint* endpoint = EndpointOf(m.page);
  bridge::Reply reply{E_ACCESSDENIED, {}, {}};
  if (endpoint && endpoint->AcceptsCalls()) reply = answer(endpoint);
  Message out = reply.ToMessage(m);
  if (!bridge::Fits(out)) out = bridge::Reply{E_OUTOFMEMORY, {}, "the answer is too large for the page bridge"}.ToMessage(m);
  if (!c->dead) Write(c, out);
}

void BridgeServer::Close(Connection* c) {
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

void BridgeServer::MaybeDelete(Connection* c) {
  if (c->dead && c->waiting == 0 && c->handling == 0) delete c;
}

bool BridgeServer::Write(Connection* c, const Message& m) {
  if (!bridge::Fits(m)) return false;  // the web process would take it for a broken stream
  std::string f = bridge::Encode(m);
  struct Wipe {
    std::string& f;
    ~Wipe() { explicit_bzero(f.data(), f.size()); }
  } wipe{f};
  const char* p = f.data();
  std::size_t n = f.size();
  while (n) {
    ssize_t w = send(c->fd, p, n, MSG_NOSIGNAL);  // a dead web process: an error, not SIGPIPE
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

}  // namespace vxo::webview
