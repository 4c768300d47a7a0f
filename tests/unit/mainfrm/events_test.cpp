// Page events, the navigation filter and navigation errors.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/Functions.h"
#include "platform/win/registry/registry.h"
#include "support/recording_msgbox.h"
#include "support/settings_values.h"
#include "unit/mainfrm/fake_bar.h"
#include "unit/registry/settings_env.h"

using vxo::testing::FakeBar;
using vxo::testing::ReadSetting;
using vxo::testing::RecordingMessageBox;
namespace fs = std::filesystem;

namespace {

// The arguments of one page call, written as the page wrote them; stored the
// way automation passes them (the last one first).
class Call {
 public:
  Call& Int(LONG v) { return Add(MakeI4(v)); }
  Call& Text(const std::string& v) { return Add(MakeBstr(v)); }
  Call& Missing() { return Add(MakeMissing()); }
  // Each variant made for the call is cleared here once, so strings from `Text` live exactly as
  // long as the `Call`. Pass a `Call` by reference: a copy would clear the same strings again.
  ~Call() {
    for (auto& v : args_) VariantClear(&v);
  }
  // Rebuilds the reversed array on each use, so one `Call` can be sent more than once. For example
  // `Int(2).Int(640).Int(30)` is laid out as 30, 640, 2, with the event code last. The returned
  // pointer refers to members of this object, so it is good only while the `Call` lives and until
  // the next `Params`.
  DISPPARAMS* Params() {
    reversed_.assign(args_.rbegin(), args_.rend());
    params_ = {reversed_.data(), nullptr, static_cast<UINT>(reversed_.size()), 0};
    return &params_;
  }

 private:
  // Takes over the variant and returns the object, which is what lets the tests chain arguments in
  // the page's order.
  Call& Add(VARIANT v) {
    args_.push_back(v);
    return *this;
  }
  std::vector<VARIANT> args_;
  std::vector<VARIANT> reversed_;  // shallow copies; args_ owns
  DISPPARAMS params_{};
};

// gtest builds a new fixture for each test, so the bar's log, its errors and the recorded boxes
// start afresh each time, but they add up over several sends within one test.
class EventTest : public vxo::testing::SettingsTest {
 protected:
  // Only the result code is handed back; the index of the failing argument is not looked at.
  HRESULT Send(Call& call) {
    UINT argErr = 0;
    return bar.core.HandleHtmlCustomEvent(call.Params(), &argErr);
  }
  FakeBar bar;
  RecordingMessageBox boxes;
};

}  // namespace

TEST_F(EventTest, ArgumentsAreFetchedByPositionWithTheirFailureCodes) {
  struct Case {
    std::function<void(Call&)> build;
    HRESULT result;
  };
  // The first argument is the event code, the rest belong to that event. A wrong type and an
  // absent argument give different codes, and an argument passed as missing counts as absent.
  // Unknown codes such as 999 and surplus arguments still succeed.
  Case cases[] = {
      {[](Call&) {}, DISP_E_PARAMNOTFOUND},
      {[](Call& c) { c.Text("abc"); }, DISP_E_TYPEMISMATCH},
      {[](Call& c) { c.Int(1); }, DISP_E_PARAMNOTFOUND},
      {[](Call& c) { c.Int(1).Int(5); }, S_OK},
      {[](Call& c) { c.Int(4); }, DISP_E_PARAMNOTFOUND},
      {[](Call& c) { c.Int(4).Missing(); }, DISP_E_PARAMNOTFOUND},
      {[](Call& c) { c.Int(201).Text("x"); }, DISP_E_TYPEMISMATCH},
      {[](Call& c) { c.Int(202).Text("Name"); }, DISP_E_PARAMNOTFOUND},
      {[](Call& c) { c.Int(6).Int(12).Text("file:///x").Text("oops"); }, S_OK},
      {[](Call& c) { c.Int(7).Text("debug"); }, S_OK},
      {[](Call& c) { c.Int(8); }, S_OK},
      {[](Call& c) { c.Int(999); }, S_OK},
      {[](Call& c) { c.Text("4").Text("VXO://106|"); }, S_OK},  // a numeric text converts
  };
  // All rows share one bar, so the log check after the loop covers every row together; a row that
  // logs something new changes that expected list.
  for (size_t i = 0; i < std::size(cases); ++i) {
    Call call;
    cases[i].build(call);
    EXPECT_EQ(Send(call), cases[i].result) << "case " << i;
  }
  // None of the failures ran anything; the last case ran 106.
  EXPECT_EQ(bar.log, (std::vector<std::string>{"HideApplicationWindow", "ShowBarInFront"}));
}

TEST_F(EventTest, CommandEventRunsTheDispatcherWithoutExaminingThePrefix) {
  Call call;
  call.Int(4).Text("vxo://110|");
  EXPECT_EQ(Send(call), S_OK);
  EXPECT_TRUE(bar.startChecked);
  // Stops the test when no box was recorded, since the next line reads the first one.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, "设置成功");
}

