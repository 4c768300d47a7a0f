// The dialog's drafts: the bounded list and its file, and how the bar keeps
// the draft named by the dialog's state when the dialog is closed, replaced
// or asks, and at quit, and hands it back to the next dialog, also after a
// restart.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mainfrm/DraftStore.h"
#include "support/recording_msgbox.h"
#include "unit/mainfrm/fake_bar.h"
#include "unit/registry/settings_env.h"

using vxo::mainfrm::Draft;
using vxo::mainfrm::DraftsOfAccount;
using vxo::mainfrm::DraftsText;
using vxo::mainfrm::ParseDrafts;
using vxo::mainfrm::PutDraft;
using vxo::testing::FakeBar;
using vxo::testing::FakeWindow;
namespace fs = std::filesystem;

namespace {

// Gives a complete JSON string with its quotes and escapes, so any text can be joined into an
// object by hand.
std::string Quote(const std::string& text) { return nlohmann::json(text).dump(); }

// Lists the drafts in stored order, oldest first, so a comparison checks the order as well as the
// contents.
std::vector<std::string> Keys(const std::vector<Draft>& drafts) {
  std::vector<std::string> out;
  for (const auto& d : drafts) out.push_back(d.account + ":" + d.key);
  return out;
}

// The result of PutDraft says whether the list changed and so needs writing. Replacing a draft
// moves it to the end: "demo:post" goes in first, and after its new text it stands behind
// "demo:pm/amy" and "bob:post". An empty text removes a draft, and removing one that isn't there
// changes nothing.
TEST(DraftList, PutReplacesRemovesAndKeepsTheNewestLast) {
  std::vector<Draft> drafts;
  EXPECT_TRUE(PutDraft(drafts, {"demo", "post", "a"}));
  EXPECT_TRUE(PutDraft(drafts, {"demo", "pm/amy", "b"}));
  EXPECT_TRUE(PutDraft(drafts, {"bob", "post", "c"})) << "accounts keep their own";
  EXPECT_FALSE(PutDraft(drafts, {"bob", "post", "c"})) << "unchanged newest: nothing to write";
  EXPECT_TRUE(PutDraft(drafts, {"demo", "post", "a2"}));
  EXPECT_EQ(Keys(drafts), (std::vector<std::string>{"demo:pm/amy", "bob:post", "demo:post"}));
  EXPECT_EQ(drafts.back().text, "a2");
  EXPECT_TRUE(PutDraft(drafts, {"demo", "pm/amy", ""})) << "an emptied input removes its draft";
  EXPECT_FALSE(PutDraft(drafts, {"demo", "pm/amy", ""}));
  EXPECT_EQ(Keys(drafts), (std::vector<std::string>{"bob:post", "demo:post"}));
}

// A refused draft must leave the list as it was, so that one oversized input can't push out drafts
// already kept. Size counts after escaping as well: the control character \x01 takes six bytes in
// JSON, so 200 KiB of it becomes about 1.2 million bytes.
TEST(DraftList, StaysWithinItsBounds) {
  std::vector<Draft> drafts;
  // [what, draft]: none of these changes the list
  const std::vector<std::pair<std::string, Draft>> refused = {
      {"no key", {"demo", "", "x"}},
      {"a key over the limit", {"demo", std::string(vxo::mainfrm::kMaxDraftKeyBytes + 1, 'k'), "x"}},
      {"a text over the limit", {"demo", "post", std::string(vxo::mainfrm::kMaxDraftBytes + 1, 'x')}},
      {"a text that escapes to more than the file holds", {"demo", "post", std::string(200 * 1024, '\x01')}},
  };
  for (const auto& [what, draft] : refused) EXPECT_FALSE(PutDraft(drafts, draft)) << what;
  EXPECT_TRUE(drafts.empty());

  // Five more than the list holds, so reply/0 to reply/4 are dropped and reply/5 comes first.
  for (std::size_t i = 0; i < vxo::mainfrm::kMaxDrafts + 5; ++i)
    PutDraft(drafts, {"demo", "reply/" + std::to_string(i), "t"});
  ASSERT_EQ(drafts.size(), vxo::mainfrm::kMaxDrafts);
  EXPECT_EQ(drafts.front().key, "reply/5") << "the oldest gave way";

  // large drafts: the file never grows over its limit, the newest stays
  for (int i = 0; i < 8; ++i)
    EXPECT_TRUE(PutDraft(drafts, {"demo", "big/" + std::to_string(i), std::string(vxo::mainfrm::kMaxDraftBytes, 'x')}));
  EXPECT_LE(DraftsText(drafts).size(), vxo::mainfrm::kMaxDraftsFileBytes);
  EXPECT_EQ(drafts.back().key, "big/7");
}

// The text mixes markup, quotes, a backslash, line separators and a bar, and must come back from
// the file unchanged. DraftsOfAccount gives one object from key to text for a single account, and
// "{}" when it has no drafts.
TEST(DraftList, AFileIsReadBackAndHostileFilesGiveNothingElse) {
  std::vector<Draft> drafts;
  const std::string hostile = "</textarea><script>x()</script>\"\\\n\u2028|";
  PutDraft(drafts, {"demo", "pm/a\"b", hostile});
  PutDraft(drafts, {"演示", "post", "半句话"});
  EXPECT_EQ(ParseDrafts(DraftsText(drafts)), drafts);
  EXPECT_EQ(DraftsOfAccount(drafts, "demo"), "{\"pm/a\\\"b\":" + Quote(hostile) + "}");
  EXPECT_EQ(DraftsOfAccount(drafts, "nobody"), "{}");

  // [file text, drafts read from it]
  const std::vector<std::pair<std::string, std::size_t>> files = {
      {"", 0},
      {"not json", 0},
      {"[]", 0},
      {"{\"drafts\":{}}", 0},
      {"{\"drafts\":[1,\"x\",null,{\"account\":\"a\",\"key\":\"k\"},{\"account\":1,\"key\":\"k\",\"text\":\"t\"}]}", 0},
      {"{\"drafts\":[{\"account\":\"a\",\"key\":\"\",\"text\":\"t\"},{\"account\":\"a\",\"key\":\"k\",\"text\":\"\"}]}", 0},
      {"{\"drafts\":[{\"account\":\"a\",\"key\":\"k\",\"text\":\"t\",\"more\":[1]},{\"account\":\"a\",\"key\":\"k\",\"text\":\"u\"}]}", 1},
      {"{\"drafts\":[{\"account\":\"a\",\"key\":\"k\",\"text\":\"t\"}", 0},
      {std::string(vxo::mainfrm::kMaxDraftsFileBytes + 1, ' '), 0},
  };
  // Entries with a missing, empty or wrongly typed field are skipped, unknown fields are ignored,
  // and a repeated account and key counts once. A file that is cut off gives nothing at all. The
  // message shows just the start of the text, as one case is longer than the size limit.
  for (const auto& [text, count] : files) EXPECT_EQ(ParseDrafts(text).size(), count) << text.substr(0, 80);
}

// A file of 31 large drafts, then 14,000 entries of one key (each another
// text), under the file's limit: the newest of each key counts, in the
// order of the newest ones, as if each entry had been put in its turn.
// (Read once per entry, whatever the file holds: the fuzz target's time
// limit watches that.)
TEST(DraftList, ManyEntriesOfOneKeyReadAsTheNewestOfEach) {
  nlohmann::json entries = nlohmann::json::array();
  for (int big = 0; big < 31; ++big)
    entries.push_back({{"account", "demo"}, {"key", "pm/u" + std::to_string(big)}, {"text", std::string(14000, 'y')}});
  for (int k = 0; k < 14000; ++k)
    entries.push_back({{"account", "demo"}, {"key", "post"}, {"text", k == 13999 ? "z" : (k % 2 ? "a" : "b")}});
  const std::string text = nlohmann::json{{"drafts", entries}}.dump();
  ASSERT_LE(text.size(), vxo::mainfrm::kMaxDraftsFileBytes);
  std::vector<Draft> drafts = ParseDrafts(text);
  ASSERT_EQ(drafts.size(), 32u);
  EXPECT_EQ(drafts.front().key, "pm/u0");
  EXPECT_EQ(drafts.back().key, "post");
  EXPECT_EQ(drafts.back().text, "z");

  // More keys than the list holds: the newest 32, as putting the entries
  // one by one gives.
  std::vector<Draft> many;
  nlohmann::json wide = nlohmann::json::array();
  for (int k = 0; k < 40; ++k) wide.push_back({{"account", "a"}, {"key", "k" + std::to_string(k)}, {"text", std::string(20000, 'z')}});
  drafts = ParseDrafts(nlohmann::json{{"drafts", wide}}.dump());
  ASSERT_EQ(drafts.size(), 32u);
  EXPECT_EQ(drafts.front().key, "k8");
  EXPECT_EQ(drafts.back().key, "k39");
  for (const auto& entry : wide) PutDraft(many, {entry["account"], entry["key"], entry["text"]});
  EXPECT_EQ(many, drafts) << "reading a file gives what putting its entries gives";
}

class DraftsTest : public vxo::testing::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // Inside the fixture's folder, which goes with it.
    folder = root_ / "drafts";
    state = folder / "state" / "vexo" / "velmora";
    file = state / "drafts.json";
  }
  // A bar as started: signed in, with its folders.
  std::unique_ptr<FakeBar> StartBar(const std::string& account = "demo") {
    auto bar = std::make_unique<FakeBar>();
    bar->core.SetCacheFolder((folder / "cache").string());
    bar->core.SetStateFolder(state.string());
    bar->core.SetUserName(account);
    return bar;
  }
  // A dialog of `kind` opened as its openers do.
  static FakeWindow* OpenDialog(FakeBar& bar, int kind) {
    bar.core.HandleUrlNavigate("VXO://108|WBDialgos.html?t=#&pageindex=" + std::to_string(kind) + "|2|-1|-1");
    return bar.Dialog();
  }
  // The dialog's state as its page writes it while the user types.
  static void Type(FakeBar& bar, const std::string& key, const std::string& text, bool keep = false) {
    bar.core.StorePageText("2", "session",
                      "{\"draft\":" + Quote(text) + ",\"key\":" + Quote(key) +
                          ",\"keep\":" + (keep ? "true" : "false") + "}");
  }
  // What the dialog page gets when it asks for its drafts.
  static std::string DraftsHandedTo(FakeBar& bar, FakeWindow* dialog) {
    dialog->page.calls.clear();
    bar.core.HandBackPageText("2", "drafts");
    for (const auto& c : dialog->page.calls)
      if (c.name == "App_SetStoredText" && c.args.size() == 2 && c.args[0] == "s:drafts") return c.args[1].substr(2);
    return "<none>";
  }
  fs::path folder, state, file;
  vxo::testing::RecordingMessageBox boxes;
};

