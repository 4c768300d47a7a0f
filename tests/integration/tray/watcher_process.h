// Runs tools/test-tray-watcher as a child process and talks to it over its
// standard input and output. While waiting for an answer it keeps the
// calling thread's main loop running, so that items living in this process
// can answer the watcher's D-Bus calls.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "support/pump_loop.h"

namespace vxo::testing {

class WatcherProcess {
 public:
  WatcherProcess() = default;
  ~WatcherProcess() { Kill(); }
  WatcherProcess(const WatcherProcess&) = delete;
  WatcherProcess& operator=(const WatcherProcess&) = delete;

  // Starts the watcher and waits for its "ready" line. False (with a test
  // failure) when it does not come up.
  bool Start() {
    Kill();
    const char* argv[] = {VXO_TEST_TRAY_WATCHER, nullptr};
    GError* e = nullptr;
    int in_fd = -1, out_fd = -1;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &pid_, &in_fd, &out_fd, nullptr, &e)) {
      ADD_FAILURE() << "cannot start the test watcher: " << e->message;
      g_error_free(e);
      return false;
    }
    in_ = in_fd;
    out_ = out_fd;
    buffer_.clear();
    std::string line;
    if (!ReadLine(&line, 20000)) {
      ADD_FAILURE() << "the test watcher did not report ready";
      Kill();
      return false;
    }
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.value("ready", false)) {
      ADD_FAILURE() << "unexpected first line from the watcher: " << line;
      Kill();
      return false;
    }
    unique_name_ = j.value("watcher", "");
    return true;
  }

  bool running() const { return pid_ > 0; }
  const std::string& unique_name() const { return unique_name_; }

  // Sends one command and returns its JSON answer (discarded json on error).
  nlohmann::json Command(const std::string& command, int timeout_ms = 20000) {
    if (pid_ <= 0) return nlohmann::json(nlohmann::json::value_t::discarded);
    std::string line = command + "\n";
    if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      ADD_FAILURE() << "cannot write to the watcher";
      return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    std::string answer;
    if (!ReadLine(&answer, timeout_ms)) {
      ADD_FAILURE() << "no answer from the watcher to: " << command;
      return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    return nlohmann::json::parse(answer, nullptr, false);
  }

  nlohmann::json Status() { return Command("status"); }

  // Polls the status until `pred` holds for it or the time is up; returns
  // the last status seen.
  nlohmann::json WaitForStatus(const std::function<bool(const nlohmann::json&)>& pred, int timeout_ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    nlohmann::json s;
    while (true) {
      s = Status();
      if (!s.is_discarded() && pred(s)) return s;
      if (std::chrono::steady_clock::now() >= end) return s;
      PumpFor(20);
    }
  }

  // The first item whose id is `id` (null json when there is none).
  static nlohmann::json ItemById(const nlohmann::json& status, const std::string& id) {
    if (status.is_object() && status.contains("items"))
      for (const auto& item : status["items"])
        if (item.value("id", "") == id && item.value("loaded", false)) return item;
    return nullptr;
  }

  // Ends the watcher the polite way (its name is released as it exits).
  void Stop() {
    if (pid_ <= 0) return;
    (void)!write(in_, "quit\n", 5);
    Reap(10000);
  }

  // Ends it at once, as a crash would.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    Reap(10000);
  }

 private:
  bool ReadLine(std::string* line, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        *line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return true;
      }
      PumpOnce()();
      if (std::chrono::steady_clock::now() >= end) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        char buf[65536];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return false;
        buffer_.append(buf, static_cast<std::size_t>(n));
      }
    }
  }

  void Reap(int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      PumpFor(5);
    }
    close(in_);
    close(out_);
    g_spawn_close_pid(pid_);
    pid_ = -1;
    in_ = out_ = -1;
  }

  GPid pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::string unique_name_;
};

}  // namespace vxo::testing
