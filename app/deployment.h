// Deployment settings: where the portal's services and the product's sites
// live. Compiled defaults (CMake cache values, the reference portal on
// loopback) are overridden at run time, key by key, by the [Deployment] group
// of velmora.conf:
//   $XDG_CONFIG_HOME/vexo/velmora.conf (default ~/.config/vexo/velmora.conf),
//   then each $XDG_CONFIG_DIRS entry + /vexo/velmora.conf (default /etc/xdg).
// The first file that has a key wins for that key.
#pragma once

#include <string>
#include <vector>

namespace vxo {

// Members are named exactly as the keys of velmora.conf and as the page
// globals they feed.
struct DeploymentSettings {
  std::string G_APIPATH;       // microblog API root, ends in "/"
  std::string G_WEBPATH;       // portal web site root
  std::string G_QUOTESPATH;    // stock-quote SOAP service root
  std::string G_QUOTESAPIKEY;  // the quote service's key; no built-in value
  std::string G_FACEPICPATH;   // face pictures folder (".../qanonline/fp/")
  std::string G_UPDATEPATH;    // update site root (version notice, help page)
  std::string G_PASSPORTPATH;  // passport root (accounts/Register, ...)
  std::string G_CHARTPATH;     // chart picture server root
  std::string G_MAKERPATH;     // the maker's home page
  // For tests only: the bar's refresh interval in milliseconds (shorter
  // than the normal 60 s); empty: the normal interval.
  std::string G_TESTREFRESHINTERVAL;
  std::string ProductSite;     // product site base address (host side)
  std::string AboutAddress;    // about page (host side)
};

// The page globals of the marker block, in the order they are written.
// Each entry names the key and the member that holds its value.
struct DeploymentKey {
  const char* name;
  std::string DeploymentSettings::*member;
  bool pageGlobal;  // written into the pages' marker block
};
const std::vector<DeploymentKey>& DeploymentKeys();

// The values built in (CMake cache values).
DeploymentSettings CompiledDeploymentDefaults();

// The configuration files searched, in order of precedence (they need not
// exist), from the XDG environment variables of the process.
std::vector<std::string> DeploymentConfigFiles();

// Compiled defaults overridden by the given files, in order of precedence.
// Missing or unreadable files, and files without a [Deployment] group, are
// skipped; missing keys keep the default.
DeploymentSettings LoadDeploymentSettingsFrom(const std::vector<std::string>& files);

// LoadDeploymentSettingsFrom(DeploymentConfigFiles()).
DeploymentSettings LoadDeploymentSettings();

// Writes `value` as a double-quoted JavaScript string literal that cannot
// end early: quote marks, the backslash, control characters, U+2028/U+2029
// and "<" are escaped; invalid UTF-8 becomes U+FFFD.
std::string JavaScriptStringLiteral(const std::string& value);

// Replaces the lines between "/*VXO-DEPLOYMENT-BEGIN*/" and
// "/*VXO-DEPLOYMENT-END*/" in fun.js with one `var NAME = "value";` line per
// page global, holding the effective values. Text without both markers (in
// that order) is returned unchanged; the text outside the block is kept
// byte for byte, including its line ends.
std::string RewritePageDeploymentBlock(const std::string& funJs, const DeploymentSettings& settings);

}  // namespace vxo
