// What a page may make the program do, with the real control under Xvfb and
// the bar's own handlers (its command dispatcher and navigation filter over
// recording fakes): commands by navigation only from bundle pages, command
// 108 only for files of the bundle, the desktop's handler for mail
// addresses, and host calls into a page that cannot answer.
#include <chrono>
#include <filesystem>
#include <fstream>

#include "integration/browser/container_fixture.h"
#include "browser/BrowserPage.h"
#include "unit/mainfrm/fake_bar.h"

using namespace vxo::testing;

namespace {

std::string Page(const std::string& head, const std::string& body) {
  return std::string(PageHead()) + head + "</head><body style='margin:0'>" + body + "</body></html>";
}

// A link over the whole page, clicked as a person would; the page then goes
// on to about:blank, so every navigation before it has been decided.
std::string ClickPage(const std::string& href) {
  return Page("", "<a id='l' href='" + href + "' style='display:block;width:400px;height:300px'"
                  " onclick='setTimeout(function(){ location.href = \"about:blank\"; }, 300)'>x</a>");
}

class SecurityTest : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    // The bar's handlers serve this browser; its bundle is the trusted folder.
    vxo::webview::SetTrustedFolder(bar.BundleFolder());
    VXOLIB::ConnectPageEvents(browser, &bar.core);
    auto handler = browser->OnExternalCall;
    browser->OnExternalCall = [this, handler](DISPPARAMS* p, UINT* argErr) -> HRESULT {
      HRESULT hr = OnCall(p, argErr);  // recorded as the other tests record them
      return FAILED(hr) ? hr : handler(p, argErr);
    };
    auto filter = browser->EventSink()->OnBeforeNavigate2;
    browser->EventSink()->OnBeforeNavigate2 = [this, filter](VARIANT* url, VARIANT_BOOL* cancel) {
      seen.push_back(VXOLIB::NavigationAddress(url));
      filter(url, cancel);
    };
  }

  std::string BundlePage(const std::string& name, const std::string& html) {
    std::string path = bar.BundleFolder() + name;
    std::ofstream(path) << html;
    return path;
  }

  // Clicks the middle of the page as a person would, again until `done`
  // (a page that has just loaded may miss the first click).
  bool ClickUntil(const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      vxo::testing::Run("xdotool mousemove " + std::to_string(190 + attempt * 5) + " 200 click 1");
      if (WaitFor(done, 4000)) return true;
    }
    return false;
  }

  void TearDown() override {
    if (HasFailure())
      for (const auto& s : seen) std::printf("seen: %s\n", s.c_str());
    ContainerTest::TearDown();
  }

  // The page went on to about:blank and that document is in.
  bool Left() const { return Saw("about:blank") && browser->CompletedUrl() == "about:blank"; }

  bool Saw(const std::string& address) const {
    for (const auto& s : seen)
      if (s == address) return true;
    return false;
  }

  FakeBar bar;
  RecordingShell shell;
  std::vector<std::string> seen;  // addresses that reached the bar's filter
};

}  // namespace

TEST_F(SecurityTest, APageOutsideTheBundleClickingACommandLinkSendsNothing) {
  browser->Navigate(folder.Add("foreign.html", ClickPage("VXO://106|")));
  browser->WaitUntilReady();
  seen.clear();
  ASSERT_TRUE(ClickUntil([&] { return Left(); }));
  EXPECT_FALSE(Saw("VXO://106|"));
  EXPECT_FALSE(bar.Logged("ShowBarInFront"));
  // Script navigations and other schemes the view cannot load are refused too.
  browser->Navigate(folder.Add("foreign2.html",
                               Page("", "<script>setTimeout(function(){ location.href = 'vxo://110|'; }, 100);"
                                        "setTimeout(function(){ location.href = 'mailto:a@b.example'; }, 300);"
                                        "setTimeout(function(){ location.href = 'about:blank'; }, 600);</script>")));
  browser->WaitUntilReady();
  seen.clear();
  ASSERT_TRUE(WaitFor([&] { return Left(); }));
  EXPECT_FALSE(Saw("vxo://110|"));
  EXPECT_TRUE(boxes.boxes.empty()) << "110 would have reported";
  EXPECT_TRUE(shell.opened.empty());

  // The same link in a bundle page is a command.
  seen.clear();
  browser->Navigate(BundlePage("bundle.html", ClickPage("VXO://106|")));
  browser->WaitUntilReady();
  ASSERT_TRUE(ClickUntil([&] { return bar.Logged("ShowBarInFront"); }));
  EXPECT_TRUE(Saw("VXO://106|"));
}