TEST_F(EventTest, OnlyTheLow16BitsOfTheCodeCount) {
  Call on;
  on.Int(65737).Int(1);  // 0x100C9: acts as 201
  EXPECT_EQ(Send(on), S_OK);
  EXPECT_TRUE(IsAutoStartSet());
  EXPECT_FALSE(bar.startChecked) << "201 leaves the menu's check mark alone";
  Call off;
  // Runs after the setting was switched on above, so the false that follows shows a real change
  // and not just the starting state.
  off.Int(201).Int(0);
  EXPECT_EQ(Send(off), S_OK);
  EXPECT_FALSE(IsAutoStartSet());
  Call negative;
  negative.Int(0x10005);  // low word 5: close
  EXPECT_EQ(Send(negative), S_OK);
  EXPECT_TRUE(bar.Logged("Close"));
}

TEST_F(EventTest, WindowEvents) {
  Call size;
  // The sizes are cut to 16 bits like the code: 0x10000 + 640 reaches the window as 640.
  size.Int(2).Int(0x10000 + 640).Int(30);
  EXPECT_EQ(Send(size), S_OK);
  Call halfSize;
  halfSize.Int(2).Int(500);  // width applied, then the missing height fails
  EXPECT_EQ(Send(halfSize), DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(bar.log, (std::vector<std::string>{"ClientWidth 640", "ClientHeight 30", "ClientWidth 500"}));

  bar.log.clear();
  Call drag;
  drag.Int(3);
  EXPECT_EQ(Send(drag), S_OK);
  // The same drag is sent again while maximized. The log below holds just one ReleaseCapture and
  // SysCommand pair, so the second send must do nothing yet still return S_OK.
  bar.maximized = true;
  EXPECT_EQ(Send(drag), S_OK);
  bar.maximized = false;
  Call hide;
  hide.Int(11);
  EXPECT_EQ(Send(hide), S_OK);
  Call close;
  close.Int(5);
  EXPECT_EQ(Send(close), S_OK);
  EXPECT_EQ(bar.log, (std::vector<std::string>{"ReleaseCapture", "SysCommand 61458 0 full=1", "HideBarAndApplication",
                                               "Close"}));
}

TEST_F(EventTest, SizeFromTheRightEdgeDragsAnOutlineAndRestoresTheSetting) {
  // Both starting values are tried, because a handler that simply switched the setting on
  // afterwards would pass the TRUE round alone. In both rounds the command has to see full=0.
  for (BOOL before : {TRUE, FALSE}) {
    SystemParametersInfo(SPI_SETDRAGFULLWINDOWS, static_cast<UINT>(before), nullptr, 0);
    bar.log.clear();
    bar.screen.cursor = {700, 12};
    Call size;
    size.Int(203);
    EXPECT_EQ(Send(size), S_OK);
    // The cursor position travels packed, x in the low word and y in the high word: 12 * 65536 +
    // 700 = 787132.
    LPARAM where = MAKELPARAM(700, 12);
    EXPECT_EQ(bar.log, (std::vector<std::string>{"ReleaseCapture", "SysCommand 61442 " + std::to_string(where) + " full=0"}));
    // Starts as neither TRUE nor FALSE, so the comparison cannot pass on a value that was never
    // filled in.
    BOOL after = -1;
    ASSERT_TRUE(SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &after, 0));
    EXPECT_EQ(after, before);
  }
  // The last round leaves the setting FALSE, and `WindowEvents` expects full=1, so it is put back
  // on here.
  SystemParametersInfo(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
}

TEST_F(EventTest, SettingEventWritesTextsAndDwords) {
  Call text;
  // Digits alone stay a text; it takes the `DWORD:` prefix, as in the second call, to store a
  // number.
  text.Int(202).Text("ReplyMsgID").Text("92995");
  EXPECT_EQ(Send(text), S_OK);
  EXPECT_EQ(ReadSetting("ReplyMsgID"), "92995");
  Call dword;
  dword.Int(202).Text("Count").Text("DWORD:25");
  EXPECT_EQ(Send(dword), S_OK);
  // Queried directly because the stored type matters here as well as the value.
  auto stored = vxo::platform::registry::QueryValue(vxo::platform::registry::RootKey::kCurrentUser,
                                                    "\\Software\\Vexo\\Velmora", "Count");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(stored->AsDword(), 25u);
  EXPECT_TRUE(bar.errors.empty());
}

TEST_F(EventTest, SettingsErrorsAreShownAndNeverReachThePage) {
  // The settings file's place is taken by a folder: every write fails.
  fs::create_directories(config_ / "vexo" / "user.reg");
  Call write;
  write.Int(202).Text("VolMsgID").Text("5");
  // The page gets S_OK although the write failed; the failure shows up only in the bar's error
  // list.
  EXPECT_EQ(Send(write), S_OK);
  ASSERT_EQ(bar.errors.size(), 1u);
  EXPECT_EQ(bar.errors[0], "Failed to set data for 'VolMsgID'");
  // The same through a command.
  Call command;
  command.Int(4).Text("VXO://112|");
  EXPECT_EQ(Send(command), S_OK);
  // The list still holds the first error, so the command adds exactly one.
  ASSERT_EQ(bar.errors.size(), 2u);
  EXPECT_EQ(bar.errors[1], "Failed to set data for 'AutoLogin'");
  EXPECT_TRUE(boxes.boxes.empty()) << "the command ended at the failing step";
}

// Adds a page that really exists on disk, which the filter table sets against a path that does
// not.
class NavigationTest : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    page_ = (root_ / "Velmora" / "MainIndex.html").string();
    vxo::testing::WriteText(page_, "<html></html>");
  }
  // The flag starts as "not cancelled", so an address the handler leaves alone counts as allowed.
  bool Allowed(const std::string& address) {
    VARIANT_BOOL cancel = VARIANT_FALSE;
    bar.core.HandleBeforeNavigate(address, &cancel);
    return cancel == VARIANT_FALSE;
  }
  std::string page_;
};

