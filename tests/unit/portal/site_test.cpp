// The update site, passport and web pages of the reference portal, and the
// portal's settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/unit/portal/portal_fixture.h"

namespace vxo::portal::testing {
namespace {

namespace fs = std::filesystem;

// Fetches the portal's pages over HTTP and checks status, headers and body, then tests the
// settings parser and the client configuration writer without a server. Each portal test starts
// its own PortalServer and acts either without credentials or as a user through basic
// authentication. Changes made through one route are read back through another, such as a form
// post checked through the API. The face picture test also runs ImageMagick's identify, so that
// program must be installed.
TEST(PortalSiteTest, VersionNoticeInBothModes) {
  {
    PortalServer server;  // "current": the program's own version, no notice
    auto r = server.Client().Get("/qanvelmora/ver.zip");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->body.rfind(std::string("VXO://105|") + kProgramVersion + "|" + server.base(), 0), 0u) << r->body;
  }
  PortalConfig cfg;
  cfg.updateMode = "notice";
  cfg.updateVersion = "1.0.3.0";
  cfg.updateDownload = "http://example.invalid/get";
  cfg.updateNotes = "修正了问题";
  PortalServer server(cfg);
  auto r = server.Client().Get("/qanvelmora/ver.zip");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "VXO://105|1.0.3.0|http://example.invalid/get|修正了问题");
}

TEST(PortalSiteTest, EveryPageTheBundleLinksToIsThere) {
  PortalServer server;
  auto c = server.Client();
  // The percent-encoded path holds a nickname in UTF-8, which must be decoded before the user is
  // looked up.
  for (const char* path : {"/web/index", "/web/op/view/101", "/web/op/view/10010", "/web/op/view/60001",
                           "/web/%E6%BC%94%E7%A4%BA%E8%B4%A6%E6%88%B7/nickname", "/web/AliceChen/nickname",
                           "/qanvelmora/help/", "/qanvelmora/about/", "/accounts/Register",
                           "/accounts/ForgetPassword", "/maker/"}) {
    SCOPED_TRACE(path);
    auto r = c.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
  }
  // Picture 37 lies just past 36, the highest face number requested in the face picture test.
  for (const char* path : {"/web/op/view/1", "/web/nobody/nickname", "/qanonline/fp/37.gif", "/web/avatar/1.png"}) {
    auto r = c.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << path;
  }
}

TEST(PortalSiteTest, WebPagesEscapeWhatUsersWrote) {
  PortalServer server;
  auto demo = server.Client("demo", "demo");
  auto r = demo.Post("/api/statuses/update.json", "status=" + FormEncode("<script>alert(1)</script>"),
                     "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  // The conversion to std::string throws unless the id is a JSON string, so a numeric id would
  // fail the test here.
  const std::string id = nlohmann::json::parse(r->body)["id"];
  // The page is fetched without credentials, as any visitor would see it.
  auto page = server.Client().Get("/web/op/view/" + id);
  ASSERT_TRUE(page);
  // The whole page is searched, so adding a bare <script> tag to the page's own markup would fail
  // this test too.
  EXPECT_EQ(page->body.find("<script>"), std::string::npos);
  EXPECT_NE(page->body.find("&lt;script&gt;"), std::string::npos);
}

TEST(PortalSiteTest, RegisteredAccountCanSignIn) {
  PortalServer server;
  auto c = server.Client();
  auto r = c.Post("/accounts/Register", "name=newbie&screen_name=" + FormEncode("新手") + "&password=pw1&password2=pw1",
                  "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Signing in with the new name and password proves that the account was stored, beyond the form
  // having answered 200.
  auto me = server.Client("newbie", "pw1").Get("/api/account/verify_credentials.json");
  ASSERT_TRUE(me);
  ASSERT_EQ(me->status, 200);
  EXPECT_EQ(nlohmann::json::parse(me->body)["screen_name"], "新手");
  // Taken names, mismatched passwords and bad names are refused.
  for (const std::string& body : {std::string("name=demo&password=a&password2=a"),
                                  std::string("name=other&password=a&password2=b"),
                                  std::string("name=bad%20name&password=a&password2=a"),
                                  std::string("name=waytoolongaccount&password=a&password2=a")}) {
    // Each body breaks one rule: demo is taken, the passwords differ, the name decodes to one with
    // a blank, or the name is too long at 17 characters. The exact error status is left open.
    auto bad = c.Post("/accounts/Register", body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(bad);
    EXPECT_GE(bad->status, 400) << body;
  }
}

TEST(PortalSiteTest, ProfileSettingsNeedTheAccountAndChangeTheRecord) {
  PortalServer server;
  auto anonymous = server.Client().Get("/web/op/setting");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
  // A 401 needs this header for a browser to ask for the name and password.
  EXPECT_TRUE(anonymous->has_header("WWW-Authenticate"));
  auto demo = server.Client("demo", "demo");
  auto form = demo.Get("/web/op/setting");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 200);
  auto saved = demo.Post("/web/op/setting",
                         "screen_name=" + FormEncode("新昵称") + "&location=" + FormEncode("北京") + "&description=hi",
                         "application/x-www-form-urlencoded");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200);
  // Reading the record through the API shows that the settings page changed the account itself and
  // not a copy kept for the pages.
  auto me = nlohmann::json::parse(demo.Get("/api/account/verify_credentials.json")->body);
  EXPECT_EQ(me["screen_name"], "新昵称");
  EXPECT_EQ(me["location"], "北京");
}

// ImageMagick's identify, an independent GIF decoder: "W H" or "".
std::string Identify(const std::string& data) {
  std::string tmpl = (fs::temp_directory_path() / "vxo-face-XXXXXX").string();
  // mkstemp overwrites the six X characters in place, so afterwards tmpl holds the real file name
  // used in the command below.
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) return "";
  if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
    close(fd);
    return "";
  }
  close(fd);
  // The "gif:" prefix names the format, as the file has no extension to tell it. Error messages
  // are merged into the output, so a failed decode shows up in the test's message instead of as a
  // bare mismatch.
  const std::string cmd = "identify -format '%w %h' 'gif:" + tmpl + "' 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  fs::remove(tmpl);
  return out;
}

