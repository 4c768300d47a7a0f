// What the pages keep beyond their web process: the cache files of page
// event 204/205 and each window's state for this run.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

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
  // The fake page marks text arguments with "s:", so expected values need the same prefix to
  // compare equal.
  std::vector<std::string> out;
  for (const auto& t : texts) out.push_back("s:" + t);
  return out;
}

// The texts handed back with App_SetStoredText, in order.
std::vector<std::vector<std::string>> HandedBack(const FakePage& page) {
  // Other calls on the page are skipped, so a test can check the stored texts without listing
  // everything else the page received.
  std::vector<std::vector<std::string>> out;
  for (const auto& c : page.calls)
    if (c.name == "App_SetStoredText") out.push_back(c.args);
  return out;
}

// Keeps the order of the calls, which the tests of a returning page depend on.
std::vector<std::string> CallNames(const FakePage& page) {
  std::vector<std::string> out;
  for (const auto& c : page.calls) out.push_back(c.name);
  return out;
}

class StoreTest : public vxo::testing::SettingsTest {
 protected:
  // The process id and the test name keep parallel runs apart, and leftovers of an earlier run are
  // removed. The folder is deliberately not created here: tests take its absence as proof that
  // nothing was written.
  void SetUp() override {
    SettingsTest::SetUp();
    folder = fs::temp_directory_path() / ("vxo-store-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    bar.core.SetCacheFolder((folder / "vexo" / "velmora").string());
  }
  // The error_code overload keeps a failed removal from throwing during the clean-up. The base
  // class is torn down last, in reverse order of SetUp.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
    SettingsTest::TearDown();
  }
  fs::path folder;
  FakeBar bar;
  vxo::testing::RecordingMessageBox boxes;
};

TEST_F(StoreTest, CacheTextsGoToPrivateFilesAndComeBack) {
  // Quotes, markup, the "|" separator and a backslash escape are in the text because it must come
  // back unchanged, byte for byte.
  const std::string text = "[{\"id\":\"7\",\"text\":\"<b>|&\\u2028\"}]";
  bar.core.StorePageText("0", "timeline1", text);
  const fs::path file = folder / "vexo" / "velmora" / "timeline1.json";
  ASSERT_TRUE(fs::exists(file));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "only the user reads the cache";
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Every entry of the folder is checked, so a leftover under any other name fails the test.
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path().filename(), "timeline1.json") << "no temporary file stays behind";

  bar.core.HandBackPageText("0", "timeline1");
  // Nothing was ever stored as timeline2. The page still gets an answer, with an empty text, so it
  // need not wait for one.
  bar.core.HandBackPageText("0", "timeline2");
  EXPECT_EQ(HandedBack(bar.barPage), (std::vector<std::vector<std::string>>{S({"timeline1", text}), S({"timeline2", ""})}));

  // A second store under the same name replaces the text, it does not append to it.
  bar.core.StorePageText("0", "timeline1", "newer");
  EXPECT_EQ(vxo::mainfrm::ReadCacheFile(file.parent_path().string(), "timeline1"), "newer");
  bar.core.StorePageText("0", "timeline1", "");
  EXPECT_FALSE(fs::exists(file)) << "an empty text removes it";
}

TEST_F(StoreTest, NamesCannotLeaveTheFolder) {
  // Besides path parts, the list has an empty name, a hidden one, one with a dot, one with a space
  // and one of 33 characters. None may become a file name.
  for (const char* name : {"../x", "a/b", "", ".hidden", "name.json", "x y", "abcdefghijabcdefghijabcdefghijabc"}) {
    bar.core.StorePageText("0", name, "text");
    EXPECT_FALSE(vxo::mainfrm::IsStoreName(name)) << name;
  }
  EXPECT_FALSE(fs::exists(folder)) << "nothing was written";
  // A bad name gets no answer at all, unlike a good name without a file, which is answered with an
  // empty text.
  bar.core.HandBackPageText("0", "../x");
  EXPECT_TRUE(bar.barPage.calls.empty());
}

TEST_F(StoreTest, TheCacheFolderFollowsXdgCacheHome) {
  vxo::testing::ScopedEnv cache("XDG_CACHE_HOME", "/x/cache");
  EXPECT_EQ(vxo::mainfrm::PageCacheFolder(), "/x/cache/vexo/velmora");
  // The XDG rules ask for absolute paths, so a relative value is ignored and the default below
  // HOME is used.
  vxo::testing::ScopedEnv relative("XDG_CACHE_HOME", "rel/cache");
  EXPECT_EQ(vxo::mainfrm::PageCacheFolder(), std::string(std::getenv("HOME")) + "/.cache/vexo/velmora");
}

