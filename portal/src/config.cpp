/*
 * Turns text settings into PortalConfig fields, from the command line, from configuration files
 * and, through ApplySetting, from the control route while the portal runs. ParseCommandLine and
 * LoadConfigFile only split their input into key and value; ApplySetting is the one place that
 * checks a value and stores it, so a limit changed there holds for every source. Settings take
 * effect in the order they are met, and a later one replaces an earlier one. The first error stops
 * the reading with a message in `error`, while settings already applied stay in `cfg`.
 */
#include "portal/src/config.h"
#include "portal/src/quotes.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vxo::portal {
namespace {

// Blanks inside the text stay: " a b " gives "a b". Text made only of blanks gives an empty
// string, and past that check the last non-blank is sure to exist.
std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Accepts a whole decimal number from lo to hi, both included, and leaves `out` alone on failure.
bool ParseInt(const std::string& v, long lo, long hi, long& out) {
  // strtol reads an empty string as 0 with its end pointer on the terminator, so the checks below
  // would let it through.
  if (v.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old error would otherwise refuse a
  // good number.
  errno = 0;
  const long n = std::strtol(v.c_str(), &end, 10);
  // The end pointer must have reached the terminator: "80x" stops at the x and is refused, where
  // strtol alone would give 80.
  if (errno != 0 || *end != '\0' || n < lo || n > hi) return false;
  out = n;
  return true;
}

// Empty items vanish: "500, drop,,429" gives three entries, and a text of commas and blanks gives
// none, which fail_kinds refuses.
std::vector<std::string> SplitList(const std::string& v) {
  std::vector<std::string> out;
  std::stringstream ss(v);
  std::string item;
  while (std::getline(ss, item, ',')) {
    item = Trim(item);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

}  // namespace

// The pre-routing and post-routing handlers in portal.cpp compare against these same strings, so a
// kind added here has no effect until one of them acts on it.
bool IsFailureKind(const std::string& kind) {
  return kind == "500" || kind == "drop" || kind == "truncate" || kind == "429" || kind == "503";
}

// Each branch checks before it assigns, so a refused value leaves `cfg` as it was.
bool ApplySetting(const std::string& key, const std::string& value, PortalConfig& cfg,
                  std::string& error) {
  long n = 0;
  auto bad = [&]() {
    error = "bad value for " + key + ": " + value;
    return false;
  };
  if (key == "listen") {
    if (value.empty()) return bad();
    cfg.listenAddress = value;
  } else if (key == "port") {
    if (!ParseInt(value, 0, 65535, n)) return bad();
    cfg.port = static_cast<int>(n);
  } else if (key == "data") {
    cfg.dataFile = value;
  } else if (key == "faces") {
    cfg.facesDir = value;
  } else if (key == "public_base") {
    // The ending slash is required because addresses are built by plain joining, such as base +
    // "api/".
    if (!value.empty() && value.back() != '/') return bad();
    cfg.publicBase = value;
  } else if (key == "latency_ms") {
    if (!ParseInt(value, 0, 600000, n)) return bad();
    cfg.latencyMs = static_cast<int>(n);
  } else if (key == "fail_rate") {
    char* end = nullptr;
    const double r = std::strtod(value.c_str(), &end);
    // The range test is written as a negated "inside" because strtod also reads "nan": both
    // comparisons are then false and the value is refused, while r < 0 || r > 1 would accept it.
    if (value.empty() || *end != '\0' || !(r >= 0.0 && r <= 1.0)) return bad();
    cfg.failRate = r;
  } else if (key == "fail_kinds") {
    auto kinds = SplitList(value);
    if (kinds.empty()) return bad();
    // The whole list is checked before any of it is stored, so "500,oops" does not leave half a
    // list behind.
    for (const auto& k : kinds) {
      if (!IsFailureKind(k)) return bad();
    }
    cfg.failKinds = kinds;
  } else if (key == "fail_path_prefix") {
    if (value.empty() || value[0] != '/') return bad();
    cfg.failPathPrefix = value;
  } else if (key == "fail_seed") {
    if (!ParseInt(value, 0, 0x7fffffffL, n)) return bad();
    cfg.failSeed = static_cast<unsigned>(n);
  } else if (key == "retry_after") {
    if (!ParseInt(value, 0, 86400, n)) return bad();
    cfg.retryAfterS = static_cast<int>(n);
  } else if (key == "control") {
    if (value != "on" && value != "off") return bad();
    cfg.control = value == "on";
  } else if (key == "log") {
    cfg.logFile = value;
  } else if (key == "quotes_api_key") {
    cfg.quotesApiKey = value;
  } else if (key == "quotes_clock") {
    if (TradingMinuteOf(value) < 0) return bad();
    cfg.quotesClock = value;
  } else if (key == "update_mode") {
    if (value != "current" && value != "notice") return bad();
    cfg.updateMode = value;
  } else if (key == "update_version") {
    if (value.empty() || value.find('|') != std::string::npos) return bad();
    cfg.updateVersion = value;
  } else if (key == "update_download") {
    if (value.find('|') != std::string::npos) return bad();
    cfg.updateDownload = value;
  } else if (key == "update_notes") {
    if (value.find('|') != std::string::npos) return bad();
    cfg.updateNotes = value;
  } else if (key == "client_config") {
    cfg.clientConfigFile = value;
  } else {
    error = "unknown setting: " + key;
    return false;
  }
  return true;
}

bool LoadConfigFile(const std::string& path, PortalConfig& cfg, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read configuration file " + path;
    return false;
  }
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so that the number in an error is the
    // line's place in the file.
    ++lineNo;
    line = Trim(line);
    // A comment mark counts only at the start of a line; after a value it becomes part of that
    // value.
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    // Only the first '=' separates, so a value may contain more of them.
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      error = path + ":" + std::to_string(lineNo) + ": expected key = value";
      return false;
    }
    std::string err;
    if (!ApplySetting(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), cfg, err)) {
      error = path + ":" + std::to_string(lineNo) + ": " + err;
      return false;
    }
  }
  return true;
}

