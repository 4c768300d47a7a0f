// The page command protocol against a fake bar, fake windows and a private
// settings folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/Functions.h"
#include "mainfrm/PageProtocol.h"
#include "support/recording_msgbox.h"
#include "support/settings_values.h"
#include "unit/mainfrm/fake_bar.h"
#include "unit/registry/settings_env.h"

using vxo::mainfrm::CommandCode;
using vxo::mainfrm::IsWebAddress;
using vxo::testing::FakeBar;
using vxo::testing::FakeWindow;
using vxo::testing::RecordingMessageBox;
using vxo::testing::RecordingShell;
using vxo::testing::kCurrentUser;
using vxo::testing::kProductKey;
using vxo::testing::ReadSetting;
using vxo::testing::WriteSetting;

namespace {

std::string ReadPassword() {
  std::string value;
  AccessProtectedRegistry(kCurrentUser, kProductKey, "Password", "<none>", REG_MODE_READ, value);
  return value;
}

// The recorders belong to the fixture and not to the bar: they also catch the boxes and opened
// addresses of other bars that a test creates, so such a test has to clear them between rows.
class CommandTest : public vxo::testing::SettingsTest {
 protected:
  FakeBar bar;
  RecordingMessageBox boxes;
  RecordingShell shell;
};

}  // namespace

