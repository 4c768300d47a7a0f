// Settings of the reference portal: command-line options and the optional
// configuration file (see portal/data/portal.conf for the format).
#pragma once

#include <string>
#include <vector>

namespace vxo::portal {

struct PortalConfig {
  std::string listenAddress = "127.0.0.1";
  int port = 8090;                 // 0: any free port
  std::string dataFile;            // seed document; empty: the built-in default path
  std::string facesDir;            // folder with 1.gif..36.gif; empty: generated faces
  std::string publicBase;          // address clients use, ending in "/"; empty: from Host
  int latencyMs = 0;               // added before every answer
  double failRate = 0.0;           // share of requests that fail, 0..1
  std::vector<std::string> failKinds = {"500", "drop", "truncate"};
  std::string failPathPrefix = "/";  // only requests under this path can fail
  unsigned failSeed = 1;
  int retryAfterS = 5;             // Retry-After of the injected 429 and 503 answers
  bool control = false;            // serve /portal-control/ (switches the injection at run time)
  std::string logFile;             // request log; "-": standard error; empty: none
  std::string quotesApiKey;        // the stock service's key; empty: every key refused
  // The time of the trading day the quotes are at: "close", "live" (the
  // Beijing clock) or "HH:MM".
  std::string quotesClock = "close";
  // Update site: "current" answers the running version (no notice);
  // "notice" answers `updateVersion`.
  std::string updateMode = "current";
  std::string updateVersion = "1.0.3.0";
  std::string updateDownload;      // empty: the portal's own download page
  std::string updateNotes = "新版本修正了若干问题，建议升级。";
  std::string clientConfigFile;    // written once listening: velmora.conf for the program
};

// True for the failure kinds the portal can inject: 500, drop, truncate,
// 429 and 503 (the last two with a Retry-After header).
bool IsFailureKind(const std::string& kind);

// Reads `key = value` lines ('#' and ';' start comments, "[group]" lines are
// ignored) into `cfg`. Returns false and sets `error` on an unreadable file,
// an unknown key or a bad value.
bool LoadConfigFile(const std::string& path, PortalConfig& cfg, std::string& error);

// Applies one setting by its configuration-file key. False on an unknown key
// or a bad value (error set).
bool ApplySetting(const std::string& key, const std::string& value, PortalConfig& cfg,
                  std::string& error);

// Parses the command line (argv[0] excluded). A "--config FILE" option is
// read at its place, so options after it override the file. Returns 0 to go
// on, 1 after printing help, -1 on an error (message in `error`).
int ParseCommandLine(const std::vector<std::string>& args, PortalConfig& cfg, std::string& error);

// Usage text for --help.
std::string UsageText();

}  // namespace vxo::portal
