// The application's services on a real display: timers, the error display,
// modal message boxes answered from outside, system-wide hot keys, popup
// menus.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui_test_support.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/menus.h"
#include "platform/win/hotkey.h"
#include "platform/win/keyboard.h"
#include "platform/win/msgbox.h"
#include "support/recording_msgbox.h"

using vxo::testing::RunCommand;
using vxo::testing::WaitFor;

namespace {

class THostForm : public TForm {
 public:
  explicit THostForm(TComponent* owner) : TForm(owner) {
    SetBorderStyle(bsNone);
    SetBounds(100, 100, 400, 25);
  }
  std::vector<std::pair<WPARAM, LPARAM>> hotKeys;

 protected:
  void WndProc(TMessage& m) override {
    TForm::WndProc(m);
    if (m.Msg == WM_HOTKEY) hotKeys.push_back({m.WParam, m.LParam});
    if (m.Msg == WM_USER + 7) throw Exception("写注册表错误");
  }
};

class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    Application->SetTitle("测试程序");
    Application->CreateForm(form);
  }
  void TearDown() override { Application->DestroyComponents(); }
  THostForm* form = nullptr;
};

}  // namespace

TEST_F(Services, TimersTickUntilDisabledAndNeverNest) {
  auto* timer = new TTimer(form);
  timer->SetEnabled(false);
  timer->SetInterval(40);
  int ticks = 0, depth = 0, deepest = 0;
  timer->SetOnTimer([&](TObject* sender) {
    EXPECT_EQ(sender, timer);
    ++ticks;
    ++depth;
    deepest = std::max(deepest, depth);
    // A handler that waits (a message box, say) pumps the loop; the timer
    // must not run again inside it.
    if (ticks == 2) WaitFor([] { return false; }, 200);
    --depth;
  });
  WaitFor([] { return false; }, 150);
  EXPECT_EQ(ticks, 0) << "a disabled timer stays quiet";
  timer->Tag = 1;
  timer->SetEnabled(true);
  ASSERT_TRUE(WaitFor([&] { return ticks >= 5; }));
  EXPECT_EQ(deepest, 1);
  timer->SetEnabled(false);
  const int stopped = ticks;
  WaitFor([] { return false; }, 200);
  EXPECT_EQ(ticks, stopped);

  // A handler may destroy its own timer.
  auto* once = new TTimer(form);
  once->SetInterval(10);
  bool fired = false;
  once->SetOnTimer([&](TObject*) {
    fired = true;
    delete once;
  });
  ASSERT_TRUE(WaitFor([&] { return fired; }));
  WaitFor([] { return false; }, 100);
}

TEST_F(Services, ErrorsReachingTheLoopGoToTheErrorDisplay) {
  vxo::testing::RecordingMessageBox boxes;
  // From a window procedure reached by a sent message...
  EXPECT_EQ(SendMessage(form->Handle(), WM_USER + 7, 0, 0), 0);
  // ...and from a timer.
  auto* timer = new TTimer(form);
  timer->SetInterval(10);
  timer->SetOnTimer([&](TObject*) {
    timer->SetEnabled(false);
    throw std::runtime_error("timer failed");
  });
  ASSERT_TRUE(WaitFor([&] { return boxes.boxes.size() >= 2; }));
  EXPECT_EQ(boxes.boxes[0].text, "写注册表错误");
  EXPECT_EQ(boxes.boxes[0].caption, "测试程序");
  EXPECT_EQ(boxes.boxes[0].type, MB_OK | MB_ICONERROR);
  EXPECT_EQ(boxes.boxes[0].owner, Application->Handle());
  EXPECT_EQ(boxes.boxes[1].text, "timer failed");
}

namespace {

// Answers the next box titled `caption` by pressing `key` in it.
std::thread AnswerBox(const std::string& caption, const std::string& key) {
  return std::thread([caption, key] {
    const std::string id = RunCommand("xdotool search --sync --name '^" + caption + "$' | head -1");
    RunCommand("xdotool windowactivate --sync " + id + " 2>/dev/null; xdotool key --clearmodifiers " + key);
  });
}

}  // namespace

TEST_F(Services, ModalMessageBoxesAreAnsweredByTheUser) {
  form->Show();
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(form->Handle()); }));
  // While the box waits, the loop runs: a timer keeps ticking.
  auto* timer = new TTimer(form);
  timer->SetInterval(20);
  int ticks = 0;
  timer->SetOnTimer([&](TObject*) { ++ticks; });

  std::thread yes = AnswerBox("确认", "Return");
  EXPECT_EQ(MessageBox(form->Handle(), "确认要退出吗？", "确认", MB_YESNO | MB_ICONQUESTION), IDYES);
  yes.join();
  EXPECT_GT(ticks, 0) << "the box runs a nested loop";

  std::thread no = AnswerBox("确认", "Escape");
  EXPECT_EQ(MessageBox(form->Handle(), "确认要退出吗？", "确认", MB_YESNO | MB_ICONQUESTION), IDNO);
  no.join();

  std::thread ok = AnswerBox("设置成功", "Return");
  EXPECT_EQ(MessageBox(GetForegroundWindow(), "已经成功设置随开机自启动了。", "设置成功", MB_OK | MB_ICONINFORMATION), IDOK);
  ok.join();
}

