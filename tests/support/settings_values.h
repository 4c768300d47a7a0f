// The program's settings values, read and written the way the program does
// (AccessRegistry), for tests of the code that keeps them. Link the app
// library.
#pragma once

#include <string>

#include "app/Functions.h"

namespace vxo::testing {

inline constexpr const char* kCurrentUser = "HKEY_CURRENT_USER";
inline constexpr const char* kProductKey = "\\Software\\Vexo\\Velmora";

// A value's text; `def` when it is missing or empty.
inline std::string ReadSetting(const std::string& name, const std::string& def = "<none>",
                               const char* root = kCurrentUser, const char* key = kProductKey) {
  std::string value = "garbage";  // AccessRegistry always sets it
  AccessRegistry(root, key, name, def, REG_MODE_READ, value);
  return value;
}

// Writes a text, or a number as "DWORD:<n>".
inline void WriteSetting(const std::string& name, std::string text, const char* root = kCurrentUser,
                         const char* key = kProductKey) {
  AccessRegistry(root, key, name, "", REG_MODE_WRITE, text);
}

}  // namespace vxo::testing
