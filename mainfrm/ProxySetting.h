// The manual HTTP proxy a person sets on the login window's proxy page, kept
// under HKCU\Software\Vexo\Velmora\Proxy ("Host", "Port", "UserName"; the
// password like the account's: in the desktop keyring, else sealed). No host
// means the desktop's own proxy settings.
#pragma once

#include <string>

namespace vxo::mainfrm {

struct ProxySetting {
  std::string host;  // a host name, an IPv4 address or a bracketed IPv6 address
  std::string port;  // decimal, 1 to 65535
  std::string user;
  std::string password;
  bool Manual() const { return !host.empty(); }
  // "http://HOST:PORT": the proxy's address, also the service its password
  // is kept for in the keyring.
  std::string Address() const;
};

// A host name (letters, digits and "-" in dot-separated labels of at most
// 63 characters, 253 in all), a dotted IPv4 address, or an IPv6 address in
// brackets. Nothing else: no blanks, user parts, paths or schemes.
bool IsValidProxyHost(const std::string& host);
// 1 to 65535 in decimal digits only.
bool IsValidProxyPort(const std::string& port);
// At most 256 bytes of UTF-8 without control characters.
bool IsValidProxyCredential(const std::string& text);
// A manual setting with a valid host, port and credentials, or no host at
// all (then port and credentials are ignored).
bool IsValidProxySetting(const ProxySetting& setting);

// The setting in the settings store ("" everywhere when none or invalid).
ProxySetting ReadProxySetting();
// Stores a valid setting; one without a host removes the manual proxy (and
// its keyring secret). Throws the settings store's write error.
void WriteProxySetting(const ProxySetting& setting);

}  // namespace vxo::mainfrm
