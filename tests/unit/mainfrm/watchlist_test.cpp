// Command 116: the signed-in account's own stocks and the bar's switches for
// them, kept in the settings store and handed to the bar's page and the
// general window's page.
#include <gtest/gtest.h>

#include "app/Functions.h"
#include "mainfrm/Watchlist.h"
#include "unit/mainfrm/fake_bar.h"
#include "unit/registry/settings_env.h"

using vxo::mainfrm::kWatchlistKey;
using vxo::mainfrm::ParseWatchlist;
using vxo::testing::FakeBar;
using vxo::testing::FakePage;
using vxo::testing::FakeWindow;

namespace {

// The tests send command 116 as the page would and then look at both results: the answer recorded
// by a fake page and the value left in the settings store.
class WatchlistCommandTest : public vxo::testing::SettingsTest {
 protected:
  FakeBar bar;
  // The last App_SetWatchList a page got, as "codes|interleave|alert".
  static std::string LastAnswer(const FakePage& page) {
    // Walking from the back finds the newest answer, so earlier answers need not be cleared
    // between steps.
    for (auto it = page.calls.rbegin(); it != page.calls.rend(); ++it) {
      if (it->name != "App_SetWatchList") continue;
      std::string text;
      for (std::size_t i = 0; i < it->args.size(); ++i) text += (i ? "|" : "") + it->args[i].substr(2);
      return text;
    }
    return "<none>";
  }
  static std::string Kept(const std::string& account) {
    std::string value;
    AccessRegistry("HKEY_CURRENT_USER", kWatchlistKey, account, "<none>", REG_MODE_READ, value);
    return value;
  }
};

}  // namespace

