// What the pages keep beyond their web process: the cache files of page
// event 204/205 and each window's state for this run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "support/recording_msgbox.h"
#include "unit/mainfrm/fake_bar.h"
#include "unit/registry/settings_env.h"

using vxo::testing::FakeBar;
using vxo::testing::FakePage;
using vxo::testing::FakeWindow;
namespace fs = std::filesystem;

namespace {

// Texts as the fake page records them.
std::vector<std::string> S(std::initializer_list<std::string> texts) {
  std::vector<std::string> out;
  // The "s:" prefix marks an argument recorded as a string. An empty text still gives an element,
  // so S({"timeline2", ""}) is {"s:timeline2", "s:"}, and an answer without text can be told from
  // no answer at all.
  for (const auto& t : texts) out.push_back("s:" + t);
  return out;
}

// The texts handed back with App_SetStoredText, in order.
std::vector<std::vector<std::string>> HandedBack(const FakePage& page) {
  std::vector<std::vector<std::string>> out;
  // Calls with other names are passed over, so a test that compares this list says nothing about
  // them; use CallNames where the whole sequence matters.
  for (const auto& c : page.calls)
    if (c.name == "App_SetStoredText") out.push_back(c.args);
  return out;
}

// Nothing is filtered here, so comparing the result also fails on an extra call or on calls in the
// wrong order.
std::vector<std::string> CallNames(const FakePage& page) {
  std::vector<std::string> out;
  for (const auto& c : page.calls) out.push_back(c.name);
  return out;
}

// Each test gets its own bar whose cache lies two levels below `folder`. SetUp creates none of
// these directories, so a test may take the mere existence of `folder` as proof that something was
// written.
class StoreTest : public vxo::testing::SettingsTest {
 protected:
  void SetUp() override {
    // The base class goes first, because the next statement builds a path from its root_.
    SettingsTest::SetUp();
    // Inside the fixture's folder, which goes with it.
    folder = root_ / "store";
    bar.core.SetCacheFolder((folder / "vexo" / "velmora").string());
  }
  fs::path folder;
  FakeBar bar;
  vxo::testing::RecordingMessageBox boxes;
};

TEST_F(StoreTest, CacheTextsGoToPrivateFilesAndComeBack) {
  const std::string text = "[{\"id\":\"7\",\"text\":\"<b>|&\\u2028\"}]";
  bar.core.StorePageText("0", "timeline1", text);
  const fs::path file = folder / "vexo" / "velmora" / "timeline1.json";
  ASSERT_TRUE(fs::exists(file));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // st_mode also holds the file type, so the mask leaves just the permission bits for the
  // comparison.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "only the user reads the cache";
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Looking at the whole directory instead of one expected name catches a leftover whatever it is
  // called.
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path().filename(), "timeline1.json") << "no temporary file stays behind";

  bar.core.HandBackPageText("0", "timeline1");
  // timeline2 was never stored. The page still gets an answer for it, with an empty text.
  bar.core.HandBackPageText("0", "timeline2");
  EXPECT_EQ(HandedBack(bar.barPage), (std::vector<std::vector<std::string>>{S({"timeline1", text}), S({"timeline2", ""})}));

  bar.core.StorePageText("0", "timeline1", "newer");
  // The reader takes the bare name and adds ".json" itself, as the core does when it writes.
  EXPECT_EQ(vxo::mainfrm::ReadCacheFile(file.parent_path().string(), "timeline1"), "newer");
  bar.core.StorePageText("0", "timeline1", "");
  EXPECT_FALSE(fs::exists(file)) << "an empty text removes it";
}

