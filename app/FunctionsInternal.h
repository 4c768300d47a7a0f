// Helpers shared by the files of the Functions unit.
#pragma once

#include <optional>
#include <string>

#include "app/Functions.h"
#include "platform/text/text.h"
#include "platform/vcl/exception.h"
#include "platform/win/crypt/protect.h"
#include "platform/win/registry/registry.h"

namespace vxo::functions_internal {

namespace reg = vxo::platform::registry;

// The root named by `rootKey`, upper-cased and compared with the four names
// in their fixed order.
inline std::optional<reg::RootKey> SelectRoot(const std::string& rootKey) {
  return reg::RootFromName(vxo::platform::text::AsciiUpper(rootKey));
}

[[noreturn]] inline void ThrowWriteError(const std::string& valueName) {
  throw Exception("Failed to set data for '" + valueName + "'");
}

[[noreturn]] inline void ThrowTypeError(const std::string& valueName) {
  throw Exception("Invalid data type for '" + valueName + "'");
}

inline void DeleteValueAndSubkey(reg::RootKey root, const std::string& keyPath,
                                 const std::string& valueName) {
  // A delete that the store refuses is not an error for the caller: the
  // value simply stays.
  reg::DeleteValue(root, keyPath, valueName);
  if (!valueName.empty()) reg::DeleteSubkey(root, keyPath, valueName);
}

inline void WriteValue(reg::RootKey root, const std::string& keyPath, const std::string& valueName,
                       const reg::RegValue& value) {
  if (reg::SetValue(root, keyPath, valueName, value) != reg::Result::kOk) ThrowWriteError(valueName);
}

// The steps every access of a value shares, whatever kind of value it is: a
// read starts from the default text and keeps it when the value is missing
// or reads as empty; an unknown root changes nothing. `kind` reads a stored
// value as text (Read(root, value)), writes a text (Write(root, text)) and
// deletes the value (Delete(root)).
template <typename Kind>
void AccessValue(const std::string& rootKey, const std::string& keyPath, const std::string& valueName,
                 const std::string& defaultText, int mode, std::string& valueText, const Kind& kind) {
  if (mode == REG_MODE_READ) valueText = defaultText;
  auto root = SelectRoot(rootKey);
  if (!root) return;
  switch (mode) {
    case REG_MODE_READ:
      if (auto value = reg::QueryValue(*root, keyPath, valueName)) {
        std::string text = kind.Read(*root, *value);
        if (!text.empty()) valueText = text;
        vxo::platform::WipeString(&text);
      }
      return;
    case REG_MODE_WRITE:
      kind.Write(*root, valueText);
      return;
    case REG_MODE_DELETE:
      kind.Delete(*root);
      return;
    default:
      return;
  }
}

}  // namespace vxo::functions_internal