TEST_F(NavigationTest, FilterTable) {
  struct Case {
    std::string address;
    bool allowed;
  } cases[] = {
      {"about:blank", true},
      {"about:Blank", false},
      {"http://127.0.0.1:8090/qanvelmora/help/", true},
      {"http://127.0.0.1:8090/", true},
      {"http://127.0.0.1:8091/", false},
      {"https://example.org/", false},
      {"res://ieframe.dll/x.htm", true},
      {"RES://ieframe.dll/x.htm", false},
      {page_, true},
      {page_ + "?a=1", false},
      {page_ + "?t=#&pageindex=2", true},
      {"/no/such/page.html", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Allowed(c.address), c.allowed) << c.address;
  EXPECT_TRUE(bar.log.empty());
}

TEST_F(NavigationTest, CommandAddressesRunAndAreCancelled) {
  EXPECT_FALSE(Allowed("vxo://106|"));
  EXPECT_TRUE(bar.Logged("ShowBarInFront"));
  bar.log.clear();
  // Without the closing bar the address is still cancelled, but no command runs.
  EXPECT_FALSE(Allowed("VXO://106"));
  EXPECT_TRUE(bar.log.empty());
}

TEST_F(NavigationTest, MailAddressesGoToTheDesktopsHandlerUnchanged) {
  vxo::testing::RecordingShell shell;
  const std::string bug = "mailto:support@vexo.example?subject=Velmora_BUG!%23";
  struct Case {
    std::string address;
    bool handedOff;
  } cases[] = {
      {bug, true},
      {"MAILTO:a@b.example", true},
      {"mailto:a@b.example?subject=x#y", true},
      {"tel:+861234", true},
      {"news:comp.lang.c", true},
      {"mailtox:a@b.example", false},
      {"ftp://a.example/", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"mailto", false},
  };
  for (const auto& c : cases) {
    shell.opened.clear();
    EXPECT_FALSE(Allowed(c.address)) << "the view itself never loads " << c.address;
    // Compares the full text, so an escaped `%23` must stay escaped and a plain `#` must stay
    // plain.
    EXPECT_EQ(shell.opened, c.handedOff ? std::vector<std::string>{c.address} : std::vector<std::string>{})
        << c.address;
  }
  EXPECT_TRUE(bar.log.empty());
}

TEST_F(NavigationTest, AnEmptyProductSiteLetsNoWebAddressThrough) {
  // An empty text is a prefix of every address, so the empty site needs to match nothing;
  // `about:blank` does not depend on it.
  bar.core.SetSiteAddresses("", "http://127.0.0.1:8090/qanvelmora/about/");
  EXPECT_FALSE(Allowed("http://anything.example/"));
  EXPECT_TRUE(Allowed("about:blank"));
}

TEST_F(EventTest, NavigationErrorsAtOrAboveTheThresholdBlankTheBarsPage) {
  struct Case {
    // Signed, and the order of the codes rests on that: INET_E_INVALID_URL is -2146697214 and
    // E_FAIL is -2147467259, so E_FAIL lies below the threshold, while 0 and 404 lie above it.
    std::int32_t status;
    bool blanks;
  } cases[] = {
      {INET_E_INVALID_URL, true},      {INET_E_RESOURCE_NOT_FOUND, true}, {INET_E_DOWNLOAD_FAILURE, true},
      {404, true},                     {0, true},                         {INET_E_INVALID_URL - 1, false},
      {E_ABORT, false},                {E_FAIL, false},
  };
  for (const auto& c : cases) {
    bar.barPage.navigations.clear();
    bar.core.HandleNavigateError(c.status);
    EXPECT_EQ(bar.barPage.navigations.size(), c.blanks ? 1u : 0u) << c.status;
    if (c.blanks) {
      EXPECT_EQ(bar.barPage.navigations[0], "about:blank");
    }
  }
}