// Any program of the user can put something else at a kept text's name: a
// FIFO (whose open would wait for a writer for good), a link, a file of
// another user, one too large. Each is handed back as no text at once, and
// the program's own next write replaces it.
TEST_F(StoreTest, WhatIsNoRegularFileOfTheUserIsHandedBackAsNothingAndNeverWaitedFor) {
  const fs::path cache = folder / "vexo" / "velmora";
  const fs::path state = folder / "state";
  fs::create_directories(cache);
  fs::create_directories(state);
  bar.core.SetStateFolder(state.string());
  ASSERT_EQ(::mkfifo((cache / "timeline0.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((state / "drafts.json").c_str(), 0600), 0);
  std::ofstream(folder / "elsewhere.json") << "[\"not the cache\"]";
  fs::create_symlink(folder / "elsewhere.json", cache / "timeline1.json");
  // One byte more than 1 MiB: 1048576 + 1 spaces.
  std::ofstream(cache / "timeline2.json") << std::string((1 << 20) + 1, ' ');
  // Giving a file to another user needs root. Without it timeline3.json is never made, and the
  // same empty answer below then comes from a file that does not exist.
  const bool root = ::geteuid() == 0;
  if (root) {
    std::ofstream(cache / "timeline3.json") << "[\"another user's\"]";
    ASSERT_EQ(::chown((cache / "timeline3.json").c_str(), 65534, 65534), 0);
  }

  // Run where a wait would show: a reader held by a FIFO is let go by
  // opening its other end, and the case fails.
  auto handBack = std::async(std::launch::async, [&] {
    for (const char* name : {"timeline0", "timeline1", "timeline2", "timeline3"}) bar.core.HandBackPageText("0", name);
  });
  // Ten seconds is the limit for all four names together. A result other than ready means that the
  // worker is still held in an open or a read.
  bool waited = handBack.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
  for (const fs::path& fifo : {cache / "timeline0.json", state / "drafts.json"}) {
    if (!waited) break;
    // With O_NONBLOCK this open fails at once when no reader holds the FIFO, so the release cannot
    // hang too. When a reader is there, opening and closing the write end gives it an end of file
    // and lets it go on.
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  // The worker fills bar.barPage, so it must have finished before the calls are read on this
  // thread.
  handBack.wait();
  EXPECT_FALSE(waited) << "the bar waited on a FIFO";
  EXPECT_EQ(HandedBack(bar.barPage), (std::vector<std::vector<std::string>>{
                                         S({"timeline0", ""}), S({"timeline1", ""}), S({"timeline2", ""}),
                                         S({"timeline3", ""})}));

  // The drafts: read at a close, then written over the FIFO.
  auto drafts = std::async(std::launch::async, [&] { return vxo::mainfrm::ReadCacheFile(state.string(), "drafts"); });
  waited = drafts.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
  if (waited) {
    int fd = ::open((state / "drafts.json").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  // get() waits for the reader to end, so it has to come after the release above, or a held reader
  // would block the test for good.
  EXPECT_EQ(drafts.get(), "");
  EXPECT_FALSE(waited) << "the drafts reader waited on a FIFO";

  bar.core.StorePageText("0", "timeline0", "mine");
  EXPECT_EQ(vxo::mainfrm::ReadCacheFile(cache.string(), "timeline0"), "mine");
  bar.core.StorePageText("0", "timeline1", "mine too");
  // symlink_status looks at the entry itself. A plain status would follow a link that was still
  // there and report its regular target.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache / "timeline1.json"))) << "the link is replaced";
  std::ifstream outside(folder / "elsewhere.json");
  // The target keeps its content, which shows that the write replaced the link and did not go
  // through it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outside), {}), "[\"not the cache\"]");
}

TEST_F(StoreTest, NamesCannotLeaveTheFolder) {
  // In turn: a step to the parent, a separator, no name, a leading dot, a dot inside, a space, and
  // a name of 33 characters.
  for (const char* name : {"../x", "a/b", "", ".hidden", "name.json", "x y", "abcdefghijabcdefghijabcdefghijabc"}) {
    bar.core.StorePageText("0", name, "text");
    EXPECT_FALSE(vxo::mainfrm::IsStoreName(name)) << name;
  }
  EXPECT_FALSE(fs::exists(folder)) << "nothing was written";
  bar.core.HandBackPageText("0", "../x");
  // A refused name gets no answer at all, unlike a valid name without a file, which gets an empty
  // text.
  EXPECT_TRUE(bar.barPage.calls.empty());
}

TEST_F(StoreTest, TheCacheFolderFollowsXdgCacheHome) {
  vxo::testing::ScopedEnv cache("XDG_CACHE_HOME", "/x/cache");
  EXPECT_EQ(vxo::mainfrm::PageCacheFolder(), "/x/cache/vexo/velmora");
  // A relative value does not count, and the folder falls back to .cache under HOME. This guard is
  // destroyed before the outer one, so the two are undone in reverse order.
  vxo::testing::ScopedEnv relative("XDG_CACHE_HOME", "rel/cache");
  EXPECT_EQ(vxo::mainfrm::PageCacheFolder(), std::string(std::getenv("HOME")) + "/.cache/vexo/velmora");
}

TEST_F(StoreTest, SessionTextsStayInMemoryPerWindow) {
  // The first argument is the window's number, and the same name "session" is kept apart for each:
  // "0" is the bar and "2" the dialog. The draft is stored before window 2 exists.
  bar.core.StorePageText("0", "session", "bar state");
  bar.core.StorePageText("2", "session", "draft");
  EXPECT_FALSE(fs::exists(folder)) << "session texts never reach the disk";
  FakeWindow* dialog = bar.GiveWindow("2", true);
  bar.core.HandBackPageText("2", "session");
  EXPECT_EQ(HandedBack(dialog->page), (std::vector<std::vector<std::string>>{S({"session", "draft"})}));
  EXPECT_TRUE(HandedBack(bar.barPage).empty()) << "the answer goes to the page that asked";
}

TEST_F(StoreTest, ABarThatComesBackGetsItsStateAndIsSignedInAgain) {
  bar.core.SetUserName("demo");
  bar.core.HandBackPageText("0", "session");
  // A user name is already set, yet App_SetUserInfo is not sent, because no session text has been
  // stored so far.
  EXPECT_EQ(CallNames(bar.barPage), (std::vector<std::string>{"App_SetStoredText"})) << "first load: nothing to restore";
  bar.barPage.calls.clear();
  bar.core.StorePageText("0", "session", "{\"view\":2}");
  bar.core.HandBackPageText("0", "session");
  // The state comes before the sign-in. The assertion stops the test here if a call is missing,
  // since the next lines index into the list.
  ASSERT_EQ(CallNames(bar.barPage), (std::vector<std::string>{"App_SetStoredText", "App_SetUserInfo"}));
  EXPECT_EQ(bar.barPage.calls[0].args, S({"session", "{\"view\":2}"}));
  EXPECT_EQ(bar.barPage.calls[1].args[1], "s:demo");
}

TEST_F(StoreTest, ADialogThatComesBackGetsItsOpenersCallsAgainAndItsDraft) {
  bar.core.HandleUrlNavigate("VXO://108|WBDialgos.html?t=#&pageindex=1|2|-1|-1");
  FakeWindow* dialog = bar.Dialog();
  ASSERT_NE(dialog, nullptr);
  bar.core.HandBackPageText("2", "session");
  // Command 111 names the window, the function to call in its page and the argument. The core has
  // to remember these calls to repeat them later.
  bar.core.HandleUrlNavigate("VXO://111|2|SetInfoJSON|{\"id\":\"5\"}");
  bar.core.HandleUrlNavigate("VXO://111|2|SetDlgContext|1");
  bar.core.StorePageText("2", "session", "半句话");
  dialog->page.calls.clear();
  // the web process died; the reloaded page asks at its load
  bar.core.HandBackPageText("2", "session");
  // The opener's calls are repeated in their first order, and the draft follows them.
  EXPECT_EQ(CallNames(dialog->page), (std::vector<std::string>{"SetInfoJSON", "SetDlgContext", "App_SetStoredText"}));
  EXPECT_EQ(dialog->page.calls[0].args, S({"{\"id\":\"5\"}"}));
  EXPECT_EQ(dialog->page.calls[2].args, S({"session", "半句话"}));

  // opened anew: the old draft and calls are gone
  bar.core.HandleUrlNavigate("VXO://108|WBDialgos.html?t=#&pageindex=5|2|-1|-1");
  dialog->page.calls.clear();
  bar.core.HandBackPageText("2", "session");
  EXPECT_EQ(CallNames(dialog->page), (std::vector<std::string>{"App_SetStoredText"}));
  EXPECT_EQ(dialog->page.calls[0].args, S({"session", ""}));
}

}  // namespace