// The defaults named here are plain text, not taken from PortalConfig, so a change of one needs
// the same change in the other.
std::string UsageText() {
  return
      "usage: velmora-portal [options]\n"
      "  --config FILE          read settings from FILE (key = value lines)\n"
      "  --listen ADDR          listen address (default 127.0.0.1)\n"
      "  --port N               port (default 8090; 0 picks a free one)\n"
      "  --data FILE            seed data (default: the bundled seed.json)\n"
      "  --faces DIR            face pictures 1.gif..36.gif (default: drawn ones)\n"
      "  --public-base URL      address clients use, ending in / (default: from Host)\n"
      "  --latency MS           delay every answer by MS milliseconds\n"
      "  --fail-rate R          fail a share R (0..1) of the requests\n"
      "  --fail-kinds LIST      any of 500,drop,truncate,429,503 (default the first three)\n"
      "  --retry-after S        Retry-After of the injected 429 and 503 answers (default 5)\n"
      "  --fail-path-prefix P   only requests under path P can fail (default /)\n"
      "  --fail-seed N          seed of the failure choice (default 1)\n"
      "  --control on|off       serve /portal-control/injection to switch latency and\n"
      "                         failures while running (default off)\n"
      "  --log FILE             request log, - for standard error (no credentials)\n"
      "  --update-mode M        current (no notice) or notice\n"
      "  --update-version V     version announced in notice mode\n"
      "  --client-config FILE   write a velmora.conf for this portal once listening\n"
      "  --quotes-clock C       time of the trading day of the quotes: close (default),\n"
      "                         live (the Beijing clock) or HH:MM\n"
      "  --help                 this text\n"
      "The stock service's API key is set only in the configuration file\n"
      "(quotes_api_key); see portal/data/portal.conf.\n";
}

int ParseCommandLine(const std::vector<std::string>& args, PortalConfig& cfg, std::string& error) {
  // Option names do not follow from the keys by rule: "--latency" stands for latency_ms. A key
  // without a row here can be set only from a configuration file.
  static const std::pair<const char*, const char*> kOptions[] = {
      {"--listen", "listen"},         {"--port", "port"},
      {"--data", "data"},             {"--faces", "faces"},
      {"--public-base", "public_base"}, {"--latency", "latency_ms"},
      {"--fail-rate", "fail_rate"},   {"--fail-kinds", "fail_kinds"},
      {"--fail-path-prefix", "fail_path_prefix"}, {"--fail-seed", "fail_seed"},
      {"--log", "log"},               {"--update-mode", "update_mode"},
      {"--retry-after", "retry_after"}, {"--control", "control"},
      {"--update-version", "update_version"}, {"--client-config", "client_config"},
      {"--quotes-clock", "quotes_clock"},
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string opt = args[i];
    std::string value;
    bool hasValue = false;
    const auto eq = opt.find('=');
    // Splits "--port=8090" into option and value. hasValue keeps "--data=" apart from "--data":
    // the first gives an empty value, the second takes the next argument.
    if (opt.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = opt.substr(eq + 1);
      opt = opt.substr(0, eq);
      hasValue = true;
    }
    if (opt == "--help" || opt == "-h") return 1;
    auto takeValue = [&]() {
      if (hasValue) return true;
      if (i + 1 >= args.size()) {
        error = "option " + opt + " needs a value";
        return false;
      }
      // Moves the loop's own index, so the value is not read again as an option. The next argument
      // is taken whatever it looks like: "--port --log" fails with a bad value for port.
      value = args[++i];
      return true;
    };
    if (opt == "--config") {
      if (!takeValue() || !LoadConfigFile(value, cfg, error)) return -1;
      continue;
    }
    const char* key = nullptr;
    for (const auto& [name, k] : kOptions) {
      if (opt == name) key = k;
    }
    if (!key) {
      error = "unknown option: " + opt;
      return -1;
    }
    if (!takeValue() || !ApplySetting(key, value, cfg, error)) return -1;
  }
  return 0;
}

}  // namespace vxo::portal