TEST(WatchlistRules, StoredTextsAreCheckedAgain) {
  // Empty pieces and repeats are dropped and the order stays. A code with a space, markup, a bar
  // or a byte outside ASCII is dropped alone, without spoiling its neighbours. Of the last two,
  // the one of 17 characters goes and the one of 16 stays.
  struct Case {
    const char* text;
    std::vector<std::string> codes;
  } cases[] = {
      {"", {}},
      {"600519.sh,000858.sz", {"600519.sh", "000858.sz"}},
      {"600519.sh,,600519.sh,x", {"600519.sh", "x"}},
      {"a b,<b>,600000.sh|1,\xE8\x8C\x85,300750.sz", {"300750.sz"}},
      {"12345678901234567,1234567890123456", {"1234567890123456"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseWatchlist(c.text), c.codes) << c.text;
  std::string many;
  // Forty codes, 600000 to 600039, with a comma after the last. The first thirty are kept, so the
  // list ends at 600029.
  for (int i = 0; i < 40; ++i) many += std::to_string(600000 + i) + ",";
  auto codes = ParseWatchlist(many);
  ASSERT_EQ(codes.size(), 30u);
  EXPECT_EQ(codes.front(), "600000");
  EXPECT_EQ(codes.back(), "600029");
}

TEST_F(WatchlistCommandTest, AddAndRemoveKeepTheOrderPerAccountAndAnswerBothPages) {
  FakeWindow* general = bar.GiveWindow("1", false);  // still loading the stocks page
  bar.core.SetUserName("demo");
  bar.core.HandleUrlNavigate("VXO://116|GET");
  EXPECT_EQ(LastAnswer(bar.barPage), "|0|0");
  EXPECT_EQ(LastAnswer(general->page), "|0|0");
  // The third code repeats the first. It is not added again and does not move, so three codes
  // remain in the order of their first adding.
  for (const char* code : {"600519.sh", "000858.sz", "600519.sh", "300750.sz"})
    bar.core.HandleUrlNavigate(std::string("VXO://116|ADD|") + code);
  EXPECT_EQ(LastAnswer(bar.barPage), "600519.sh,000858.sz,300750.sz|0|0");
  bar.core.HandleUrlNavigate("VXO://116|DEL|000858.sz");
  bar.core.HandleUrlNavigate("VXO://116|DEL|000001.sz");  // not there
  EXPECT_EQ(LastAnswer(general->page), "600519.sh,300750.sz|0|0");
  EXPECT_EQ(Kept("demo"), "600519.sh,300750.sz");

  // Another account has a list of its own; the first one's stays.
  bar.core.SetUserName("lina");
  bar.core.HandleUrlNavigate("VXO://116|GET");
  EXPECT_EQ(LastAnswer(bar.barPage), "|0|0");
  bar.core.HandleUrlNavigate("VXO://116|ADD|000001.sz");
  bar.core.SetUserName("demo");
  bar.core.HandleUrlNavigate("VXO://116|GET");
  EXPECT_EQ(LastAnswer(bar.barPage), "600519.sh,300750.sz|0|0");
  EXPECT_EQ(Kept("lina"), "000001.sz");

  // Emptied, the account's value goes.
  bar.core.HandleUrlNavigate("VXO://116|DEL|600519.sh");
  bar.core.HandleUrlNavigate("VXO://116|DEL|300750.sz");
  // Removing the last code deletes the value instead of leaving an empty text behind.
  EXPECT_EQ(Kept("demo"), "<none>");
  EXPECT_EQ(LastAnswer(bar.barPage), "|0|0");
}

TEST_F(WatchlistCommandTest, AtMostThirtyAndOnlyCodes) {
  bar.core.SetUserName("demo");
  // The 31st code, 600030, is refused; it does not push out the oldest one.
  for (int i = 0; i < 31; ++i) bar.core.HandleUrlNavigate("VXO://116|ADD|" + std::to_string(600000 + i));
  auto codes = ParseWatchlist(Kept("demo"));
  ASSERT_EQ(codes.size(), 30u);
  EXPECT_EQ(codes.back(), "600029");
  // Cleared so that any answer to the commands below would show. None of them may answer or change
  // the list.
  bar.barPage.calls.clear();
  for (const char* bad : {"VXO://116|ADD|", "VXO://116|ADD|<img>", "VXO://116|ADD|60,0", "VXO://116|DEL|a b",
                          "VXO://116|PUT|600000", "VXO://116|SET|OTHER|1", "VXO://116|"})
    bar.core.HandleUrlNavigate(bad);
  EXPECT_TRUE(bar.barPage.calls.empty());
  EXPECT_EQ(ParseWatchlist(Kept("demo")), codes);
  // A hand-made value of another type is no list, and no error.
  std::string dword = "DWORD:7";
  // The stored value now has the type of a number. Reading it as a list gives no codes, and the
  // request is still answered.
  AccessRegistry("HKEY_CURRENT_USER", kWatchlistKey, "demo", "", REG_MODE_WRITE, dword);
  bar.core.HandleUrlNavigate("VXO://116|GET");
  EXPECT_EQ(LastAnswer(bar.barPage), "|0|0");
}

TEST_F(WatchlistCommandTest, SwitchesAreKeptAndNobodySignedInGetsNothing) {
  bar.core.HandleUrlNavigate("VXO://116|GET");
  bar.core.HandleUrlNavigate("VXO://116|ADD|600519.sh");
  // Without a signed-in account neither the request nor the adding is answered.
  EXPECT_TRUE(bar.barPage.calls.empty());
  bar.core.SetUserName("demo");
  bar.core.HandleUrlNavigate("VXO://116|SET|INTERLEAVE|1");
  EXPECT_EQ(LastAnswer(bar.barPage), "|1|0");
  bar.core.HandleUrlNavigate("VXO://116|SET|ALERT|1");
  // Only the switch named in the command changes, and "yes" does not count as on: INTERLEAVE falls
  // back to 0 while ALERT stays 1, which gives "|0|1".
  bar.core.HandleUrlNavigate("VXO://116|SET|INTERLEAVE|yes");
  EXPECT_EQ(LastAnswer(bar.barPage), "|0|1");
  std::string value;
  // The switch lies under the program's own key with a fixed name, not under the account's name as
  // the list does.
  AccessRegistry("HKEY_CURRENT_USER", "\\Software\\Vexo\\Velmora", "StockAlert", "", REG_MODE_READ, value);
  EXPECT_EQ(value, "1");
}