TEST_F(StoreTest, SessionTextsStayInMemoryPerWindow) {
  // Both windows use the same name "session". The texts must be kept apart by window number, or
  // "draft" would overwrite "bar state".
  bar.core.StorePageText("0", "session", "bar state");
  bar.core.StorePageText("2", "session", "draft");
  EXPECT_FALSE(fs::exists(folder)) << "session texts never reach the disk";
  // The window appears only after its text was stored, so the text is held under the number and
  // not in the window.
  FakeWindow* dialog = bar.GiveWindow("2", true);
  bar.core.HandBackPageText("2", "session");
  EXPECT_EQ(HandedBack(dialog->page), (std::vector<std::vector<std::string>>{S({"session", "draft"})}));
  EXPECT_TRUE(HandedBack(bar.barPage).empty()) << "the answer goes to the page that asked";
}

TEST_F(StoreTest, ABarThatComesBackGetsItsStateAndIsSignedInAgain) {
  bar.core.SetUserName("demo");
  // The page is answered although it has no state yet, but no sign-in follows: without a stored
  // state this counts as a first load.
  bar.core.HandBackPageText("0", "session");
  EXPECT_EQ(CallNames(bar.barPage), (std::vector<std::string>{"App_SetStoredText"})) << "first load: nothing to restore";
  bar.barPage.calls.clear();
  // From here on a state exists, so the next request is taken for a reload. The page then gets its
  // state first and the user's sign-in after it.
  bar.core.StorePageText("0", "session", "{\"view\":2}");
  bar.core.HandBackPageText("0", "session");
  ASSERT_EQ(CallNames(bar.barPage), (std::vector<std::string>{"App_SetStoredText", "App_SetUserInfo"}));
  EXPECT_EQ(bar.barPage.calls[0].args, S({"session", "{\"view\":2}"}));
  EXPECT_EQ(bar.barPage.calls[1].args[1], "s:demo");
}

TEST_F(StoreTest, ADialogThatComesBackGetsItsOpenersCallsAgainAndItsDraft) {
  // Command 108 opens the dialog as window "2", the number that the 111 commands and the session
  // calls below use.
  bar.core.HandleUrlNavigate("VXO://108|WBDialgos.html?t=#&pageindex=1|2|-1|-1");
  FakeWindow* dialog = bar.Dialog();
  ASSERT_NE(dialog, nullptr);
  // The request of the first load. Calls that the opener makes after it must also be there after a
  // reload.
  bar.core.HandBackPageText("2", "session");
  bar.core.HandleUrlNavigate("VXO://111|2|SetInfoJSON|{\"id\":\"5\"}");
  bar.core.HandleUrlNavigate("VXO://111|2|SetDlgContext|1");
  bar.core.StorePageText("2", "session", "半句话");
  // Forgets what the page received so far, so that only the calls caused by the reload are
  // compared.
  dialog->page.calls.clear();
  // the web process died; the reloaded page asks at its load
  bar.core.HandBackPageText("2", "session");
  // The opener's calls are repeated in their original order, and the draft comes last, after the
  // calls that set the dialog up.
  EXPECT_EQ(CallNames(dialog->page), (std::vector<std::string>{"SetInfoJSON", "SetDlgContext", "App_SetStoredText"}));
  EXPECT_EQ(dialog->page.calls[0].args, S({"{\"id\":\"5\"}"}));
  EXPECT_EQ(dialog->page.calls[2].args, S({"session", "半句话"}));

  // opened anew: the old draft and calls are gone
  bar.core.HandleUrlNavigate("VXO://108|WBDialgos.html?t=#&pageindex=5|2|-1|-1");
  dialog->page.calls.clear();
  bar.core.HandBackPageText("2", "session");
  // Only the answer itself is left. Opening the dialog again dropped the recorded calls, and the
  // empty text below shows that the draft went with them.
  EXPECT_EQ(CallNames(dialog->page), (std::vector<std::string>{"App_SetStoredText"}));
  EXPECT_EQ(dialog->page.calls[0].args, S({"session", ""}));
}

}  // namespace
