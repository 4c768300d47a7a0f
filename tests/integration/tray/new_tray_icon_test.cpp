// TNewTrayIcon on a private session bus with the test watcher standing in
// for the desktop's notification area.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "integration/tray/component_fixture.h"
#include "integration/tray/watcher_process.h"
#include "platform/tray/desktop_tray.h"
#include "platform/tray/sni_tray_service.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/imglist.h"
#include "platform/vcl/menus.h"
#include "platform/win/loop.h"
#include "platform/win/window.h"
#include "trayicon/NewTrayIcon.h"

namespace {

using vxo::testing::PumpFor;
using vxo::testing::PumpUntil;
using vxo::testing::WatcherProcess;
using json = nlohmann::json;

// Gives tests the component's inner state.
class ProbedTrayIcon : public TNewTrayIcon {
 public:
  using TNewTrayIcon::TNewTrayIcon;
  // These accessors work because the component's fields are open to derived classes; they return
  // the live state, not a copy made earlier.
  HWND WindowHandle() const { return FWindowHandle; }
  std::string TipField() const { return FIconData.szTip; }
  // Lets a test choose the old-shell branch, which the component does not take by itself on this
  // system.
  void SetOldShell(bool value) { FOldShell = value; }
  bool OldShell() const { return FOldShell; }
  UINT TaskbarCreatedMessage() const { return FTaskbarCreatedMsg; }
  const NOTIFYICONDATAA& IconData() const { return FIconData; }
};

// Makes a 32x32 picture from two colours written as 0xRRGGBBAA. The sub-pixbuf shares its pixels
// with the full one, so filling it repaints columns 16 to 31 of p. The caller owns the result.
GdkPixbuf* Picture(std::uint32_t rgba_left, std::uint32_t rgba_right) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  gdk_pixbuf_fill(p, rgba_left);
  GdkPixbuf* right = gdk_pixbuf_new_subpixbuf(p, 16, 0, 16, 32);
  gdk_pixbuf_fill(right, rgba_right);
  g_object_unref(right);
  return p;
}

std::string Decoded(const json& pixmap) {
  gsize n = 0;
  guchar* raw = g_base64_decode(pixmap["argb"].get<std::string>().c_str(), &n);
  // The length is passed along because pixel data contains zero bytes, which would end a C string
  // early.
  std::string s(reinterpret_cast<char*>(raw), n);
  g_free(raw);
  return s;
}

// An item may offer its picture in several sizes; only the 32x32 one is compared. A missing item
// or size gives an empty string, which cannot equal the bytes of a real picture, so waits simply
// go on.
std::string ExportedAt32(const json& item) {
  if (item.is_null()) return {};
  for (const auto& p : item["pixmaps"])
    if (p["width"] == 32 && p["height"] == 32) return Decoded(p);
  return {};
}

// Uses the program's own ToNetworkArgb for the expected value, so a comparison with it shows that
// the right picture arrived. The byte order itself is checked against literal values in
// ExportedPixelsFollowThePicture.
std::string ExpectedBytes(const TIcon& icon) {
  vxo::platform::TrayPixels p;
  if (!icon.GetArgbPixels(&p.width, &p.height, &p.argb)) return {};
  auto v = vxo::platform::ToNetworkArgb(p);
  return std::string(v.begin(), v.end());
}

class NewTrayIconTest : public vxo::testing::TrayComponentTest {
 protected:
  void SetUp() override {
    images_ = NewPictureList();
    // 0: red; 1: green left half, half-transparent blue right half; 2: white.
    GdkPixbuf* pictures[] = {Picture(0xFF0000FFu, 0xFF0000FFu), Picture(0x00FF00FFu, 0x0000FF80u),
                             Picture(0xFFFFFFFFu, 0xFFFFFFFFu)};
    for (GdkPixbuf* p : pictures) {
      ASSERT_GE(images_->AddPixbuf(p), 0);
      g_object_unref(p);
    }
    ASSERT_EQ(images_->Count(), 3);
  }

