// The display-less system services: temporary folder, temporary files,
// clock, named mutexes, the drag setting, the shell's open action.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/win/mutex.h"
#include "platform/win/shell.h"
#include "platform/win/system.h"
#include "support/fake_screen.h"
#include "support/recording_shell.h"

namespace fs = std::filesystem;

namespace {

// A scratch folder and environment for one test; restores both afterwards.
class TempEnvironment : public ::testing::Test {
 protected:
  // mkdtemp writes the final name into the pattern, so it has to be a writable array. Both
  // variables are saved before a test can change them.
  void SetUp() override {
    char pattern[] = "/tmp/vxo-sys-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    Save("XDG_RUNTIME_DIR");
    Save("TMPDIR");
  }
  void TearDown() override {
    // A variable that was not set before is removed again and not set to an empty text, since the
    // two can mean different things to its readers.
    for (auto& [name, value] : saved_) {
      if (value.second) setenv(name.c_str(), value.first.c_str(), 1);
      else unsetenv(name.c_str());
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // getenv returns null for an unset variable. The flag keeps that apart from a variable that is
  // set but empty.
  void Save(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    saved_[name] = {v ? v : "", v != nullptr};
  }
  // The mode is set with chmod because the process umask would cut bits from a mode given at
  // creation. A folder that already exists is accepted, so a test may ask for the same name
  // repeatedly.
  std::string MakeFolder(const std::string& name, mode_t mode) {
    const std::string path = root_ + "/" + name;
    fs::create_directories(path);
    chmod(path.c_str(), mode);
    return path;
  }
  std::string root_;
  std::map<std::string, std::pair<std::string, bool>> saved_;
};

using TempFolder = TempEnvironment;
using NamedMutexTest = TempEnvironment;

}  // namespace

TEST_F(TempFolder, PrefersAPrivateRuntimeFolder) {
  const std::string runtime = MakeFolder("run", 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // The folder comes back with a slash at its end, so callers can append a file name directly.
  EXPECT_EQ(GetUserTempFolder(), runtime + "/");
}

TEST_F(TempFolder, FallsBackToAPrivateFolderUnderTmpdir) {
  // Access for the group or for others is enough to pass over the runtime folder. to_string writes
  // the mode in decimal, so 0777 gives the folder "rt511" and 0750 gives "rt488", two separate
  // folders.
  struct Case {
    const char* name;
    mode_t runtimeMode;  // 0: variable unset
  } cases[] = {{"unset", 0}, {"shared runtime folder", 0777}, {"group-readable", 0750}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.runtimeMode) setenv("XDG_RUNTIME_DIR", MakeFolder(std::string("rt") + std::to_string(c.runtimeMode), c.runtimeMode).c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    // The folder is open to everyone, with the sticky bit, as /tmp usually is. It stays between
    // the cases, so the later ones also show that a folder made by an earlier call is accepted
    // again.
    const std::string tmp = MakeFolder("tmp", 01777);
    setenv("TMPDIR", tmp.c_str(), 1);
    const std::string expected = tmp + "/vexo-" + std::to_string(geteuid()) + "/";
    EXPECT_EQ(GetUserTempFolder(), expected);
    struct stat st {};
    ASSERT_EQ(stat(expected.c_str(), &st), 0);
    // The folder must be private even though its parent is open to everyone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST_F(TempFolder, RefusesAFolderSomebodyElsePrepared) {
  unsetenv("XDG_RUNTIME_DIR");
  const std::string tmp = MakeFolder("tmp", 01777);
  setenv("TMPDIR", tmp.c_str(), 1);
  // The same path that the function would choose, taken before it is called for the first time.
  const std::string planted = tmp + "/vexo-" + std::to_string(geteuid());
  // A world-writable folder, and a symbolic link to one: both refused.
  fs::create_directory(planted);
  chmod(planted.c_str(), 0777);
  // An empty answer means there is no usable folder. The function must not repair the planted
  // folder or use it as it is.
  EXPECT_EQ(GetUserTempFolder(), "");
  fs::remove(planted);
  // The link's target is private and belongs to the user, so only the link itself can be the
  // ground for refusing it.
  fs::create_symlink(MakeFolder("elsewhere", 0700), planted);
  EXPECT_EQ(GetUserTempFolder(), "");
  // Giving a folder to another user needs root, so this part runs only there.
  if (geteuid() == 0) {
    // Owned by another user, even with the right mode.
    fs::remove(planted);
    fs::create_directory(planted);
    chmod(planted.c_str(), 0700);
    ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
    EXPECT_EQ(GetUserTempFolder(), "");
  }
}

TEST_F(TempFolder, GetTempPathReportsTheSizeItNeeds) {
  const std::string runtime = MakeFolder("run", 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const std::string expected = runtime + "/";
  char small[4];
  // When the buffer is too small, the result is the size needed, with the closing zero. On success
  // it is the length without it. The scratch path has 24 characters, so with "/run/" the path has
  // 29: the first call returns 30, the second 29.
  EXPECT_EQ(GetTempPath(sizeof small, small), expected.size() + 1);
  std::vector<char> buffer(expected.size() + 1);
  EXPECT_EQ(GetTempPath(static_cast<DWORD>(buffer.size()), buffer.data()), expected.size());
  EXPECT_EQ(std::string(buffer.data()), expected);
}

TEST_F(TempFolder, TempFileNamesAreNewPrivateFiles) {
  const std::string folder = MakeFolder("files", 0700);
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    char name[4096];
    ASSERT_NE(GetTempFileName(folder.c_str(), "^_^xyz", 0, name), 0u);
    const std::string path = name;
    // Only the first three characters of the prefix are used: "^_^xyz" gives names that start with
    // "^_^". The rfind from position 0 tests for a beginning.
    EXPECT_EQ(path.rfind(folder + "/^_^", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".tmp");
    struct stat st {};
    ASSERT_EQ(stat(name, &st), 0);
    // The call creates the empty file as well as naming it, which reserves the name and lets its
    // permissions be checked.
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    names.insert(path);
  }
  // The set drops duplicates, so 20 entries mean that no name was given out twice.
  EXPECT_EQ(names.size(), 20u);
  char name[4096];
  // A folder that does not exist is not created. The call returns 0.
  EXPECT_EQ(GetTempFileName((root_ + "/missing").c_str(), "x", 0, name), 0u);
}

TEST(Clock, TickCountMovesForward) {
  const DWORD start = GetTickCount();
  usleep(20000);
  // The subtraction is unsigned, so it stays right when the counter wraps around between the two
  // readings.
  const DWORD elapsed = GetTickCount() - start;
  // The sleep lasts 20 ms. The lower bound leaves room for a coarse clock, and the wide upper one
  // allows for a busy machine but catches a clock that runs backwards, since that would wrap to a
  // huge number.
  EXPECT_GE(elapsed, 15u);
  EXPECT_LT(elapsed, 60000u);
}

TEST(SystemSettings, DragSettingIsKeptAndWorkingSetTrimAccepted) {
  BOOL full = FALSE;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &full, 0));
  EXPECT_TRUE(full);
  // Setting passes the new value in the second argument, while reading writes through the pointer
  // in the third.
  ASSERT_TRUE(SystemParametersInfo(SPI_SETDRAGFULLWINDOWS, FALSE, nullptr, 0));
  ASSERT_TRUE(SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &full, 0));
  EXPECT_FALSE(full);
  // The setting outlives this test, so it is put back to the value the test found.
  SystemParametersInfo(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
  // An unknown action is refused, not silently accepted.
  EXPECT_FALSE(SystemParametersInfo(0x1234, 0, &full, 0));
  // In the Win32 API, passing -1 for both limits asks for the working set to be trimmed. The call
  // succeeds for the current process and fails for a null handle.
  const auto all = static_cast<std::uintptr_t>(-1);
  EXPECT_TRUE(SetProcessWorkingSetSize(GetCurrentProcess(), all, all));
  EXPECT_FALSE(SetProcessWorkingSetSize(nullptr, all, all));
}

TEST(Screen, AnswersFromTheInstalledServiceAndIsEmptyWithoutADisplay) {
  // No display here: no screen, no cursor, no work area.
  POINT cursor{5, 5};
  RECT area{};
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 0);
  EXPECT_FALSE(GetCursorPos(&cursor));
  EXPECT_FALSE(SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0));
  {
    // The fake screen is installed for this block only. When it goes out of scope, the service
    // that was there before answers again.
    vxo::testing::FakeScreen screen;
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 800);
    // An unknown metric gives 0, with a screen as without one.
    EXPECT_EQ(GetSystemMetrics(42), 0);
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, 700);
    EXPECT_EQ(cursor.y, 12);
    EXPECT_FALSE(GetCursorPos(nullptr));
    ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0));
    // The work area ends at 770 on a screen 800 high, so it is not simply the full screen handed
    // back.
    EXPECT_EQ(area.bottom, 770);
    EXPECT_EQ(vxo::platform::GetWorkArea().right, 1280);
  }
  // The screen it found is back.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
  EXPECT_FALSE(SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0));
}