TEST(PortalSiteTest, FacePicturesComeFromTheBundleOrAreDrawn) {
  const fs::path dir = fs::temp_directory_path() / ("vxo-faces-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The content is deliberately no real picture: the portal has to pass the file on byte for byte.
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // server starts.
  std::ofstream(dir / "5.gif", std::ios::binary) << "GIF89a-artwork";
  PortalConfig cfg;
  cfg.facesDir = dir.string();
  {
    // The inner scope stops the server before its picture directory is removed.
    PortalServer server(cfg);
    auto c = server.Client();
    auto art = c.Get("/qanonline/fp/5.gif");
    ASSERT_TRUE(art);
    EXPECT_EQ(art->body, "GIF89a-artwork") << "the bundle's own picture when there is one";
    // The directory has no files for these numbers, so the portal must draw them, each 20 by 20.
    for (int n : {1, 18, 36}) {
      auto r = c.Get("/qanonline/fp/" + std::to_string(n) + ".gif");
      ASSERT_TRUE(r);
      ASSERT_EQ(r->status, 200);
      EXPECT_EQ(r->get_header_value("Content-Type"), "image/gif");
      EXPECT_EQ(Identify(r->body), "20 20") << n;
    }
    auto a = c.Get("/qanonline/fp/1.gif"), b = c.Get("/qanonline/fp/2.gif");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->body, b->body);
  }
  fs::remove_all(dir);
}

TEST(PortalConfigTest, FileAndCommandLine) {
  const fs::path file = fs::temp_directory_path() / ("vxo-portal-" + std::to_string(getpid()) + ".conf");
  std::ofstream(file) << "# comment\n[portal]\nport = 9123\nquotes_api_key = abc\nlatency_ms = 5\n"
                         "fail_kinds = drop, 500\nupdate_mode = notice\n";
  PortalConfig cfg;
  std::string error;
  // Options apply from left to right. Port 1 is replaced by the file's 9123, and the file's
  // latency of 5 is then replaced by 7. Both the "--name value" and "--name=value" forms are used.
  ASSERT_EQ(ParseCommandLine({"--port", "1", "--config", file.string(), "--latency=7"}, cfg, error), 0) << error;
  EXPECT_EQ(cfg.port, 9123) << "the file overrides earlier options";
  EXPECT_EQ(cfg.latencyMs, 7) << "later options override the file";
  EXPECT_EQ(cfg.quotesApiKey, "abc");
  EXPECT_EQ(cfg.failKinds, (std::vector<std::string>{"drop", "500"}));
  EXPECT_EQ(cfg.updateMode, "notice");
  // These cover a port above 65535, an option without its value, a rate above 1, unknown names and
  // values, and a file that does not exist.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--port", "70000"}, {"--port"}, {"--fail-rate", "2"}, {"--fail-kinds", "boom"},
           {"--unknown"}, {"--config", "/nonexistent/file"}, {"--update-mode", "x"}}) {
    PortalConfig c;
    EXPECT_EQ(ParseCommandLine(bad, c, error), -1) << bad[0];
  }
  // Opening the file again empties it, so the line without "=" is all the parser sees.
  std::ofstream(file) << "nokey\n";
  PortalConfig c;
  EXPECT_FALSE(LoadConfigFile(file.string(), c, error));
  fs::remove(file);
}

TEST(PortalConfigTest, ClientConfigPointsAtThePortal) {
  const fs::path file = fs::temp_directory_path() / ("vxo-client-" + std::to_string(getpid()) + ".conf");
  ASSERT_TRUE(WriteClientConfig(file.string(), "http://127.0.0.1:4567/", "k"));
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  fs::remove(file);
  const std::string text = ss.str();
  EXPECT_NE(text.find("[Deployment]\n"), std::string::npos);
  // Each expected line includes its newline, so nothing may follow the value. The base address
  // ends in a slash, and the paths join it without doubling that slash.
  for (const char* line : {"G_APIPATH=http://127.0.0.1:4567/api/\n", "G_QUOTESAPIKEY=k\n",
                           "G_FACEPICPATH=http://127.0.0.1:4567/qanonline/fp/\n",
                           "G_CHARTPATH=http://127.0.0.1:4567/charts/\n",
                           "AboutAddress=http://127.0.0.1:4567/qanvelmora/about/\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace vxo::portal::testing
