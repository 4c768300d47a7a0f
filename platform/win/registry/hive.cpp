/*
 * Turns registry export text into a tree of keys and back, and does the lookups and edits on that
 * tree. ParseHive goes through the text entry by entry, keeps the key of the latest section in
 * `current`, and has ParseData build the value that is stored there. FormatHive goes the other way
 * through FormatKey, which recurses from the root and writes a key ahead of its subkeys. The two
 * directions must stay in step: the escapes of QuoteText are undone by ReadQuoted, and the broken
 * hex lines of AppendHexList are joined again in ParseHive.
 */
#include "platform/win/registry/hive.h"

#include <algorithm>
#include <cstdio>

#include "platform/text/text.h"

namespace vxo::platform::registry {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kOldHeader = "REGEDIT4";
constexpr std::string_view kRootName = "HKEY_CURRENT_USER";
constexpr size_t kHexLineWidth = 76;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Drops '\r' as well, so a file with CRLF line ends parses like one with plain LF.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

// Reads a quoted text starting at s[0] == '"'. On success `*rest` is what
// follows the closing quote.
bool ReadQuoted(std::string_view s, std::string* out, std::string_view* rest) {
  out->clear();
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      *rest = s.substr(i + 1);
      return true;
    }
    if (c == '\\' && i + 1 < s.size()) {
      char next = s[i + 1];
      switch (next) {
        case '\\': *out += '\\'; ++i; continue;
        case '"': *out += '"'; ++i; continue;
        case 'n': *out += '\n'; ++i; continue;
        case 'r': *out += '\r'; ++i; continue;
        // `i` stays on the backslash, so the next round handles the character after it as ordinary
        // input: `C:\Vexo` comes out unchanged.
        default:
          // A lone backslash (a hand-written Windows path, say) stays.
          *out += '\\';
          continue;
      }
    }
    *out += c;
  }
  return false;
}

// Reads "01,02,ff" as three bytes. Blank input succeeds with no bytes, which is how an empty
// binary value is read back. A byte takes exactly two digits, so "1,2" fails, and so does a
// trailing comma, because the loop then expects another pair.
bool ParseHexBytes(std::string_view s, std::string* out) {
  out->clear();
  s = TrimRight(TrimLeft(s));
  if (s.empty()) return true;
  size_t i = 0;
  for (;;) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i + 2 > s.size()) return false;
    int hi = HexDigit(s[i]);
    int lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i == s.size()) return true;
    if (s[i] != ',') return false;
    ++i;
  }
}

// Picks the value type from how the data begins. A bare "-" sets `*remove` and leaves `*value`
// alone, so the caller has to look at `*remove` before using the value. A failed parse leaves
// `*value` unchanged too.
bool ParseData(std::string_view s, RegValue* value, bool* remove) {
  *remove = false;
  s = TrimRight(TrimLeft(s));
  if (s == "-") {
    *remove = true;
    return true;
  }
  if (!s.empty() && s.front() == '"') {
    std::string text;
    std::string_view rest;
    if (!ReadQuoted(s, &text, &rest) || !TrimLeft(rest).empty()) return false;
    *value = RegValue::Text(text);
    return true;
  }
  if (StartsWithNoCase(s, "dword:")) {
    std::string_view digits = s.substr(6);
    // Eight hex digits fill 32 bits exactly, so the sum below cannot overflow. Fewer are accepted:
    // "19" gives 1 * 16 + 9 = 25.
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t n = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return false;
      n = n * 16 + static_cast<std::uint32_t>(d);
    }
    *value = RegValue::Dword(n);
    return true;
  }
  if (StartsWithNoCase(s, "hex:")) {
    std::string bytes;
    if (!ParseHexBytes(s.substr(4), &bytes)) return false;
    *value = RegValue::Binary(bytes);
    return true;
  }
  if (StartsWithNoCase(s, "hex(")) {
    auto close = s.find("):");
    // The type digits sit between index 4 and `close`. `close == 4` means there are none, and
    // `close > 12` means more than eight, which would not fit in 32 bits. In "hex(b):01" `close`
    // is 5 and the type is 11.
    if (close == std::string_view::npos || close == 4 || close > 12) return false;
    std::uint32_t type = 0;
    for (char c : s.substr(4, close - 4)) {
      int d = HexDigit(c);
      if (d < 0) return false;
      type = type * 16 + static_cast<std::uint32_t>(d);
    }
    std::string bytes;
    if (!ParseHexBytes(s.substr(close + 2), &bytes)) return false;
    value->type = type;
    value->data = std::move(bytes);
    if (type == REG_SZ) {
      // Only ever written by other tools; a text cannot hold NUL.
      *value = RegValue::Text(value->data);
    }
    return true;
  }
  return false;
}

