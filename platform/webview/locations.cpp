// File locations and trust: addresses and local paths, the trusted folder
// whose pages get the bridge, the names of window.external, reading a local
// page, and where the web-process extension lives.
#include <gio/gio.h>

#include <utility>

#include "platform/webview/bridge_server.h"
#include "platform/webview/webview_impl.h"

namespace vxo::webview {

namespace {

std::string g_trustedFolder;  // canonical, with a trailing '/'
// The container's one member; a program with others names them.
std::vector<std::string> g_externalMembers = {"VXO_HTMLCUSTIOMEVENT"};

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
  char* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path, &contents, &length, nullptr)) return nullptr;
  return g_bytes_new_take(contents, length);
}

bool IsViewAddress(const std::string& uri) {
  g_autofree char* scheme = g_uri_parse_scheme(uri.c_str());
  if (!scheme) return false;
  for (const char* s : {"http", "https", "file", "about", "data", "blob"})
    if (g_ascii_strcasecmp(scheme, s) == 0) return true;
  return false;
}

void SetTrustedFolder(const std::string& folder) {
  if (folder.empty()) {
    g_trustedFolder.clear();
  } else {
    g_autofree char* canon = g_canonicalize_filename(folder.c_str(), "/");
    g_trustedFolder = canon;
    if (g_trustedFolder.back() != '/') g_trustedFolder += '/';
  }
  BridgeServer::Get().BroadcastConfig();
}

std::string TrustedFolder() { return g_trustedFolder; }

bool IsTrustedLocation(const std::string& url) {
  if (g_trustedFolder.empty()) return false;
  std::string location = LocationFromUri(url);
  if (location.empty() || location[0] != '/') return false;
  g_autofree char* canon = g_canonicalize_filename(SplitAtQuery(location).first.c_str(), "/");
  return g_str_has_prefix(canon, g_trustedFolder.c_str());
}

void SetExternalMembers(std::vector<std::string> names) {
  g_externalMembers = std::move(names);
  BridgeServer::Get().BroadcastConfig();
}

bridge::Config BridgeConfig() { return {g_trustedFolder, g_externalMembers}; }

std::string ExtensionDirectory() {
  const char* env = g_getenv("VELMORA_WEB_EXTENSION_DIR");
  if (env && *env) return env;
#ifdef VXO_WEB_EXTENSION_RELATIVE_DIR
  // An installed program finds the module beside itself, wherever the tree
  // was installed or moved to (prefix/bin/velmora -> prefix/lib/...).
  g_autofree char* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe) {
    g_autofree char* bin = g_path_get_dirname(exe);
    g_autofree char* dir = g_build_filename(bin, VXO_WEB_EXTENSION_RELATIVE_DIR, nullptr);
    g_autofree char* canon = g_canonicalize_filename(dir, "/");
    std::string found = canon;
    if (g_file_test((found + "/" VXO_WEB_EXTENSION_FILE).c_str(), G_FILE_TEST_EXISTS)) return found;
  }
#endif
#ifdef VXO_WEB_EXTENSION_BUILD_DIR
  if (g_file_test(VXO_WEB_EXTENSION_BUILD_DIR "/" VXO_WEB_EXTENSION_FILE, G_FILE_TEST_EXISTS))
    return VXO_WEB_EXTENSION_BUILD_DIR;
#endif
#ifdef VXO_WEB_EXTENSION_INSTALL_DIR
  return VXO_WEB_EXTENSION_INSTALL_DIR;
#else
  return {};
#endif
}

}  // namespace vxo::webview
