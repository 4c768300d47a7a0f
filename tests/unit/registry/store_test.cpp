// The hive file on disk: where it lives, that it survives kills, full disks,
// damage and read-only folders, and that the other roots stay empty.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win/registry/registry.h"
#include "platform/win/registry/store.h"
#include "platform/xdg/xdg.h"
#include "unit/registry/settings_env.h"

namespace reg = vxo::platform::registry;
using vxo::testing::ReadText;
using vxo::testing::RunInChild;
using vxo::testing::ScopedEnv;
using vxo::testing::WriteText;
namespace fs = std::filesystem;

namespace {

constexpr const char* kProduct = "\\Software\\Vexo\\Velmora";

std::string TextOf(const char* key, const char* name) {
  auto value = reg::QueryValue(reg::RootKey::kCurrentUser, key, name);
  return value ? value->data : "<missing>";
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(folder, ec)) found.push_back(entry.path().filename());
  std::sort(found.begin(), found.end());
  return found;
}

// A hive with something in it, to check later that nothing else changed.
void SeedHive() {
  using reg::RegValue;
  auto cu = reg::RootKey::kCurrentUser;
  ASSERT_EQ(reg::SetValue(cu, kProduct, "UserName", RegValue::Text("张三")), reg::Result::kOk);
  ASSERT_EQ(reg::SetValue(cu, kProduct, "Top", RegValue::Text("1")), reg::Result::kOk);
  ASSERT_EQ(reg::SetValue(cu, kProduct, "Blob", RegValue::Binary(std::string(5000, 'b'))), reg::Result::kOk);
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(reg::SetValue(cu, "Software\\Other\\K" + std::to_string(i), "v", RegValue::Dword(i)),
              reg::Result::kOk);
  }
}

class StoreTest : public vxo::testing::SettingsTest {};

}  // namespace

TEST_F(StoreTest, ChangesPersistPrivatelyUnderTheConfigFolder) {
  auto cu = reg::RootKey::kCurrentUser;
  EXPECT_FALSE(reg::KeyExists(cu, kProduct));
  EXPECT_FALSE(fs::exists(config_ / "vexo")) << "reading creates nothing";
  ASSERT_EQ(reg::SetValue(cu, kProduct, "Top", reg::RegValue::Text("7")), reg::Result::kOk);
  EXPECT_EQ(reg::HivePath(), HivePath().string());
  EXPECT_EQ(fs::status(HivePath()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(config_ / "vexo").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_NE(ReadText(HivePath()).find("\"Top\"=\"7\""), std::string::npos);
  EXPECT_EQ(TextOf(kProduct, "top"), "7");
  EXPECT_EQ(FilesIn(config_ / "vexo"), std::vector<fs::path>{"user.reg"}) << "no temporary file left";

  ASSERT_EQ(reg::DeleteValue(cu, kProduct, "Top"), reg::Result::kOk);
  EXPECT_EQ(reg::DeleteValue(cu, kProduct, "Top"), reg::Result::kNotFound);
  EXPECT_TRUE(reg::KeyExists(cu, kProduct));
  ASSERT_EQ(reg::DeleteSubkey(cu, "Software", "VEXO"), reg::Result::kOk);
  EXPECT_FALSE(reg::KeyExists(cu, "Software\\Vexo\\Velmora"));
}

TEST_F(StoreTest, OtherRootsAreEmptyAndRefuseChanges) {
  for (auto root : {reg::RootKey::kClassesRoot, reg::RootKey::kLocalMachine, reg::RootKey::kUsers}) {
    EXPECT_EQ(reg::SetValue(root, "Software", "x", reg::RegValue::Text("y")), reg::Result::kRefused);
    EXPECT_EQ(reg::CreateKey(root, "Software"), reg::Result::kRefused);
    EXPECT_FALSE(reg::KeyExists(root, "Software"));
    EXPECT_FALSE(reg::QueryValue(root, "Software", "x"));
    EXPECT_EQ(reg::DeleteValue(root, "Software", "x"), reg::Result::kNotFound);
  }
  EXPECT_FALSE(fs::exists(config_ / "vexo"));
}

TEST_F(StoreTest, ConfigFolderComesFromTheEnvironment) {
  // Unset: $HOME/.config.
  {
    ScopedEnv unset("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(vxo::platform::xdg::ConfigHome(), (home_ / ".config").string());
  }
  // Relative: not to be used, by the XDG rules.
  {
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(vxo::platform::xdg::ConfigHome(), (home_ / ".config").string());
  }
  // Set to a folder that does not exist yet: made on the first write.
  fs::path missing = root_ / "not" / "there";
  ScopedEnv fresh("XDG_CONFIG_HOME", missing.c_str());
  EXPECT_EQ(TextOf(kProduct, "Top"), "<missing>");
  EXPECT_FALSE(fs::exists(missing));
  ASSERT_EQ(reg::SetValue(reg::RootKey::kCurrentUser, kProduct, "Top", reg::RegValue::Text("3")),
            reg::Result::kOk);
  EXPECT_TRUE(fs::exists(missing / "vexo" / "user.reg"));
  EXPECT_EQ(TextOf(kProduct, "Top"), "3");
}

TEST_F(StoreTest, DamagedHiveIsMovedAsideAndDefaultsFollow) {
  auto cu = reg::RootKey::kCurrentUser;
  const std::string damaged = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software]\n\"x\"=\"cut";
  WriteText(HivePath(), damaged);
  EXPECT_EQ(TextOf(kProduct, "Top"), "<missing>");
  // Moved on the first read, kept byte for byte, never deleted.
  std::vector<fs::path> files = FilesIn(config_ / "vexo");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].string().rfind("user.reg.damaged-", 0), 0u) << files[0];
  EXPECT_EQ(ReadText(config_ / "vexo" / files[0]), damaged);

  ASSERT_EQ(reg::SetValue(cu, kProduct, "Top", reg::RegValue::Text("5")), reg::Result::kOk);
  EXPECT_EQ(TextOf(kProduct, "Top"), "5");

  // A second damaged hive in the same second gets its own name.
  WriteText(HivePath(), "garbage");
  ASSERT_EQ(reg::SetValue(cu, kProduct, "Left", reg::RegValue::Text("9")), reg::Result::kOk);
  EXPECT_EQ(TextOf(kProduct, "Top"), "<missing>") << "the write started from defaults";
  EXPECT_EQ(TextOf(kProduct, "Left"), "9");
  EXPECT_EQ(FilesIn(config_ / "vexo").size(), 3u);
}

