// The web process's end of its calls to the program over one connection.
//
// A page's call blocks until the program replies, serving the program's own
// requests meanwhile; those may run script that calls the program again, so
// calls nest. The program replies to the innermost call first as a rule,
// but not always (an outer call's handler may end first, as when the
// program gave up waiting on the page): a reply that comes for an outer call
// while an inner one waits is kept for it, never dropped, or the outer call
// would wait for ever.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include "platform/webview/bridge_message.h"

namespace vxo::webview::bridge {

class HostCalls {
 public:
  HostCalls() = default;
  explicit HostCalls(int fd) : fd_(fd) {}
  HostCalls(const HostCalls&) = delete;
  HostCalls& operator=(const HostCalls&) = delete;
  ~HostCalls() { Close(); }

  // Takes a connected socket (closing the one it had).
  void Attach(int fd);

  int fd() const { return fd_; }
  bool connected() const { return fd_ >= 0; }

  // Sends a message that wants no reply. A failed write closes the
  // connection.
  bool Send(const Message& m);

  // Sends `m` under a new sequence number and waits for its reply, handing
  // every other message of the program to `serve`. False when the
  // connection closes first.
  bool Call(Message m, Message* reply, const std::function<void(Message)>& serve);

  // The next message of the program if one has come (a whole frame is
  // read); nothing when the connection has nothing now, so an idle watch
  // that fired for data an earlier call already read never blocks.
  enum class Next { Message, Nothing, Closed };
  Next TakeWaiting(Message* m);

  void Close();

 private:
  int fd_ = -1;
  std::uint64_t seq_ = 0;
  std::set<std::uint64_t> waiting_;             // calls on the stack now
  std::map<std::uint64_t, Message> kept_;       // replies for outer calls
};

}  // namespace vxo::webview::bridge
