// File locations: addresses and local paths, reading a local page; and the
// public face of the bridge's configuration, which its server keeps.
#include <gio/gio.h>

#include <utility>

#include "platform/webview/bridge_server.h"
#include "platform/win/user_files.h"
#include "platform/webview/webview_impl.h"

namespace vxo::webview {

namespace {

// Larger pages (there are none in the bundle) load through the engine.
constexpr std::size_t kMaxPageBytes = 16u << 20;

// "path?query#fragment" -> {"path", "?query#fragment"}.
std::pair<std::string, std::string> SplitAtQuery(const std::string& s) {
  std::size_t cut = s.find_first_of("?#");
  if (cut == std::string::npos) return {s, {}};
  return {s.substr(0, cut), s.substr(cut)};
}

}  // namespace

std::string UriFromLocation(const std::string& location) {
  if (location.empty() || location[0] != '/') return location;
  auto [path, rest] = SplitAtQuery(location);
  g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  return uri ? uri + rest : location;
}

std::string LocationFromUri(const std::string& uri) {
  if (uri.rfind("file:", 0) != 0) return uri;
  auto [base, rest] = SplitAtQuery(uri);
  g_autofree char* path = g_filename_from_uri(base.c_str(), nullptr, nullptr);
  return path ? path + rest : uri;
}

GBytes* ReadLocalHtmlPage(const std::string& uri) {
  if (uri.rfind("file:", 0) != 0) return nullptr;
  g_autofree char* path = g_filename_from_uri(SplitAtQuery(uri).first.c_str(), nullptr, nullptr);
  if (!path) return nullptr;
  g_autofree char* name = g_ascii_strdown(path, -1);
  if (!g_str_has_suffix(name, ".html") && !g_str_has_suffix(name, ".htm")) return nullptr;
  // Read on the UI thread: a FIFO or a device at the name must not hold it.
  std::string text;
  if (vxo::platform::ReadUserFile(path, {kMaxPageBytes, true}, &text) != vxo::platform::UserFileRead::kRead) return nullptr;
  return g_bytes_new(text.data(), text.size());
}

bool IsViewAddress(const std::string& uri) {
  g_autofree char* scheme = g_uri_parse_scheme(uri.c_str());
  if (!scheme) return false;
  for (const char* s : {"http", "https", "file", "about", "data", "blob"})
    if (g_ascii_strcasecmp(scheme, s) == 0) return true;
  return false;
}

// The bridge's configuration is its server's.
void SetTrustedFolder(const std::string& folder) { BridgeServer::Get().SetTrustedFolder(folder); }
std::string TrustedFolder() { return BridgeServer::Get().config().trustedFolder; }
bool IsTrustedLocation(const std::string& url) { return BridgeServer::Get().IsTrusted(url); }
void SetExternalMembers(std::vector<std::string> names) { BridgeServer::Get().SetExternalMembers(std::move(names)); }
void SetPageCallTimeLimit(int milliseconds) { BridgeServer::Get().SetPageCallTimeLimit(milliseconds); }
int PageCallTimeLimit() { return BridgeServer::Get().pageCallTimeLimit(); }

std::string ExtensionDirectory() { return BridgeServer::ExtensionDirectory(); }

}  // namespace vxo::webview
