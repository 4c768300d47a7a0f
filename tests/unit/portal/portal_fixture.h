// A reference portal on a free loopback port for the length of a test: the
// routes are registered through the same function the executable uses; the
// server is stopped and its thread joined when the fixture goes.
#pragma once

#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "portal/src/portal.h"

namespace vxo::portal::testing {

class PortalServer {
 public:
  explicit PortalServer(PortalConfig cfg = {}) : portal_(std::move(cfg)) {
    // A client that closes early must not end the test program.
    signal(SIGPIPE, SIG_IGN);
    RegisterRoutes(server_, portal_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    portal_.set_bound_port(port_);
    thread_ = std::thread([this]() { server_.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!server_.is_running()) {
      if (std::chrono::steady_clock::now() > deadline) {
        Stop();
        throw std::runtime_error("the portal did not start");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~PortalServer() { Stop(); }
  PortalServer(const PortalServer&) = delete;
  PortalServer& operator=(const PortalServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  Portal& portal() { return portal_; }

  // A client with generous timeouts (the machine may be loaded).
  httplib::Client Client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(30);
    c.set_read_timeout(30);
    c.set_write_timeout(30);
    return c;
  }
  httplib::Client Client(const std::string& user, const std::string& password) const {
    httplib::Client c = Client();
    c.set_basic_auth(user, password);
    return c;
  }

 private:
  void Stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  Portal portal_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// What the pages do to an answer before parsing it: drop each CR LF right
// before "{}", and turn COLOR="red" (any case) into COLOR='red'.
inline std::string RepairAnswer(std::string s) {
  for (std::size_t p; (p = s.find("\r\n{}")) != std::string::npos;) s.erase(p, 2);
  for (std::size_t i = 0; i + 11 <= s.size(); ++i) {
    if (strncasecmp(s.c_str() + i, "color=\"red\"", 11) == 0) {
      s[i + 6] = '\'';
      s[i + 10] = '\'';
    }
  }
  return s;
}

// Percent-encodes a form value in UTF-8, as the pages do.
inline std::string FormEncode(const std::string& value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// True when every scalar in `v` (at any depth) is a string.
inline bool AllScalarsAreStrings(const nlohmann::json& v, std::string* where = nullptr,
                                 const std::string& path = "") {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!AllScalarsAreStrings(it.value(), where, path + "." + it.key())) return false;
    }
    return true;
  }
  if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!AllScalarsAreStrings(v[i], where, path + "[" + std::to_string(i) + "]")) return false;
    }
    return true;
  }
  if (!v.is_string() && where) *where = path;
  return v.is_string();
}

}  // namespace vxo::portal::testing
