// The single-instance channel: a Unix-domain socket per served window class.
#include "platform/win/instance_channel.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/win/system.h"
#include "platform/win/window.h"
#include "platform/win/window_internal.h"

namespace vxo::platform {
namespace {

// Lets one process find and message a window of another through a socket file named after the
// window class. To serve, ServeWindowClass binds the socket and enters it in g_servers; the main
// loop then accepts each client as a Connection, gathers its fixed-size request in pieces and
// answers through SendMessage. To ask, SendToWindowClass connects, writes one request and waits
// for the reply or the deadline. g_servers has no lock, so serving, stopping and the GLib
// callbacks belong on one thread.
struct Server {
  int fd = -1;
  guint source = 0;
  std::string className;
  std::string path;
  std::vector<UINT> messages;  // what may be sent from outside
};
auto& g_servers = *new std::map<HWND, Server>;  // outlives static destructors

// One accepted connection being read without blocking the loop.
struct Connection {
  int fd = -1;
  HWND window = nullptr;
  // Both source ids use zero for "not attached", which CloseConnection relies on to skip the
  // removal.
  guint watch = 0;
  guint timeout = 0;
  ChannelRequest request;
  std::size_t got = 0;
};

bool MakeAddress(const std::string& path, sockaddr_un* address) {
  // sun_path holds 108 bytes on Linux, so the longest accepted path is 107 characters plus the
  // terminating zero. A longer one is refused, not cut, because a cut path could name another
  // class's socket.
  if (path.empty() || path.size() >= sizeof(address->sun_path)) return false;
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A connected client socket to `path`, or -1.
int Connect(const std::string& path) {
  sockaddr_un address{};
  if (!MakeAddress(path, &address)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A source callback that is about to return G_SOURCE_REMOVE must zero its own id before calling
// this; otherwise the source is removed here and again by GLib. The pointer is dead afterwards.
void CloseConnection(Connection* c) {
  if (c->watch) g_source_remove(c->watch);
  if (c->timeout) g_source_remove(c->timeout);
  close(c->fd);
  delete c;
}

// The kernel recorded these credentials when the peer connected, so the client cannot choose them.
// A failed query counts as a different user.
bool PeerIsSameUser(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == geteuid();
}

// The window is looked up afresh for each request, so one that stopped serving after the client
// connected admits nothing, and neither does an empty list.
bool Admitted(HWND window, UINT message) {
  auto it = g_servers.find(window);
  if (it == g_servers.end()) return false;
  const std::vector<UINT>& allowed = it->second.messages;
  return std::find(allowed.begin(), allowed.end(), message) != allowed.end();
}

void Answer(Connection* c) {
  ChannelReply reply;
  const UINT message = c->request.message;
  // Only the messages the window named cross: nothing that carries a
  // pointer or drives the window's other behaviour.
  if (!PeerIsSameUser(c->fd) || !Admitted(c->window, message) || c->request.reserved != 0 || !IsWindow(c->window)) {
    reply.status = 1;
  } else {
    reply.result = static_cast<std::int64_t>(
        SendMessage(c->window, message, static_cast<WPARAM>(c->request.wParam), static_cast<LPARAM>(c->request.lParam)));
  }
  // MSG_NOSIGNAL keeps a client that has already gone from raising SIGPIPE in this process, and
  // MSG_DONTWAIT keeps the UI thread from blocking on the write.
  send(c->fd, &reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT);
}

gboolean OnConnectionTimeout(gpointer data) {
  auto* c = static_cast<Connection*>(data);
  c->timeout = 0;
  CloseConnection(c);
  return G_SOURCE_REMOVE;
}

gboolean OnConnectionReadable(gint, GIOCondition condition, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  // Input is tested before hang-up, so a client that writes its request and closes at once still
  // has it read.
  if (condition & G_IO_IN) {
    auto* bytes = reinterpret_cast<char*>(&c->request);
    // Asks only for the bytes still missing: once 10 of the 24 have arrived, at most 14 more are
    // read, stored from offset 10.
    const ssize_t n = recv(c->fd, bytes + c->got, sizeof c->request - c->got, MSG_DONTWAIT);
    if (n > 0) {
      c->got += static_cast<std::size_t>(n);
      if (c->got < sizeof c->request) return G_SOURCE_CONTINUE;
      // Leave the watch before the procedure runs: it may run the loop.
      c->watch = 0;
      Answer(c);
      CloseConnection(c);
      return G_SOURCE_REMOVE;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  }
  // End of stream, a real error or a hang-up without data ends here. The probe in
  // IsWindowClassServed does too, since it connects and closes without sending.
  c->watch = 0;
  CloseConnection(c);
  return G_SOURCE_REMOVE;
}

gboolean OnListenerReadable(gint fd, GIOCondition, gpointer data) {
  HWND window = static_cast<HWND>(data);
  const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  // The client may have left between the wake-up and the accept; the listener stays watched either
  // way.
  if (client < 0) return G_SOURCE_CONTINUE;
  auto* c = new Connection;
  c->fd = client;
  c->window = window;
  c->watch = g_unix_fd_add(client, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), OnConnectionReadable, c);
  // A client that connects and says nothing is dropped.
  c->timeout = g_timeout_add(5000, OnConnectionTimeout, c);
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::string InstanceChannelPath(const std::string& className) {
  const std::string folder = GetUserTempFolder();
  if (folder.empty() || className.empty()) return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::string name;
  // The unsigned type matters: bytes above 127 would otherwise give negative indexes into kHex.
  for (unsigned char ch : className) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-') {
      name += static_cast<char>(ch);
    } else {
      // "My.App 1" becomes "My%2EApp%201". A percent sign is itself escaped, as %25, so two
      // different class names cannot produce the same file name.
      name += '%';
      name += kHex[ch >> 4];
      name += kHex[ch & 15];
    }
  }
  // No separator is added, so the folder string has to end with its own slash.
  return folder + "vxo-window-" + name + ".sock";
}

bool ServeWindowClass(HWND window, const std::string& className, const std::vector<UINT>& messages) {
  if (!IsWindow(window) || g_servers.count(window)) return false;
  const std::string path = InstanceChannelPath(className);
  sockaddr_un address{};
  if (!MakeAddress(path, &address)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // The file left by a dead process also gives EADDRINUSE, which is why only this error leads on
    // to the probe.
    if (errno != EADDRINUSE) {
      close(fd);
      return false;
    }
    // Somebody's socket file: alive means the class is served elsewhere; a
    // refused connection means its process is gone.
    if (const int probe = Connect(path); probe >= 0) {
      close(probe);
      close(fd);
      return false;
    }
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return false;
    }
  }
  if (listen(fd, 8) != 0) {
    close(fd);
    // The bind above created the file, so it is taken away again; left behind, it would look like
    // a stale socket.
    unlink(path.c_str());
    return false;
  }
  Server server;
  server.fd = fd;
  server.className = className;
  server.path = path;
  server.messages = messages;
  server.source = g_unix_fd_add(fd, G_IO_IN, OnListenerReadable, window);
  g_servers[window] = server;
  return true;
}

void StopServingWindowClass(HWND window) {
  auto it = g_servers.find(window);
  if (it == g_servers.end()) return;
  // The source goes before the descriptor is closed, or GLib would go on polling a number that may
  // by then belong to another file.
  g_source_remove(it->second.source);
  close(it->second.fd);
  unlink(it->second.path.c_str());
  g_servers.erase(it);
}

bool IsWindowClassServed(const std::string& className) {
  for (auto& [window, server] : g_servers) {
    if (server.className == className) return false;  // that is us
  }
  const int fd = Connect(InstanceChannelPath(className));
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool SendToWindowClass(const std::string& className, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result,
                       int timeoutMs) {
  const int fd = Connect(InstanceChannelPath(className));
  if (fd < 0) return false;
  ChannelRequest request;
  request.message = message;
  request.wParam = static_cast<std::uint64_t>(wParam);
  request.lParam = static_cast<std::int64_t>(lParam);
  bool ok = send(fd, &request, sizeof request, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request);
  ChannelReply reply;
  std::size_t got = 0;
  const DWORD start = GetTickCount();
  while (ok && got < sizeof reply) {
    // The limit covers the whole reply, not each read: with 10000 ms allowed and 3000 gone, poll
    // gets 7000. The unsigned subtraction survives a counter wrap, as from 0xFFFFFFF0 to 0x10 it
    // still gives 32.
    const int left = timeoutMs - static_cast<int>(GetTickCount() - start);
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) {
      ok = false;
      break;
    }
    const ssize_t n = recv(fd, reinterpret_cast<char*>(&reply) + got, sizeof reply - got, 0);
    if (n <= 0) {
      // An interrupted read goes round again with the time that is left; end of stream or another
      // error clears ok and so ends the loop.
      ok = n < 0 && errno == EINTR;
      continue;
    }
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  if (!ok || reply.status != 0) return false;
  if (result) *result = static_cast<LRESULT>(reply.result);
  return true;
}

namespace detail {

HWND FindRemoteWindow(const std::string& className) {
  if (!IsWindowClassServed(className)) return nullptr;
  // A record made by an earlier search is reused, so repeated searches for a class return the same
  // handle. It holds no socket, only the class name, and each send connects anew.
  for (auto& r : TopLevelWindows()) {
    if (r->kind == WindowKind::Remote && r->className == className) return r->handle;
  }
  auto record = NewRecord(WindowKind::Remote);
  record->className = className;
  return record->handle;
}

bool SendToRemote(const std::shared_ptr<WindowRecord>& record, UINT message, WPARAM wParam, LPARAM lParam,
                  LRESULT* result) {
  return SendToWindowClass(record->className, message, wParam, lParam, result);
}

void StopServingOnDestroy(HWND window) { StopServingWindowClass(window); }

}  // namespace detail
}  // namespace vxo::platform
