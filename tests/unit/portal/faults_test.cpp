// Injected failures, latency and the request log of the reference portal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/unit/portal/portal_fixture.h"

namespace vxo::portal::testing {
namespace {

// Runs portals that fail, delay or log on purpose and checks what a client notices. Failing builds
// the common configuration, one failure kind at a rate that defaults to 1.0, so every request is
// hit and chance plays no part; a test may adjust it further before it hands it to PortalServer.
// After the start, injection is changed through the control service, which has to be enabled in
// the configuration. The log test reads its file once the logging server is gone.
PortalConfig Failing(const std::string& kind, double rate = 1.0) {
  PortalConfig cfg;
  cfg.failRate = rate;
  cfg.failKinds = {kind};
  return cfg;
}

TEST(PortalFaultTest, Injected500) {
  PortalServer server(Failing("500"));
  auto c = server.Client("demo", "demo");
  // One API call and one plain download: with no path prefix set, injection applies to both.
  for (const char* path : {"/api/account/verify_credentials.json", "/qanvelmora/ver.zip"}) {
    auto r = c.Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 500) << path;
  }
}

TEST(PortalFaultTest, DroppedConnectionGetsNoAnswer) {
  PortalServer server(Failing("drop"));
  auto c = server.Client("demo", "demo");
  for (int i = 0; i < 3; ++i) {
    auto r = c.Get("/api/statuses/public_timeline.json?count=20");
    // A dropped connection leaves no response object, so the message asks for the status only if
    // there is one.
    EXPECT_FALSE(r) << "status " << (r ? r->status : 0);
  }
}

TEST(PortalFaultTest, TruncatedBodyIsShorterThanAnnounced) {
  PortalServer server(Failing("truncate"));
  // The whole length is announced, then part of the body arrives and the
  // connection ends. (The help page does not depend on the port, so the
  // two servers' answers compare.)
  const std::string path = "/qanvelmora/help/";
  httplib::Client c = server.Client();
  auto r = c.Get(path);
  // The HTTP client reports a body shorter than the announced length as a failed read and gives no
  // response, so the partial body cannot be examined this way.
  EXPECT_FALSE(r) << "a client that checks the length sees a failed read";
  std::string received;
  // The receiver gets the data piece by piece as it arrives, so the part that came before the cut
  // is kept although the call as a whole fails. Returning true asks for more.
  auto stream = c.Get(path, [&](const char* data, size_t n) {
    received.append(data, n);
    return true;
  });
  EXPECT_FALSE(stream);
  EXPECT_GT(received.size(), 0u);
  PortalServer healthy;
  auto full = healthy.Client().Get(path);
  ASSERT_TRUE(full);
  EXPECT_LT(received.size(), full->body.size());
  // Compares the first received.size() bytes of the full page with what arrived; 0 means that they
  // are equal.
  EXPECT_EQ(full->body.compare(0, received.size(), received), 0) << "a prefix of the real answer";
}

TEST(PortalFaultTest, RateAndPathPrefixDecideWhatFails) {
  PortalConfig cfg = Failing("500", 0.5);
  cfg.failPathPrefix = "/api/";
  // A fixed seed makes the draws repeatable. About 30 of the 60 are expected to fail, and the
  // limits below ask for more than 10 of each outcome.
  cfg.failSeed = 7;
  PortalServer server(cfg);
  auto c = server.Client("demo", "demo");
  int failed = 0, ok = 0;
  for (int i = 0; i < 60; ++i) {
    auto r = c.Get("/api/account/verify_credentials.json");
    ASSERT_TRUE(r);
    (r->status == 500 ? failed : ok)++;
  }
  // Sixty draws at one half: both outcomes occur (the seed is fixed).
  EXPECT_GT(failed, 10);
  EXPECT_GT(ok, 10);
  for (int i = 0; i < 20; ++i) {
    auto r = c.Get("/qanvelmora/ver.zip");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << "outside the prefix nothing fails";
  }
}

TEST(PortalFaultTest, BusyAnswersCarryRetryAfter) {
  for (const char* kind : {"429", "503"}) {
    PortalConfig cfg = Failing(kind);
    cfg.retryAfterS = 42;
    PortalServer server(cfg);
    auto r = server.Client("demo", "demo").Get("/api/statuses/public_timeline.json?count=20");
    ASSERT_TRUE(r) << kind;
    // The kind is also the status code as text, so "429" must come back as 429.
    EXPECT_EQ(r->status, std::stoi(kind));
    EXPECT_EQ(r->get_header_value("Retry-After"), "42") << kind;
    EXPECT_NE(r->body.find("\"error\":"), std::string::npos) << r->body;
  }
}

TEST(PortalFaultTest, TheControlServiceSwitchesInjectionWhileRunning) {
  PortalConfig cfg;
  cfg.control = true;
  PortalServer server(cfg);
  auto c = server.Client("demo", "demo");
  const std::string path = "/api/statuses/public_timeline.json?count=2";
  ASSERT_EQ(c.Get(path)->status, 200);
  // Fails every path under /api/ from now on, without a restart. The client made before the switch
  // is used again to show that the running server has changed.
  auto set = c.Get("/portal-control/injection?fail_rate=1&fail_kinds=503&retry_after=7&fail_path_prefix=/api/");
  ASSERT_TRUE(set);
  ASSERT_EQ(set->status, 200) << set->body;
  const auto now = nlohmann::json::parse(set->body);
  // The answer repeats the settings now in force, so a caller can see what was taken over. Here
  // the wait time is a JSON number, unlike the text values of the microblog API.
  EXPECT_EQ(now["fail_kinds"], nlohmann::json::array({"503"}));
  EXPECT_EQ(now["retry_after"], 7);
  auto failed = c.Get(path);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 503);
  EXPECT_EQ(failed->get_header_value("Retry-After"), "7");
  EXPECT_EQ(c.Get("/qanvelmora/ver.zip")->status, 200) << "outside the prefix";
  EXPECT_EQ(c.Get("/portal-control/injection?fail_kinds=teapot")->status, 400) << "bad values are refused";
  // Setting the rate to 0 is enough to end the failures: the path that just answered 503 gives 200
  // again.
  EXPECT_EQ(c.Get("/portal-control/injection?fail_rate=0")->status, 200) << "the control service is never failed";
  EXPECT_EQ(c.Get(path)->status, 200);

