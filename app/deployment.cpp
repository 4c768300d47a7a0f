/*
 * Settles the service addresses and related values the program runs with, and writes them into the
 * page script as JavaScript variables. Loading starts from compiled defaults and lets the
 * configuration files replace them key by key, the user's file before the system ones. The table
 * from DeploymentKeys drives both halves: its names are the keys looked up in the files and the
 * variable names in the script. The rewriter replaces the text between two markers and passes each
 * value through the literal encoder, so a configured value cannot break out of its quotes.
 */
#include "app/deployment.h"

#include <glib.h>

#include <cstdio>

#include "platform/text/text.h"
#include "platform/win/user_files.h"
#include "platform/xdg/xdg.h"

// Compiled defaults; app/deployment.cmake passes the CMake cache values.
#ifndef VELMORA_DEFAULT_G_APIPATH
#define VELMORA_DEFAULT_G_APIPATH "http://127.0.0.1:8090/api/"
// The guard tests G_APIPATH alone, so a build that defines that one must define all the others
// too, or CompiledDeploymentDefaults does not compile.
#define VELMORA_DEFAULT_G_WEBPATH "http://127.0.0.1:8090/web/"
#define VELMORA_DEFAULT_G_QUOTESPATH "http://127.0.0.1:8090/quotes/"
#define VELMORA_DEFAULT_G_QUOTESAPIKEY ""
#define VELMORA_DEFAULT_G_FACEPICPATH "http://127.0.0.1:8090/qanonline/fp/"
#define VELMORA_DEFAULT_G_UPDATEPATH "http://127.0.0.1:8090/"
#define VELMORA_DEFAULT_G_PASSPORTPATH "http://127.0.0.1:8090/"
#define VELMORA_DEFAULT_G_CHARTPATH "http://127.0.0.1:8090/charts/"
#define VELMORA_DEFAULT_G_MAKERPATH "http://127.0.0.1:8090/maker/"
#define VELMORA_DEFAULT_ProductSite "http://127.0.0.1:8090/"
#define VELMORA_DEFAULT_AboutAddress "http://127.0.0.1:8090/qanvelmora/about/"
#endif

