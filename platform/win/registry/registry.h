// The per-user registry: the four root keys, with HKEY_CURRENT_USER kept in
// the hive file of store.h and its Run key on XDG autostart (autostart.h).
// The other three roots have nothing in them and refuse every change.
//
// Every call reads the current files, and every change is written before
// the call returns, so several processes (the program, vxoreg) see each
// other's changes. Not thread-safe; the program uses it from its UI thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/registry/hive.h"

namespace vxo::platform::registry {

enum class RootKey { kClassesRoot, kCurrentUser, kLocalMachine, kUsers };

// The root of a full name ("HKEY_CURRENT_USER"), compared exactly.
std::optional<RootKey> RootFromName(std::string_view name);
// Also the short forms "HKCR", "HKCU", "HKLM", "HKU", without regard to case.
std::optional<RootKey> RootFromNameOrAbbreviation(std::string_view name);
const char* RootName(RootKey root);

enum class Result {
  kOk,
  kNotFound,  // the key or value does not exist
  kRefused,   // the store would not take the change (see the call)
};

bool KeyExists(RootKey root, std::string_view keyPath);
std::optional<RegValue> QueryValue(RootKey root, std::string_view keyPath, std::string_view name);
// Values and subkey names of a key, in stored order; empty for a missing key.
std::vector<HiveKey::NamedValue> ListValues(RootKey root, std::string_view keyPath);
std::vector<std::string> ListSubkeys(RootKey root, std::string_view keyPath);

// Creates the key and its missing parents. kRefused: another root, a bad
// key name, or the hive could not be written.
Result CreateKey(RootKey root, std::string_view keyPath);
// Creates the key when missing and sets the value. In the Run key only text
// values are taken.
Result SetValue(RootKey root, std::string_view keyPath, std::string_view name, const RegValue& value);
Result DeleteValue(RootKey root, std::string_view keyPath, std::string_view name);
// Deletes the subkey `name` of `keyPath` with everything below it. An empty
// `name` is refused (the root and whole paths are deleted through their
// parent).
Result DeleteSubkey(RootKey root, std::string_view keyPath, std::string_view name);

}  // namespace vxo::platform::registry
