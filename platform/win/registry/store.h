// Where the per-user settings live, and the read-modify-write cycle of the
// hive file.
//
//   $XDG_CONFIG_HOME/vexo/user.reg        the hive (HKEY_CURRENT_USER), 0600
//   $XDG_CONFIG_HOME/vexo/user.key        data-protection key, 0600
//   $XDG_CONFIG_HOME/autostart/NAME.desktop   values of the Run key
//
// $XDG_CONFIG_HOME is xdg::ConfigHome() (platform/xdg/xdg.h): worked out
// afresh on every call.
#pragma once

#include <functional>
#include <string>

#include "platform/win/registry/hive.h"

namespace vxo::platform::registry {

std::string SettingsFolder();  // xdg::ConfigHome() + "/vexo"
std::string HivePath();        // SettingsFolder() + "/user.reg"

enum class LoadResult {
  kMissing,      // no hive yet: empty
  kLoaded,       // parsed
  kMovedAside,   // could not be parsed; renamed, an empty hive instead
  kUnusable,     // could not be read, or damaged and not movable: empty,
                 // and it must not be overwritten
};

// Loads the current hive. A damaged file is renamed (files::MoveAside) and
// the result is an empty hive.
LoadResult LoadHive(Hive* hive);

// Runs `change` on the current hive while holding the writers' lock of the
// settings folder (created 0700 when missing). When `change` returns true,
// the hive is written back atomically. Returns false when the folder cannot
// be made, the lock cannot be taken, the hive could be read but not safely
// replaced, or the write failed: the file is then unchanged. Returns true
// when `change` returned false (nothing to write).
bool UpdateHive(const std::function<bool(Hive&)>& change);

}  // namespace vxo::platform::registry
