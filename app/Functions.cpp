// The Functions unit: registry access, the field splitter and the integer
// conversion. Protected values are in FunctionsProtected.cpp, the shell
// helpers in FunctionsShell.cpp.
#include "app/Functions.h"

#include <climits>
#include <cstdint>
#include <optional>

#include "app/FunctionsInternal.h"
#include "platform/win/crypt/protect.h"
#include "platform/text/text.h"

using namespace vxo::functions_internal;

namespace {

// A value as it is: a text, or a number written as "DWORD:n".
struct PlainValue {
  // Both members refer to the caller's strings, so a PlainValue must not outlive the call it is
  // built for; AccessRegistry passes a temporary, which lasts until AccessValue returns.
  const std::string& keyPath;
  const std::string& valueName;

  std::string Read(reg::RootKey, const reg::RegValue& value) const {
    // AccessValue has put the default into the caller's text before this runs, so that is what the
    // caller holds after the throw.
    if (!value.IsText()) ThrowTypeError(valueName);
    return value.data;
  }
  void Write(reg::RootKey root, const std::string& text) const {
    if (vxo::platform::text::AsciiUpper(text.substr(0, 6)) == "DWORD:") {
      // A bad number becomes 0 rather than an error, and the cast below keeps the bits of a
      // negative one: "DWORD:-1" stores 0xFFFFFFFF, while "DWORD:4294967295" is beyond int and
      // stores 0.
      int number = StrToIntDef(text.substr(6), 0);
      WriteValue(root, keyPath, valueName, reg::RegValue::Dword(static_cast<std::uint32_t>(number)));
    } else {
      WriteValue(root, keyPath, valueName, reg::RegValue::Text(text));
    }
  }
  void Delete(reg::RootKey root) const { DeleteValueAndSubkey(root, keyPath, valueName); }
};

}  // namespace

void AccessRegistry(const std::string& rootKey, const std::string& keyPath,
                    const std::string& valueName, const std::string& defaultText, int mode,
                    std::string& valueText) {
  AccessValue(rootKey, keyPath, valueName, defaultText, mode, valueText, PlainValue{keyPath, valueName});
}

namespace vxo {

void AccessSetting(const Setting& setting, int mode, std::string& value, const char* rootKey) {
  // The protected path takes the owner's account from the "UserName" value under the same key at
  // the moment of the call, so a new user name has to be written before its password.
  if (setting.place == SettingPlace::kKeyring) {
    AccessProtectedRegistry(rootKey, setting.key, setting.name, setting.defaultText, mode, value);
  } else {
    AccessRegistry(rootKey, setting.key, setting.name, setting.defaultText, mode, value);
  }
}

void AccessSetting(const Setting& setting, int mode, std::string& value,
                   const vxo::platform::keyring::SecretOwner& owner, const std::string& label) {
  // The row's place is not looked at: this overload takes the protected path for whatever setting
  // it gets, under kRootKey.
  AccessKeyringProtectedRegistry(kRootKey, setting.key, setting.name, owner, label, setting.defaultText, mode, value);
}

std::string ReadSetting(const Setting& setting) {
  std::string value;
  AccessSetting(setting, REG_MODE_READ, value);
  return value;
}

void WriteSetting(const Setting& setting, std::string text) {
  AccessSetting(setting, REG_MODE_WRITE, text);
  // The copy of a protected value (a password) goes with the call.
  if (setting.place == SettingPlace::kKeyring) vxo::platform::WipeString(&text);
}

void RemoveSetting(const Setting& setting) {
  std::string unused;
  AccessSetting(setting, REG_MODE_DELETE, unused);
}

}  // namespace vxo

std::string GetDelimitedField(const std::string& text, int n, char separator) {
  if (n < 1 || text.empty()) return "";
  size_t start = 0;
  for (int field = 1; field < n; ++field) {
    size_t next = text.find(separator, start);
    if (next == std::string::npos) return "";
    // start may now equal text.size(), which find and substr both accept: "a|" with n = 2 gives
    // start 2 and the empty last field.
    start = next + 1;
  }
  size_t end = text.find(separator, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

int StrToIntDef(const std::string& text, int defaultValue) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    // The sign is read before the prefix, so "-$10" is -16 and "$-10" gives the default. A bare
    // "$" or "0x" leaves no digits and ends at the check below.
    base = 16;
    i += 2;
  }
  if (i == text.size()) return defaultValue;
  // The magnitude is checked against the range as it grows, so no overflow.
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
  // The negative limit is one larger, so 2147483648 is accepted only after a minus sign. Before
  // each step the magnitude is at most 2^31, so times 16 plus 15 still fits in 64 bits.
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return defaultValue;
    }
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return defaultValue;
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}