TEST_F(StoreTest, LeftoverTemporaryFilesDoNotMatterAndAreCleared) {
  SeedHive();
  std::string before = ReadText(HivePath());
  WriteText(config_ / "vexo" / ".user.reg.tmp-abcdef", "Windows Registry Editor Version 5.00\n[HKEY_CURRE");
  EXPECT_EQ(TextOf(kProduct, "Top"), "1");
  ASSERT_EQ(reg::SetValue(reg::RootKey::kCurrentUser, kProduct, "Top", reg::RegValue::Text("2")),
            reg::Result::kOk);
  EXPECT_EQ(FilesIn(config_ / "vexo"), std::vector<fs::path>{"user.reg"});
}

TEST_F(StoreTest, ReadOnlyFolderReadsAndRefusesWrites) {
  SeedHive();
  std::string before = ReadText(HivePath());
  fs::path folder = config_ / "vexo";
  int status = RunInChild(
      [&]() {
        if (::chmod(folder.c_str(), 0500) != 0) return 10;
        auto cu = reg::RootKey::kCurrentUser;
        if (TextOf(kProduct, "UserName") != "张三") return 11;
        if (reg::SetValue(cu, kProduct, "Top", reg::RegValue::Text("2")) != reg::Result::kRefused) return 12;
        if (reg::DeleteValue(cu, kProduct, "Top") != reg::Result::kRefused) return 13;
        if (reg::CreateKey(cu, "Software\\New") != reg::Result::kRefused) return 14;
        if (TextOf(kProduct, "Top") != "1") return 15;
        return 0;
      },
      /*unprivileged=*/true, root_);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadText(HivePath()), before);
}

TEST_F(StoreTest, UnreadableHiveIsNeitherMovedNorOverwritten) {
  SeedHive();
  std::string before = ReadText(HivePath());
  int status = RunInChild(
      [&]() {
        if (::chmod(HivePath().c_str(), 0200) != 0) return 10;
        if (TextOf(kProduct, "Top") != "<missing>") return 11;
        if (reg::SetValue(reg::RootKey::kCurrentUser, kProduct, "Top", reg::RegValue::Text("2")) !=
            reg::Result::kRefused) {
          return 12;
        }
        return 0;
      },
      /*unprivileged=*/true, root_);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FilesIn(config_ / "vexo"), std::vector<fs::path>{"user.reg"});
  fs::permissions(HivePath(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadText(HivePath()), before);
}

