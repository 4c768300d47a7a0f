// A plain HTTP/1.1 server on loopback for the view's tests, one connection
// at a time on its own thread, each closed after its answer: the test gives
// what a request is answered with. With Forward() it is a naive forwarding
// proxy that passes every header both ways (as a careless proxy does).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "integration/browser/loopback_listen.h"

namespace vxo::testing {

struct HttpRequest {
  std::string method, target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string head;                            // the request as received, up to the blank line
};

class LoopbackHttp {
 public:
  using Handler = std::function<std::string(const HttpRequest&)>;

  explicit LoopbackHttp(Handler handler) : handler_(std::move(handler)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    port_ = ListenOnLoopback(fd_, 16);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackHttp() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  int port() const { return port_; }
  std::string Address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }
  // Every request received so far.
  std::vector<HttpRequest> requests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }

  static std::string Answer(int status, const std::string& reason, const std::string& body,
                            const std::string& extraHeaders = "") {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
  }

  // Sends `request` (its head, with the target made origin-form) to
  // 127.0.0.1:port and gives back the whole answer.
  static std::string Forward(const HttpRequest& request, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      std::string target = request.target;
      auto scheme = target.find("://");
      if (scheme != std::string::npos) {
        auto path = target.find('/', scheme + 3);
        target = path == std::string::npos ? "/" : target.substr(path);
      }
      std::string head = request.head;
      head.replace(0, head.find("\r\n"), request.method + " " + target + " HTTP/1.1");
      SendAll(fd, head + "\r\n");
      char buffer[16384];
      for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
      }
    }
    close(fd);
    return answer.empty() ? Answer(502, "Bad Gateway", "") : answer;
  }

 private:
  static void SendAll(int fd, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
      ssize_t n = send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }

  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string in;
      char buffer[4096];
      while (in.find("\r\n\r\n") == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 5000) != 1) break;
        ssize_t n = read(c, buffer, sizeof buffer);
        if (n <= 0) break;
        in.append(buffer, static_cast<std::size_t>(n));
      }
      auto end = in.find("\r\n\r\n");
      if (end != std::string::npos) {
        HttpRequest r;
        r.head = in.substr(0, end + 2);
        auto line = r.head.substr(0, r.head.find("\r\n"));
        auto s1 = line.find(' '), s2 = line.rfind(' ');
        r.method = line.substr(0, s1);
        r.target = s2 > s1 ? line.substr(s1 + 1, s2 - s1 - 1) : "";
        std::size_t at = line.size() + 2;
        while (at < r.head.size()) {
          auto next = r.head.find("\r\n", at);
          std::string field = r.head.substr(at, next - at);
          auto colon = field.find(':');
          if (colon != std::string::npos) {
            std::string name = field.substr(0, colon);
            for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            std::string value = field.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            r.headers[name] = value;
          }
          at = next + 2;
        }
        {
          std::lock_guard<std::mutex> hold(lock_);
          requests_.push_back(r);
        }
        SendAll(c, handler_(r));
      }
      close(c);
    }
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::vector<HttpRequest> requests_;
  std::thread thread_;
};

}  // namespace vxo::testing
