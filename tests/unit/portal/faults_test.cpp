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

PortalConfig Failing(const std::string& kind, double rate = 1.0) {
  PortalConfig cfg;
  cfg.failRate = rate;
  cfg.failKinds = {kind};
  return cfg;
}

TEST(PortalFaultTest, Injected500) {
  PortalServer server(Failing("500"));
  auto c = server.Client("demo", "demo");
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
  EXPECT_FALSE(r) << "a client that checks the length sees a failed read";
  std::string received;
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
  EXPECT_EQ(full->body.compare(0, received.size(), received), 0) << "a prefix of the real answer";
}

TEST(PortalFaultTest, RateAndPathPrefixDecideWhatFails) {
  PortalConfig cfg = Failing("500", 0.5);
  cfg.failPathPrefix = "/api/";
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

TEST(PortalFaultTest, LatencyDelaysEveryAnswer) {
  PortalConfig cfg;
  cfg.latencyMs = 300;
  PortalServer server(cfg);
  auto c = server.Client();
  for (const char* path : {"/qanvelmora/ver.zip", "/api/account/verify_credentials.json"}) {
    const auto start = std::chrono::steady_clock::now();
    auto r = c.Get(path);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r);
    EXPECT_GE(elapsed, std::chrono::milliseconds(300)) << path;
  }
}

TEST(PortalLogTest, TheLogHoldsRequestsButNoCredentials) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vxo-portal-log-XXXXXX").string();
  const int fd = mkstemp(tmpl.data());
  ASSERT_GE(fd, 0);
  close(fd);
  {
    PortalConfig cfg;
    cfg.logFile = tmpl;
    cfg.quotesApiKey = "0123456789abcdef0123456789abcdef";
    PortalServer server(cfg);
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
  EXPECT_NE(log.find("GET /api/statuses/public_timeline.json?count=3 200"), std::string::npos) << log;
  EXPECT_NE(log.find("POST /quotes/StockService/Service 200"), std::string::npos) << log;
  for (const char* secret : {"s3cret-pass", "hunter2", "0123456789abcdef", "ZGVtbzpkZW1v", "Basic",
                             "secret-body-text", "demo:demo"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
}

}  // namespace
}  // namespace vxo::portal::testing
