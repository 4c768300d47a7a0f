// The move rule, key routing, flashing, the hot key, bringing the bar back
// and the tray menu.
#include <gtest/gtest.h>

#include "app/Functions.h"
#include "support/recording_msgbox.h"
#include "unit/mainfrm/fake_bar.h"
#include "unit/registry/settings_env.h"

using vxo::mainfrm::kKeyRoutingEntries;
using vxo::testing::FakeBar;
using vxo::testing::RecordingShell;

namespace {

// Turns a small number into a handle, so that table entries can be told apart and compared; no
// window is created.
HWND Window(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }
void* Host(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

// wParam is 'F' in each message. The Ctrl+F cases differ only in the key states of the fake bar,
// so the test shows that the routing asks those and not the message.
MSG Key(UINT message, HWND window) {
  MSG m;
  m.message = message;
  m.hwnd = window;
  m.wParam = 'F';
  return m;
}

}  // namespace

// The top and left never go below 1, and the right edge stays 5 pixels inside the screen; the
// bottom has no limit. When both horizontal limits clash, the left one wins: width 1279 on a 1280
// screen gives 1280 - 1279 - 5 = -4, so the bar goes to 1. Width 1274 is the widest that meets
// both, with 1280 - 1274 - 5 = 1.
TEST(MoveRule, KeepsTheBarInsideTopLeftAndRightEdges) {
  struct Case {
    const char* name;
    int left, top, width, screen;
    int wantLeft, wantTop;
  } cases[] = {
      {"inside", 150, 40, 400, 1280, 150, 40},
      {"above the top", 150, -30, 400, 1280, 150, 1},
      {"at top 0", 150, 0, 400, 1280, 150, 1},
      {"left of the edge", -200, 10, 400, 1280, 1, 10},
      {"top-left corner", -5, -5, 400, 1280, 1, 1},
      {"past the right edge", 1000, 10, 400, 1280, 1280 - 400 - 5, 10},
      {"right edge exactly", 880, 10, 400, 1280, 875, 10},
      {"bottom is free", 150, 5000, 400, 1280, 150, 5000},
      {"as wide as the screen", 300, 10, 1280, 1280, 1, 10},
      {"one pixel narrower", 300, 10, 1279, 1280, 1, 10},
      {"wider than the screen", -40, -40, 1500, 1280, 1, 1},
      {"just fits", 600, 10, 1274, 1280, 1, 10},
  };
  // A new bar for each case starts maxMoveDepth at 0. The fields are written directly, so the rule
  // first runs at the explicit call.
  for (const auto& c : cases) {
    FakeBar bar;
    bar.screen.width = c.screen;
    bar.width = c.width;
    bar.left = c.left;
    bar.top = c.top;
    bar.core.ApplyMoveRule();
    EXPECT_EQ(bar.left, c.wantLeft) << c.name;
    EXPECT_EQ(bar.top, c.wantTop) << c.name;
    // Each correction re-enters the rule, so some nesting is normal. A rule whose corrections undo
    // each other would climb to the fake's cut-off at 50 and fail here instead of overflowing the
    // stack.
    EXPECT_LT(bar.maxMoveDepth, 5) << c.name << ": the rule must settle";
  }
}

// Fills the table, then checks a repeated window, one window too many, and the reuse of a freed
// slot. Window i goes to slot i - 1 with host 1000 + i.
TEST(KeyRouting, TableOverflowsAtTheHundredAndFirstWindow) {
  FakeBar bar;
  for (int i = 1; i <= kKeyRoutingEntries; ++i) EXPECT_EQ(bar.core.AttachIEMsgHandle(Window(i), Host(1000 + i)), 1);
  // A window already in the table is accepted again without a new entry.
  EXPECT_EQ(bar.core.AttachIEMsgHandle(Window(7), Host(9999)), 1);
  // Slot 6 belongs to window 7. Its host is still 1007, so attaching again returns success but
  // doesn't replace the host with 9999.
  EXPECT_EQ(bar.core.KeyRoutingTable()[6].host, Host(1007));
  try {
    bar.core.AttachIEMsgHandle(Window(500), Host(1));
    FAIL() << "no overflow error";
  } catch (const Exception& e) {
    // The text is compared whole, number included, so it has to stay the same when the code around
    // the throw moves.
    EXPECT_EQ(e.Message(), "AttachIEMsgHandle overflow! Line:509");
  }
  // Window 42 sits in slot 41, so detaching it opens a gap in the middle of a full table.
  bar.core.DetachIEMsgHandle(Window(42));
  bar.core.DetachIEMsgHandle(Window(4242));  // not there: nothing
  // The same window that overflowed before now fits, and it lands in the gap at slot 41.
  EXPECT_EQ(bar.core.AttachIEMsgHandle(Window(500), Host(5)), 1);
  EXPECT_EQ(bar.core.KeyRoutingTable()[41].window, Window(500));
}

// The message counts as handled only when the host's translation returns S_OK; with S_FALSE the
// host was asked but the key goes on. Ctrl+F is held back on key down only, so its key up still
// reaches the host.
TEST(KeyRouting, RoutesKeysOfRegisteredWindowsExceptCtrlF) {
  FakeBar bar;
  bar.core.AttachIEMsgHandle(Window(10), Host(77));
  struct Case {
    const char* name;
    UINT message;
    HWND window;
    bool ctrl, f;
    HRESULT translate;
    bool handled;
    bool translated;
  } cases[] = {
      {"key down routed", WM_KEYDOWN, Window(10), false, false, S_OK, true, true},
      {"key up routed", WM_KEYUP, Window(10), false, false, S_OK, true, true},
      {"sys key down routed", WM_SYSKEYDOWN, Window(10), false, false, S_OK, true, true},
      {"not consumed", WM_KEYDOWN, Window(10), false, false, S_FALSE, false, true},
      {"ctrl+F", WM_KEYDOWN, Window(10), true, true, S_OK, false, false},
      {"ctrl+F key up goes on", WM_KEYUP, Window(10), true, true, S_OK, true, true},
      {"ctrl with another key", WM_KEYDOWN, Window(10), true, false, S_OK, true, true},
      {"unrouted window", WM_KEYDOWN, Window(11), false, false, S_OK, false, false},
      {"char message", WM_CHAR, Window(10), false, false, S_OK, false, false},
      {"sys key up", WM_SYSKEYUP, Window(10), false, false, S_OK, false, false},
  };
  for (const auto& c : cases) {
    // The bar is shared by the cases, so its log is cleared to make a non-empty log mean that this
    // case reached the host.
    bar.log.clear();
    bar.controlDown = c.ctrl;
    bar.fDown = c.f;
    bar.translateResult = c.translate;
    MSG m = Key(c.message, c.window);
    bool handled = false;
    bar.core.HandleAppMessage(m, handled);
    EXPECT_EQ(handled, c.handled) << c.name;
    EXPECT_EQ(!bar.log.empty(), c.translated) << c.name;
    if (c.translated) {
      EXPECT_EQ(bar.log[0], "Translate 77 " + std::to_string(c.message)) << c.name;
    }
  }
}

// Picture 0 takes turns with another one: picture 1 in mode 0, picture 2 in mode 1. The ticks are
// fired by hand.
TEST(Flashing, PicturesAlternateByMode) {
  FakeBar bar;
  bar.flashMode = 0;
  bar.trayImage = 1;
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    bar.core.FlashTimerTimer();
    seen.push_back(bar.trayImage);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 0, 1}));
  bar.flashMode = 1;
  bar.trayImage = 1;  // from a not-signed-in picture the first tick goes to 0
  seen.clear();
  for (int i = 0; i < 4; ++i) {
    bar.core.FlashTimerTimer();
    seen.push_back(bar.trayImage);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 2, 0, 2}));
}