TEST_F(StoreTest, FullDiskLeavesTheOldHive) {
  SeedHive();
  std::string before = ReadText(HivePath());
  // A file size limit makes writes fail past it, as a full disk does.
  int status = RunInChild([&]() {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = before.size() + 100;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    auto result = reg::SetValue(reg::RootKey::kCurrentUser, kProduct, "Huge",
                                reg::RegValue::Binary(std::string(20000, 'h')));
    return result == reg::Result::kRefused ? 0 : 11;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadText(HivePath()), before);
  EXPECT_EQ(FilesIn(config_ / "vexo"), std::vector<fs::path>{"user.reg"}) << "temporary file removed";
}

// Two processes writing at once (the program and vxoreg, say) never lose
// each other's changes.
TEST_F(StoreTest, ConcurrentWritersKeepEveryChange) {
  constexpr int kEach = 40;
  std::fflush(nullptr);
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = ::fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      for (int i = 0; i < kEach; ++i) {
        std::string name = "W" + std::to_string(w) + "-" + std::to_string(i);
        if (reg::SetValue(reg::RootKey::kCurrentUser, kProduct, name, reg::RegValue::Dword(i)) !=
            reg::Result::kOk) {
          ::_exit(1);
        }
      }
      ::_exit(0);
    }
  }
  for (pid_t pid : writers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto values = reg::ListValues(reg::RootKey::kCurrentUser, kProduct);
  EXPECT_EQ(values.size(), 2u * kEach);
}

// A writer killed at any moment leaves a hive that parses and holds either
// the value being written or the one before it; everything else unchanged.
TEST_F(StoreTest, KilledWritersNeverDamageTheHive) {
  SeedHive();
  auto cu = reg::RootKey::kCurrentUser;
  ASSERT_EQ(reg::SetValue(cu, kProduct, "Counter", reg::RegValue::Text("0")), reg::Result::kOk);
  reg::Hive reference;
  ASSERT_EQ(reg::LoadHive(&reference), reg::LoadResult::kLoaded);

  // Kill within a few write times, whatever this build's and this disk's
  // speed: some writers then die in the middle of a write, others between.
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(reg::SetValue(cu, kProduct, "Counter", reg::RegValue::Text(std::to_string(i))), reg::Result::kOk);
  }
  ASSERT_EQ(reg::SetValue(cu, kProduct, "Counter", reg::RegValue::Text("0")), reg::Result::kOk);
  auto writeUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count() / 6;
  std::mt19937 random(12345);
  std::uniform_int_distribution<long> delayUs(0, std::max<long>(1000, 6 * writeUs));
  int last = 0;
  int killedMidway = 0;
  // At least kMinRounds kills however slow the machine is; more while time allows.
  constexpr int kMinRounds = 40;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  int rounds = 0;
  for (; rounds < 150 && (rounds < kMinRounds || std::chrono::steady_clock::now() < deadline); ++rounds) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(pipeFds[0]);
      // Announce each value before writing it; a value is "started" once
      // announced, whether or not its write finished.
      for (int n = last + 1;; ++n) {
        if (::write(pipeFds[1], &n, sizeof n) != sizeof n) ::_exit(2);
        // Values of varying length, so a torn write would show.
        std::string text = std::to_string(n) + ":" + std::string(n % 997, 'x');
        if (reg::SetValue(cu, kProduct, "Counter", reg::RegValue::Text(text)) != reg::Result::kOk) ::_exit(3);
      }
    }
    ::close(pipeFds[1]);
    // Wait until the writer is in its loop, however loaded the machine.
    int started = last;
    int n = 0;
    if (::read(pipeFds[0], &n, sizeof n) == sizeof n) started = n;
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed on its own, status " << status;
    while (::read(pipeFds[0], &n, sizeof n) == sizeof n) started = n;
    ::close(pipeFds[0]);

    reg::Hive hive;
    ASSERT_EQ(reg::LoadHive(&hive), reg::LoadResult::kLoaded) << "round " << rounds;
    const reg::RegValue* counter = hive.Find(reg::SplitKeyPath(kProduct))->FindValue("Counter");
    ASSERT_NE(counter, nullptr);
    int stored = std::stoi(counter->data);
    ASSERT_EQ(counter->data, std::to_string(stored) + (stored ? ":" + std::string(stored % 997, 'x') : ""));
    // The last value announced was either fully written or not at all.
    ASSERT_TRUE(stored == started || stored == started - 1)
        << "stored " << stored << ", started " << started;
    if (stored != started) ++killedMidway;
    last = stored;
    // Everything else as it was.
    hive.Find(reg::SplitKeyPath(kProduct))->SetValue("Counter", reg::RegValue::Text("0"));
    ASSERT_EQ(reg::FormatHive(hive), reg::FormatHive(reference)) << "round " << rounds;
  }
  EXPECT_GT(killedMidway, 0) << "no writer was ever caught in the middle of a write";
  EXPECT_GT(last, 0) << "no writer ever finished a write";
  std::printf("%d rounds, %d writes, %d kills in the middle of a write (one write takes about %ld us)\n",
              rounds, last, killedMidway, static_cast<long>(writeUs));
}
