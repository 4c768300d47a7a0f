// What a view costs: a hidden view parked on about:blank gives its web
// process back; a web process maps no GL driver, and a page that asks for
// WebGL gets none and runs on. (Page functions are looked up once per
// document by the control's script object: control_test.)
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <fstream>
#include <sstream>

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

namespace {

std::string Maps(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST_F(WebViewCostTest, APageAskingForWebGlGetsNoneAndRunsOnWithoutAGlDriver) {
  WebViewClient client;
  std::string page = folder.Add("gl.html", R"html(<html><head><script>
    function Gl() {
      var out = [];
      ["webgl", "webgl2", "experimental-webgl"].forEach(function (kind) {
        var context = null;
        try { context = document.createElement("canvas").getContext(kind); } catch (e) { out.push(kind + " threw"); }
        out.push(kind + (context ? " yes" : " no"));
      });
      return out.join(", ");
    }
    function Paint() {
      var c = document.createElement("canvas");
      c.width = c.height = 8;
      var g = c.getContext("2d");
      g.fillStyle = "rgb(200, 10, 20)";
      g.fillRect(0, 0, 8, 8);
      document.body.appendChild(c);
      return g.getImageData(4, 4, 1, 1).data[0];
    }
    </script></head><body>gl</body></html>)html");
  Window window(&client);
  ASSERT_TRUE(window.Load(page));
  ASSERT_TRUE(WebView::RunUntil([&] { return window.view.bridged(); }, kTimeoutMs));
  long pid = window.view.webProcessId();
  ASSERT_TRUE(Alive(pid));

  CallResult gl = window.view.CallFunction("Gl", {});
  ASSERT_TRUE(gl.ok()) << gl.value.s;
  EXPECT_EQ(gl.value.s, "webgl no, webgl2 no, experimental-webgl no");
  // The page runs on, in the same process: a picture drawn on the CPU.
  CallResult paint = window.view.CallFunction("Paint", {});
  ASSERT_TRUE(paint.ok()) << paint.value.s;
  EXPECT_EQ(paint.value.i, 200);
  EXPECT_EQ(window.view.webProcessId(), pid);
  EXPECT_TRUE(Alive(pid));

  // The program's EGL vendor, and no driver behind GLX or EGL.
  std::string maps = Maps(pid);
  EXPECT_NE(maps.find("libvelmora-egl.so"), std::string::npos) << "the program's EGL vendor is not loaded";
  for (const char* driver : {"libGLX_mesa", "libEGL_mesa", "swrast_dri", "libLLVM", "libgallium", "/dri/"})
    EXPECT_EQ(maps.find(driver), std::string::npos) << "the web process maps " << driver;
}
