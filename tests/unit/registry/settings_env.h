// Test helpers for the settings store: a private HOME and XDG_CONFIG_HOME per
// test, small file helpers, and running a piece of a test in a child process
// (optionally as an unprivileged user, so that folder permissions hold even
// when the tests run as root).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/files.h"

namespace vxo::testing {

namespace fs = std::filesystem;

// Sets an environment variable for its lifetime (unset when `value` is
// null) and puts the old one back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh folder with home/ and home/.config/ in it; HOME and
// XDG_CONFIG_HOME point there for the fixture's lifetime. The session bus
// points nowhere, so no test reaches the desktop keyring of the person
// running it (tests of the keyring itself keep their private bus).
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vxo-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    home_ = root_ / "home";
    config_ = home_ / ".config";
    fs::create_directories(config_);
    home_env_.emplace("HOME", home_.c_str());
    xdg_env_.emplace("XDG_CONFIG_HOME", config_.c_str());
    if (!KeepsSessionBus()) bus_env_.emplace("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str());
  }
  virtual bool KeepsSessionBus() const { return false; }
  void TearDown() override {
    bus_env_.reset();
    xdg_env_.reset();
    home_env_.reset();
    // Folders a test made read-only must open up again to be removed.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_, ec);
  }

  fs::path HivePath() const { return config_ / "vexo" / "user.reg"; }
  fs::path AutostartPath(const std::string& name) const { return config_ / "autostart" / (name + ".desktop"); }

  fs::path root_, home_, config_;
  std::optional<ScopedEnv> home_env_, xdg_env_, bus_env_;
};

// Runs `body` in a forked child and returns its exit status (or 128 + the
// signal that ended it). With `unprivileged`, a child of root first gives
// `tree` to nobody and becomes nobody, so that permissions apply to it.
inline int RunInChild(const std::function<int()>& body, bool unprivileged = false,
                      const fs::path& tree = {}) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int status = 99;
    try {
      if (unprivileged && ::geteuid() == 0) {
        const uid_t nobody = 65534;
        for (auto& entry : fs::recursive_directory_iterator(tree)) {
          if (::lchown(entry.path().c_str(), nobody, nobody) != 0) ::_exit(97);
        }
        if (::lchown(tree.c_str(), nobody, nobody) != 0) ::_exit(97);
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(98);
      }
      status = body();
    } catch (...) {
      status = 96;
    }
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

}  // namespace vxo::testing
