// The one rule for which pages are bundle pages (get the bridge), shared by
// the program and the web-process extension.
#pragma once

#include <string>

namespace vxo::webview::bridge {

// `folder` in the form the rule compares against: canonical, with a
// trailing '/'. Empty for an empty folder, which trusts nothing.
std::string TrustedPrefix(const std::string& folder);

// True when `address`, a file: address or an absolute local path, names a
// file inside the folder `prefix` (from TrustedPrefix). A query or fragment
// ("WBDialgos.html?t=#&pageindex=5") is not part of the path (and GLib
// refuses a file: address that carries "#").
bool IsInsideTrustedFolder(const std::string& prefix, const std::string& address);

}  // namespace vxo::webview::bridge
