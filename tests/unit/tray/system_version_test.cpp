#include <gtest/gtest.h>

#include "platform/tray/system_version.h"

namespace {

using vxo::platform::ParseSystemRelease;

TEST(SystemVersion, ReadsReleaseTexts) {
  struct Case {
    const char* release;
    DWORD major, minor, build;
  } cases[] = {
      {"6.1.0-18-amd64", 6, 1, 0},
      {"5.15.153.1-microsoft-standard-WSL2", 5, 15, 153},
      {"3.10", 3, 10, 0},
      {"4", 4, 0, 0},
      {"", 0, 0, 0},
      {"abc", 0, 0, 0},
      {"99999999999.2", 0xFFFF, 2, 0},
  };
  for (const auto& c : cases) {
    auto v = ParseSystemRelease(c.release);
    EXPECT_EQ(v.major, c.major) << c.release;
    EXPECT_EQ(v.minor, c.minor) << c.release;
    EXPECT_EQ(v.build, c.build) << c.release;
  }
}

TEST(SystemVersion, RunningSystemIsRecentEnoughForTheNotificationArea) {
  // The component calls the notification area only from major version 4 on;
  // every kernel this program supports is newer.
  EXPECT_GE(vxo::platform::GetSystemVersion().major, 4u);
}

}  // namespace