namespace vxo {
namespace {

constexpr const char kGroup[] = "Deployment";
constexpr std::size_t kMaxConfigBytes = 1u << 20;
// Both markers are JavaScript comments and stay in the rewritten script, so the block can be found
// and replaced again.
constexpr const char kBegin[] = "/*VXO-DEPLOYMENT-BEGIN*/";
constexpr const char kEnd[] = "/*VXO-DEPLOYMENT-END*/";

}  // namespace

// The flag in a row says whether the value also goes into the page script. A new row is enough for
// reading and rewriting, but a compiled default needs its own line in CompiledDeploymentDefaults.
// The order of rows is the order of the script's variables.
const std::vector<DeploymentKey>& DeploymentKeys() {
  static const std::vector<DeploymentKey> keys = {
      {"G_APIPATH", &DeploymentSettings::G_APIPATH, true},
      {"G_WEBPATH", &DeploymentSettings::G_WEBPATH, true},
      {"G_QUOTESPATH", &DeploymentSettings::G_QUOTESPATH, true},
      {"G_QUOTESAPIKEY", &DeploymentSettings::G_QUOTESAPIKEY, true},
      {"G_FACEPICPATH", &DeploymentSettings::G_FACEPICPATH, true},
      {"G_UPDATEPATH", &DeploymentSettings::G_UPDATEPATH, true},
      {"G_PASSPORTPATH", &DeploymentSettings::G_PASSPORTPATH, true},
      {"G_CHARTPATH", &DeploymentSettings::G_CHARTPATH, true},
      {"G_MAKERPATH", &DeploymentSettings::G_MAKERPATH, true},
      {"G_TESTREFRESHINTERVAL", &DeploymentSettings::G_TESTREFRESHINTERVAL, true},
      {"ProductSite", &DeploymentSettings::ProductSite, false},
      {"AboutAddress", &DeploymentSettings::AboutAddress, false},
  };
  return keys;
}

DeploymentSettings CompiledDeploymentDefaults() {
  // G_TESTREFRESHINTERVAL has no compiled value here and keeps what DeploymentSettings starts with
  // unless a file sets it.
  DeploymentSettings s;
  s.G_APIPATH = VELMORA_DEFAULT_G_APIPATH;
  s.G_WEBPATH = VELMORA_DEFAULT_G_WEBPATH;
  s.G_QUOTESPATH = VELMORA_DEFAULT_G_QUOTESPATH;
  s.G_QUOTESAPIKEY = VELMORA_DEFAULT_G_QUOTESAPIKEY;
  s.G_FACEPICPATH = VELMORA_DEFAULT_G_FACEPICPATH;
  s.G_UPDATEPATH = VELMORA_DEFAULT_G_UPDATEPATH;
  s.G_PASSPORTPATH = VELMORA_DEFAULT_G_PASSPORTPATH;
  s.G_CHARTPATH = VELMORA_DEFAULT_G_CHARTPATH;
  s.G_MAKERPATH = VELMORA_DEFAULT_G_MAKERPATH;
  s.ProductSite = VELMORA_DEFAULT_ProductSite;
  s.AboutAddress = VELMORA_DEFAULT_AboutAddress;
  return s;
}

// The order is the precedence, because the loader keeps the first value it finds for a key.
std::vector<std::string> DeploymentConfigFiles() {
  const std::string suffix = "/vexo/velmora.conf";
  std::vector<std::string> files = {platform::xdg::ConfigHome() + suffix};
  for (const std::string& dir : platform::xdg::ConfigDirs()) files.push_back(dir + suffix);
  return files;
}

DeploymentSettings LoadDeploymentSettingsFrom(const std::vector<std::string>& files) {
  DeploymentSettings s = CompiledDeploymentDefaults();
  // One flag per table row, by index. If the first file sets G_APIPATH and the second sets
  // G_APIPATH and G_WEBPATH, the first address comes from the first file and the other from the
  // second.
  std::vector<bool> taken(DeploymentKeys().size(), false);
  for (const std::string& path : files) {
    g_autoptr(GKeyFile) kf = g_key_file_new();
    g_autoptr(GError) error = nullptr;
    // A missing file is normal; a broken one is reported and skipped. The
    // system folders' files belong to root.
    std::string text;
    int failure = 0;
    switch (platform::ReadUserFile(path, {kMaxConfigBytes, true}, &text, &failure)) {
      case platform::UserFileRead::kRead: break;
      case platform::UserFileRead::kMissing:
      case platform::UserFileRead::kRefused: continue;
      case platform::UserFileRead::kFailed:
        g_warning("velmora.conf: %s: %s", path.c_str(), g_strerror(failure));
        continue;
    }
    if (!g_key_file_load_from_data(kf, text.data(), text.size(), G_KEY_FILE_NONE, &error)) {
      g_warning("velmora.conf: %s: %s", path.c_str(), error->message);
      continue;
    }
    for (std::size_t k = 0; k < DeploymentKeys().size(); ++k) {
      if (taken[k]) continue;
      const DeploymentKey& key = DeploymentKeys()[k];
      g_autofree gchar* value = g_key_file_get_string(kf, kGroup, key.name, nullptr);
      // Null means the file does not give the key, and a later file still may. An entry with
      // nothing after "=" is not null: it replaces the default by an empty text and shuts out
      // later files.
      if (!value) continue;
      s.*key.member = value;
      taken[k] = true;
    }
  }
  return s;
}

// The files are read again on each call. AccessProtectedRegistry uses G_APIPATH from here as part
// of the keyring owner, so changing that address makes a secret marked for the old one
// unavailable.
DeploymentSettings LoadDeploymentSettings() { return LoadDeploymentSettingsFrom(DeploymentConfigFiles()); }

std::string JavaScriptStringLiteral(const std::string& value) {
  std::string out = "\"";
  for (std::size_t i = 0; i < value.size();) {
    const platform::text::Utf8Character ch = platform::text::DecodeUtf8At(value, i);
    const std::size_t at = i;
    // The index moves on before the validity check, so a malformed sequence is stepped over too;
    // "at" keeps the start for copying a valid character's bytes unchanged.
    i += ch.length;
    if (!ch.valid) {
      out += "\\uFFFD";
      continue;
    }
    const char32_t cp = ch.code;
    char buf[8];
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // With angle brackets escaped, a value holding a closing script tag cannot end the script
      // element if the text is placed inline in a page.
      case '<': out += "\\u003C"; break;
      case '>': out += "\\u003E"; break;
      // Older JavaScript engines treat these two separators as line ends, which would cut a string
      // literal short.
      case 0x2028: out += "\\u2028"; break;
      case 0x2029: out += "\\u2029"; break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
          out += buf;
        } else {
          out.append(value, at, i - at);
        }
    }
  }
  out += '"';
  return out;
}

std::string RewritePageDeploymentBlock(const std::string& funJs, const DeploymentSettings& settings) {
  const std::size_t begin = funJs.find(kBegin);
  if (begin == std::string::npos) return funJs;
  // sizeof counts the closing zero, hence the minus one. Searching from behind the begin marker
  // ignores an end marker that stands before it.
  const std::size_t end = funJs.find(kEnd, begin + sizeof kBegin - 1);
  if (end == std::string::npos) return funJs;
  // Keep the file's own line end style.
  const std::size_t afterBegin = begin + sizeof kBegin - 1;
  const bool crlf = funJs.compare(afterBegin, 2, "\r\n") == 0;
  const std::string eol = crlf ? "\r\n" : "\n";
  std::string block = std::string(kBegin) + eol;
  for (const DeploymentKey& key : DeploymentKeys()) {
    if (!key.pageGlobal) continue;
    block += "var ";
    block += key.name;
    block += " = " + JavaScriptStringLiteral(settings.*key.member) + ";" + eol;
  }
  return funJs.substr(0, begin) + block + funJs.substr(end);
}

}  // namespace vxo