  void TearDown() override {
    // The icon goes before the menu and the list it refers to; pointers that a test has already
    // cleared are harmless here.
    delete tray_;
    delete menu_;
    delete images_;
  }

  // A visible icon showing picture `index` of the image list.
  void MakeVisibleListIcon(int index = 0) {
    // The order matters: an index set before the list is ignored, and making the icon visible last
    // means that its first appearance already has the wanted picture.
    tray_ = new ProbedTrayIcon(nullptr);
    tray_->SetIconSource(srcImageList);
    tray_->SetImageList(images_);
    tray_->SetImageListIndex(index);
    tray_->SetVisible(true);
  }

  // Takes the picture out of the list as a TIcon, so the expected bytes start from what the list
  // holds rather than from the colours in SetUp.
  std::string Bytes(int index) {
    TIcon icon;
    EXPECT_TRUE(images_->GetIcon(index, &icon));
    return ExpectedBytes(icon);
  }

  json Item(const json& status) { return WatcherProcess::ItemById(status, id_); }

  // The predicate runs only once the item is listed, so tests can read its fields without checking
  // for null first.
  json WaitForItem(const std::function<bool(const json&)>& pred) {
    json s = watcher_.WaitForStatus([&](const json& st) {
      json item = Item(st);
      return !item.is_null() && pred(item);
    });
    return Item(s);
  }

  WatcherProcess watcher_;
  TImageList* images_ = nullptr;
  TPopupMenu* menu_ = nullptr;
  ProbedTrayIcon* tray_ = nullptr;
  const std::string id_ = vxo::platform::SniTrayService::ItemId(TNewTrayIcon::IconIdentifier);
};

TEST_F(NewTrayIconTest, NewComponentShowsNothingAndStartsWithTheDocumentedValues) {
  ASSERT_TRUE(watcher_.Start());
  tray_ = new ProbedTrayIcon(nullptr);
  EXPECT_TRUE(tray_->ApplicationVisible());
  EXPECT_TRUE(tray_->RemoveOnDelete);
  EXPECT_TRUE(tray_->ShowHint());
  EXPECT_FALSE(tray_->Visible());
  EXPECT_EQ(tray_->IconSource(), srcIcon);
  EXPECT_EQ(tray_->ImageList(), nullptr);
  EXPECT_EQ(tray_->ImageListIndex(), 0);
  EXPECT_EQ(tray_->PopupMenu(), nullptr);
  EXPECT_TRUE(tray_->Icon()->Empty());
  EXPECT_TRUE(tray_->Hint().empty());
  EXPECT_FALSE(tray_->OldShell()) << "this system's major version is 4 or more";
  EXPECT_NE(tray_->TaskbarCreatedMessage(), 0u);
  // Registering the same message name again returns the same number, so the test can obtain the
  // component's message independently.
  EXPECT_EQ(tray_->TaskbarCreatedMessage(), RegisterWindowMessage("TaskbarCreated"));
  EXPECT_TRUE(IsWindow(tray_->WindowHandle()));
  // The same number is passed as wParam when the tests send callback messages by hand.
  EXPECT_EQ(tray_->IconData().uID, 1005u);
  EXPECT_EQ(tray_->IconData().hWnd, tray_->WindowHandle());

  // Visible without a picture adds nothing; the first picture adds it.
  tray_->SetVisible(true);
  EXPECT_TRUE(tray_->Visible());
  // Absence cannot be waited for, so the loop runs for a fixed time in which a wrongly added icon
  // would appear.
  PumpFor(200);
  EXPECT_TRUE(watcher_.Status()["items"].empty());
  TIcon icon;
  ASSERT_TRUE(images_->GetIcon(2, &icon));
  tray_->SetIcon(&icon);
  json item = WaitForItem([&](const json& i) { return ExportedAt32(i) == Bytes(2); });
  ASSERT_FALSE(item.is_null());
  EXPECT_EQ(item["status"], "Active");
}

