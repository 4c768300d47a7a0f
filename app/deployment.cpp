#include "app/deployment.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

// Compiled defaults; app/deployment.cmake passes the CMake cache values.
#ifndef VELMORA_DEFAULT_G_APIPATH
#define VELMORA_DEFAULT_G_APIPATH "http://127.0.0.1:8090/api/"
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
constexpr const char kBegin[] = "/*VXO-DEPLOYMENT-BEGIN*/";
constexpr const char kEnd[] = "/*VXO-DEPLOYMENT-END*/";

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// Decodes one UTF-8 sequence at `i`; returns the code point and advances
// `i`, or returns -1 (and advances by one byte) for an invalid sequence.
long NextCodePoint(const std::string& s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = 0;
  long cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++i;
    return -1;
  }
  if (i + len > s.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are invalid.
  static const long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    ++i;
    return -1;
  }
  i += len;
  return cp;
}

}  // namespace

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

std::vector<std::string> DeploymentConfigFiles() {
  // Read the variables directly: GLib caches its XDG folders for the life
  // of the process, and a changed environment must be honoured.
  const std::string suffix = "/vexo/velmora.conf";
  std::vector<std::string> files;
  const char* home = std::getenv("XDG_CONFIG_HOME");
  // Relative paths are invalid in the XDG variables and are ignored.
  if (home && home[0] == '/') {
    files.push_back(home + suffix);
  } else {
    files.push_back(HomeFolder() + "/.config" + suffix);
  }
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  std::string list = (dirs && *dirs) ? dirs : "/etc/xdg";
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t colon = list.find(':', start);
    const std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty() && dir[0] == '/') files.push_back(dir + suffix);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return files;
}

DeploymentSettings LoadDeploymentSettingsFrom(const std::vector<std::string>& files) {
  DeploymentSettings s = CompiledDeploymentDefaults();
  std::vector<bool> taken(DeploymentKeys().size(), false);
  for (const std::string& path : files) {
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> kf(g_key_file_new(), g_key_file_free);
    GError* error = nullptr;
    if (!g_key_file_load_from_file(kf.get(), path.c_str(), G_KEY_FILE_NONE, &error)) {
      // A missing file is normal; a broken one is reported and skipped.
      if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
        g_warning("velmora.conf: %s: %s", path.c_str(), error->message);
      }
      g_clear_error(&error);
      continue;
    }
    for (std::size_t k = 0; k < DeploymentKeys().size(); ++k) {
      if (taken[k]) continue;
      const DeploymentKey& key = DeploymentKeys()[k];
      gchar* value = g_key_file_get_string(kf.get(), kGroup, key.name, nullptr);
      if (!value) continue;
      s.*key.member = value;
      g_free(value);
      taken[k] = true;
    }
  }
  return s;
}

DeploymentSettings LoadDeploymentSettings() { return LoadDeploymentSettingsFrom(DeploymentConfigFiles()); }

std::string JavaScriptStringLiteral(const std::string& value) {
  std::string out = "\"";
  for (std::size_t i = 0; i < value.size();) {
    const std::size_t at = i;
    const long cp = NextCodePoint(value, i);
    char buf[8];
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<': out += "\\u003C"; break;
      case '>': out += "\\u003E"; break;
      case 0x2028: out += "\\u2028"; break;
      case 0x2029: out += "\\u2029"; break;
      case -1: out += "\\uFFFD"; break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          std::snprintf(buf, sizeof buf, "\\u%04lX", cp);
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
