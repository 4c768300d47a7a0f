// The Functions unit: registry access, the field splitter and the integer
// conversion. The shell helpers are in FunctionsShell.cpp.
#include "app/Functions.h"

#include <climits>
#include <cstdint>
#include <optional>

#include "platform/text/text.h"
#include "platform/vcl/exception.h"
#include "platform/win/crypt/protect.h"
#include "platform/win/registry/registry.h"

namespace reg = vxo::platform::registry;

namespace {

// The root named by `rootKey`, upper-cased and compared with the four names
// in their fixed order.
std::optional<reg::RootKey> SelectRoot(const std::string& rootKey) {
  return reg::RootFromName(vxo::platform::text::AsciiUpper(rootKey));
}

[[noreturn]] void ThrowWriteError(const std::string& valueName) {
  throw Exception("Failed to set data for '" + valueName + "'");
}

[[noreturn]] void ThrowTypeError(const std::string& valueName) {
  throw Exception("Invalid data type for '" + valueName + "'");
}

void DeleteValueAndSubkey(reg::RootKey root, const std::string& keyPath,
                          const std::string& valueName) {
  // A delete that the store refuses is not an error for the caller: the
  // value simply stays.
  reg::DeleteValue(root, keyPath, valueName);
  if (!valueName.empty()) reg::DeleteSubkey(root, keyPath, valueName);
}

void WriteValue(reg::RootKey root, const std::string& keyPath, const std::string& valueName,
                const reg::RegValue& value) {
  if (reg::SetValue(root, keyPath, valueName, value) != reg::Result::kOk) ThrowWriteError(valueName);
}

}  // namespace

void AccessRegistry(const std::string& rootKey, const std::string& keyPath,
                    const std::string& valueName, const std::string& defaultText, int mode,
                    std::string& valueText) {
  if (mode == REG_MODE_READ) valueText = defaultText;
  auto root = SelectRoot(rootKey);
  if (!root) return;
  switch (mode) {
    case REG_MODE_READ: {
      auto value = reg::QueryValue(*root, keyPath, valueName);
      if (!value) return;
      if (!value->IsText()) ThrowTypeError(valueName);
      valueText = value->data.empty() ? defaultText : value->data;
      return;
    }
    case REG_MODE_WRITE: {
      if (vxo::platform::text::AsciiUpper(valueText.substr(0, 6)) == "DWORD:") {
        int number = StrToIntDef(valueText.substr(6), 0);
        WriteValue(*root, keyPath, valueName, reg::RegValue::Dword(static_cast<std::uint32_t>(number)));
      } else {
        WriteValue(*root, keyPath, valueName, reg::RegValue::Text(valueText));
      }
      return;
    }
    case REG_MODE_DELETE:
      DeleteValueAndSubkey(*root, keyPath, valueName);
      return;
    default:
      return;
  }
}

void AccessProtectedRegistry(const std::string& rootKey, const std::string& keyPath,
                             const std::string& valueName, const std::string& defaultText,
                             int mode, std::string& valueText) {
  if (mode == REG_MODE_READ) valueText = defaultText;
  auto root = SelectRoot(rootKey);
  if (!root) return;
  switch (mode) {
    case REG_MODE_READ: {
      auto value = reg::QueryValue(*root, keyPath, valueName);
      if (!value) return;
      std::string plain;
      if (value->type == REG_BINARY) {
        if (!vxo::platform::UnprotectData(value->data, &plain)) plain.clear();
      } else if (value->IsText()) {
        if (!vxo::platform::DecodeBase64(value->data, &plain)) plain.clear();
        // The older Base64 form is the secret in the clear: replace it with
        // the protected form. When that fails the old value simply stays.
        std::string blob;
        if (!plain.empty() && vxo::platform::ProtectData(plain, &blob)) {
          reg::SetValue(*root, keyPath, valueName, reg::RegValue::Binary(blob));
        }
      } else {
        ThrowTypeError(valueName);
      }
      if (!plain.empty()) valueText = plain;
      vxo::platform::WipeString(&plain);
      return;
    }
    case REG_MODE_WRITE: {
      std::string blob;
      if (!vxo::platform::ProtectData(valueText, &blob)) ThrowWriteError(valueName);
      WriteValue(*root, keyPath, valueName, reg::RegValue::Binary(blob));
      return;
    }
    case REG_MODE_DELETE:
      DeleteValueAndSubkey(*root, keyPath, valueName);
      return;
    default:
      return;
  }
}

std::string GetDelimitedField(const std::string& text, int n, char separator) {
  if (n < 1 || text.empty()) return "";
  size_t start = 0;
  for (int field = 1; field < n; ++field) {
    size_t next = text.find(separator, start);
    if (next == std::string::npos) return "";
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
    base = 16;
    i += 2;
  }
  if (i == text.size()) return defaultValue;
  // The magnitude is checked against the range as it grows, so no overflow.
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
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