// The first six characters are skipped without being looked at, so "XXXXXX101|a" gives 101. In
// "VXO:/1|06" the six end just before the bar, which leaves nothing to read and gives -1. A
// leading blank and hexadecimal are accepted (0x65 is 101); a missing bar, letters or a number too
// large for an int give -1.
TEST(CommandGrammar, CodeIsTakenFromTheSeventhCharacterToTheFirstBar) {
  struct Case {
    const char* text;
    int code;
  } cases[] = {
      {"VXO://106|", 106},     {"vxo://110|", 110},   {"XXXXXX101|a", 101}, {"VXO://106|a|b", 106},
      {"VXO://|106", -1},      {"VXO:/1|06", -1},     {"VXO://abc|", -1},   {"VXO://106", -1},
      {"VXO:// 107|", 107},    {"VXO://0x65|", 101},  {"", -1},             {"|", -1},
      {"VXO://99999999999|", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandCode(c.text), c.code) << c.text;
}

TEST(CommandGrammar, WebAddressesAreHttpAndHttpsOnly) {
  struct Case {
    const char* address;
    bool web;
  } cases[] = {
      {"http://127.0.0.1/x.zip", true}, {"HTTPS://example.org/v.zip", true}, {"hTtP://a", true},
      {"/usr/bin/xterm", false},        {"file:///etc/passwd", false},      {"ftp://host/f", false},
      {"http://", false},               {"", false},                        {" http://a", false},
      {"javascript:alert(1)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
}

// Command 106 serves as the probe because running it leaves the entry "ShowBarInFront" in the
// bar's log. What follows its bar does not matter, but the bar itself must be there.
TEST_F(CommandTest, ParsingRunsOnlyWellFormedCommandsInRange) {
  struct Case {
    const char* text;
    bool runs106;
  } cases[] = {
      {"VXO://106|", true}, {"VXO://106|/", true},  {"vxo://106|SHOWMAINFORM", true}, {"VXO://106", false},
      {"VXO://106/", false}, {"", false},           {"VXO://abc|", false},            {"VXO://|106", false},
  };
  for (const auto& c : cases) {
    // Without this an entry from an earlier row would make a command that did not run look as if
    // it had.
    bar.log.clear();
    bar.core.HandleUrlNavigate(c.text);
    EXPECT_EQ(bar.Logged("ShowBarInFront"), c.runs106) << c.text;
  }
  // Codes outside the protocol's table do nothing at all.
  const auto& commands = vxo::mainfrm::PageProtocol::kCommands;
  // The two neighbours are computed from the ends of the table, so they move along when commands
  // are added. This needs the table to stay sorted by code, lowest first.
  const std::string below = "VXO://" + std::to_string(std::begin(commands)->code - 1) + "|";
  const std::string above = "VXO://" + std::to_string(std::prev(std::end(commands))->code + 1) + "|";
  bar.log.clear();
  for (const std::string& text : {below, above, std::string("VXO://-1|"), std::string("VXO://0|")})
    bar.core.HandleUrlNavigate(text);
  // Compares the whole log instead of one entry, so no action of any kind may have taken place.
  EXPECT_TRUE(bar.log.empty());
  EXPECT_TRUE(boxes.boxes.empty());
}

// The fields after 101 are user name, password, save password, log in automatically and start with
// the system. The command stores them, fetches the user information from the login page, hands
// everything to the bar's page and then closes the login window. The user information must be
// fetched before the window goes.
TEST_F(CommandTest, LoginSucceededSavesHandsOverAndClosesTheLoginWindow) {
  FakeWindow* login = bar.GiveWindow("1", true);
  login->page.answer = "{\"id\":\"7\",\"name\":\"demo\"}";
  WriteSetting("ReplyMsgID", "11");
  WriteSetting("NewestPMID", "33");
  // Flashing is switched on first, in the mode used while logging in, so that the checks further
  // down show the command changing both.
  bar.flashEnabled = true;
  bar.flashMode = 0;

  bar.core.HandleUrlNavigate("VXO://101|demo|secret|1|1|0");

  EXPECT_EQ(ReadSetting("UserName"), "demo");
  EXPECT_EQ(ReadSetting("SavePassword"), "1");
  EXPECT_EQ(ReadSetting("AutoLogin"), "1");
  EXPECT_EQ(ReadPassword(), "secret");
  EXPECT_EQ(bar.core.UserName(), "demo");
  EXPECT_EQ(bar.core.UserInfo(), "{\"id\":\"7\",\"name\":\"demo\"}");
  // The command has already destroyed the login window by now, yet its page is still read here.
  // The fake must therefore keep destroyed windows alive until the test is over.
  ASSERT_EQ(login->page.calls.size(), 1u);
  EXPECT_EQ(login->page.calls[0].name, "App_GetUserInfo");
  ASSERT_EQ(bar.barPage.calls.size(), 1u);
  EXPECT_EQ(bar.barPage.calls[0].name, "App_SetUserInfo");
  // The three numbers at the end are message ids from the settings. The test stores 11 and 33 and
  // leaves the middle one unset, so it arrives as "0".
  EXPECT_EQ(bar.barPage.calls[0].args,
            (std::vector<std::string>{"s:{\"id\":\"7\",\"name\":\"demo\"}", "s:demo", "s:secret", "s:11", "s:0",
                                      "s:33"}));
  EXPECT_FALSE(bar.flashEnabled);
  EXPECT_EQ(bar.flashMode, 1);
  EXPECT_EQ(bar.trayImage, 0);
  EXPECT_EQ(bar.trayHint, "蓝桥阅栏 - V1.0.2.0");
  EXPECT_EQ(bar.core.SetupForm(), nullptr);
  ASSERT_EQ(bar.destroyed.size(), 1u);
  EXPECT_EQ(bar.destroyed[0], login);
  EXPECT_FALSE(bar.startChecked);
  EXPECT_FALSE(IsAutoStartSet());
  EXPECT_TRUE(boxes.boxes.empty());
}

// Two passwords are in play: the stored one, which must survive when saving is off, and the typed
// one, which the session uses and the bar's page receives.
TEST_F(CommandTest, LoginWithoutSavingKeepsTheStoredPasswordButHandsOverTheTypedOne) {
  std::string old = "stored-before";
  AccessProtectedRegistry(kCurrentUser, kProductKey, "Password", "", REG_MODE_WRITE, old);
  bar.core.HandleUrlNavigate("VXO://101|demo|typed-now|0|0|1");
  EXPECT_EQ(ReadPassword(), "stored-before");
  EXPECT_EQ(bar.core.UserPassword(), "typed-now");
  ASSERT_EQ(bar.barPage.calls.size(), 1u);
  EXPECT_EQ(bar.barPage.calls[0].args[2], "s:typed-now");
  // No login window: the user information is empty, nothing is destroyed.
  EXPECT_EQ(bar.barPage.calls[0].args[0], "s:");
  EXPECT_TRUE(bar.destroyed.empty());
  // Field 6 "1" switches start-with-system on.
  EXPECT_TRUE(bar.startChecked);
  EXPECT_TRUE(IsAutoStartSet());
}

// A command without the sixth field counts as "0" and not as "leave it alone". Both the menu mark
// and the stored entry are switched on first, so that the change is visible.
TEST_F(CommandTest, LoginWithFiveFieldsSwitchesStartWithSystemOff) {
  bar.startChecked = true;
  std::string path = vxo::ExecutablePath();
  AccessRegistry(kCurrentUser, vxo::kRunKey, vxo::ExecutableFileName(), "", REG_MODE_WRITE, path);
  ASSERT_TRUE(IsAutoStartSet());
  bar.core.HandleUrlNavigate("VXO://101|demo|pw|0|0");
  EXPECT_FALSE(bar.startChecked);
  EXPECT_FALSE(IsAutoStartSet());
}

// The page has an answer ready but reports failure. The answer must then be ignored, and the login
// carries on with empty information.
TEST_F(CommandTest, LoginWhosePageCallFailsTakesAnEmptyUserInfo) {
  FakeWindow* login = bar.GiveWindow("1", true);
  login->page.answers = false;
  login->page.answer = "should not be used";
  bar.core.HandleUrlNavigate("VXO://101|demo|pw|0|0|0");
  EXPECT_EQ(bar.core.UserInfo(), "");
}

// The password contains a bar on purpose: it reaches the page as a function argument and not as
// command text, so it is not split into fields. The window is not showing yet, and unlike 109, 111
// and 113 this command works on it all the same.
TEST_F(CommandTest, LoginPageIsFilledFromTheSettings) {
  WriteSetting("UserName", "张三");
  std::string pw = "p|w";
  AccessProtectedRegistry(kCurrentUser, kProductKey, "Password", "", REG_MODE_WRITE, pw);
  WriteSetting("SavePassword", "1");
  WriteSetting("AutoLogin", "0");
  FakeWindow* login = bar.GiveWindow("1", false);  // still loading: not shown yet

  bar.core.HandleUrlNavigate("VXO://102|LOGIN");

  ASSERT_EQ(login->page.calls.size(), 1u);
  EXPECT_EQ(login->page.calls[0].name, "App_SetInfo");
  EXPECT_EQ(login->page.calls[0].args, (std::vector<std::string>{"s:张三", "s:p|w", "s:1", "s:0", "s:0"}));
  EXPECT_TRUE(login->borderless);
}

// The login page gets its password through the protected read, so text stored as Base64 arrives
// decoded.
TEST_F(CommandTest, LoginPageReadsTheOlderBase64PasswordForm) {
  WriteSetting("Password", "ZGVtbw==");  // "demo"
  FakeWindow* login = bar.GiveWindow("1", false);
  bar.core.HandleUrlNavigate("VXO://102|LOGIN");
  ASSERT_EQ(login->page.calls.size(), 1u);
  EXPECT_EQ(login->page.calls[0].args[1], "s:demo");
}

// The page name is compared exactly, so "login" in small letters does nothing. The first command
// is sent before any window exists and must simply return.
TEST_F(CommandTest, PageLoadedActsOnlyForTheLoginPageWithAWindow) {
  bar.core.HandleUrlNavigate("VXO://102|LOGIN");  // no window: nothing
  FakeWindow* login = bar.GiveWindow("1", true);
  bar.core.HandleUrlNavigate("VXO://102|MAININDEX|蓝桥阅栏");
  bar.core.HandleUrlNavigate("VXO://102|login");
  EXPECT_TRUE(login->page.calls.empty());
  EXPECT_FALSE(login->borderless);
}

TEST_F(CommandTest, SettingsErrorInACommandIsShownAndEndsTheCommand) {
  // A page stored a DWORD under "UserName" (event 202 can): reading it as
  // text fails.
  WriteSetting("UserName", "DWORD:5");
  FakeWindow* login = bar.GiveWindow("1", false);
  bar.core.HandleUrlNavigate("VXO://102|LOGIN");
  // The exception stops inside the bar: HandleUrlNavigate returns normally and the message lands
  // in the error list. Since the settings are read before the window is touched, the page receives
  // no call and the frame stays as it was.
  ASSERT_EQ(bar.errors.size(), 1u);
  EXPECT_EQ(bar.errors[0], "Invalid data type for 'UserName'");
  EXPECT_TRUE(login->page.calls.empty());
  EXPECT_FALSE(login->borderless);
}

// 103 starts flashing in mode 0 once a second, 104 stops it and puts tray image 1 back, and 107
// starts it again for a new message.
TEST_F(CommandTest, FlashingFollowsLoginStartFailureAndNewMessages) {
  bar.core.HandleUrlNavigate("VXO://103|LOGINSTART");
  EXPECT_TRUE(bar.flashHandler);
  EXPECT_TRUE(bar.flashEnabled);
  EXPECT_EQ(bar.flashInterval, 1000u);
  EXPECT_EQ(bar.flashMode, 0);

  // Set to the other image, so that the 1 expected below can only come from the command.
  bar.trayImage = 0;
  bar.core.HandleUrlNavigate("VXO://104|LOGINFAIL");
  EXPECT_FALSE(bar.flashEnabled);
  EXPECT_EQ(bar.trayImage, 1);

  // Mode 1 is what a successful login leaves behind, so 107 starts from the state of a logged-in
  // bar.
  bar.flashMode = 1;
  bar.flashInterval = 1000;
  bar.core.HandleUrlNavigate("VXO://107|title|text");
  EXPECT_TRUE(bar.flashEnabled);
  EXPECT_EQ(bar.flashMode, 1);
}

TEST_F(CommandTest, NewVersionNoticeTable) {
  struct Case {
    const char* text;
    bool notice;
    std::vector<std::string> opened;
    const char* notes;
  } cases[] = {
      {"VXO://105|1.0.2.0|http://127.0.0.1:8090/v.zip|new things", false, {}, nullptr},
      {"VXO://105|1.0.3.0|http://127.0.0.1:8090/v.zip|new things", true, {"http://127.0.0.1:8090/v.zip"},
       "new things "},
      {"VXO://105|1.0.1.0|HTTPS://example.org/v.zip|older", true, {"HTTPS://example.org/v.zip"}, "older "},
      {"VXO://105|2.0|/usr/bin/xterm|run me", true, {}, "run me "},
      {"VXO://105|2.0|file:///etc/passwd|x", true, {}, "x "},
      {"VXO://105|2.0|http://h/v.zip|first|second", true, {"http://h/v.zip"}, "first "},
  };
  for (const auto& c : cases) {
    // Each row needs a new bar because the notice closes the bar and clears its user name. The
    // recorders are shared by all rows and are emptied by hand.
    FakeBar fresh;
    fresh.core.SetUserName("demo");
    boxes.boxes.clear();
    shell.opened.clear();
    fresh.core.HandleUrlNavigate(c.text);
    EXPECT_EQ(shell.opened, c.opened) << c.text;
    if (!c.notice) {
      EXPECT_TRUE(boxes.boxes.empty()) << c.text;
      EXPECT_EQ(fresh.core.UserName(), "demo");
      EXPECT_FALSE(fresh.Logged("Close"));
      continue;
    }
    ASSERT_EQ(boxes.boxes.size(), 1u) << c.text;
    EXPECT_EQ(boxes.boxes[0].caption, "有新版本");
    EXPECT_EQ(boxes.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    // Searches for a part of the text, so whatever stands between the opening sentences and the
    // notes is left open.
    EXPECT_NE(boxes.boxes[0].text.find("新版本的更新内容：\n\n" + std::string(c.notes) + "\n\n \n\n\t\t\t-- 维克索工作室"),
              std::string::npos)
        << boxes.boxes[0].text;
    // Searching backwards from position 0 can match only at the start, which makes this a test of
    // how the text begins.
    EXPECT_EQ(boxes.boxes[0].text.rfind("已经有更新的版本了，\n\n点击确定后将自动退出程序并开始下载。", 0), 0u);
    EXPECT_EQ(fresh.core.UserName(), "");
    EXPECT_TRUE(fresh.Logged("Close"));
  }
}

// The fields are page, window type, left and top. A left of -1 puts the window at a quarter of the
// screen both ways, 320 and 200, and the 5 given as top is ignored. Missing or unreadable numbers
// become 30. In the row with top 28 the window lies exactly 27 below the bar's top of 1, so
// barAbove is 1.
TEST_F(CommandTest, OpenPageWindowPlacesTheWindowThenLoadsThePage) {
  // The bar is at 150, 1: a window asked for under it (27 pixels below its
  // top, as the bar's page asks) opens above it when there is no room below
  // (barAbove: the bar's top, or -1).
  struct Case {
    const char* text;
    int left, top;
    int barAbove;
  } cases[] = {
      {"VXO://108|login.html|1|-1|5", 1280 / 4, 800 / 4, -1},
      {"VXO://108|login.html|1|abc|", 30, 30, -1},
      {"VXO://108|login.html|1|200|90", 200, 90, -1},
      {"VXO://108|login.html|1", 30, 30, -1},
      {"VXO://108|login.html|1|150|28", 150, 28, 1},
      {"VXO://108|login.html|1|150|0", 150, 0, -1},
  };
  for (const auto& c : cases) {
    // An existing window would be reused, so a new bar makes sure that each row creates its own.
    FakeBar fresh;
    fresh.core.HandleUrlNavigate(c.text);
    FakeWindow* w = fresh.Setup();
    ASSERT_NE(w, nullptr) << c.text;
    EXPECT_EQ(w->left, c.left) << c.text;
    EXPECT_EQ(w->top, c.top) << c.text;
    EXPECT_EQ(w->barAbove, c.barAbove) << c.text;
    EXPECT_EQ(w->pages, std::vector<std::string>{fresh.BundleFolder() + "login.html"});
    EXPECT_EQ(fresh.Dialog(), nullptr);
  }
}

TEST_F(CommandTest, CommandsSentDuringTheLoadFindTheNewWindow) {
  // The login page sends 102 from its load handler, inside ShowPage: the
  // window must already be stored as the general window by then.
  int loads = 0;
  // Hooks into each new window as it is created and sends a command from inside its page load, so
  // HandleUrlNavigate runs a second time before the first call has returned.
  bar.onCreate = [this, &loads](FakeWindow* w) {
    w->onShowPage = [this, w, &loads](const std::string&) {
      ++loads;
      EXPECT_TRUE(bar.Setup() == w || bar.Dialog() == w) << "stored before the page loads";
      bar.core.HandleUrlNavigate("VXO://102|LOGIN");
    };
  };
  bar.core.HandleUrlNavigate("VXO://108|login.html|1|30|30");
  FakeWindow* first = bar.Setup();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->page.calls.size(), 1u);
  EXPECT_EQ(first->page.calls[0].name, "App_SetInfo");
  EXPECT_TRUE(first->borderless);

  // A second 108 of the same type reuses the window and loads in place.
  bar.core.HandleUrlNavigate("VXO://108|friends.html?x=1#top|1|30|30");
  // Same window, second load: the page's load handler ran again and sent its command again, which
  // is why the count of page calls rises to 2 while only one window was ever created.
  EXPECT_EQ(bar.Setup(), first);
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(first->page.calls.size(), 2u);
  EXPECT_EQ(first->pages.back(), bar.BundleFolder() + "friends.html?x=1#top");
  EXPECT_EQ(bar.created.size(), 1u);

  // Type "2" (or anything but "1") is the dialog window.
  bar.core.HandleUrlNavigate("VXO://108|WBDialgos.html|2|-1|0");
  ASSERT_NE(bar.Dialog(), nullptr);
  EXPECT_NE(bar.Dialog(), first);
  // "dialog" leads to the same window as "2", so the count stays at two: one general window and
  // one dialog.
  bar.core.HandleUrlNavigate("VXO://108|WBDialgos.html|dialog|-1|0");
  EXPECT_EQ(bar.created.size(), 2u);
}

TEST_F(CommandTest, OpenPageWindowOpensOnlyFilesOfTheBundle) {
  // The file really exists just outside the bundle folder. A command that climbs out is therefore
  // refused because of where the path leads and not because nothing is there.
  const std::string outside = bar.BundleFolder() + "../vxo-outside.html";
  std::ofstream(outside) << "<html></html>";
  // The folder has to exist for "img/../.." to lead anywhere, and it also serves as the row that
  // names a folder instead of a file.
  std::filesystem::create_directory(bar.BundleFolder() + "img");
  // Backslashes count as separators too, so both spellings of a climbing or absolute path are
  // covered. In "?x=1#top" no name is left once the query is cut off.
  const char* refused[] = {
      "VXO://108|../vxo-outside.html|1|30|30",      // climbs out
      "VXO://108|img/../../vxo-outside.html|2|30|30",
      "VXO://108|..\\vxo-outside.html|1|30|30",
      "VXO://108|..|1|30|30",
      "VXO://108|" ,                                 // no name at all
      "VXO://108||1|30|30",
      "VXO://108|/etc/passwd|1|30|30",              // absolute
      "VXO://108|\\etc\\passwd|1|30|30",
      "VXO://108|missing.html|1|30|30",             // not a file of the bundle
      "VXO://108|img|1|30|30",                      // a folder
      "VXO://108|?x=1#top|2|30|30",
      "VXO://108|http://evil.example/x.html|1|30|30",
  };
  for (const char* text : refused) {
    bar.core.HandleUrlNavigate(text);
    // Checked after each command and never reset, so the first row that opens a window is the one
    // reported.
    EXPECT_TRUE(bar.created.empty()) << text;
  }
  std::filesystem::remove(outside);
  // Queries, fragments and sub-folders of the bundle are fine.
  std::ofstream(bar.BundleFolder() + "img/p.html") << "<html></html>";
  bar.core.HandleUrlNavigate("VXO://108|img/p.html?t=#&pageindex=2|2|30|30");
  bar.core.HandleUrlNavigate("VXO://108|./login.html#x|1|30|30");
  ASSERT_EQ(bar.created.size(), 2u);
  // Query and fragment are left out only when looking for the file; the window receives the
  // address as it was written, including the "./" in the line below.
  EXPECT_EQ(bar.Dialog()->pages, std::vector<std::string>{bar.BundleFolder() + "img/p.html?t=#&pageindex=2"});
  EXPECT_EQ(bar.Setup()->pages, std::vector<std::string>{bar.BundleFolder() + "./login.html#x"});
}

TEST_F(CommandTest, SizeCallAndCaptionActOnlyOnShowingWindows) {
  FakeWindow* hidden = bar.GiveWindow("1", false);
  FakeWindow* shown = bar.GiveWindow("2", true);
  // Size, page call and caption in turn, all aimed at the general window, which exists but is not
  // showing. All three must be dropped, leaving the fake's initial size of 134 by 66.
  for (const char* text : {"VXO://109|1|500|300", "VXO://111|1|DoIt|arg", "VXO://113|1|Title"}) bar.core.HandleUrlNavigate(text);
  EXPECT_EQ(hidden->width, 134);
  EXPECT_EQ(hidden->height, 66);
  EXPECT_TRUE(hidden->page.calls.empty());
  EXPECT_EQ(hidden->caption, "");

  bar.core.HandleUrlNavigate("VXO://109|2|500|300");
  EXPECT_EQ(shown->width, 500);
  EXPECT_EQ(shown->height, 300);
  // The type "x" still means the dialog window, as anything but "1" does, so this command does
  // reach it and fails only on its numbers.
  bar.core.HandleUrlNavigate("VXO://109|x|abc|");  // not numbers: the current size stays
  EXPECT_EQ(shown->width, 500);
  EXPECT_EQ(shown->height, 300);
  bar.core.HandleUrlNavigate("VXO://111|2|ShowFriend|42");
  ASSERT_EQ(shown->page.calls.size(), 1u);
  EXPECT_EQ(shown->page.calls[0].name, "ShowFriend");
  EXPECT_EQ(shown->page.calls[0].args, (std::vector<std::string>{"s:42"}));
  // The trailing "/" of the command text is dropped before parsing.
  hidden->showing = true;
  bar.core.HandleUrlNavigate("VXO://113|1|好友列表/");
  EXPECT_EQ(hidden->caption, "好友列表");
}

// The command carries no wanted state: each call turns the current one around, so two calls lead
// back to the start. Both message boxes are kept in order, the first for switching on and the
// second for switching off.
TEST_F(CommandTest, StartWithSystemSwitchReportsEachWay) {
  bar.core.HandleUrlNavigate("VXO://110|");
  EXPECT_TRUE(bar.startChecked);
  EXPECT_TRUE(IsAutoStartSet());
  bar.core.HandleUrlNavigate("VXO://110|");
  EXPECT_FALSE(bar.startChecked);
  EXPECT_FALSE(IsAutoStartSet());
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, "已经成功设置随开机自启动了。");
  EXPECT_EQ(boxes.boxes[0].caption, "设置成功");
  EXPECT_EQ(boxes.boxes[1].text, "已经取消随开机自启动了。");
  EXPECT_EQ(boxes.boxes[1].caption, "取消");
  EXPECT_EQ(boxes.boxes[1].owner, reinterpret_cast<HWND>(0x77));
}

// The setting is overwritten with "0", not removed. It starts as "1" so that the change can be
// seen.
TEST_F(CommandTest, CancelAutoLoginWritesAndReports) {
  WriteSetting("AutoLogin", "1");
  bar.core.HandleUrlNavigate("VXO://112|");
  EXPECT_EQ(ReadSetting("AutoLogin"), "0");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "已经取消自动登录。");
  EXPECT_EQ(boxes.boxes[0].caption, "设置");
}
