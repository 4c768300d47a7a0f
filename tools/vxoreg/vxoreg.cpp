// vxoreg: inspects and repairs the per-user settings, in the manner of the
// familiar registry console tool, on the same files and through the same
// code as the program.
//
//   vxoreg query  KEY [/v NAME | /ve] [/s]
//   vxoreg add    KEY [/v NAME | /ve] [/t REG_SZ|REG_DWORD|REG_BINARY] [/d DATA] [/f]
//   vxoreg delete KEY [/v NAME | /ve | /va] [/f]
//
// KEY is ROOT\PATH with ROOT one of HKCU, HKLM, HKCR, HKU or their long
// names. Exit status 0 on success, 1 on failure, 2 on bad usage.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/keyring/marker.h"
#include "platform/text/text.h"
#include "platform/win/crypt/protect.h"
#include "platform/win/registry/registry.h"

namespace reg = vxo::platform::registry;
namespace text = vxo::platform::text;

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char* const kUsageText =
    "usage:\n"
    "  vxoreg query  KEY [/v NAME | /ve] [/s]\n"
    "  vxoreg add    KEY [/v NAME | /ve] [/t REG_SZ|REG_DWORD|REG_BINARY] [/d DATA] [/f]\n"
    "  vxoreg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "KEY is ROOT\\PATH, ROOT one of HKCU, HKLM, HKCR, HKU (or the long names).\n"
    "REG_DWORD data is decimal or 0x hexadecimal; REG_BINARY data is hex digits.\n";

const char* const kNotFound = "ERROR: The system was unable to find the specified registry key or value.";

// main fills this once from the command line; Query, Add and Delete then take it as const and read
// all their input from it.
struct Options {
  std::string command;
  reg::RootKey root = reg::RootKey::kCurrentUser;
  std::string keyPath;  // below the root, no leading "\"
  // Three states: unset means the key itself is meant, an empty string means the default value,
  // and other text names a value. Testing only for an empty string would confuse the first two.
  std::optional<std::string> valueName;
  bool allValues = false;
  bool recurse = false;
  std::string type = "REG_SZ";
  // Tells an explicit /d "" from no /d at all, which data alone cannot do; main uses it to pick
  // the default value for an add without /v.
  bool haveData = false;
  std::string data;
  bool force = false;
};

// Returns the exit status so that callers can write `return Usage(...)` and leave at once.
int Usage(const std::string& why) {
  std::cerr << "ERROR: " << why << "\n" << kUsageText;
  return kUsage;
}

// Only the argument is upper-cased, so name must be given in capitals: "/ve" and "-VE" both match
// "VE". The length test keeps a lone "/" or an empty argument from matching.
bool IsSwitch(const std::string& arg, const char* name) {
  return arg.size() >= 2 && (arg[0] == '/' || arg[0] == '-') && text::AsciiUpper(arg.substr(1)) == name;
}

// The path comes separately from the options because QueryKey also names subkeys; an empty path
// gives the root's name without a trailing backslash.
std::string FullKeyName(const Options& o, const std::string& path) {
  std::string name = reg::RootName(o.root);
  if (!path.empty()) name += "\\" + path;
  return name;
}

// Values named like this hold a secret; in text form (older Base64) they
// are the secret in the clear and are never printed.
bool IsSecretName(const std::string& name) { return reg::SameName(name, "Password"); }

// Text for the terminal: control characters (which could also drive the
// terminal) shown as escapes.
std::string Printable(const std::string& text) {
  std::string out;
  // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, compare above 0x20 and pass through
  // unchanged. A signed char would be negative and be escaped as a control character.
  for (unsigned char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[8];
          // Byte 0x1B, for example, becomes the four characters \x1B, which with the terminating
          // zero fit the buffer.
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char piece[4];
  // Unsigned for the sake of %02X: a negative char would widen to FFFFFFFF and overrun the two
  // digits that piece is meant for. Byte 0x0A gives "0A", so the output keeps two digits per byte.
  for (unsigned char c : bytes) {
    std::snprintf(piece, sizeof piece, "%02X", c);
    out += piece;
  }
  return out;
}

std::string TypeName(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return "REG_0x" + std::to_string(type);
  }
}

