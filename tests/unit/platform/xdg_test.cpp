// The XDG configuration folders follow the environment as it is now.
#include "platform/xdg/xdg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/registry/settings_env.h"

namespace {

namespace xdg = vxo::platform::xdg;
using vxo::testing::ScopedEnv;

// Runs the XDG lookups under environments set through ScopedEnv, inside the loop for the two
// tables, so each expectation belongs to the variables in force at that call. A null pointer in a
// table stands for an unset variable and is kept apart from the empty string, although both must
// lead to the default.
TEST(Xdg, ConfigHomeNeedsAnAbsolutePath) {
  struct Case {
    const char* configHome;
    const char* home;
    std::string expected;
  } cases[] = {
      {"/cfg", "/home/u", "/cfg"},
      {nullptr, "/home/u", "/home/u/.config"},
      {"", "/home/u", "/home/u/.config"},
      {"relative/config", "/home/u", "/home/u/.config"},
      {nullptr, "/home/u/", "/home/u/.config"},
      {nullptr, "/", "/.config"},
  };
  for (const auto& c : cases) {
    ScopedEnv a("XDG_CONFIG_HOME", c.configHome);
    ScopedEnv h("HOME", c.home);
    EXPECT_EQ(xdg::ConfigHome(), c.expected) << (c.configHome ? c.configHome : "(unset)") << " " << c.home;
  }
}

TEST(Xdg, ConfigDirsKeepAbsoluteEntriesInOrder) {
  struct Case {
    const char* configDirs;
    // "rel::/x:" splits at the colons into "rel", "", "/x" and "", of which only "/x" is absolute.
    // The lone "relative" gives an empty list, not /etc/xdg: the default replaces an unset or
    // empty variable, not one whose entries were all dropped.
    std::vector<std::string> expected;
  } cases[] = {
      {nullptr, {"/etc/xdg"}},
      {"", {"/etc/xdg"}},
      {"/a:/b", {"/a", "/b"}},
      {"rel::/x:", {"/x"}},
      {"relative", {}},
  };
  for (const auto& c : cases) {
    ScopedEnv d("XDG_CONFIG_DIRS", c.configDirs);
    EXPECT_EQ(xdg::ConfigDirs(), c.expected) << (c.configDirs ? c.configDirs : "(unset)");
  }
}

TEST(Xdg, HomeFallsBackToThePasswordDatabase) {
  ScopedEnv h("HOME", nullptr);
  const std::string home = xdg::HomeFolder();
  EXPECT_FALSE(home.empty());
  // If the string were empty, home[0] would be the terminating null character, so this fails like
  // any other check instead of reading out of bounds.
  EXPECT_EQ(home[0], '/');
  ScopedEnv set("HOME", "/somewhere");
  EXPECT_EQ(xdg::HomeFolder(), "/somewhere");
}

}  // namespace