// Breaks the line once the column has reached kHexLineWidth after a comma, so a line may run
// slightly past it. With an empty prefix the first line takes 26 bytes (26 * 3 = 78) and later
// ones 25 (2 + 25 * 3 = 77). No break follows the last byte, so the list does not end in a
// continuation backslash.
void AppendHexList(std::string* out, std::string_view prefix, std::string_view bytes) {
  *out += prefix;
  size_t column = prefix.size();
  for (size_t i = 0; i < bytes.size(); ++i) {
    char piece[4];
    // Without the cast a byte such as 0xff could be sign-extended where char is signed, and "%02x"
    // would then print more than two digits.
    std::snprintf(piece, sizeof piece, "%02x", static_cast<unsigned char>(bytes[i]));
    *out += piece;
    column += 2;
    if (i + 1 < bytes.size()) {
      *out += ',';
      ++column;
      if (column >= kHexLineWidth) {
        *out += "\\\n  ";
        column = 2;
      }
    }
  }
}

void FormatKey(const HiveKey& key, const std::string& fullName, bool isRoot, std::string* out) {
  // The root gets a section only when it has values of its own. Other keys are written even when
  // empty, since their section line is the only trace of them in the text.
  if (!isRoot || !key.Values().empty()) {
    *out += "\n[" + fullName + "]\n";
    for (const auto& [name, value] : key.Values()) {
      std::string line = name.empty() ? "@=" : "\"" + QuoteText(name) + "\"=";
      if (value.type == REG_SZ) {
        line += "\"" + QuoteText(value.data) + "\"";
      } else if (value.type == REG_DWORD && value.data.size() == 4) {
        // A REG_DWORD whose data is not 4 bytes long does not come here but is written as
        // "hex(4):" below, which keeps its bytes as they are; AsDword would reduce them to a
        // number.
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x", value.AsDword());
        line += digits;
      } else if (value.type == REG_BINARY) {
        // The type goes after the "=" that ends the name (a name may hold "=").
        size_t data = line.size();
        AppendHexList(&line, "", value.data);
        line.insert(data, "hex:");
      } else {
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
        size_t data = line.size();
        AppendHexList(&line, "", value.data);
        line.insert(data, prefix);
      }
      *out += line;
      *out += '\n';
    }
  }
  for (const auto& sub : key.Subkeys()) {
    FormatKey(*sub, fullName + "\\" + sub->Name(), false, out);
  }
}

}  // namespace

// The cut at the first NUL keeps the rule that REG_SZ data holds no NUL: "ab\0c" is stored as
// "ab".
RegValue RegValue::Text(std::string_view text) {
  auto nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  return RegValue{REG_SZ, std::string(text)};
}

// Lowest byte first, whatever the byte order of the machine: 0x19 becomes 19 00 00 00. AsDword
// reads the bytes in the opposite order to rebuild the number.
RegValue RegValue::Dword(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return RegValue{REG_DWORD, bytes};
}

RegValue RegValue::Binary(std::string_view bytes) { return RegValue{REG_BINARY, std::string(bytes)}; }

std::uint32_t RegValue::AsDword() const {
  if (data.size() < 4) return 0;
  std::uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(data[i]);
  return n;
}

bool SameName(std::string_view a, std::string_view b) { return text::AsciiEqualIgnoringCase(a, b); }

const RegValue* HiveKey::FindValue(std::string_view name) const {
  for (const auto& entry : values_) {
    if (SameName(entry.first, name)) return &entry.second;
  }
  return nullptr;
}

// A replaced value keeps its place and the spelling of its first name, so setting "COUNT" over
// "Count" changes the data only. An appended value may move the vector's storage, which
// invalidates pointers obtained from FindValue.
void HiveKey::SetValue(std::string_view name, RegValue value) {
  for (auto& entry : values_) {
    if (SameName(entry.first, name)) {
      entry.second = std::move(value);
      return;
    }
  }
  values_.emplace_back(std::string(name), std::move(value));
}

bool HiveKey::RemoveValue(std::string_view name) {
  auto it = std::find_if(values_.begin(), values_.end(),
                         [&](const NamedValue& entry) { return SameName(entry.first, name); });
  if (it == values_.end()) return false;
  values_.erase(it);
  return true;
}

// The pointer stays good while other subkeys are added, because each key is a separate heap object
// and the vector moves just the owning pointers. It dangles once the key or one of its parents is
// removed.
HiveKey* HiveKey::FindSubkey(std::string_view name) const {
  for (const auto& sub : subkeys_) {
    if (SameName(sub->Name(), name)) return sub.get();
  }
  return nullptr;
}

HiveKey& HiveKey::CreateSubkey(std::string_view name) {
  if (HiveKey* existing = FindSubkey(name)) return *existing;
  subkeys_.push_back(std::make_unique<HiveKey>(std::string(name)));
  return *subkeys_.back();
}

bool HiveKey::RemoveSubkey(std::string_view name) {
  auto it = std::find_if(subkeys_.begin(), subkeys_.end(),
                         [&](const auto& sub) { return SameName(sub->Name(), name); });
  if (it == subkeys_.end()) return false;
  subkeys_.erase(it);
  return true;
}

std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // An empty piece has `end == start` and is passed over. For "\A\\B" the ends are 0, 2, 3 and 5,
  // which yields "A" and "B".
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) pieces.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

bool IsValidKeyName(std::string_view name) {
  // The explicit length 4 is needed because the set contains a NUL; built from a plain C string it
  // would end after the backslash.
  return !name.empty() && name.find_first_of(std::string_view("\\\0\n\r", 4)) == std::string_view::npos;
}