// gdkx.h's X11 macros clash with the test framework's names.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace {

// A message box as it shows: its title, its buttons (left to right) and
// what its frame asks of the window manager; then its first button is
// pressed.
struct ShownBox {
  std::string title;
  std::vector<std::string> buttons;
  int width = 0;
  int titleWidth = 0;  // the title in bold, as title bars draw it
  std::string motifHints;
};

void InspectNextBox(ShownBox* out) {
  g_timeout_add(20, [](gpointer data) -> gboolean {
    auto* box = static_cast<ShownBox*>(data);
    GtkWidget* dialog = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next)
      if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) dialog = GTK_WIDGET(l->data);
    g_list_free(tops);
    if (!dialog || gtk_widget_get_allocated_width(dialog) <= 1) return G_SOURCE_CONTINUE;
    box->title = gtk_window_get_title(GTK_WINDOW(dialog));
    box->width = gtk_widget_get_allocated_width(dialog);
    std::vector<std::pair<int, GtkWidget*>> buttons;
    for (int response : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL, GTK_RESPONSE_YES, GTK_RESPONSE_NO})
      if (GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)) {
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(b, dialog, 0, 0, &x, &y);
        buttons.push_back({x, b});
      }
    std::sort(buttons.begin(), buttons.end());
    for (auto& [x, b] : buttons) box->buttons.push_back(gtk_button_get_label(GTK_BUTTON(b)));
    PangoLayout* layout = gtk_widget_create_pango_layout(dialog, box->title.c_str());
    PangoFontDescription* font =
        pango_font_description_copy(pango_context_get_font_description(pango_layout_get_context(layout)));
    pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout, font);
    pango_layout_get_pixel_size(layout, &box->titleWidth, nullptr);
    pango_font_description_free(font);
    g_object_unref(layout);
    box->motifHints = RunCommand("xprop -id " + std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(dialog))) +
                                 " _MOTIF_WM_HINTS 2>&1");
    if (!buttons.empty()) gtk_button_clicked(GTK_BUTTON(buttons.front().second));
    return G_SOURCE_REMOVE;
  }, out);
}

// _MOTIF_WM_HINTS: flags, functions, decorations, ... as numbers.
std::vector<unsigned long> MotifFields(const std::string& xprop) {
  std::vector<unsigned long> fields;
  const auto eq = xprop.find('=');
  if (eq == std::string::npos) return fields;
  std::string rest = xprop.substr(eq + 1);
  for (char& c : rest)
    if (c == ',') c = ' ';
  std::istringstream in(rest);
  std::string item;
  while (in >> item) fields.push_back(std::stoul(item, nullptr, 0));
  return fields;
}

}  // namespace

TEST_F(Services, MessageBoxesSpeakTheProgramsLanguageAndShowTheirWholeCaption) {
  form->Show();
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(form->Handle()); }));
  struct Case {
    UINT type;
    const char* caption;
    std::vector<std::string> buttons;
    int firstAnswer;
  } cases[] = {
      {MB_OK | MB_ICONINFORMATION, "澄川资讯蓝桥阅栏", {"确定"}, IDOK},
      {MB_OKCANCEL | MB_ICONQUESTION, "澄川资讯蓝桥阅栏", {"确定", "取消"}, IDOK},
      {MB_YESNO | MB_ICONQUESTION, "确认", {"是", "否"}, IDYES},
  };
  for (const Case& c : cases) {
    ShownBox box;
    InspectNextBox(&box);
    EXPECT_EQ(MessageBox(form->Handle(), "好", c.caption, c.type), c.firstAnswer) << c.caption;
    EXPECT_EQ(box.title, c.caption);
    EXPECT_EQ(box.buttons, c.buttons) << c.caption;
    // Room for the whole caption beside the title bar's icon and close button.
    EXPECT_GE(box.width, box.titleWidth + 60) << c.caption << ": " << box.width << " for a caption of " << box.titleWidth;
    // The frame offers moving and closing only: no resizing, no maximise
    // (function bits 2 and 16, decoration bits 4 and 64), no minimise.
    auto motif = MotifFields(box.motifHints);
    ASSERT_GE(motif.size(), 3u) << box.motifHints;
    EXPECT_EQ(motif[0] & 3, 3u) << "functions and decorations given: " << box.motifHints;
    EXPECT_EQ(motif[1], 4u | 32u) << box.motifHints;
    EXPECT_EQ(motif[2] & (1u | 4u | 32u | 64u), 0u) << box.motifHints;
  }
}