TEST_F(NamedMutexTest, SecondCreatorSeesItExistsUntilTheFirstCloses) {
  // Named mutexes live in the runtime folder. A private one keeps the test apart from a running
  // program that uses the same name.
  setenv("XDG_RUNTIME_DIR", MakeFolder("run", 0700).c_str(), 1);
  HANDLE first = CreateMutex(nullptr, TRUE, "VXOVMEXE");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE second = CreateMutex(nullptr, TRUE, "VXOVMEXE");
  ASSERT_NE(second, nullptr);
  // The second creator gets a valid handle too, so only GetLastError tells it that the name was
  // already taken.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(CloseHandle(first));
  // The handle is known to be closed: closing it again fails with an error and releases nothing
  // else.
  EXPECT_FALSE(CloseHandle(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE third = CreateMutex(nullptr, TRUE, "VXOVMEXE");
  // With both handles closed the name is free, so the third creator counts as the first again.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(third);
}

TEST_F(NamedMutexTest, NamesStayInsideTheFolder) {
  const std::string runtime = MakeFolder("run", 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  vxo::platform::NamedMutex climbing("../../escape");
  ASSERT_TRUE(climbing.Owned());
  // The path must lie directly in the runtime folder. The "../" parts of the name may not lead out
  // of it, nor may they make subfolders.
  EXPECT_EQ(fs::path(climbing.Path()).parent_path(), fs::path(runtime));
  // The "Local\" prefix known from Windows contains a backslash. Such a name must work and stay in
  // the folder as well.
  vxo::platform::NamedMutex other("Local\\VXOVMEXE");
  ASSERT_TRUE(other.Owned());
  EXPECT_EQ(fs::path(other.Path()).parent_path(), fs::path(runtime));
  EXPECT_EQ(CreateMutex(nullptr, TRUE, ""), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Shell, OnlyTheOpenVerbReachesTheService) {
  vxo::testing::RecordingShell shell;
  // As in the Win32 API, a result above 32 means success. A missing verb, an empty one and "OPEN"
  // in capitals all count as open.
  EXPECT_GT(ShellExecute(nullptr, nullptr, "http://127.0.0.1:1/help/", nullptr, nullptr, 5), 32);
  EXPECT_GT(ShellExecute(nullptr, "", "http://a/", "", "", 5), 32);
  EXPECT_GT(ShellExecute(nullptr, "OPEN", "http://b/", nullptr, nullptr, 1), 32);
  EXPECT_EQ(ShellExecute(nullptr, "print", "http://c/", nullptr, nullptr, 1), SE_ERR_NOASSOC);
  // An empty target is refused before the service is asked, so it is absent from the list of
  // opened addresses below.
  EXPECT_EQ(ShellExecute(nullptr, "open", "", nullptr, nullptr, 1), SE_ERR_FNF);
  // The service now says no. The address is still recorded, because the service was asked, but the
  // caller gets an error code.
  shell.answer = false;
  EXPECT_EQ(ShellExecute(nullptr, "open", "http://d/", nullptr, nullptr, 1), SE_ERR_NOASSOC);
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"http://127.0.0.1:1/help/", "http://a/", "http://b/", "http://d/"}));
}

TEST(Shell, TheDesktopServiceRefusesTextThatIsNoAddress) {
  // Neither reaches a handler: no scheme, and a relative path.
  EXPECT_FALSE(vxo::platform::CurrentShellService().Open("not an address"));
  EXPECT_FALSE(vxo::platform::CurrentShellService().Open("relative/file.html"));
}
