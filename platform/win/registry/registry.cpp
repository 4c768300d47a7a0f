/*
 * Answers registry calls by sending them to one of two places: the Run key of HKEY_CURRENT_USER
 * goes to the autostart functions, other keys of that root to the hive. Reads load a fresh hive
 * for the call and return copies from it. Changes are made inside a callback given to UpdateHive,
 * which returns whether it altered the hive. The other roots are turned away at the top of each
 * call, before anything is loaded.
 */
#include "platform/win/registry/registry.h"

#include "platform/win/registry/autostart.h"
#include "platform/win/registry/store.h"

namespace vxo::platform::registry {
namespace {

struct RootEntry {
  RootKey root;
  const char* name;
  const char* shortName;
};

// The name lookups and RootName all scan this table, so a new RootKey needs a row here to be found
// by name.
constexpr RootEntry kRoots[] = {
    {RootKey::kClassesRoot, "HKEY_CLASSES_ROOT", "HKCR"},
    {RootKey::kCurrentUser, "HKEY_CURRENT_USER", "HKCU"},
    {RootKey::kLocalMachine, "HKEY_LOCAL_MACHINE", "HKLM"},
    {RootKey::kUsers, "HKEY_USERS", "HKU"},
};

bool IsRun(RootKey root, const std::vector<std::string>& pieces) {
  return root == RootKey::kCurrentUser && IsRunKeyPath(pieces);
}

}  // namespace

std::optional<RootKey> RootFromName(std::string_view name) {
  for (const auto& entry : kRoots) {
    if (name == entry.name) return entry.root;
  }
  return std::nullopt;
}

// Uses SameName, so "hkcu" and "Hkey_Current_User" are both accepted, whereas RootFromName takes
// just the exact full name.
std::optional<RootKey> RootFromNameOrAbbreviation(std::string_view name) {
  for (const auto& entry : kRoots) {
    if (SameName(name, entry.name) || SameName(name, entry.shortName)) return entry.root;
  }
  return std::nullopt;
}

const char* RootName(RootKey root) {
  for (const auto& entry : kRoots) {
    if (entry.root == root) return entry.name;
  }
  return "";
}

bool KeyExists(RootKey root, std::string_view keyPath) {
  if (root != RootKey::kCurrentUser) return false;
  auto pieces = SplitKeyPath(keyPath);
  // The Run key counts as present even if the hive has no such key, because its values come from
  // autostart entries.
  if (IsRun(root, pieces)) return true;
  Hive hive;
  LoadHive(&hive);
  return hive.Find(pieces) != nullptr;
}

std::optional<RegValue> QueryValue(RootKey root, std::string_view keyPath, std::string_view name) {
  if (root != RootKey::kCurrentUser) return std::nullopt;
  auto pieces = SplitKeyPath(keyPath);
  if (IsRun(root, pieces)) {
    if (auto command = ReadAutostartEntry(name)) return RegValue::Text(*command);
    // A missing entry ends the search here; the hive is not consulted for values of the Run key.
    return std::nullopt;
  }
  Hive hive;
  LoadHive(&hive);
  const HiveKey* key = hive.Find(pieces);
  if (!key) return std::nullopt;
  // Returned as a copy, since the pointer leads into the local `hive`, which is destroyed on
  // return.
  if (const RegValue* value = key->FindValue(name)) return *value;
  return std::nullopt;
}

std::vector<HiveKey::NamedValue> ListValues(RootKey root, std::string_view keyPath) {
  std::vector<HiveKey::NamedValue> values;
  if (root != RootKey::kCurrentUser) return values;
  auto pieces = SplitKeyPath(keyPath);
  if (IsRun(root, pieces)) {
    for (auto& [name, command] : ListAutostartEntries()) {
      values.emplace_back(name, RegValue::Text(command));
    }
    return values;
  }
  Hive hive;
  LoadHive(&hive);
  if (const HiveKey* key = hive.Find(pieces)) values = key->Values();
  return values;
}

std::vector<std::string> ListSubkeys(RootKey root, std::string_view keyPath) {
  std::vector<std::string> names;
  if (root != RootKey::kCurrentUser) return names;
  Hive hive;
  LoadHive(&hive);
  if (const HiveKey* key = hive.Find(SplitKeyPath(keyPath))) {
    for (const auto& sub : key->Subkeys()) names.push_back(sub->Name());
  }
  return names;
}

Result CreateKey(RootKey root, std::string_view keyPath) {
  if (root != RootKey::kCurrentUser) return Result::kRefused;
  auto pieces = SplitKeyPath(keyPath);
  // Checking every piece up front means Hive::Create cannot stop halfway with some parents made,
  // and its result needs no null check in the callback.
  for (const auto& piece : pieces) {
    if (!IsValidKeyName(piece)) return Result::kRefused;
  }
  bool ok = UpdateHive([&](Hive& hive) {
    // An existing key, the root included, is reported as no change.
    if (hive.Find(pieces)) return false;
    hive.Create(pieces);
    return true;
  });
  return ok ? Result::kOk : Result::kRefused;
}

Result SetValue(RootKey root, std::string_view keyPath, std::string_view name, const RegValue& value) {
  if (root != RootKey::kCurrentUser) return Result::kRefused;
  auto pieces = SplitKeyPath(keyPath);
  if (IsRun(root, pieces)) {
    if (value.type != REG_SZ) return Result::kRefused;
    return WriteAutostartEntry(name, value.data) ? Result::kOk : Result::kRefused;
  }
  for (const auto& piece : pieces) {
    if (!IsValidKeyName(piece)) return Result::kRefused;
  }
  // Text is cut at a NUL before the comparison below, so it is compared in the form in which it
  // would be stored. "ab\0c" then equals a stored "ab" and counts as no change.
  RegValue stored = value.type == REG_SZ ? RegValue::Text(value.data) : value;
  bool ok = UpdateHive([&](Hive& hive) {
    HiveKey* key = hive.Create(pieces);
    const RegValue* old = key->FindValue(name);
    // Create cannot have added a key when this returns false: a newly made key has no values, so
    // `old` would be null. Type and bytes must both match.
    if (old && *old == stored) return false;
    key->SetValue(name, stored);
    return true;
  });
  return ok ? Result::kOk : Result::kRefused;
}

Result DeleteValue(RootKey root, std::string_view keyPath, std::string_view name) {
  if (root != RootKey::kCurrentUser) return Result::kNotFound;
  auto pieces = SplitKeyPath(keyPath);
  if (IsRun(root, pieces)) {
    switch (DeleteAutostartEntry(name)) {
      case DeleteResult::kDeleted: return Result::kOk;
      case DeleteResult::kMissing: return Result::kNotFound;
      case DeleteResult::kFailed: return Result::kRefused;
    }
  }
  // A value that is missing is reported without calling UpdateHive at all.
  Hive probe;
  LoadHive(&probe);
  const HiveKey* existing = probe.Find(pieces);
  if (!existing || !existing->FindValue(name)) return Result::kNotFound;
  bool found = false;
  bool ok = UpdateHive([&](Hive& hive) {
    // Looked up again, because `existing` points into `probe` and not into the hive being changed.
    // `found` carries the outcome out of the callback, so a value gone by now gives kNotFound if
    // the update itself succeeds.
    HiveKey* key = hive.Find(pieces);
    found = key && key->RemoveValue(name);
    return found;
  });
  if (!ok) return Result::kRefused;
  return found ? Result::kOk : Result::kNotFound;
}

Result DeleteSubkey(RootKey root, std::string_view keyPath, std::string_view name) {
  if (root != RootKey::kCurrentUser) return Result::kNotFound;
  // `name` is a single key name and is not split: "A\B" does not reach B under A. To delete that
  // key, pass A as part of `keyPath` and B as `name`.
  if (name.empty()) return Result::kRefused;
  auto pieces = SplitKeyPath(keyPath);
  Hive probe;
  LoadHive(&probe);
  const HiveKey* existing = probe.Find(pieces);
  if (!existing || !existing->FindSubkey(name)) return Result::kNotFound;
  bool found = false;
  bool ok = UpdateHive([&](Hive& hive) {
    HiveKey* key = hive.Find(pieces);
    // `key` is null if the parent is absent from this hive; the test then leaves `found` false
    // without touching it.
    found = key && key->RemoveSubkey(name);
    return found;
  });
  if (!ok) return Result::kRefused;
  return found ? Result::kOk : Result::kNotFound;
}

}  // namespace vxo::platform::registry
