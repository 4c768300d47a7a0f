// What a view costs: a hidden view parked on about:blank gives its web
// process back. (Page functions are looked up once per document by the
// control's script object: control_test.)
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include "integration/browser/page_folder.h"
#include "integration/browser/view_window.h"
#include "platform/webview/webview.h"

using vxo::testing::PageFolder;
using namespace vxo::webview;

namespace {

constexpr int kTimeoutMs = 30000;

// A small window, as the program's secondary windows are.
struct Window : vxo::testing::ViewWindow {
  explicit Window(WebViewClient* client) : ViewWindow(client, 300, 200) {}
};

bool Alive(long pid) { return pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0; }

class WebViewCostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_init(nullptr, nullptr); }
  void SetUp() override { SetTrustedFolder(folder.path()); }
  PageFolder folder;
};

}  // namespace

TEST_F(WebViewCostTest, AHiddenViewOnAboutBlankEndsItsWebProcessAndTheNextPageGetsANewOne) {
  WebViewClient client;
  std::string page = folder.Add("p.html", "<html><head><script>function Two(){return 2;}</script></head><body>p</body></html>");
  Window shown(&client), parked(&client);
  ASSERT_TRUE(shown.Load(page));
  ASSERT_TRUE(parked.Load(page));
  long shownPid = shown.view.webProcessId(), parkedPid = parked.view.webProcessId();
  ASSERT_TRUE(Alive(shownPid));
  ASSERT_TRUE(Alive(parkedPid));
  ASSERT_NE(shownPid, parkedPid);

  // A window closes: its page unloads, the window hides.
  ASSERT_TRUE(parked.Load("about:blank"));
  gtk_widget_hide(parked.window);
  // A window that shows about:blank keeps its process.
  ASSERT_TRUE(shown.Load("about:blank"));
  EXPECT_TRUE(WebView::RunUntil([&] { return !Alive(parkedPid); }, kTimeoutMs)) << "the parked view's process lives on";
  WebView::RunUntil([] { return false; }, 3000);
  EXPECT_TRUE(Alive(shownPid)) << "a shown view lost its process";

  // The window shows a page again: a new process, the bridge working.
  ASSERT_TRUE(parked.Load("about:blank"));
  ASSERT_TRUE(parked.Load(page));
  gtk_widget_show_all(parked.window);
  ASSERT_TRUE(WebView::RunUntil([&] { return parked.view.bridged(); }, kTimeoutMs));
  EXPECT_NE(parked.view.webProcessId(), parkedPid);
  CallResult r = parked.view.CallFunction("Two", {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value.i, 2);
}
