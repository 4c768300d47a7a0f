// The program's settings values, read and written the way the program does
// (vxo::AccessSetting), for tests of the code that keeps them. Link the app
// library.
#pragma once

#include <string>

#include "app/Functions.h"

namespace vxo::testing {

inline constexpr const char* kCurrentUser = vxo::kRootKey;
using vxo::kProductKey;

// A value's text; `def` when it is missing or empty.
inline std::string ReadSetting(const std::string& name, const std::string& def = "<none>",
                               const char* root = kCurrentUser, const char* key = kProductKey) {
  std::string value = "garbage";  // AccessRegistry always sets it
  vxo::AccessSetting({key, name.c_str(), vxo::SettingType::kText, def.c_str(), vxo::SettingPlace::kHive},
                     REG_MODE_READ, value, root);
  return value;
}

// Writes a text, or a number as "DWORD:<n>".
inline void WriteSetting(const std::string& name, std::string text, const char* root = kCurrentUser,
                         const char* key = kProductKey) {
  vxo::AccessSetting({key, name.c_str(), vxo::SettingType::kText, "", vxo::SettingPlace::kHive}, REG_MODE_WRITE,
                     text, root);
}

}  // namespace vxo::testing