TEST_F(SecurityTest, A108WithClimbingOrAbsolutePageNamesOpensNothing) {
  const std::string outside = bar.BundleFolder() + "../vxo-security-outside.html";
  std::ofstream(outside) << "<html><body>outside</body></html>";
  BundlePage("inside.html", "<html><head><title>inside</title></head><body></body></html>");
  std::string name = std::filesystem::path(outside).filename().string();
  browser->Navigate(BundlePage(
      "opener.html",
      Page("", "<script>"
               "ext(4, 'VXO://108|../" + name + "|1|30|30');"
               "ext(4, 'VXO://108|" + std::filesystem::weakly_canonical(outside).string() + "|2|30|30');"
               "ext(4, 'VXO://108|./../" + name + "?x#y|2|30|30');"
               "log('sent');"
               "</script>" +
               std::string("<a id='l' href='VXO://108|../") + name +
               "|1|30|30' style='display:block;width:400px;height:300px'"
               " onclick='setTimeout(function(){ location.href = \"about:blank\"; }, 300)'>x</a>")));
  browser->WaitUntilReady();
  ASSERT_TRUE(WaitFor([&] { return Reported("sent"); }));
  seen.clear();
  ASSERT_TRUE(ClickUntil([&] { return Left(); }));
  EXPECT_TRUE(Saw("VXO://108|../" + name + "|1|30|30")) << "the link reached the filter";
  EXPECT_TRUE(bar.created.empty()) << "no window for a page outside the bundle";

  // A page of the bundle opens.
  browser->Navigate(BundlePage("opener2.html", Page("", "<script>ext(4, 'VXO://108|inside.html|2|30|30');</script>")));
  browser->WaitUntilReady();
  ASSERT_EQ(bar.created.size(), 1u);
  EXPECT_EQ(bar.Dialog()->pages, std::vector<std::string>{bar.BundleFolder() + "inside.html"});
  std::filesystem::remove(outside);
}

TEST_F(SecurityTest, TheBugReportMailGoesToTheDesktopsHandlerWithItsSubjectIntact) {
  const std::string mail = "mailto:support@vexo.example?subject=Velmora_BUG!%23";
  const std::string page = BundlePage(
      "menu.html", Page("", "<a href='" + mail + "' style='display:block;width:400px;height:300px'>x</a>"));
  browser->Navigate(page);
  browser->WaitUntilReady();
  ASSERT_TRUE(ClickUntil([&] { return !shell.opened.empty(); }));
  EXPECT_EQ(shell.opened, std::vector<std::string>{mail});
  WaitFor([] { return false; }, 500);
  EXPECT_EQ(browser->CompletedUrl(), page) << "the page stayed";
  EXPECT_TRUE(bar.barPage.navigations.empty()) << "no navigation error blanked the bar";
}

// A box that stays open while the test acts, as a person reading it would.
class HeldMessageBox final : public vxo::platform::MessageBoxService {
 public:
  HeldMessageBox() { vxo::platform::SetMessageBoxService(this); }
  ~HeldMessageBox() override { vxo::platform::SetMessageBoxService(nullptr); }
  int Show(HWND, const std::string& text, const std::string&, UINT) override {
    shown.push_back(text);
    if (whileShown) whileShown();
    return IDOK;
  }
  std::vector<std::string> shown;
  std::function<void()> whileShown;
};

TEST_F(SecurityTest, AHostCallIntoAPageShowingAnAlertFailsWithinTheLimit) {
  HeldMessageBox held;
  bool answered = true;
  double seconds = 0;
  held.whileShown = [&] {
    vxo::com::Variant r;
    auto t0 = std::chrono::steady_clock::now();
    answered = browser->CallPageFunction("Ping", &r);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  browser->Navigate(BundlePage("alert.html", Page("<script>function Ping(){ return 'pong'; }</script>",
                          "<script>setTimeout(function(){ alert('held'); log('closed'); }, 0);</script>")));
  browser->WaitUntilReady();
  ASSERT_TRUE(WaitFor([&] { return Reported("closed"); }, 60000));
  ASSERT_EQ(held.shown, std::vector<std::string>{"held"});
  EXPECT_FALSE(answered) << "the page could not answer while its alert was showing";
  const double limit = vxo::webview::PageCallTimeLimit() / 1000.0;
  EXPECT_GE(seconds, limit - 0.5);
  EXPECT_LT(seconds, limit + 6.0);
  // Once the box is closed the page answers again.
  vxo::com::Variant r;
  EXPECT_TRUE(browser->CallPageFunction("Ping", &r));
  EXPECT_EQ(BstrToUtf8(r.get().bstrVal), "pong");
}