HiveKey* Hive::Find(const std::vector<std::string>& path) {
  HiveKey* key = &root_;
  for (const auto& piece : path) {
    key = key->FindSubkey(piece);
    if (!key) return nullptr;
  }
  return key;
}

const HiveKey* Hive::Find(const std::vector<std::string>& path) const {
  return const_cast<Hive*>(this)->Find(path);
}

// Names are checked as the walk goes along, so a bad piece gives null with the keys before it
// already created. Callers that must not leave such keys behind check the pieces first or discard
// the hive.
HiveKey* Hive::Create(const std::vector<std::string>& path) {
  HiveKey* key = &root_;
  for (const auto& piece : path) {
    if (!IsValidKeyName(piece)) return nullptr;
    key = &key->CreateSubkey(piece);
  }
  return key;
}

std::string QuoteText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      // Doubling the backslash comes with the other escapes: otherwise a backslash followed by "n"
      // in the text would be read back as a line break.
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

bool ParseHive(std::string_view text, Hive* out, std::string* error) {
  *out = Hive();
  // Resets the hive as well as setting the message, so a caller never receives the part that was
  // read before the error.
  auto fail = [&](size_t line, const std::string& why) {
    if (error) *error = "line " + std::to_string(line) + ": " + why;
    *out = Hive();
    return false;
  };
  // A UTF-8 byte order mark would otherwise be taken as part of the header and make the comparison
  // fail.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  bool sawHeader = false;
  bool inSection = false;
  HiveKey* current = nullptr;  // null inside a skipped section
  size_t lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(TrimRight(text.substr(pos, end - pos)));
    pos = end + 1;
    size_t firstLine = ++lineNo;
    // A hex list goes on over the next lines after a trailing backslash.
    // Quoted texts never end a line with a lone backslash (it is doubled).
    while (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos &&
           pos < text.size()) {
      line.pop_back();
      end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      line += TrimLeft(TrimRight(text.substr(pos, end - pos)));
      pos = end + 1;
      ++lineNo;
    }
    // `view`, and later `rest`, point into `line`, so they are valid for this round of the loop
    // only.
    std::string_view view = TrimLeft(line);
    if (view.empty() || view.front() == ';') continue;

    if (!sawHeader) {
      if (view != kHeader && view != kOldHeader) return fail(firstLine, "not a registry file");
      sawHeader = true;
      continue;
    }
    if (view.front() == '[') {
      if (view.back() != ']') return fail(firstLine, "unterminated key name");
      // The size is at least 2 here, since a lone "[" already failed the check for "]", so the
      // subtraction cannot wrap around.
      std::string_view name = view.substr(1, view.size() - 2);
      bool remove = !name.empty() && name.front() == '-';
      if (remove) name.remove_prefix(1);
      std::vector<std::string> pieces = SplitKeyPath(name);
      if (pieces.empty()) return fail(firstLine, "empty key name");
      inSection = true;
      // Cleared before the root is examined, so values after a skipped or deleted section do not
      // land in the previous key.
      current = nullptr;
      if (!SameName(pieces.front(), kRootName)) continue;  // another root: skipped
      pieces.erase(pieces.begin());
      if (remove) {
        if (pieces.empty()) {
          out->Root() = HiveKey(std::string(kRootName));
        } else {
          // Deleting goes through the parent, which owns the key. If the parent or the key is
          // missing, nothing happens and parsing goes on.
          std::string last = pieces.back();
          pieces.pop_back();
          if (HiveKey* parent = out->Find(pieces)) parent->RemoveSubkey(last);
        }
        continue;
      }
      current = out->Create(pieces);
      if (!current) return fail(firstLine, "bad key name");
      continue;
    }
    if (!inSection) return fail(firstLine, "value outside a key");

    std::string name;
    std::string_view rest;
    // "@" leaves `name` empty, and the empty name is how the key's unnamed value is stored.
    if (view.front() == '@') {
      rest = TrimLeft(view.substr(1));
    } else if (view.front() == '"') {
      if (!ReadQuoted(view, &name, &rest)) return fail(firstLine, "unterminated value name");
      rest = TrimLeft(rest);
    } else {
      return fail(firstLine, "unrecognised line");
    }
    if (rest.empty() || rest.front() != '=') return fail(firstLine, "missing \"=\"");
    RegValue value;
    bool remove = false;
    if (!ParseData(rest.substr(1), &value, &remove)) return fail(firstLine, "bad value data");
    // Comes after ParseData on purpose: lines in a skipped section are dropped, but must still be
    // well formed.
    if (!current) continue;
    if (remove) {
      current->RemoveValue(name);
    } else {
      current->SetValue(name, std::move(value));
    }
  }
  // A file with nothing in it (made by hand, say) is an empty hive.
  return true;
}

std::string FormatHive(const Hive& hive) {
  std::string out(kHeader);
  out += '\n';
  FormatKey(hive.Root(), std::string(kRootName), true, &out);
  return out;
}

}  // namespace vxo::platform::registry
