// GetFileVersionText reads the version record linked into a file.
#include <gtest/gtest.h>

#include "app/Functions.h"
#include "unit/registry/settings_env.h"

namespace {
class FileVersionTest : public vxo::testing::SettingsTest {};
}  // namespace

TEST_F(FileVersionTest, ReadsTheRecordOrLeavesTheText) {
  // This test program carries the program's record (see CMakeLists.txt).
  std::string text = "unchanged";
  EXPECT_TRUE(GetFileVersionText(vxo::ExecutablePath(), text));
  EXPECT_EQ(text, "1.0.2.0");

  const std::string withoutRecord[] = {
      (root_ / "missing").string(),
      root_.string(),
      "/bin/sh",
      "",
  };
  vxo::testing::WriteText(root_ / "text.txt", "not an executable");
  for (const auto& path : withoutRecord) {
    text = "unchanged";
    EXPECT_TRUE(GetFileVersionText(path, text)) << path;
    EXPECT_EQ(text, "unchanged") << path;
  }
  text = "unchanged";
  EXPECT_TRUE(GetFileVersionText((root_ / "text.txt").string(), text));
  EXPECT_EQ(text, "unchanged");
}
