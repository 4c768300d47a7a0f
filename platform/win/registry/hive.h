// The registry hive in memory and its text form.
//
// A hive is a tree of keys; every key has named values and subkeys. Names
// compare without regard to ASCII letter case and keep the spelling they were
// created with. Values are REG_SZ text (UTF-8, never containing NUL),
// REG_DWORD, REG_BINARY, or any other type kept as raw bytes.
//
// The text form is the registry export format:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Vexo\Velmora]
//   "UserName"="text with \"quotes\", \\ and \n line breaks"
//   "Count"=dword:00000019
//   "Blob"=hex:01,02,ff
//   "Other"=hex(b):01,00,00,00,00,00,00,00
//   @="the key's unnamed value"
//
// Text escapes: \\ \" \n \r (every other byte, Chinese text included, is
// written as it is). Long hex lists continue on the next line after a "\".
// Every key has its own section, so empty keys survive. Only the
// HKEY_CURRENT_USER tree is kept; sections of other roots are skipped on
// reading. "[-KEY]" and "NAME"=- lines delete, as in files meant for import.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/windef.h"

// Value types, with the numbers the registry API gives them.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

namespace vxo::platform::registry {

struct RegValue {
  DWORD type = REG_SZ;
  // REG_SZ: the text. REG_DWORD: 4 bytes, little-endian. Others: raw bytes.
  std::string data;

  static RegValue Text(std::string_view text);  // cut at the first NUL
  static RegValue Dword(std::uint32_t value);
  static RegValue Binary(std::string_view bytes);
  bool IsText() const { return type == REG_SZ || type == REG_EXPAND_SZ; }
  // The number of a REG_DWORD value (0 for a short one).
  std::uint32_t AsDword() const;
  bool operator==(const RegValue&) const = default;
};

// True when `a` and `b` are the same name: ASCII letters compare without
// case, every other byte exactly.
bool SameName(std::string_view a, std::string_view b);

class HiveKey {
 public:
  using NamedValue = std::pair<std::string, RegValue>;

  explicit HiveKey(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }

  const std::vector<NamedValue>& Values() const { return values_; }
  const RegValue* FindValue(std::string_view name) const;
  // Replaces a value of the same name in place, or appends a new one.
  void SetValue(std::string_view name, RegValue value);
  bool RemoveValue(std::string_view name);

  const std::vector<std::unique_ptr<HiveKey>>& Subkeys() const { return subkeys_; }
  HiveKey* FindSubkey(std::string_view name) const;
  HiveKey& CreateSubkey(std::string_view name);
  // Removes the subkey with everything below it.
  bool RemoveSubkey(std::string_view name);

 private:
  std::string name_;
  std::vector<NamedValue> values_;
  std::vector<std::unique_ptr<HiveKey>> subkeys_;
};

// The pieces of a key path: split at "\", empty pieces (leading, trailing or
// doubled separators) dropped. "\Software\Vexo" and "Software\Vexo\" give
// {"Software", "Vexo"}.
std::vector<std::string> SplitKeyPath(std::string_view path);

// A key name the store accepts: not empty, no "\", no NUL, no line break.
bool IsValidKeyName(std::string_view name);

class Hive {
 public:
  Hive() : root_("HKEY_CURRENT_USER") {}
  HiveKey& Root() { return root_; }
  const HiveKey& Root() const { return root_; }
  // The key at `path` (pieces as SplitKeyPath gives them), or null. The empty
  // path is the root.
  HiveKey* Find(const std::vector<std::string>& path);
  const HiveKey* Find(const std::vector<std::string>& path) const;
  // Finds or creates every key along `path`. Null when a piece is not a
  // valid key name.
  HiveKey* Create(const std::vector<std::string>& path);

 private:
  HiveKey root_;
};

// Parses the text form into `out` (which is cleared first). False when the
// text is not a hive; `*error` then says where ("line 7: ...").
bool ParseHive(std::string_view text, Hive* out, std::string* error);
// The text form of `hive`; ParseHive gives the same hive back.
std::string FormatHive(const Hive& hive);

// Escapes used inside the quotes of names and texts.
std::string QuoteText(std::string_view text);

}  // namespace vxo::platform::registry