TEST_F(NewTrayIconTest, TooltipWithAndWithoutTitle) {
  ASSERT_TRUE(watcher_.Start());
  MakeVisibleListIcon();
  tray_->SetHintTitle("Title");
  tray_->SetHintString("Body");
  // The title and the hint are joined by a line break and four spaces. The tray side splits the
  // text at the line break, so the item's title is "Title" and its text keeps the indent.
  EXPECT_EQ(tray_->TipField(), "Title\n    Body");
  json item = WaitForItem([](const json& i) { return i["tooltip"]["text"] == "    Body"; });
  ASSERT_FALSE(item.is_null());
  EXPECT_EQ(item["tooltip"]["title"], "Title");

  tray_->SetHintTitle("");
  // Without a title there is no line break and no indent; the hint alone becomes the item's title
  // and the text stays empty.
  EXPECT_EQ(tray_->TipField(), "Body");
  item = WaitForItem([](const json& i) { return i["tooltip"]["title"] == "Body"; });
  ASSERT_FALSE(item.is_null());
  EXPECT_EQ(item["tooltip"]["text"], "");
}

TEST_F(NewTrayIconTest, LongTooltipIsCutAtACharacterBoundary) {
  tray_ = new ProbedTrayIcon(nullptr);
  const std::string han = "\xE8\xAF\xB7";  // one three-byte character
  std::string body;
  // 50 characters of three bytes make 150 bytes, and the title, line break and indent add 7 + 1 +
  // 4 = 12, so the full text is 162 bytes long.
  for (int i = 0; i < 50; ++i) body += han;
  tray_->SetHintTitle("Velmora");
  tray_->SetHintString(body);
  TIcon icon;
  ASSERT_TRUE(images_->GetIcon(0, &icon));
  tray_->SetIcon(&icon);
  tray_->SetVisible(true);
  std::string tip = tray_->TipField();
  const std::string full = "Velmora\n    " + body;
  // At most 127 bytes may remain. After the 12 bytes in front, 115 are left, which hold 38 whole
  // characters (114 bytes), so the tip comes to 126 bytes. The lower bound of 125 allows for the
  // two bytes that a cut character can cost at most.
  EXPECT_LE(tip.size(), 127u);
  EXPECT_GE(tip.size(), 125u);
  EXPECT_EQ(tip, full.substr(0, tip.size()));
  EXPECT_TRUE(g_utf8_validate(tip.c_str(), -1, nullptr));
}

TEST_F(NewTrayIconTest, ShowHintFalseEmptiesTheTooltipAndTrueRestoresIt) {
  ASSERT_TRUE(watcher_.Start());
  MakeVisibleListIcon();
  tray_->SetHintString("Body");
  ASSERT_FALSE(WaitForItem([](const json& i) { return i["tooltip"]["title"] == "Body"; }).is_null());
  // Only the tip is emptied. The hint itself is kept, which is why switching back restores "Body"
  // without setting it again.
  tray_->SetShowHint(false);
  EXPECT_EQ(tray_->TipField(), "");
  ASSERT_FALSE(WaitForItem([](const json& i) { return i["tooltip"]["title"] == ""; }).is_null());
  tray_->SetShowHint(true);
  EXPECT_EQ(tray_->TipField(), "Body");
  ASSERT_FALSE(WaitForItem([](const json& i) { return i["tooltip"]["title"] == "Body"; }).is_null());
}

