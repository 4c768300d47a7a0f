// A loopback server that accepts connections and never answers: a page that
// loads from it stays loading.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "integration/browser/loopback_listen.h"

namespace vxo::testing {

class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    port_ = ListenOnLoopback(fd_, 8);
  }
  ~SilentServer() {
    if (fd_ >= 0) close(fd_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  bool listening() const { return port_ != 0; }
  // http://127.0.0.1:PORT/PATH
  std::string Address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace vxo::testing
