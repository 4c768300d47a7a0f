// The engine's variables stay the engine's: a program the shell opens gets
// the user's own values (set, or unset) while the process keeps the engine's.
// Through the real shell service: GIO's default handler of a private URI
// scheme, a desktop entry that writes its environment to a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "platform/win/child_environment.h"
#include "platform/win/shell.h"

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> ReadEnvironment(const fs::path& file) {
  std::map<std::string, std::string> out;
  std::ifstream in(file, std::ios::binary);
  std::string entry;
  while (std::getline(in, entry, '\0')) {
    auto eq = entry.find('=');
    if (eq != std::string::npos) out[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return out;
}

TEST(ChildEnvironment, ProgramsOpenedGetTheUsersValues) {
  char pattern[] = "/tmp/vxo-child-env-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fs::path root = pattern;
  fs::path apps = root / "data" / "applications";
  fs::create_directories(apps);
  fs::create_directories(root / "config");
  fs::path out = root / "env.out";
  {
    std::ofstream entry(apps / "vxo-env-recorder.desktop");
    entry << "[Desktop Entry]\nType=Application\nName=recorder\nMimeType=x-scheme-handler/vxo-env-test;\n"
          << "Exec=sh -c 'env -0 > " << (root / "env.part").string() << " && mv " << (root / "env.part").string()
          << " " << out.string() << "' sh %u\n";
    std::ofstream mime(root / "config" / "mimeapps.list");
    mime << "[Default Applications]\nx-scheme-handler/vxo-env-test=vxo-env-recorder.desktop\n";
  }
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);

  // One the user had, one the user had not, one the engine gave back.
  setenv("VXO_TEST_USER_SET", "the user's", 1);
  unsetenv("VXO_TEST_USER_UNSET");
  setenv("VXO_TEST_GIVEN_BACK", "kept", 1);
  vxo::platform::SetEngineVariable("VXO_TEST_USER_SET", "engine");
  vxo::platform::SetEngineVariable("VXO_TEST_USER_UNSET", "engine");
  // A second change keeps the user's first value.
  vxo::platform::SetEngineVariable("VXO_TEST_USER_SET", "engine again");
  vxo::platform::SetEngineVariable("VXO_TEST_GIVEN_BACK", "engine");
  vxo::platform::GiveBackEngineVariable("VXO_TEST_GIVEN_BACK");
  EXPECT_STREQ(getenv("VXO_TEST_USER_SET"), "engine again");
  EXPECT_STREQ(getenv("VXO_TEST_USER_UNSET"), "engine");
  EXPECT_STREQ(getenv("VXO_TEST_GIVEN_BACK"), "kept");

  ASSERT_GT(ShellExecute(nullptr, "open", "vxo-env-test://x", nullptr, nullptr, 5), 32);
  for (int i = 0; i < 200 && !fs::exists(out); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(out)) << "the handler did not run";
  auto env = ReadEnvironment(out);
  EXPECT_EQ(env["VXO_TEST_USER_SET"], "the user's");
  EXPECT_EQ(env.count("VXO_TEST_USER_UNSET"), 0u) << env["VXO_TEST_USER_UNSET"];
  EXPECT_EQ(env["VXO_TEST_GIVEN_BACK"], "kept");
  // The program's own environment still is the engine's.
  EXPECT_STREQ(getenv("VXO_TEST_USER_SET"), "engine again");
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