TEST_F(NewTrayIconTest, ImageListIndexIsClamped) {
  tray_ = new ProbedTrayIcon(nullptr);
  tray_->SetImageListIndex(2);
  EXPECT_EQ(tray_->ImageListIndex(), 0) << "ignored without an image list";
  tray_->SetIconSource(srcImageList);
  tray_->SetImageList(images_);
  struct Case {
    int set, expected;
  } cases[] = {{7, 2}, {-4, 0}, {1, 1}, {3, 2}, {0, 0}, {2, 2}};
  for (const auto& c : cases) {
    tray_->SetImageListIndex(c.set);
    EXPECT_EQ(tray_->ImageListIndex(), c.expected) << c.set;
  }
  // A smaller list pulls the index in; an empty one leaves it at 0.
  TImageList small(nullptr);
  small.SetSize(32, 32);
  GdkPixbuf* p = Picture(0x123456FFu, 0x123456FFu);
  small.AddPixbuf(p);
  g_object_unref(p);
  // The index stood at 2 after the last case, and a list with one picture leaves only 0.
  tray_->SetImageList(&small);
  EXPECT_EQ(tray_->ImageListIndex(), 0);
  tray_->SetImageList(images_);
  tray_->SetImageListIndex(2);
  TImageList empty(nullptr);
  tray_->SetImageList(&empty);
  EXPECT_EQ(tray_->ImageListIndex(), 0);
  // The two local lists are destroyed when the test ends, and losing its current list would change
  // the icon, so the fixture's list is put back first.
  tray_->SetImageList(images_);
}

