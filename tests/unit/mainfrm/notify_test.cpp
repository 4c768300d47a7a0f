// New-message announcements (command 107) as desktop notifications, their
// setting (menu and command 114), the plain text they carry, and minimising
// with and without a tray.
#include <gtest/gtest.h>

#include "app/Functions.h"
#include "support/recording_msgbox.h"
#include "support/settings_values.h"
#include "unit/mainfrm/fake_bar.h"
#include "unit/registry/settings_env.h"

using vxo::mainfrm::PlainMessageText;
using vxo::testing::FakeBar;
using vxo::testing::RecordingMessageBox;

namespace {

using vxo::testing::ReadSetting;

class NotifyTest : public vxo::testing::SettingsTest {
 protected:
  FakeBar bar;
  RecordingMessageBox boxes;
};

HRESULT PageEvent(FakeBar& bar, int code) {
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = code;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  UINT argErr = 0;
  return bar.core.HandleHtmlCustomEvent(&params, &argErr);
}

}  // namespace

TEST(PlainMessageText, BracketMarkupBecomesPlainText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"[b]bold[/b] and [I]italic[/i]", "bold and italic"},
      {"[color=red]红[/color][size=5]大[/size][font=宋体]字[/font]", "红大字"},
      {"see [url=http://x.example/a]the page[/url] now", "see the page now"},
      {"[url]http://x.example/[/url]", "http://x.example/"},
      {"look [img]http://x.example/p.png[/img] here", "look [图片] here"},
      {"[img=http://x.example/p.png]alt[/img]", "[图片]"},
      {"smile [fp]12[/fp][s:3] done", "smile done"},
      {"[quote]a[/quote] [align=center]b[/align]", "a b"},
      {"a [notacode] b [1] c [", "a [notacode] b [1] c ["},
      {"line<br />next<BR />end", "line next end"},
      {"  tabs\tand\r\nnew\nlines  ", "tabs and new lines"},
      {"<b>&amp;</b>", "<b>&amp;</b>"},  // markup of other kinds stays text; escaping is the server's part
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PlainMessageText(c.in, 200), c.out) << c.in;
}

TEST(PlainMessageText, HostileBytesAndLengths) {
  // Invalid UTF-8 and control characters never reach the notification.
  EXPECT_EQ(PlainMessageText("a\xff\xfe" "b", 50), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
  EXPECT_EQ(PlainMessageText("\xE4\xBD", 50), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(PlainMessageText(std::string("a\0b\x1b[31mc\x7f", 10), 50), "a b [31mc");
  // Overlong forms and surrogates are not characters.
  EXPECT_EQ(PlainMessageText("\xC0\xBC", 50), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(PlainMessageText("\xED\xA0\x80", 50), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // Direction overrides and zero-width characters are blanks.
  EXPECT_EQ(PlainMessageText("a\xE2\x80\xAE" "b\xE2\x80\x8B" "c", 50), "a b c");

  // Long texts are cut to the limit in characters, at a blank when one is near.
  std::string han;
  for (int i = 0; i < 100; ++i) han += "\xE5\xA5\xBD";  // 好
  std::string cut = PlainMessageText(han, 10);
  EXPECT_EQ(cut, han.substr(0, 9 * 3) + "\xE2\x80\xA6");
  EXPECT_EQ(PlainMessageText("the quick brown fox jumps over the lazy dog", 20), "the quick brown fox\xE2\x80\xA6");
  EXPECT_EQ(PlainMessageText("short", 5), "short");
  // A huge text of codes stays bounded.
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "[b]x[/b]";
  EXPECT_EQ(PlainMessageText(many, 120).size(), 119u + 3u);
}

TEST_F(NotifyTest, NewMessageFlashesAndRaisesOneNotification) {
  bar.core.SetUserName("demo");
  bar.core.HandleUrlNavigate("VXO://107|您有新回复|lina：[b]看看[/b] [url=http://x.example]这里[/url]");
  EXPECT_TRUE(bar.flashEnabled);
  ASSERT_EQ(bar.notifications.size(), 1u);
  EXPECT_EQ(bar.notifications[0].title, "您有新回复");
  EXPECT_EQ(bar.notifications[0].text, "lina：看看 这里");

  // An empty title gets the program's name; a hostile text stays text.
  bar.core.HandleUrlNavigate("VXO://107||<script>alert(1)</script>&amp;");
  ASSERT_EQ(bar.notifications.size(), 2u);
  EXPECT_EQ(bar.notifications[1].title, "蓝桥阅栏");
  EXPECT_EQ(bar.notifications[1].text, "<script>alert(1)</script>&amp;");
}

TEST_F(NotifyTest, NoNotificationWhileTheBarIsActiveOrWhenSwitchedOff) {
  bar.core.SetUserName("demo");
  bar.active = true;
  bar.core.HandleUrlNavigate("VXO://107|t|x");
  EXPECT_TRUE(bar.flashEnabled) << "the tray still flashes";
  EXPECT_TRUE(bar.notifications.empty());

  bar.active = false;
  bar.core.NewMsgNotifyMenuClick();
  EXPECT_EQ(ReadSetting("NewMsgNotify"), "0");
  EXPECT_FALSE(bar.notifyChecked);
  bar.core.HandleUrlNavigate("VXO://107|t|x");
  EXPECT_TRUE(bar.notifications.empty());

  // Command 114 switches it back on and says so.
  bar.core.HandleUrlNavigate("vxo://114|");
  EXPECT_EQ(ReadSetting("NewMsgNotify"), "1");
  EXPECT_TRUE(bar.notifyChecked);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "已经打开新消息提醒。");
  bar.core.HandleUrlNavigate("VXO://107|t|x");
  EXPECT_EQ(bar.notifications.size(), 1u);
  bar.core.HandleUrlNavigate("VXO://114|");
  EXPECT_EQ(boxes.boxes.back().text, "已经关闭新消息提醒。");
}

TEST_F(NotifyTest, MinimiseHidesWithATrayAndGoesToTheTaskbarWithout) {
  EXPECT_EQ(PageEvent(bar, 11), S_OK);
  EXPECT_TRUE(bar.Logged("HideBarAndApplication"));
  EXPECT_FALSE(bar.Logged("MinimizeBarToTaskbar"));
  bar.log.clear();
  bar.trayShown = false;
  EXPECT_EQ(PageEvent(bar, 11), S_OK);
  EXPECT_TRUE(bar.Logged("MinimizeBarToTaskbar"));
  EXPECT_FALSE(bar.Logged("HideBarAndApplication")) << "a hidden bar without a tray would be out of reach";
}
