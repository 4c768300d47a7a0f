// Peers that lie to the view: a web process that claims its page is a
// bundle page, and a server behind the proxy that asks for the proxy's
// credentials. Loopback servers only.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "integration/browser/loopback_http.h"
#include "integration/browser/page_folder.h"
#include "integration/browser/view_window.h"
#include "platform/com/com.h"
#include "platform/webview/bridge_message.h"
#include "platform/webview/bridge_server.h"
#include "platform/webview/webview.h"

using vxo::testing::HttpRequest;
using vxo::testing::LoopbackHttp;
using vxo::testing::PageFolder;
using namespace vxo::webview;

namespace {

constexpr int kWaitMs = 30000;

struct CountingClient : WebViewClient {
  int calls = 0;
  std::int32_t OnExternalCall(const std::string&, const std::vector<Value>&, Value*) override {
    ++calls;
    return 0;
  }
};

class PeersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_init(nullptr, nullptr); }
  void SetUp() override {
    SetExternalMembers({"VXO_HTMLCUSTIOMEVENT"});
    SetTrustedFolder(bundle.path());
  }
  PageFolder bundle;
};

// The program's end of the bridge, which any process of the user can find
// in the runtime folder.
std::string BridgeSocket() { return BridgeServer::Get().socketPath(); }

}  // namespace

// A web process that shows an ordinary page and says it is a bundle page
// with the bridge: the program goes by the address it knows for the view,
// so the page's calls are refused and the program calls nothing in it.
TEST_F(PeersTest, AWebProcessClaimingABundlePageIsNotBelieved) {
  CountingClient client;
  PageFolder outside;
  std::string page = outside.Add("plain.html", "<html><body>plain</body></html>");
  std::string claimed = bundle.Add("a.html", "<html><body>bundle</body></html>");
  vxo::testing::ViewWindow w(&client);
  ASSERT_TRUE(w.Load(page));
  ASSERT_FALSE(w.view.bridged());

  const std::string path = BridgeSocket();
  ASSERT_FALSE(path.empty());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const std::uint64_t id = webkit_web_view_get_page_id(WEBKIT_WEB_VIEW(w.view.widget()));
  g_autofree char* claimedUri = g_filename_to_uri(claimed.c_str(), nullptr, nullptr);
  ASSERT_TRUE(bridge::WriteFrame(fd, bridge::PageReady{claimedUri, true}.ToMessage(id)));
  bridge::Message call = bridge::ExternalCall{"VXO_HTMLCUSTIOMEVENT", {Value::Int(4), Value::Text("VXO://112|")}}
                             .ToMessage(id);
  call.seq = 1;
  ASSERT_TRUE(bridge::WriteFrame(fd, call));

  // The program answers from its loop.
  bool readable = WebView::RunUntil([&] {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }, kWaitMs);
  ASSERT_TRUE(readable);
  bridge::Message answer;
  ASSERT_TRUE(bridge::ReadFrame(fd, &answer));
  EXPECT_EQ(answer.kind, bridge::Kind::Reply);
  EXPECT_EQ(bridge::Reply::From(answer).status, E_ACCESSDENIED);
  EXPECT_EQ(client.calls, 0);
  EXPECT_FALSE(w.view.bridged()) << "the program would hand the page its data";
  close(fd);
}

// The proxy's credentials answer their own proxy's challenge only. With
// a proxy per scheme from the environment, the credentials written into
// https_proxy are not given to the http proxy when it answers 407 (nor to
// anything behind it); the proxy they belong to, when it asks, gets them.
// (Each case runs in a process of its own: libsoup asks a run's proxy
// question once.)
namespace {

const char kExpected[] = "Basic cHJveHl1c2VyOnByb3h5IHNlY3JldA==";  // proxyuser:proxy secret

struct Proxies {
  LoopbackHttp origin{[](const HttpRequest&) {
    return LoopbackHttp::Answer(200, "OK", "<html><head><title>origin</title></head></html>");
  }};
  LoopbackHttp::Handler Demanding(const char* realm) {
    return [this, realm](const HttpRequest& r) {
      auto it = r.headers.find("proxy-authorization");
      if (it == r.headers.end() || it->second != kExpected)
        return LoopbackHttp::Answer(407, "Proxy Authentication Required", "",
                                    std::string("Proxy-Authenticate: Basic realm=\"") + realm + "\"\r\n");
      return LoopbackHttp::Forward(r, origin.port());
    };
  }
  LoopbackHttp owner{Demanding("owner")};
  LoopbackHttp other{Demanding("other")};
  static int Given(const LoopbackHttp& proxy) {
    int n = 0;
    for (const HttpRequest& r : proxy.requests()) {
      auto it = r.headers.find("proxy-authorization");
      if (it != r.headers.end() && it->second == kExpected) ++n;
    }
    return n;
  }
  ~Proxies() {
    g_unsetenv("http_proxy");
    g_unsetenv("https_proxy");
    SetNetworkProxy({});
  }
};

}  // namespace

TEST_F(PeersTest, AChallengeFromAnotherProxyGetsNoCredentials) {
  Proxies p;
  ASSERT_GT(p.owner.port(), 0);
  ASSERT_GT(p.other.port(), 0);
  g_setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(p.other.port())).c_str(), TRUE);
  g_setenv("https_proxy", ("http://proxyuser:proxy%20secret@127.0.0.1:" + std::to_string(p.owner.port())).c_str(),
           TRUE);
  g_unsetenv("no_proxy");
  SetNetworkProxy({});
  CountingClient client;
  vxo::testing::ViewWindow w(&client);
  ASSERT_TRUE(w.Load(p.origin.Address("first")));
  ASSERT_TRUE(w.Load(p.origin.Address("second")));
  EXPECT_GE(p.other.requests().size(), 2u) << "the pages were asked for through the http proxy";
  EXPECT_EQ(Proxies::Given(p.other), 0) << "another proxy got the credentials";
  EXPECT_TRUE(p.origin.requests().empty());
}

TEST_F(PeersTest, TheProxysOwnChallengeGetsItsCredentials) {
  Proxies p;
  ASSERT_GT(p.owner.port(), 0);
  SetNetworkProxy({"http://127.0.0.1:" + std::to_string(p.owner.port()), "proxyuser", "proxy secret"});
  CountingClient client;
  vxo::testing::ViewWindow w(&client);
  ASSERT_TRUE(w.Load(p.origin.Address("through-the-owner")));
  WebView::RunUntil([&] { return w.view.Title() == "origin"; }, kWaitMs);
  EXPECT_EQ(w.view.Title(), "origin") << "the proxy's own challenge went unanswered";
  EXPECT_GE(Proxies::Given(p.owner), 1);
}