TEST_F(NewTrayIconTest, ExportedPixelsFollowThePicture) {
  ASSERT_TRUE(watcher_.Start());
  MakeVisibleListIcon(0);
  const std::string zero = Bytes(0), one = Bytes(1);
  ASSERT_EQ(zero.size(), 32u * 32u * 4u);
  // The pictures must differ, otherwise the wait for the second one would be satisfied by the
  // first.
  ASSERT_NE(zero, one);
  json item = WaitForItem([&](const json& i) { return ExportedAt32(i) == zero; });
  ASSERT_FALSE(item.is_null()) << "picture 0 is exported byte for byte";
  // Red in network order A, R, G, B.
  std::string px = ExportedAt32(item);
  // Opaque red, 0xFF0000FF in RGBA, becomes FF FF 00 00 with the alpha byte in front.
  EXPECT_EQ(static_cast<unsigned char>(px[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(px[1]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(px[2]), 0x00);
  EXPECT_EQ(static_cast<unsigned char>(px[3]), 0x00);

  tray_->SetImageListIndex(1);
  item = WaitForItem([&](const json& i) { return ExportedAt32(i) == one; });
  ASSERT_FALSE(item.is_null()) << "picture 1 replaces it";
  px = ExportedAt32(item);
  // Left half green and opaque, right half blue at alpha 0x80.
  EXPECT_EQ(px.substr(0, 4), std::string("\xFF\x00\xFF\x00", 4));
  // Offset 31 * 4 = 124 is the last pixel of the first row. The length is given explicitly because
  // the literal contains zero bytes. Blue stays at FF beside alpha 80, so the colour is not
  // multiplied by its alpha.
  EXPECT_EQ(px.substr(31 * 4, 4), std::string("\x80\x00\x00\xFF", 4));
  EXPECT_GE(item["icon_updates"].get<int>(), 1);
}

TEST_F(NewTrayIconTest, RemovingTheImageListHidesTheIcon) {
  ASSERT_TRUE(watcher_.Start());
  MakeVisibleListIcon(2);
  ASSERT_FALSE(WaitForItem([](const json&) { return true; }).is_null());
  delete images_;  // the removal notice reaches the component
  // TearDown must not delete the list again.
  images_ = nullptr;
  EXPECT_EQ(tray_->ImageList(), nullptr);
  EXPECT_FALSE(tray_->Visible());
  EXPECT_EQ(tray_->ImageListIndex(), 0);
  // Visible() changes at once, but the watcher learns of the removal over the bus, so its status
  // is polled.
  json s = watcher_.WaitForStatus([](const json& st) { return st["items"].empty(); });
  EXPECT_TRUE(s["items"].empty()) << s.dump();
}

TEST_F(NewTrayIconTest, ActivateAndContextMenuRaiseTheButtonEvents) {
  ASSERT_TRUE(watcher_.Start());
  MakeVisibleListIcon();
  std::vector<std::string> events;
  // The sender is compared with the icon, so an event raised for the wrong object shows up as "?"
  // in the final list.
  tray_->OnLeftBtnDown = [&](TObject* s) { events.push_back(s == tray_ ? "ldown" : "?"); };
  tray_->OnLeftBtnUp = [&](TObject*) { events.push_back("lup"); };
  tray_->OnRightBtnDown = [&](TObject*) { events.push_back("rdown"); };
  tray_->OnRightBtnUp = [&](TObject*) { events.push_back("rup"); };
  tray_->OnMouseMove = [&](TObject*) { events.push_back("move"); };
  ASSERT_FALSE(WaitForItem([](const json&) { return true; }).is_null());

  // This request is accepted but adds nothing to events: the complete list checked below starts
  // with the left button.
  EXPECT_EQ(watcher_.Command("secondary-activate " + id_)["ok"], true);
  EXPECT_EQ(watcher_.Command("activate " + id_ + " 3 4")["ok"], true);
  // One Activate stands for a whole click and raises both the press and the release.
  ASSERT_TRUE(PumpUntil([&] { return events.size() >= 2; }));
  // Without a popup menu a right click raises only the events.
  EXPECT_EQ(watcher_.Command("context-menu " + id_ + " 3 4")["ok"], true);
  ASSERT_TRUE(PumpUntil([&] { return events.size() >= 4; }));
  PumpFor(200);
  EXPECT_EQ(events, (std::vector<std::string>{"ldown", "lup", "rdown", "rup"}));

  // Other mouse messages raise their events; unknown ones nothing. The
  // answer to the callback message is 1.
  events.clear();
  // wParam carries the icon's id and lParam the mouse message. SendMessage returns only after the
  // window has handled it, so events can be checked without pumping.
  EXPECT_EQ(SendMessage(tray_->WindowHandle(), TNewTrayIcon::CallbackMessage, 1005, WM_MOUSEMOVE), 1);
  EXPECT_EQ(SendMessage(tray_->WindowHandle(), TNewTrayIcon::CallbackMessage, 1005, WM_MBUTTONDOWN), 1);
  EXPECT_EQ(events, (std::vector<std::string>{"move"}));
}

TEST_F(NewTrayIconTest, RightButtonReleaseRaisesTheEventThenOpensTheMenu) {
  ASSERT_TRUE(watcher_.Start());
  MakeVisibleListIcon();
  menu_ = new TPopupMenu(nullptr);
  auto* item = new TMenuItem(menu_);
  item->SetCaption("退出");
  menu_->Items()->Add(item);
  tray_->SetPopupMenu(menu_);
  // Starts as true, so the check below passes only if the handler ran and found the menu closed.
  bool menu_open_at_event = true;
  int ups = 0;
  tray_->OnRightBtnUp = [&](TObject*) {
    ++ups;
    // The null check is needed for the last release in this test, which is sent after the menu has
    // been deleted.
    menu_open_at_event = menu_ && menu_->IsPoppedUp();
  };
  ASSERT_FALSE(WaitForItem([](const json&) { return true; }).is_null());
  EXPECT_EQ(watcher_.Command("context-menu " + id_ + " 10 10")["ok"], true);
  ASSERT_TRUE(PumpUntil([&] { return ups == 1 && menu_->IsPoppedUp(); }));
  EXPECT_FALSE(menu_open_at_event) << "the event comes before the menu";
  menu_->CloseMenu();

  // The menu's removal notice: the component forgets it.
  delete menu_;
  // Has to be cleared before the next release is sent, because the handler reads menu_.
  menu_ = nullptr;
  EXPECT_EQ(tray_->PopupMenu(), nullptr);
  EXPECT_EQ(SendMessage(tray_->WindowHandle(), TNewTrayIcon::CallbackMessage, 1005, WM_RBUTTONUP), 1);
  // The event is still raised without a menu; only the opening of the menu is left out.
  EXPECT_EQ(ups, 2);
}

TEST_F(NewTrayIconTest, RestartedTrayGetsTheIconBackWithCurrentPictureAndTooltip) {
  ASSERT_TRUE(watcher_.Start());
  MakeVisibleListIcon(0);
  tray_->SetHintString("signed in");
  ASSERT_FALSE(WaitForItem([](const json& i) { return i["tooltip"]["title"] == "signed in"; }).is_null());

  // The tray disappears while the icon is visible, and the component must keep later changes until
  // a new tray announces itself.
  watcher_.Kill();
  // Changes made while no tray is there must show on the next one.
  tray_->SetImageListIndex(1);
  tray_->SetHintTitle("Velmora");
  ASSERT_TRUE(watcher_.Start());
  const std::string one = Bytes(1);
  // Both changes are demanded of the same record, so an item with the new picture but the old
  // tooltip does not end the wait.
  json item = WaitForItem(
      [&](const json& i) { return ExportedAt32(i) == one && i["tooltip"]["title"] == "Velmora"; });
  ASSERT_FALSE(item.is_null()) << watcher_.Status().dump().substr(0, 400);
  EXPECT_EQ(item["tooltip"]["text"], "    signed in");
  EXPECT_TRUE(tray_->Visible());
  // Gives a second registration time to arrive, so that the count below would catch it.
  PumpFor(300);
  EXPECT_EQ(watcher_.Status()["items"].size(), 1u) << "exactly one item for the one icon";
}

TEST_F(NewTrayIconTest, HiddenIconBecomesVisibleWhenTheTrayRestarts) {
  ASSERT_TRUE(watcher_.Start());
  MakeVisibleListIcon(2);
  ASSERT_FALSE(WaitForItem([](const json&) { return true; }).is_null());
  // Hiding does not outlast a restart: when a new tray appears, the component shows its icon again
  // and Visible() turns true.
  tray_->Hide();
  ASSERT_TRUE(watcher_.WaitForStatus([](const json& st) { return st["items"].empty(); })["items"].empty());
  watcher_.Stop();
  ASSERT_TRUE(watcher_.Start());
  ASSERT_FALSE(WaitForItem([&](const json& i) { return ExportedAt32(i) == Bytes(2); }).is_null());
  EXPECT_TRUE(tray_->Visible());
}

TEST_F(NewTrayIconTest, WithoutTrayNothingBreaksAndTheIconAppearsWithTheTray) {
  MakeVisibleListIcon(1);
  tray_->SetHintString("waiting");
  // The picture and hint are changed while there is no tray. The item that appears later must
  // carry picture 0, the last one set, and not picture 1 from the start.
  tray_->SetImageListIndex(0);
  tray_->Refresh();
  EXPECT_TRUE(tray_->Visible());
  ASSERT_TRUE(watcher_.Start());
  json item = WaitForItem([&](const json& i) { return ExportedAt32(i) == Bytes(0); });
  ASSERT_FALSE(item.is_null());
  EXPECT_EQ(item["tooltip"]["title"], "waiting");
}

TEST_F(NewTrayIconTest, DestroyingRemovesTheIconUnlessRemoveOnDeleteIsFalse) {
  ASSERT_TRUE(watcher_.Start());
  MakeVisibleListIcon(0);
  ASSERT_FALSE(WaitForItem([](const json&) { return true; }).is_null());
  delete tray_;
  tray_ = nullptr;
  ASSERT_TRUE(watcher_.WaitForStatus([](const json& st) { return st["items"].empty(); })["items"].empty());

  MakeVisibleListIcon(1);
  tray_->RemoveOnDelete = false;
  ASSERT_FALSE(WaitForItem([](const json&) { return true; }).is_null());
  // The handle is saved first because the component cannot be asked for it after the delete.
  HWND gone = tray_->WindowHandle();
  delete tray_;
  tray_ = nullptr;
  // The window goes even though the icon stays behind, so a later click has no receiver.
  EXPECT_FALSE(IsWindow(gone));
  PumpFor(300);
  json s = watcher_.Status();
  ASSERT_EQ(s["items"].size(), 1u) << "left in place until the process ends";
  // Clicking the orphan reaches nobody and harms nothing.
  EXPECT_EQ(watcher_.Command("activate #0")["ok"], true);
  PumpFor(200);
}

// Puts itself in place of the tray service for as long as it lives and keeps the message codes in
// order of arrival. The constructor installs it and the destructor sets the service to null, so it
// has to exist before the calls that are to be recorded.
class RecordingTray final : public vxo::platform::TrayService {
 public:
  RecordingTray() { vxo::platform::SetTrayService(this); }
  ~RecordingTray() override { vxo::platform::SetTrayService(nullptr); }
  bool NotifyIcon(DWORD message, const NOTIFYICONDATAA&) override {
    calls.push_back(message);
    return true;
  }
  std::vector<DWORD> calls;
};

TEST_F(NewTrayIconTest, OldShellMakesNoShellCallsButVisibleFollows) {
  RecordingTray shell;
  tray_ = new ProbedTrayIcon(nullptr);
  // Set before the icon gets a picture or becomes visible, so that none of the following steps
  // reaches the recorder.
  tray_->SetOldShell(true);
  tray_->SetIconSource(srcImageList);
  tray_->SetImageList(images_);
  tray_->SetVisible(true);
  EXPECT_TRUE(tray_->Visible());
  tray_->SetImageListIndex(1);
  tray_->SetHintString("x");
  tray_->SetVisible(false);
  EXPECT_FALSE(tray_->Visible());
  // The message a restarted taskbar sends makes the icon visible again even though it was just
  // switched off, and still without a shell call.
  SendMessage(tray_->WindowHandle(), tray_->TaskbarCreatedMessage(), 0, 0);
  EXPECT_TRUE(tray_->Visible()) << "the re-created tray shows the icon again";
  EXPECT_TRUE(shell.calls.empty());

  // The same steps on a current system reach the shell.
  tray_->SetOldShell(false);
  // The icon already counts as visible here, so Refresh sends a modify rather than an add, and
  // Hide then sends the delete.
  tray_->Refresh();
  tray_->Hide();
  EXPECT_EQ(shell.calls, (std::vector<DWORD>{NIM_MODIFY, NIM_DELETE}));
  // The recorder is a local variable and is gone before TearDown runs, so the icon is deleted here
  // while the recorder is still installed.
  delete tray_;
  tray_ = nullptr;
}

TEST_F(NewTrayIconTest, SetAppVisibleBeforeTheMainFormOnlyChangesShowMainForm) {
  tray_ = new ProbedTrayIcon(nullptr);
  // A precondition: once a main form exists, the case this test describes no longer applies.
  ASSERT_EQ(Application->MainForm(), nullptr);
  tray_->HideApplication();
  EXPECT_FALSE(tray_->ApplicationVisible());
  EXPECT_FALSE(Application->ShowMainForm);
  EXPECT_FALSE(IsWindowVisible(Application->Handle()));
  // Class-wide: another component sees it, and a new one resets it.
  ProbedTrayIcon other(nullptr);
  // Constructing the second component sets the shared flag back to true, which the first one then
  // reports too, although it was hidden a moment ago.
  EXPECT_TRUE(other.ApplicationVisible());
  EXPECT_TRUE(tray_->ApplicationVisible());
  // Also leaves Application, which is shared by the tests of this process, with its window and
  // ShowMainForm switched on again.
  tray_->ShowApplication();
  EXPECT_TRUE(Application->ShowMainForm);
  EXPECT_TRUE(IsWindowVisible(Application->Handle()));
}

}  // namespace
