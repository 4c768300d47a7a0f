/*
 * Checks, loads and stores the manual proxy, with one set of rules for both directions: a setting
 * that fails them is neither written nor returned. An empty host stands for no manual proxy and
 * makes the other fields irrelevant. Host, port and user are plain settings, while the password
 * goes through AccessSetting under an owner built from the user and the proxy's address. Reading
 * therefore has to fetch those three before it can ask for the password.
 */
#include "mainfrm/ProxySetting.h"

#include "app/Functions.h"
#include "platform/text/text.h"
#include "platform/vcl/exception.h"

namespace vxo::mainfrm {

namespace {

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsHostName(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t start = 0;
  // With "<=" a trailing dot is caught: for "a." the second pass starts at 2, the size, and finds
  // an empty label. Without one, start ends at size + 1 and the loop stops.
  while (start <= host.size()) {
    std::size_t end = host.find('.', start);
    if (end == std::string::npos) end = host.size();
    std::string label = host.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!IsAsciiAlnum(c) && c != '-') return false;
    start = end + 1;
  }
  return true;
}

bool IsBracketedIpv6(const std::string& host) {
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  int colons = 0;
  for (std::size_t i = 1; i + 1 < host.size(); ++i) {
    char c = host[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (c == ':') ++colons;
    else if (!hex && c != '.') return false;
  }
  // A check of form, not a full parse: "[::1]" has its two colons and passes, "[1:2]" has one and
  // does not.
  return colons >= 2 && host.size() <= 47;
}

vxo::platform::keyring::SecretOwner PasswordOwner(const ProxySetting& setting) {
  return {setting.user, setting.Address()};
}

std::string PasswordLabel(const ProxySetting& setting) {
  return "蓝桥阅栏代理：" + setting.user + "@" + setting.host + ":" + setting.port;
}

}  // namespace

std::string ProxySetting::Address() const { return "http://" + host + ":" + port; }

bool IsValidProxyHost(const std::string& host) { return IsHostName(host) || IsBracketedIpv6(host); }

bool IsValidProxyPort(const std::string& port) {
  // Five digits at most, so std::stoi below cannot overflow; "99999" gets that far and fails the
  // range check.
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  int number = std::stoi(port);
  return number >= 1 && number <= 65535;
}

bool IsValidProxyCredential(const std::string& text) {
  if (text.size() > 256 || !vxo::platform::text::IsValidUtf8(text)) return false;
  // Unsigned, because the bytes of non-ASCII UTF-8 characters could otherwise be negative and
  // count as control characters.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

bool IsValidProxySetting(const ProxySetting& setting) {
  if (!setting.Manual()) return true;
  return IsValidProxyHost(setting.host) && IsValidProxyPort(setting.port) && IsValidProxyCredential(setting.user) &&
         IsValidProxyCredential(setting.password);
}

ProxySetting ReadProxySetting() try {
  ProxySetting setting;
  setting.host = ReadSetting(settings::kProxyHost);
  setting.port = ReadSetting(settings::kProxyPort);
  setting.user = ReadSetting(settings::kProxyUserName);
  // A proxy without a user has no password to look up.
  if (!setting.user.empty()) {
    AccessSetting(settings::kProxyPassword, REG_MODE_READ, setting.password, PasswordOwner(setting),
                  PasswordLabel(setting));
  }
  // A hand-edited setting that would not pass the page is no proxy.
  if (!setting.Manual() || !IsValidProxySetting(setting)) return {};
  return setting;
} catch (const Exception&) {
  // A value of the wrong type (hand-edited): no manual proxy.
  return {};
}

void WriteProxySetting(const ProxySetting& setting) {
  if (!IsValidProxySetting(setting)) return;
  // A copy, since AccessSetting also hands values back through this parameter and the setting is
  // const.
  std::string password = setting.password;
  if (setting.Manual() && !setting.user.empty() && !password.empty()) {
    AccessSetting(settings::kProxyPassword, REG_MODE_WRITE, password, PasswordOwner(setting), PasswordLabel(setting));
  } else {
    // Reached without a host, a user or a password, so no earlier password stays behind for such a
    // setting.
    AccessSetting(settings::kProxyPassword, REG_MODE_DELETE, password, {}, "");
  }
  if (!setting.Manual()) {
    RemoveSetting(settings::kProxyHost);
    RemoveSetting(settings::kProxyPort);
    RemoveSetting(settings::kProxyUserName);
    return;
  }
  WriteSetting(settings::kProxyHost, setting.host);
  WriteSetting(settings::kProxyPort, setting.port);
  if (setting.user.empty()) RemoveSetting(settings::kProxyUserName);
  else WriteSetting(settings::kProxyUserName, setting.user);
}

}  // namespace vxo::mainfrm