TEST_F(Services, TheHotKeyArrivesFromAnywhereAsWmHotkey) {
  const int id = 0x6057 - 49151;  // how the program names Ctrl+Shift+W
  ASSERT_TRUE(RegisterHotKey(form->Handle(), id, MOD_CONTROL | MOD_SHIFT, 'W'));
  EXPECT_FALSE(RegisterHotKey(form->Handle(), id, MOD_CONTROL | MOD_SHIFT, 'W')) << "registered twice";
  EXPECT_FALSE(RegisterHotKey(form->Handle(), id + 1, MOD_CONTROL | MOD_SHIFT, 'W')) << "the key is taken";
  // No window of ours is even shown: the key is system-wide.
  RunCommand("xdotool key ctrl+shift+w");
  ASSERT_TRUE(WaitFor([&] { return form->hotKeys.size() == 1; }));
  EXPECT_EQ(static_cast<std::uint32_t>(form->hotKeys[0].first + 49151), 0x6057u);
  EXPECT_EQ(LOWORD(form->hotKeys[0].second), MOD_CONTROL | MOD_SHIFT);
  EXPECT_EQ(HIWORD(form->hotKeys[0].second), 'W');
  // With Num Lock and Caps Lock on as well.
  RunCommand("xdotool key Num_Lock key Caps_Lock key ctrl+shift+w key Caps_Lock key Num_Lock");
  ASSERT_TRUE(WaitFor([&] { return form->hotKeys.size() == 2; }));
  // Other keys are not taken.
  RunCommand("xdotool key ctrl+w");
  ASSERT_TRUE(UnregisterHotKey(form->Handle(), id));
  EXPECT_FALSE(UnregisterHotKey(form->Handle(), id));
  RunCommand("xdotool key ctrl+shift+w");
  WaitFor([] { return false; }, 300);
  EXPECT_EQ(form->hotKeys.size(), 2u);
}

TEST_F(Services, AHotKeyHeldByAnotherClientIsRefused) {
  // Another client of the display takes Ctrl+Shift+W first.
  vxo::testing::OtherClient* other = vxo::testing::GrabKeyAsAnotherClient("w", /*ctrl*/ true, /*shift*/ true);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(RegisterHotKey(form->Handle(), 1, MOD_CONTROL | MOD_SHIFT, 'W'));
  // A different key is still free, and the refused one is free once the
  // other client lets go.
  EXPECT_TRUE(RegisterHotKey(form->Handle(), 2, MOD_CONTROL | MOD_SHIFT, 'E'));
  vxo::testing::Disconnect(other);
  ASSERT_TRUE(WaitFor([&] { return RegisterHotKey(form->Handle(), 1, MOD_CONTROL | MOD_SHIFT, 'W') == TRUE; }, 5000));
}

TEST_F(Services, PopupMenusRunTheChosenItem) {
  auto* menu = new TPopupMenu(form);
  std::vector<std::string> clicked;
  auto add = [&](TMenuItem* parent, const char* caption) {
    auto* item = new TMenuItem(form);
    item->SetCaption(caption);
    item->OnClick = [&clicked, item](TObject* sender) {
      EXPECT_EQ(sender, item);
      clicked.push_back(item->Caption());
    };
    parent->Add(item);
    return item;
  };
  TMenuItem* settings = add(menu->Items(), "设置");
  TMenuItem* autostart = add(settings, "随系统启动");
  autostart->SetChecked(true);
  add(settings, "取消自动登录");
  add(menu->Items(), "-");
  add(menu->Items(), "帮助...");
  add(menu->Items(), "退出");
  ASSERT_EQ(menu->Items()->Count(), 4);

  menu->Popup(200, 200);
  ASSERT_TRUE(WaitFor([&] { return menu->IsPoppedUp(); }));
  // Down to the sub-menu, into it, down to its second item, choose it.
  WaitFor([] { return false; }, 300);
  RunCommand("xdotool key --delay 80 Down Right Down Return");
  ASSERT_TRUE(WaitFor([&] { return !clicked.empty(); })) << "nothing chosen";
  EXPECT_EQ(clicked, (std::vector<std::string>{"取消自动登录"}));
  ASSERT_TRUE(WaitFor([&] { return !menu->IsPoppedUp(); }));

  // A click on an item at its place on the screen.
  clicked.clear();
  menu->Popup(300, 100);
  ASSERT_TRUE(WaitFor([&] { return menu->IsPoppedUp(); }));
  WaitFor([] { return false; }, 300);
  RunCommand("xdotool key --delay 80 Up Return");  // from the top, up wraps to the last item
  ASSERT_TRUE(WaitFor([&] { return !clicked.empty(); }));
  EXPECT_EQ(clicked, (std::vector<std::string>{"退出"}));

  // Deleting an item takes it out of its parent.
  delete autostart;
  EXPECT_EQ(settings->Count(), 1);
}