// Builds one output line; the branches run from the narrowest test to the widest, and whatever is
// neither a proper number nor text ends up as hex.
std::string Describe(const std::string& name, const reg::RegValue& value) {
  std::string shownName = name.empty() ? "(Default)" : Printable(name);
  std::string data;
  // The size test keeps a damaged REG_DWORD, say of 3 bytes, from being decoded as a number.
  if (value.type == REG_DWORD && value.data.size() == 4) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", value.AsDword());
    data = hex;
  } else if (value.IsText()) {
    // An empty secret is shown as empty, since there is nothing to hide and the reader can see
    // that none is set.
    data = IsSecretName(name) && !value.data.empty() ? "(hidden: secret stored as text)" : Printable(value.data);
  } else {
    // A protected blob is sealed; its bytes say nothing about the secret.
    data = Hex(value.data);
    if (vxo::platform::LooksProtected(value.data)) data += "  (protected)";
    // The keyring's marker names only the owner; the secret is elsewhere.
    if (vxo::platform::keyring::ReadKeyringMarker(value.data, nullptr)) data += "  (in the desktop keyring)";
  }
  return "    " + shownName + "    " + TypeName(value.type) + "    " + data;
}

// Only "y" or "yes", in either case and without surrounding spaces, counts as consent; any other
// answer declines.
bool Confirm(const std::string& question) {
  std::cout << question << " (Yes/No)? " << std::flush;
  std::string answer;
  // End of input counts as No, so a script without input and without /f changes nothing. The
  // newline ends the prompt line, which no typed Enter has done.
  if (!std::getline(std::cin, answer)) {
    std::cout << "\n";
    return false;
  }
  answer = text::AsciiUpper(answer);
  return answer == "Y" || answer == "YES";
}

// Prints the key and its values, then either descends into each subkey (/s) or lists the subkeys'
// full names one level deep. The recursion passes the same options and only lengthens the path.
void QueryKey(const Options& o, const std::string& path) {
  std::cout << "\n" << FullKeyName(o, path) << "\n";
  for (const auto& [name, value] : reg::ListValues(o.root, path)) {
    std::cout << Describe(name, value) << "\n";
  }
  std::vector<std::string> subkeys = reg::ListSubkeys(o.root, path);
  if (o.recurse) {
    // The separator is left out below a root, because paths here carry no leading backslash: ""
    // and "Software" give "Software", then "Software" and "App" give "Software\App".
    for (const auto& sub : subkeys) QueryKey(o, path.empty() ? sub : path + "\\" + sub);
  } else if (!subkeys.empty()) {
    std::cout << "\n";
    for (const auto& sub : subkeys) std::cout << FullKeyName(o, path.empty() ? sub : path + "\\" + sub) << "\n";
  }
}