  PortalServer plain;
  EXPECT_EQ(plain.Client().Get("/portal-control/injection?fail_rate=1")->status, 404) << "off by default";
}

TEST(PortalFaultTest, LatencyDelaysEveryAnswer) {
  PortalConfig cfg;
  cfg.latencyMs = 300;
  PortalServer server(cfg);
  auto c = server.Client();
  for (const char* path : {"/qanvelmora/ver.zip", "/api/account/verify_credentials.json"}) {
    // The steady clock is not affected by changes of the system time. Only a lower limit is
    // checked, since a busy machine may add any amount to the 300 ms.
    const auto start = std::chrono::steady_clock::now();
    auto r = c.Get(path);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r);
    EXPECT_GE(elapsed, std::chrono::milliseconds(300)) << path;
  }
}

TEST(PortalLogTest, TheLogHoldsRequestsButNoCredentials) {
  // mkstemp replaces the six X in place, so tmpl must be writable and afterwards holds the real
  // name. The file then exists and is empty, and the descriptor is closed because the portal is
  // given the name.
  std::string tmpl = (std::filesystem::temp_directory_path() / "vxo-portal-log-XXXXXX").string();
  const int fd = mkstemp(tmpl.data());
  ASSERT_GE(fd, 0);
  close(fd);
  {
    // The inner block destroys the server before the log is read, so no request is still being
    // served at that point.
    PortalConfig cfg;
    cfg.logFile = tmpl;
    cfg.quotesApiKey = "0123456789abcdef0123456789abcdef";
    PortalServer server(cfg);
    // A wrong password, so this request accounts for the 401 looked for below. Its query also
    // carries a password and part of the key, which must not reach the log.
    auto c = server.Client("demo", "s3cret-pass");
    (void)c.Get("/api/account/verify_credentials.json?password=hunter2&apikey=0123456789abcdef");
    auto good = server.Client("demo", "demo");
    (void)good.Get("/api/statuses/public_timeline.json?count=3");
    (void)good.Post("/api/statuses/update.json", "status=secret-body-text",
                    "application/x-www-form-urlencoded");
    (void)good.Post("/quotes/StockService/Service",
                    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                    "<getStockPrice><apikey>0123456789abcdef0123456789abcdef</apikey><keyword>600519</keyword>"
                    "</getStockPrice></soap:Body></soap:Envelope>",
                    "text/xml");
  }
  std::ifstream in(tmpl);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string log = ss.str();
  std::filesystem::remove(tmpl);
  EXPECT_NE(log.find("GET /api/account/verify_credentials.json"), std::string::npos) << log;
  EXPECT_NE(log.find(" 401"), std::string::npos);
  // The harmless count parameter stays in the logged line, so the log does not simply cut off
  // every query.
  EXPECT_NE(log.find("GET /api/statuses/public_timeline.json?count=3 200"), std::string::npos) << log;
  EXPECT_NE(log.find("POST /quotes/StockService/Service 200"), std::string::npos) << log;
  // The key is searched for by its first half, which finds the whole key from the service request
  // as well as the shorter piece from the query.
  for (const char* secret : {"s3cret-pass", "hunter2", "0123456789abcdef", "ZGVtbzpkZW1v", "Basic",
                             "secret-body-text", "demo:demo"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
}

}  // namespace
}  // namespace vxo::portal::testing