// The inner block destroys the first bar, so the second one can know the draft only from the file.
TEST_F(DraftsTest, ADialogClosedWithTextKeepsItForTheNextDialogOfItsKindAfterARestart) {
  {
    auto bar = StartBar();
    FakeWindow* dialog = OpenDialog(*bar, 5);
    ASSERT_NE(dialog, nullptr);
    Type(*bar, "post", "还没写完");
    EXPECT_FALSE(fs::exists(file)) << "typing alone writes nothing";
    dialog->CloseByUser();
    ASSERT_TRUE(fs::exists(file)) << "closing keeps it";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask 0777 removes the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "only the user reads drafts";
    ASSERT_EQ(::stat(state.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const auto& e : fs::directory_iterator(state)) EXPECT_EQ(e.path().filename(), "drafts.json") << "no temporary file";
    EXPECT_EQ(DraftsHandedTo(*bar, OpenDialog(*bar, 5)), "{\"post\":\"还没写完\"}");
  }
  auto again = StartBar();
  EXPECT_EQ(DraftsHandedTo(*again, OpenDialog(*again, 5)), "{\"post\":\"还没写完\"}") << "after a restart";
  auto other = StartBar("bob");
  EXPECT_EQ(DraftsHandedTo(*other, OpenDialog(*other, 5)), "{}") << "another account sees none";
}

// The hook asks for the drafts from inside the page load. The bar must therefore have them ready
// before it starts loading, not after the window is shown.
TEST_F(DraftsTest, APageGetsItsDraftsWhileItLoadsBeforeTheWindowShows) {
  auto bar = StartBar();
  // Closing leaves the dialog object in place. The hook set on it below runs at the next opening
  // because that window is used again.
  OpenDialog(*bar, 5)->CloseByUser();
  Type(*bar, "post", "写了一半", true);
  std::string during;
  bar->Dialog()->onShowPage = [&](const std::string&) { during = DraftsHandedTo(*bar, bar->Dialog()); };
  OpenDialog(*bar, 5);
  EXPECT_EQ(during, "{\"post\":\"写了一半\"}");
}

// Opening kind 6 over kind 1 must keep the old draft before the stored state is cleared. In the
// other order the text would be lost.
TEST_F(DraftsTest, ADialogReplacedByAnotherKeepsItsDraft) {
  auto bar = StartBar();
  OpenDialog(*bar, 1);
  Type(*bar, "reply/7", "回复一半");
  FakeWindow* next = OpenDialog(*bar, 6);
  EXPECT_EQ(DraftsHandedTo(*bar, next), "{\"reply/7\":\"回复一半\"}");
  // the replaced dialog's state is gone: the new page is no crash restore
  next->page.calls.clear();
  // The window gets an answer even when nothing is stored, namely an empty text.
  bar->core.HandBackPageText("2", "session");
  ASSERT_EQ(next->page.calls.size(), 1u);
  EXPECT_EQ(next->page.calls[0].args, (std::vector<std::string>{"s:session", "s:"}));
}

// Follows one draft through its life: kept on request, replaced by the text at quit, and removed
// by an empty text with "keep" set.
TEST_F(DraftsTest, KeptWhenThePageAsksAndAtQuitClearedWhenSentOrEmptied) {
  auto bar = StartBar();
  FakeWindow* dialog = OpenDialog(*bar, 5);
  Type(*bar, "post", "一");
  Type(*bar, "post", "一二", true);
  EXPECT_EQ(DraftsHandedTo(*bar, dialog), "{\"post\":\"一二\"}") << "kept at the page's pause";
  Type(*bar, "post", "一二三");
  // Without "keep" the last typed text was stored as state and no more, so this call is what moves
  // it into the drafts.
  bar->core.KeepDialogDraft();
  EXPECT_EQ(DraftsHandedTo(*bar, dialog), "{\"post\":\"一二三\"}") << "kept at quit";
  Type(*bar, "post", "", true);
  EXPECT_EQ(DraftsHandedTo(*bar, dialog), "{}") << "a sent or emptied input clears it at once";
}

TEST_F(DraftsTest, OnlyTheUsersOwnTextIsKept) {
  auto bar = StartBar();
  FakeWindow* dialog = OpenDialog(*bar, 5);
  Type(*bar, "post", "mine");
  dialog->CloseByUser();
  // a recommendation: the opener's text is in the input, not the user's
  dialog = OpenDialog(*bar, 5);
  // An empty key marks text that is not the user's own. It is neither kept nor allowed to replace
  // the draft already stored under "post".
  Type(*bar, "", "我向大家推荐…", true);
  dialog->CloseByUser();
  EXPECT_EQ(DraftsHandedTo(*bar, OpenDialog(*bar, 5)), "{\"post\":\"mine\"}") << "the older draft stays";
  // pages cannot write the drafts, states that are no dialog state keep nothing
  bar->core.StorePageText("2", "drafts", "{\"drafts\":[]}");
  bar->core.StorePageText("0", "drafts", "{\"drafts\":[]}");
  // In turn: no JSON, an array instead of an object, a draft that is not text, and a missing key.
  // The draft kept earlier has to survive all of them.
  for (const char* hostile : {"not json", "[]", "{\"draft\":1,\"key\":\"post\"}", "{\"draft\":\"x\"}"}) {
    bar->core.StorePageText("2", "session", hostile);
    bar->core.KeepDialogDraft();
  }
  EXPECT_EQ(DraftsHandedTo(*bar, bar->Dialog()), "{\"post\":\"mine\"}");
  // other windows get no drafts
  bar->barPage.calls.clear();
  // "0" is the bar's own page. It does get a reply, but with empty text in place of the drafts.
  bar->core.HandBackPageText("0", "drafts");
  ASSERT_EQ(bar->barPage.calls.size(), 1u);
  EXPECT_EQ(bar->barPage.calls[0].args, (std::vector<std::string>{"s:drafts", "s:"}));
}

TEST(DraftFolder, FollowsXdgStateHome) {
  vxo::testing::ScopedEnv home("HOME", "/h");
  // A null value removes the variable for the life of the guard. The later guards override it one
  // after another, each in force from where it stands.
  vxo::testing::ScopedEnv unset("XDG_STATE_HOME", nullptr);
  EXPECT_EQ(vxo::mainfrm::PageStateFolder(), "/h/.local/state/vexo/velmora");
  vxo::testing::ScopedEnv state("XDG_STATE_HOME", "/x/state");
  EXPECT_EQ(vxo::mainfrm::PageStateFolder(), "/x/state/vexo/velmora");
  vxo::testing::ScopedEnv relative("XDG_STATE_HOME", "rel/state");
  EXPECT_EQ(vxo::mainfrm::PageStateFolder(), "/h/.local/state/vexo/velmora") << "a relative path is ignored";
}

}  // namespace