// Activation ends the flashing and sets picture 0, but only if flashing was on. Without that
// condition the first showing would replace the picture of a bar nobody has signed in to.
TEST(Flashing, ActivationStopsItOnlyForActiveAndClickActive) {
  for (WPARAM state : {WPARAM{WA_ACTIVE}, WPARAM{WA_CLICKACTIVE}}) {
    FakeBar bar;
    bar.flashEnabled = true;
    bar.trayImage = 1;
    bar.core.HandleActivate(state);
    EXPECT_FALSE(bar.flashEnabled);
    EXPECT_EQ(bar.trayImage, 0);
  }
  // Nothing flashing and nobody signed in (the first showing): stays grey.
  for (WPARAM state : {WPARAM{WA_ACTIVE}, WPARAM{WA_CLICKACTIVE}}) {
    FakeBar bar;
    bar.flashEnabled = false;
    bar.trayImage = 1;
    bar.core.HandleActivate(state);
    EXPECT_EQ(bar.trayImage, 1);
  }
  // 0x10001 has WA_ACTIVE in its low word and 1 in its high word, the form WM_ACTIVATE uses for a
  // minimised window. It must not stop the flashing, so the whole value counts and not just the
  // low word.
  for (WPARAM state : {WPARAM{WA_INACTIVE}, WPARAM{0x10001}, WPARAM{3}}) {
    FakeBar bar;
    bar.flashEnabled = true;
    bar.trayImage = 1;
    bar.core.HandleActivate(state);
    EXPECT_TRUE(bar.flashEnabled) << state;
    EXPECT_EQ(bar.trayImage, 1);
  }
}

