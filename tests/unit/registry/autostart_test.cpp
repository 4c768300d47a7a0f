// The Run key on XDG autostart entries.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/win/registry/autostart.h"
#include "platform/win/registry/registry.h"
#include "unit/registry/settings_env.h"

namespace reg = vxo::platform::registry;
using vxo::testing::ReadText;
using vxo::testing::WriteText;
namespace fs = std::filesystem;

namespace {

// Sets, reads and deletes values under the Run key and checks that each one exists as a desktop
// file in the autostart directory. Commands go in through SetValue, the file is judged by the
// external desktop-file-validate, and QueryValue must return the original text. Other cases write
// the files directly, to show how entries edited by a user or a desktop are read. The directories
// and path helpers come from the SettingsTest base.
constexpr const char* kRun = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// desktop-file-validate's verdict; its messages go into `*output`.
int Validate(const fs::path& file, std::string* output) {
  // The single quotes keep blanks in the path together, but the path itself must not contain one.
  // The redirection is needed because popen captures standard output only.
  std::string command = "desktop-file-validate '" + file.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  output->clear();
  while (std::fgets(buffer, sizeof buffer, pipe)) *output += buffer;
  int status = ::pclose(pipe);
  // A validator ended by a signal has no exit code and gives -1, which the callers' comparison
  // with 0 also rejects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class AutostartTest : public vxo::testing::SettingsTest {
 protected:
  void SetUp() override {
    // The base must be set up first. A failed ASSERT in SetUp makes googletest skip the test body,
    // so a missing tool is reported once with its reason.
    SettingsTest::SetUp();
    ASSERT_EQ(std::system("command -v desktop-file-validate >/dev/null"), 0)
        << "desktop-file-validate (Debian package desktop-file-utils) is needed";
  }
};

}  // namespace

TEST_F(AutostartTest, ValuesRoundTripThroughValidDesktopEntries) {
  const std::string commands[] = {
      "/usr/bin/velmora",
      "/opt/My Apps/velmora",
      "/home/用户/蓝桥/velmora",
      "/tmp/a\"quote\"/x",
      "/tmp/back\\slash/x",
      "/tmp/$HOME/`id`/x;rm -rf ~",
      "/tmp/100%/%f/x",
      "/tmp/tab\there",
      " leading blank",
      "/tmp/'single'/x",
  };
  auto cu = reg::RootKey::kCurrentUser;
  int n = 0;
  for (const auto& command : commands) {
    // The commands contain slashes and could not serve as value names, so each entry gets a
    // numbered one.
    std::string name = "entry" + std::to_string(n++);
    ASSERT_EQ(reg::SetValue(cu, kRun, name, reg::RegValue::Text(command)), reg::Result::kOk) << command;
    fs::path file = AutostartPath(name);
    ASSERT_TRUE(fs::exists(file)) << command;
    std::string messages;
    EXPECT_EQ(Validate(file, &messages), 0) << command << "\n" << messages << ReadText(file);
    // The validator can print warnings and still exit with 0, so its output must be empty as well.
    EXPECT_EQ(messages, "") << command;
    auto back = reg::QueryValue(cu, kRun, name);
    ASSERT_TRUE(back) << command;
    EXPECT_EQ(back->data, command);
  }
  // The entries run the program as one argument, whatever the path holds.
  EXPECT_EQ(reg::QuoteExecArgument("/opt/My Apps/velmora"), "\"/opt/My Apps/velmora\"");
  // Inside double quotes a dollar sign still needs a backslash; a path without special characters
  // stays unquoted.
  EXPECT_EQ(reg::QuoteExecArgument("/tmp/$HOME/x"), "\"/tmp/\\$HOME/x\"");
  EXPECT_EQ(reg::QuoteExecArgument("/usr/bin/velmora"), "/usr/bin/velmora");
  // The count shows that each command made one value and none replaced another.
  EXPECT_EQ(reg::ListValues(cu, kRun).size(), std::size(commands));
}

