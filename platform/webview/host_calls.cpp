#include "platform/webview/host_calls.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vxo::webview::bridge {

bool HostCalls::Send(const Message& m) {
  if (fd_ < 0) return false;
  if (WriteFrame(fd_, m)) return true;
  Close();
  return false;
}

bool HostCalls::Call(Message m, Message* reply, const std::function<void(Message)>& serve) {
  if (fd_ < 0) return false;
  m.seq = ++seq_;
  const std::uint64_t seq = m.seq;
  if (!Send(m)) return false;
  waiting_.insert(seq);
  bool answered = false;
  while (fd_ >= 0) {
    if (auto kept = kept_.find(seq); kept != kept_.end()) {
      *reply = std::move(kept->second);
      kept_.erase(kept);
      answered = true;
      break;
    }
    Message in;
    if (!ReadFrame(fd_, &in)) {
      Close();
      break;
    }
    if (in.kind == Kind::Reply) {
      if (in.seq == seq) {
        *reply = std::move(in);
        answered = true;
        break;
      }
      // Another call's reply: an outer call gets it when it is its turn;
      // one for no call on the stack is stale and goes.
      if (waiting_.count(in.seq)) kept_[in.seq] = std::move(in);
      continue;
    }
    serve(std::move(in));
  }
  waiting_.erase(seq);
  return answered;
}

HostCalls::Next HostCalls::TakeWaiting(Message* m) {
  if (fd_ < 0) return Next::Closed;
  pollfd p{fd_, POLLIN, 0};
  int n;
  do n = poll(&p, 1, 0);
  while (n < 0 && errno == EINTR);
  if (n == 0) return Next::Nothing;
  // Readable, hung up or broken: a frame or the end of the connection.
  if (n < 0 || !ReadFrame(fd_, m)) {
    Close();
    return Next::Closed;
  }
  return Next::Message;
}

void HostCalls::Attach(int fd) {
  Close();
  fd_ = fd;
  seq_ = 0;
}

void HostCalls::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  waiting_.clear();
  kept_.clear();
}

}  // namespace vxo::webview::bridge
