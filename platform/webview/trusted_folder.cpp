/*
 * Compares page addresses with a folder purely as text, both sides canonicalized alike, without
 * reading the disk.
 */
#include "platform/webview/trusted_folder.h"

#include <glib.h>

namespace vxo::webview::bridge {

std::string TrustedPrefix(const std::string& folder) {
  if (folder.empty()) return {};
  g_autofree char* canon = g_canonicalize_filename(folder.c_str(), "/");
  std::string prefix = canon;
  // Ends the last name: "/opt/app/" cannot match "/opt/application/a.html".
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  return prefix;
}

bool IsInsideTrustedFolder(const std::string& prefix, const std::string& address) {
  if (prefix.empty()) return false;
  const std::string base = address.substr(0, address.find_first_of("?#"));
  std::string path;
  if (base.rfind("file:", 0) == 0) {
    g_autofree char* local = g_filename_from_uri(base.c_str(), nullptr, nullptr);
    if (!local) return false;
    path = local;
  } else {
    path = base;
  }
  // Other schemes, such as "http:", and relative paths stop here.
  if (path.empty() || path[0] != '/') return false;
  // Folds ".." before comparing: "/opt/app/../a.html" becomes "/opt/a.html", outside "/opt/app/".
  g_autofree char* canon = g_canonicalize_filename(path.c_str(), "/");
  return g_str_has_prefix(canon, prefix.c_str());
}

}  // namespace vxo::webview::bridge
