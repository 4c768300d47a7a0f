// Helpers shared by the files of the Functions unit.
#pragma once

#include <optional>
#include <string>

#include "platform/text/text.h"
#include "platform/vcl/exception.h"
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

}  // namespace vxo::functions_internal