// The identifier is 0x6057 - 49151 = 24663 - 49151 = -24488. As a 64-bit wParam it is
// sign-extended to 0xFFFFFFFFFFFFA058.
TEST(HotKey, OpensTheNewPostDialogForItsOwnIdentifier) {
  FakeBar bar;
  bar.core.SetHotKey(0x6057);
  // The identifier is code - 49151, a negative number carried in wParam.
  WPARAM id = static_cast<WPARAM>(static_cast<std::intptr_t>(0x6057 - 49151));
  bar.core.HandleHotKey(id);
  ASSERT_EQ(bar.barPage.calls.size(), 1u);
  EXPECT_EQ(bar.barPage.calls[0].name, "ShowTalkDlg");
  EXPECT_EQ(bar.barPage.calls[0].args, (std::vector<std::string>{"i:-1", "i:5"}));
  // The same -24488 cut to 32 bits is 0xFFFFA058 with zeros above it. Both forms have to match, so
  // a comparison of the full 64 bits alone would miss this one.
  bar.core.HandleHotKey(static_cast<WPARAM>(static_cast<std::uint32_t>(0x6057 - 49151)));  // 32-bit form
  EXPECT_EQ(bar.barPage.calls.size(), 2u);
  // Neither a foreign identifier nor the old one after the code changes to 0 may open the dialog,
  // so the count stays at 2.
  bar.core.HandleHotKey(1);
  bar.core.SetHotKey(0);
  bar.core.HandleHotKey(id);
  EXPECT_EQ(bar.barPage.calls.size(), 2u);
}

// The bar comes to the front either way. Only with a user name set is it also made topmost, its
// flashing stopped and picture 0 shown.
TEST(ShowMainForm, SignedInStopsFlashingOtherwiseLeavesIt) {
  FakeBar bar;
  bar.flashEnabled = true;
  bar.trayImage = 1;
  bar.core.ShowMainForm();
  EXPECT_EQ(bar.log, (std::vector<std::string>{"HideApplicationWindow", "ShowBarInFront"}));
  EXPECT_TRUE(bar.flashEnabled);
  EXPECT_EQ(bar.trayImage, 1);

  // Flashing is still on from the first half, so the second half shows that signing in makes the
  // difference.
  bar.log.clear();
  bar.core.SetUserName("demo");
  bar.trayImage = 2;
  bar.core.ShowMainForm();
  EXPECT_EQ(bar.log, (std::vector<std::string>{"HideApplicationWindow", "ShowBarInFront", "Topmost"}));
  EXPECT_FALSE(bar.flashEnabled);
  EXPECT_EQ(bar.trayImage, 0);
}