TEST_F(AutostartTest, TheValueIsTheFile) {
  auto cu = reg::RootKey::kCurrentUser;
  // Key paths are matched without regard to case, as in the Windows registry.
  EXPECT_TRUE(reg::KeyExists(cu, "software\\MICROSOFT\\windows\\currentversion\\run"));
  EXPECT_FALSE(reg::QueryValue(cu, kRun, "velmora"));
  ASSERT_EQ(reg::SetValue(cu, kRun, "velmora", reg::RegValue::Text("/usr/bin/velmora")), reg::Result::kOk);
  EXPECT_NE(ReadText(AutostartPath("velmora")).find("Exec=/usr/bin/velmora\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(HivePath())) << "nothing of the Run key goes into the hive";
  ASSERT_EQ(reg::DeleteValue(cu, kRun, "velmora"), reg::Result::kOk);
  EXPECT_FALSE(fs::exists(AutostartPath("velmora")));
  EXPECT_EQ(reg::DeleteValue(cu, kRun, "velmora"), reg::Result::kNotFound);

  // Only text goes there, and names must be file names.
  EXPECT_EQ(reg::SetValue(cu, kRun, "n", reg::RegValue::Dword(1)), reg::Result::kRefused);
  // A value name becomes a file name, so empty names, dot names, slashes and line breaks are
  // refused before anything is written. With "../../evil" the file would otherwise land outside
  // the autostart directory, which the checks after the loop look for.
  for (const char* bad : {"", ".", "..", "../../evil", "a/b", "line\nbreak"}) {
    EXPECT_EQ(reg::SetValue(cu, kRun, bad, reg::RegValue::Text("/bin/true")), reg::Result::kRefused) << bad;
    EXPECT_FALSE(reg::QueryValue(cu, kRun, bad)) << bad;
  }
  EXPECT_FALSE(fs::exists(root_ / "evil.desktop"));
  EXPECT_FALSE(fs::exists(home_ / "evil.desktop"));
}

TEST_F(AutostartTest, EntriesTheUserSwitchedOffReadAsNotSet) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;  // null: reads as not set
  };
  // An Exec line counts only inside the [Desktop Entry] group. A command that is one quoted
  // argument comes back without its quotes, while one with further arguments is returned as
  // written. The last case also has CR LF line ends and blanks around "=".
  const Case cases[] = {
      {"hidden", "[Desktop Entry]\nType=Application\nName=x\nExec=/bin/x\nHidden=true\n", nullptr},
      {"gnome off", "[Desktop Entry]\nType=Application\nName=x\nExec=/bin/x\nX-GNOME-Autostart-enabled=false\n", nullptr},
      {"no exec", "[Desktop Entry]\nType=Application\nName=x\n", nullptr},
      {"exec elsewhere", "[Desktop Action a]\nExec=/bin/x\n[Desktop Entry]\nType=Application\nName=x\n", nullptr},
      {"hidden false", "[Desktop Entry]\nType=Application\nName=x\nExec=/bin/x\nHidden=false\n", "/bin/x"},
      {"user arguments", "[Desktop Entry]\nType=Application\nName=x\nExec=/bin/x --tray \"a b\"\n",
       "/bin/x --tray \"a b\""},
      {"quoted", "[Desktop Entry]\r\nExec = \"/opt/a b/x\"\r\n", "/opt/a b/x"},
  };
  for (const auto& c : cases) {
    WriteText(AutostartPath(c.name), c.text);
    auto value = reg::QueryValue(reg::RootKey::kCurrentUser, kRun, c.name);
    if (c.expected) {
      ASSERT_TRUE(value) << c.name;
      EXPECT_EQ(value->data, c.expected) << c.name;
    } else {
      EXPECT_FALSE(value) << c.name;
    }
  }
  // Switching on again replaces the switched-off entry with a working one.
  ASSERT_EQ(reg::SetValue(reg::RootKey::kCurrentUser, kRun, "hidden", reg::RegValue::Text("/bin/y")),
            reg::Result::kOk);
  // Getting the new command back shows that the old Hidden=true line is gone, since it would make
  // the value read as not set.
  EXPECT_EQ(reg::QueryValue(reg::RootKey::kCurrentUser, kRun, "hidden")->data, "/bin/y");
}