int Query(const Options& o) {
  // An empty path means the root itself, which is listed without an existence check.
  if (!o.keyPath.empty() && !reg::KeyExists(o.root, o.keyPath)) {
    std::cerr << kNotFound << "\n";
    return kFailed;
  }
  if (o.valueName) {
    auto value = reg::QueryValue(o.root, o.keyPath, *o.valueName);
    if (!value) {
      std::cerr << kNotFound << "\n";
      return kFailed;
    }
    // Shown under the name as stored, whatever case it was asked for in.
    std::string name = *o.valueName;
    for (const auto& entry : reg::ListValues(o.root, o.keyPath)) {
      if (reg::SameName(entry.first, name)) name = entry.first;
    }
    std::cout << "\n" << FullKeyName(o, o.keyPath) << "\n" << Describe(name, *value) << "\n";
    return kOk;
  }
  QueryKey(o, o.keyPath);
  return kOk;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns the /d text into a typed value, or nothing when the text does not fit the type. Missing
// data is an empty string here: it gives empty text, the number 0 or an empty binary value.
std::optional<reg::RegValue> ParseData(const Options& o) {
  std::string type = text::AsciiUpper(o.type);
  if (type == "REG_SZ") return reg::RegValue::Text(o.data);
  if (type == "REG_DWORD") {
    std::string digits = o.data.empty() ? "0" : o.data;
    unsigned base = 10;
    // A prefix counts only when something follows it; a bare "0x" stays decimal and fails at the
    // "x". For "0x1F" the loop sees "1F" and gets 1, then 1 * 16 + 15 = 31.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      base = 16;
      digits = digits.substr(2);
    }
    std::uint64_t n = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      // HexDigit also accepts letters, so the comparison with base is what rejects "1F" without
      // its prefix: F is 15, not below 10.
      if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
      n = n * base + static_cast<unsigned>(d);
      // Checked after each digit, so n stays within 32 bits before the next multiplication and the
      // 64-bit sum cannot wrap, however long the input. 4294967295 passes; 4294967296 is rejected
      // at its last digit.
      if (n > 0xFFFFFFFFull) return std::nullopt;
    }
    return reg::RegValue::Dword(static_cast<std::uint32_t>(n));
  }
  if (type == "REG_BINARY") {
    std::string bytes;
    std::string digits;
    for (char c : o.data) {
      // Commas and spaces are dropped before pairing, so "0a,FF" and "0aFF" both give the bytes
      // 0x0A and 0xFF.
      if (c != ',' && c != ' ') digits += c;
    }
    // An odd count would leave half a byte; this check also keeps digits[i + 1] below inside the
    // string.
    if (digits.size() % 2 != 0) return std::nullopt;
    for (size_t i = 0; i < digits.size(); i += 2) {
      int hi = HexDigit(digits[i]);
      int lo = HexDigit(digits[i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      bytes += static_cast<char>(hi * 16 + lo);
    }
    return reg::RegValue::Binary(bytes);
  }
  return std::nullopt;
}

int Add(const Options& o) {
  // Without a value name only the key is created. An add with /d does not come here, because main
  // has then chosen the default value.
  if (!o.valueName) {
    if (reg::CreateKey(o.root, o.keyPath) != reg::Result::kOk) {
      std::cerr << "ERROR: Access is denied.\n";
      return kFailed;
    }
    std::cout << "The operation completed successfully.\n";
    return kOk;
  }
  // Parsed before the question, so that bad data ends the command without asking about an
  // overwrite that cannot happen.
  auto value = ParseData(o);
  if (!value) {
    std::cerr << "ERROR: Invalid data for type " << o.type << ".\n";
    return kUsage;
  }
  // The order matters: /f skips the lookup and the question, and a value that does not exist yet
  // is written without asking.
  if (!o.force && reg::QueryValue(o.root, o.keyPath, *o.valueName) &&
      !Confirm("Value " + Printable(o.valueName->empty() ? "(Default)" : *o.valueName) +
               " exists, overwrite")) {
    std::cout << "The operation was cancelled by the user.\n";
    return kFailed;
  }
  if (reg::SetValue(o.root, o.keyPath, *o.valueName, *value) != reg::Result::kOk) {
    std::cerr << "ERROR: Access is denied.\n";
    return kFailed;
  }
  std::cout << "The operation completed successfully.\n";
  return kOk;
}

// Settles the target and the wording of the question first, asks once, and only then deletes.
int Delete(const Options& o) {
  if (!reg::KeyExists(o.root, o.keyPath)) {
    std::cerr << kNotFound << "\n";
    return kFailed;
  }
  std::vector<std::string> names;
  std::string question;
  if (o.valueName) {
    if (!reg::QueryValue(o.root, o.keyPath, *o.valueName)) {
      std::cerr << kNotFound << "\n";
      return kFailed;
    }
    names.push_back(*o.valueName);
    question = "Delete the registry value " + Printable(o.valueName->empty() ? "(Default)" : *o.valueName);
  } else if (o.allValues) {
    // The names are copied out first, so the deletions below do not run over a list they are
    // changing.
    for (const auto& entry : reg::ListValues(o.root, o.keyPath)) names.push_back(entry.first);
    question = "Delete all values under the registry key " + FullKeyName(o, o.keyPath);
  } else {
    // With no value switch the key itself goes, and a root has no parent to delete it from.
    // Deleting values directly under a root does not reach this check.
    if (o.keyPath.empty()) return Usage("a root key cannot be deleted");
    question = "Permanently delete the registry key " + FullKeyName(o, o.keyPath);
  }
  if (!o.force && !Confirm(question)) {
    std::cout << "The operation was cancelled by the user.\n";
    return kFailed;
  }
  bool ok = true;
  if (o.valueName || o.allValues) {
    for (const auto& name : names) {
      // Only a refusal counts as failure; a value that has gone since the question was asked is
      // already in the wanted state. The loop goes on after a refusal, so the other values are
      // still deleted.
      if (reg::DeleteValue(o.root, o.keyPath, name) == reg::Result::kRefused) ok = false;
    }
  } else {
    // DeleteSubkey takes the parent and the last piece separately: "A\B\C" gives "A\B" and "C",
    // while "A" gives an empty parent and "A".
    auto slash = o.keyPath.find_last_of('\\');
    std::string parent = slash == std::string::npos ? "" : o.keyPath.substr(0, slash);
    std::string last = slash == std::string::npos ? o.keyPath : o.keyPath.substr(slash + 1);
    reg::Result result = reg::DeleteSubkey(o.root, parent, last);
    // The key existed above, but it may have disappeared while the question was waiting for its
    // answer.
    if (result == reg::Result::kNotFound) {
      std::cerr << kNotFound << "\n";
      return kFailed;
    }
    ok = result == reg::Result::kOk;
  }
  if (!ok) {
    std::cerr << "ERROR: Access is denied.\n";
    return kFailed;
  }
  std::cout << "The operation completed successfully.\n";
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Requested help succeeds; a call without arguments prints the same text but returns the usage
  // status.
  if (args.empty() || IsSwitch(args[0], "?") || args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsageText;
    return args.empty() ? kUsage : kOk;
  }
  Options o;
  o.command = text::AsciiUpper(args[0]);
  if (o.command != "QUERY" && o.command != "ADD" && o.command != "DELETE") {
    return Usage("unknown operation \"" + args[0] + "\"");
  }
  if (args.size() < 2) return Usage("KEY is missing");
  {
    std::string key = args[1];
    auto slash = key.find('\\');
    // Without a backslash, slash is npos and substr yields the whole argument, so a bare "HKCU" is
    // a valid key with an empty path.
    std::string rootName = key.substr(0, slash);
    auto root = reg::RootFromNameOrAbbreviation(rootName);
    if (!root) return Usage("invalid key name \"" + key + "\"");
    o.root = *root;
    std::string path = slash == std::string::npos ? "" : key.substr(slash + 1);
    // Normalise: no empty pieces.
    for (const auto& piece : reg::SplitKeyPath(path)) {
      // Rejoining the pieces gives the form the rest of the code relies on: no leading, trailing
      // or doubled backslash.
      if (!o.keyPath.empty()) o.keyPath += "\\";
      o.keyPath += piece;
    }
  }
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the following argument as the switch's operand and moves i past it, whatever it looks
    // like: in "/v /s" the "/s" is a value name, not a switch.
    auto next = [&](const char* what) -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      (void)what;
      return args[++i];
    };
    if (IsSwitch(arg, "V")) {
      auto name = next("NAME");
      if (!name) return Usage("/v needs a value name");
      o.valueName = *name;
    } else if (IsSwitch(arg, "VE")) {
      o.valueName = "";
    } else if (IsSwitch(arg, "VA") && o.command == "DELETE") {
      o.allValues = true;
    } else if (IsSwitch(arg, "S") && o.command == "QUERY") {
      o.recurse = true;
    } else if (IsSwitch(arg, "T") && o.command == "ADD") {
      auto type = next("TYPE");
      if (!type) return Usage("/t needs a type");
      o.type = *type;
      std::string upper = text::AsciiUpper(o.type);
      // Checked here so that the message names the type; left to ParseData, it would be reported
      // as invalid data.
      if (upper != "REG_SZ" && upper != "REG_DWORD" && upper != "REG_BINARY") {
        return Usage("unsupported type \"" + o.type + "\"");
      }
    } else if (IsSwitch(arg, "D") && o.command == "ADD") {
      auto data = next("DATA");
      if (!data) return Usage("/d needs data");
      o.data = *data;
      o.haveData = true;
    } else if (IsSwitch(arg, "F") && o.command != "QUERY") {
      o.force = true;
    } else {
      return Usage("invalid argument \"" + arg + "\"");
    }
  }
  // Checked after the loop, so the order of the switches does not matter. Of several /v and /ve,
  // the last one wins.
  if (o.allValues && o.valueName) return Usage("/va cannot go with /v or /ve");
  if (o.command == "ADD" && o.haveData && !o.valueName) o.valueName = "";
  if (o.command == "QUERY") return Query(o);
  if (o.command == "ADD") return Add(o);
  return Delete(o);
}