TEST(ShowAtStart, TakesTheKeyboardUnlessOneOfItsWindowsShowsAlready) {
  // The page's load may have opened the login window (or a dialog) before
  // the bar's first showing: the keys typed into it must stay there.
  struct Case {
    // An empty text leaves the slot unfilled, which is a different case from a window that exists
    // but is hidden.
    const char* setup;   // "" none, "shown", "hidden"
    const char* dialog;
    const char* expected;
  } cases[] = {
      {"", "", "ShowBarInFront"},
      {"hidden", "hidden", "ShowBarInFront"},
      {"shown", "", "ShowBarInactive"},
      {"", "shown", "ShowBarInactive"},
      {"hidden", "shown", "ShowBarInactive"},
  };
  for (const Case& c : cases) {
    FakeBar bar;
    // GiveWindow writes no log line, so the log compared below holds only what ShowAtStart did.
    if (*c.setup) bar.GiveWindow("1", std::string(c.setup) == "shown");
    if (*c.dialog) bar.GiveWindow("2", std::string(c.dialog) == "shown");
    bar.core.ShowAtStart();
    EXPECT_EQ(bar.log, (std::vector<std::string>{c.expected})) << c.setup << "/" << c.dialog;
  }
}

// Adds recorders for opened pages and message boxes to the settings fixture, so a menu click can
// be checked by its stored values and by what it would have shown.
class TrayMenuTest : public vxo::testing::SettingsTest {
 protected:
  FakeBar bar;
  RecordingShell shell;
  vxo::testing::RecordingMessageBox boxes;
};

TEST_F(TrayMenuTest, StartWithSystemTwiceLeavesTheValueAsItWas) {
  // The click is a toggle, so the test must start with the value absent; otherwise the first click
  // would remove it instead.
  ASSERT_FALSE(IsAutoStartSet());
  bar.core.SystemStartPopMenuClick();
  EXPECT_TRUE(bar.startChecked);
  std::string text;
  // The value's name is the executable's file name and its data is the full path. The second click
  // has to take away exactly this entry.
  AccessRegistry("HKEY_CURRENT_USER", vxo::kRunKey, vxo::ExecutableFileName(), "", REG_MODE_READ, text);
  EXPECT_EQ(text, vxo::ExecutablePath());
  bar.core.SystemStartPopMenuClick();
  EXPECT_FALSE(bar.startChecked);
  EXPECT_FALSE(IsAutoStartSet());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TrayMenuTest, CancelAutoLoginHelpAboutAndExit) {
  bar.core.CancelAutoLoginMenuClick();
  std::string text;
  // The default is empty, so reading "0" proves that the click stored a value and didn't just
  // delete the old one.
  AccessRegistry("HKEY_CURRENT_USER", "\\Software\\Vexo\\Velmora", "AutoLogin", "", REG_MODE_READ, text);
  EXPECT_EQ(text, "0");
  bar.core.HelpPopMenuClick();
  bar.core.AboutPopMenuClick();
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"http://127.0.0.1:8090/qanvelmora/help/",
                                                    "http://127.0.0.1:8090/qanvelmora/about/"}));
  // Exit only asks the bar to close, so "Close" must be the whole log; the clicks before it must
  // not have touched the window.
  bar.core.ExitPopMenuClick();
  EXPECT_EQ(bar.log, std::vector<std::string>{"Close"});
  EXPECT_TRUE(boxes.boxes.empty());
}
