// The reference portal: its state and the one function that registers every
// route on a cpp-httplib server, used by the executable and by the tests.
#pragma once

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <httplib.h>

#include "portal/src/config.h"
#include "portal/src/quotes.h"
#include "portal/src/store.h"

namespace vxo::portal {

// The version the program announces as its own; the update site answers it
// in "current" mode so that no notice appears.
extern const char* const kProgramVersion;

class Portal {
 public:
  // Loads the seed data named by cfg.dataFile (or the bundled default).
  // Throws std::runtime_error when it cannot be read.
  explicit Portal(PortalConfig cfg);

  const PortalConfig& config() const { return cfg_; }
  Store& store() { return store_; }
  const QuoteBook& quotes() const { return quotes_; }

  // The port the server is bound to (set by whoever binds it).
  void set_bound_port(int port) { boundPort_ = port; }
  int bound_port() const { return boundPort_; }

  // The address clients reach the portal at, ending in "/": the configured
  // public base, else the request's Host header when it is a plain
  // host[:port], else the listen address.
  std::string BaseAddress(const httplib::Request& req) const;

  // Latency and failure injection, as configured at start; with the
  // control service on, switched while running.
  struct Injection {
    int latencyMs = 0;
    double failRate = 0.0;
    std::vector<std::string> failKinds;
    std::string failPathPrefix = "/";
    int retryAfterS = 5;
    std::string quotesClock = "close";  // the quote service's time of day
  };
  Injection injection();
  void SetInjection(const Injection& injection);

  // Failure injection: the kind of failure for a request ("" for none).
  std::string ChooseFailure(const std::string& path);

  // Appends one line to the request log (never credentials).
  void Log(const std::string& line);

 private:
  PortalConfig cfg_;
  Store store_;
  QuoteBook quotes_;
  std::atomic<int> boundPort_{0};
  std::mutex failMutex_;
  Injection injection_;
  std::mt19937 failRandom_;
  std::mutex logMutex_;
  std::unique_ptr<std::ofstream> logFile_;
};

// Registers every route of the portal (API, quotes, charts, update site,
// passport and web pages) and the cross-cutting handlers (CORS, latency,
// failure injection, request log) on `server`. `portal` must outlive it.
void RegisterRoutes(httplib::Server& server, Portal& portal);

// Where the control service lives (only with the `control` setting on).
inline constexpr const char* kControlPrefix = "/portal-control/";

// Parts of RegisterRoutes, one per service.
void RegisterApiRoutes(httplib::Server& server, Portal& portal);
void RegisterQuoteRoutes(httplib::Server& server, Portal& portal);
void RegisterSiteRoutes(httplib::Server& server, Portal& portal);
void RegisterControlRoutes(httplib::Server& server, Portal& portal);

// The account named by a request's Basic credentials, when they are right.
std::optional<User> CredentialsOf(Portal& portal, const httplib::Request& req);

// Decodes standard Base64 (with or without padding); nothing when invalid.
std::optional<std::string> DecodeBase64(const std::string& text);

// Writes a velmora.conf ([Deployment] group) whose values point at `base`
// and carry the configured quote key. False when the file cannot be written.
bool WriteClientConfig(const std::string& path, const std::string& base, const std::string& apiKey);

}  // namespace vxo::portal
