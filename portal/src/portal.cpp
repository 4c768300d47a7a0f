/*
 * Runs the portal's request cycle around the routes registered elsewhere. For each request the
 * pre-routing handler notes the arrival, waits out the set latency and picks a failure; the route
 * then answers, the post-routing handler adds CORS headers or cuts the body, and the logger writes
 * one line. The picked failure and the arrival time travel between these steps in thread-local
 * variables, while the injection settings and the log are shared by all workers under a mutex
 * each. A Portal is built first, since its constructor loads the seed and throws when it cannot,
 * and the bound port must be set before addresses are built from it.
 */
#include "portal/src/portal.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "portal/src/data_dir.h"

#ifndef VELMORA_PROGRAM_VERSION
#define VELMORA_PROGRAM_VERSION "1.0.2.0"
#endif

namespace vxo::portal {

const char* const kProgramVersion = VELMORA_PROGRAM_VERSION;

namespace {

// Throws when the file cannot be opened, which main reports before it exits with 1. Binary mode
// keeps the bytes as they are.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Malformed JSON and values of the wrong type throw from the library; a document without "stocks"
// gives an empty list.
std::vector<StockInfo> StocksFromSeed(const std::string& text) {
  std::vector<StockInfo> out;
  const auto doc = nlohmann::json::parse(text);
  for (const auto& s : doc.value("stocks", nlohmann::json::array())) {
    StockInfo info;
    info.code = s.value("code", "");
    info.name = s.value("name", "");
    info.closed = s.value("closed", 0.0);
    info.trend = s.value("trend", 0.0);
    info.profrate = s.value("profrate", 0.0);
    // A missing field takes the default given above, so an entry without a code, name or closing
    // price is refused here, while trend and profrate may be left out. One bad entry stops the
    // start of the portal.
    if (info.code.size() < 6 || info.name.empty() || info.closed <= 0) {
      throw std::runtime_error("seed: bad stock entry");
    }
    out.push_back(info);
  }
  return out;
}

// A Host header that is a plain host name or address with an optional port.
bool PlainHost(const std::string& host) {
  if (host.empty() || host.size() > 255) return false;
  for (char c : host) {
    // Colon and brackets let "[::1]:8090" through. A slash, a blank or a quote is refused, since
    // the text goes straight into an address.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

// Finds the connection a request came in on and shuts it down, so that the
// client sees the connection drop without any answer. The handler has no
// handle of its connection, so it is found by its two addresses.
void DropConnection(const httplib::Request& req) {
  // Linux lists the process's own open descriptors here, one entry named by each number.
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    // Skips "." and "..", where strtol stops at the first character.
    if (*end != '\0' || fd < 0) continue;
    sockaddr_storage peer{}, local{};
    socklen_t pl = sizeof peer, ll = sizeof local;
    // Fails for descriptors that are not connected sockets, such as files, the listening socket
    // and this directory itself.
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    auto port = [](const sockaddr_storage& a) -> int {
      if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
      if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
      return -1;
    };
    if (port(peer) == req.remote_port && port(local) == req.local_port) {
      // Shuts the connection down without closing the descriptor, which the library still owns and
      // will close. A close here could free the number for another connection while the library
      // still uses it.
      shutdown(static_cast<int>(fd), SHUT_RDWR);
      break;
    }
  }
  closedir(dir);
}

// Kind of failure picked for the request this worker is serving, empty for none. The handlers and
// the logger of one request run on the same thread, so no lock is needed, but workers are reused
// and the value must be cleared at each new request.
thread_local std::string tFailure;
// Taken before the artificial latency, so the log shows when a request came in and not when it was
// answered.
thread_local std::chrono::system_clock::time_point tArrival;

// UTC with milliseconds: the time a request came in.
std::string Timestamp(std::chrono::system_clock::time_point when) {
  // Split into whole seconds and the rest: 1500 ms gives second 1 and ".500", printed as
  // 1970-01-01T00:00:01.500Z.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  // The plain gmtime returns a buffer shared between threads, and workers log at the same time.
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms % 1000));
  return out;
}

// The request target for the log: the path and the query, with the values
// of parameters that could carry a secret left out.
std::string LoggedTarget(const httplib::Request& req) {
  std::string out = req.path;
  char sep = '?';
  for (const auto& [k, v] : req.params) {
    // POST form fields are parameters too: only the query's are logged.
    if (req.target.find(k + "=") == std::string::npos) continue;
    std::string lk = k;
    // Lower case first, so that "ApiKey" is matched by "key" as well. The name is still logged in
    // its own spelling, with *** for the value.
    for (char& c : lk) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool secret = lk.find("key") != std::string::npos || lk.find("pass") != std::string::npos ||
                        lk.find("psw") != std::string::npos || lk.find("token") != std::string::npos;
    out += sep;
    out += k + "=" + (secret ? std::string("***") : v);
    sep = '&';
  }
  // Keep the log one line per request, whatever the client sent.
  for (char& c : out) {
    // The path arrives decoded, so %0A is a real line break by now. Without the unsigned cast,
    // bytes of UTF-8 text could count as negative and turn into '?' too.
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return out;
}

}  // namespace

// The seed is read from cfg_ because the parameter has been moved from, so cfg_ must be declared
// before failRandom_ in the class: members are initialised in the order of declaration. The same
// fail_seed gives the same sequence of draws.
Portal::Portal(PortalConfig cfg) : cfg_(std::move(cfg)), failRandom_(cfg_.failSeed) {
  // injection_ is the copy that can change while the portal runs; cfg_ keeps the values from the
  // start. No lock is needed yet, as no other thread knows the object.
  injection_.latencyMs = cfg_.latencyMs;
  injection_.failRate = cfg_.failRate;
  injection_.failKinds = cfg_.failKinds;
  injection_.failPathPrefix = cfg_.failPathPrefix;
  injection_.retryAfterS = cfg_.retryAfterS;
  injection_.quotesClock = cfg_.quotesClock;
  if (cfg_.dataFile.empty()) cfg_.dataFile = DefaultDataDir() + "/seed.json";
  const std::string seed = ReadFile(cfg_.dataFile);
  store_.LoadSeed(seed, std::time(nullptr));
  // Both stores are filled from the one text read above, so they cannot come from different states
  // of the file.
  quotes_.SetStocks(StocksFromSeed(seed));
  // "-" leaves logFile_ null, which Log takes as standard error. A named file is appended to, so
  // earlier entries survive a restart.
  if (!cfg_.logFile.empty() && cfg_.logFile != "-") {
    logFile_ = std::make_unique<std::ofstream>(cfg_.logFile, std::ios::app);
    if (!*logFile_) throw std::runtime_error("cannot open log file " + cfg_.logFile);
  }
}

std::string Portal::BaseAddress(const httplib::Request& req) const {
  if (!cfg_.publicBase.empty()) return cfg_.publicBase;
  const std::string host = req.get_header_value("Host");
  if (PlainHost(host)) return "http://" + host + "/";
  return "http://" + cfg_.listenAddress + ":" + std::to_string(boundPort_.load()) + "/";
}

// Returns a copy, so the caller works on one consistent set of values after the lock is released.
Portal::Injection Portal::injection() {
  std::lock_guard lock(failMutex_);
  return injection_;
}

void Portal::SetInjection(const Injection& injection) {
  std::lock_guard lock(failMutex_);
  injection_ = injection;
}

// Returns the kind of failure for this request, or an empty string for none. The lock covers the
// random generator as well as the settings, since each draw changes its state.
std::string Portal::ChooseFailure(const std::string& path) {
  std::lock_guard lock(failMutex_);
  // An empty list must end here, as the modulo below would divide by zero. These checks come
  // before the draw, so requests that cannot fail do not use up random numbers.
  if (injection_.failRate <= 0.0 || injection_.failKinds.empty()) return {};
  if (path.rfind(injection_.failPathPrefix, 0) != 0) return {};
  const double r = std::generate_canonical<double, 32>(failRandom_);
  // r is at least 0 and below 1, so a rate of 1 fails every request under the prefix. With a rate
  // of 0.25, a draw of 0.1 fails and one of 0.25 does not.
  if (r >= injection_.failRate) return {};
  // A second draw picks the kind: 7 with three kinds gives index 1, the second in the list.
  return injection_.failKinds[failRandom_() % injection_.failKinds.size()];
}

void Portal::Log(const std::string& line) {
  if (cfg_.logFile.empty()) return;
  // Held over the write and the flush, so that lines of different workers do not mix.
  std::lock_guard lock(logMutex_);
  if (logFile_) {
    *logFile_ << line << '\n';
    logFile_->flush();
  } else {
    std::cerr << line << '\n';
  }
}

void RegisterRoutes(httplib::Server& server, Portal& portal) {
  // No request of the pages comes near this; larger ones are refused.
  server.set_payload_max_length(1 << 20);
  // Browsers keep several idle connections open per page, and with an
  // artificial latency every answer holds its worker: more workers than
  // the library's default of eight.
  server.new_task_queue = [] { return new httplib::ThreadPool(24); };
  // The handlers keep a reference to `portal`, which must outlive the server; main declares it
  // first for that.
  server.set_pre_routing_handler([&portal](const httplib::Request& req, httplib::Response& res) {
    tFailure.clear();
    tArrival = std::chrono::system_clock::now();
    // The control service itself is never delayed nor failed.
    if (portal.config().control && req.path.rfind(kControlPrefix, 0) == 0) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    // One snapshot for the request, so a control call during the sleep does not change its latency
    // or Retry-After.
    const Portal::Injection injection = portal.injection();
    if (injection.latencyMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(injection.latencyMs));
    }
    // Preflight requests are delayed but not failed: a browser would give up the real request,
    // which would then never meet its own failure.
    if (req.method == "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
    tFailure = portal.ChooseFailure(req.path);
    // These kinds are named by their status code, so stoi gives the status. "truncate" passes on
    // to the route, because it needs a finished body to cut.
    if (tFailure == "500" || tFailure == "429" || tFailure == "503") {
      res.status = std::stoi(tFailure);
      if (tFailure != "500") res.set_header("Retry-After", std::to_string(injection.retryAfterS));
      res.set_content("{\"request\":\"" + std::string("injected") + "\",\"error\":\"" +
                          (tFailure == "500" ? "Internal error" : "Try again later") + "\"}",
                      "application/json; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (tFailure == "drop") {
      // Logged here because the logger skips dropped requests.
      portal.Log(Timestamp(tArrival) + " " + req.remote_addr + " " + req.method + " " + LoggedTarget(req) +
                 " dropped");
      DropConnection(req);
      // Ends the handling without running a route; the connection is already shut down, so the
      // client does not get this status.
      res.status = 500;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    // Permissive CORS, so that pages opened from files or another origin can
    // call the portal with credentials.
    const std::string origin = req.get_header_value("Origin");
    if (!origin.empty()) {
      // The origin is echoed because browsers refuse "*" for requests with credentials. Vary keeps
      // a cache from giving one origin's answer to another.
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Access-Control-Allow-Credentials", "true");
      res.set_header("Vary", "Origin");
    } else {
      res.set_header("Access-Control-Allow-Origin", "*");
    }
    // Scripts from another origin can read only a few basic headers unless the others are named
    // here.
    res.set_header("Access-Control-Expose-Headers", "WWW-Authenticate, Content-Length, Retry-After");
    // A shorter body has no half to send and goes out whole.
    if (tFailure == "truncate" && res.body.size() >= 2) {
      // Announce the whole length, send half of it, then close.
      auto body = std::make_shared<std::string>(std::move(res.body));
      // A moved-from string has no guaranteed content, and the body must be empty for the content
      // provider to take its place.
      res.body.clear();
      std::string type = res.get_header_value("Content-Type");
      if (type.empty()) type = "text/plain";
      // The provider runs after this handler has returned, so it holds the body through a shared
      // pointer. Of 101 bytes it announces 101 and sends 50; returning false then makes the
      // library give up the answer and close.
      res.set_content_provider(body->size(), type,
                               [body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(body->data(), body->size() / 2);
                                 return false;
                               });
    }
  });

  server.Options(".*", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 204;
    // Echoes the headers the browser asks for, so that a page's own header needs no change here.
    const std::string asked = req.get_header_value("Access-Control-Request-Headers");
    res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    res.set_header("Access-Control-Allow-Headers",
                   asked.empty() ? "Authorization, Content-Type, SOAPAction, X-Requested-With" : asked);
    res.set_header("Access-Control-Max-Age", "600");
  });

  server.set_logger([&portal](const httplib::Request& req, const httplib::Response& res) {
    if (tFailure == "drop") return;  // logged as "dropped" when it was dropped
    // A truncated answer keeps the status its route set, so it reads "200 injected-truncate".
    std::string line = Timestamp(tArrival) + " " + req.remote_addr + " " + req.method + " " +
                       LoggedTarget(req) + " " + std::to_string(res.status);
    if (!tFailure.empty()) line += " injected-" + tFailure;
    portal.Log(line);
  });

  RegisterApiRoutes(server, portal);
  RegisterQuoteRoutes(server, portal);
  RegisterSiteRoutes(server, portal);
  // The pre-routing handler tests the same switch; with control off these paths are treated like
  // any other.
  if (portal.config().control) RegisterControlRoutes(server, portal);
}

void RegisterControlRoutes(httplib::Server& server, Portal& portal) {
  // GET or POST /portal-control/injection[?latency_ms=&fail_rate=&fail_kinds=
  // &fail_path_prefix=&retry_after=&quotes_clock=]: sets the values given (the same forms
  // as the settings) and answers the values in force.
  auto handler = [&portal](const httplib::Request& req, httplib::Response& res) {
    // A throwaway configuration, so that ApplySetting checks the values by the same rules as at
    // the start. Its other fields hold defaults, so only the field of a given key may be copied
    // from it.
    PortalConfig probe;
    Portal::Injection next = portal.injection();
    std::string error;
    for (const char* key : {"latency_ms", "fail_rate", "fail_kinds", "fail_path_prefix", "retry_after", "quotes_clock"}) {
      if (!req.has_param(key)) continue;
      // Leaves before SetInjection, so one bad value discards the whole request: latency_ms=200
      // with fail_rate=2 answers 400 and the latency stays as it was.
      if (!ApplySetting(key, req.get_param_value(key), probe, error)) {
        res.status = 400;
        res.set_content(nlohmann::json{{"error", error}}.dump(), "application/json; charset=utf-8");
        return;
      }
      const std::string k = key;
      if (k == "latency_ms") next.latencyMs = probe.latencyMs;
      else if (k == "fail_rate") next.failRate = probe.failRate;
      else if (k == "fail_kinds") next.failKinds = probe.failKinds;
      else if (k == "fail_path_prefix") next.failPathPrefix = probe.failPathPrefix;
      else if (k == "quotes_clock") next.quotesClock = probe.quotesClock;
      else next.retryAfterS = probe.retryAfterS;
    }
    portal.SetInjection(next);
    nlohmann::json out = {{"latency_ms", next.latencyMs},         {"fail_rate", next.failRate},
                          {"fail_kinds", next.failKinds},         {"fail_path_prefix", next.failPathPrefix},
                          {"retry_after", next.retryAfterS},      {"quotes_clock", next.quotesClock}};
    res.set_content(out.dump(), "application/json; charset=utf-8");
  };
  const std::string path = std::string(kControlPrefix) + "injection";
  server.Get(path, handler);
  server.Post(path, handler);
}

// `base` must end in a slash, as the paths are joined to it directly. Returns false when the file
// cannot be opened, written or renamed.
bool WriteClientConfig(const std::string& path, const std::string& base, const std::string& apiKey) {
  auto quote = [](const std::string& v) {
    // GKeyFile values: escape the backslash and line breaks.
    std::string out;
    for (char c : v) {
      if (c == '\\') out += "\\\\";
      else if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else out += c;
    }
    return out;
  };
  // Written beside the target and renamed over it, so a reader finds the old file or the complete
  // new one. Same folder, because rename does not work across file systems.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return false;
    out << "# Written by velmora-portal: the program's deployment settings for this portal.\n"
        << "[Deployment]\n"
        << "G_APIPATH=" << quote(base + "api/") << "\n"
        << "G_WEBPATH=" << quote(base + "web/") << "\n"
        << "G_QUOTESPATH=" << quote(base + "quotes/") << "\n"
        << "G_QUOTESAPIKEY=" << quote(apiKey) << "\n"
        << "G_FACEPICPATH=" << quote(base + "qanonline/fp/") << "\n"
        << "G_UPDATEPATH=" << quote(base) << "\n"
        << "G_PASSPORTPATH=" << quote(base) << "\n"
        << "G_CHARTPATH=" << quote(base + "charts/") << "\n"
        << "G_MAKERPATH=" << quote(base + "maker/") << "\n"
        << "ProductSite=" << quote(base) << "\n"
        << "AboutAddress=" << quote(base + "qanvelmora/about/") << "\n";
    // Buffered write errors, such as a full disk, show up here, before the old file is replaced.
    // The end of the block closes the file ahead of the rename.
    if (!out.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace vxo::portal
