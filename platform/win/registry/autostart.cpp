#include "platform/win/registry/autostart.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/win/registry/files.h"
#include "platform/win/registry/hive.h"
#include "platform/win/registry/store.h"
#include "platform/win/user_files.h"
#include "platform/xdg/xdg.h"

namespace vxo::platform::registry {
namespace {

constexpr std::string_view kSuffix = ".desktop";
constexpr std::size_t kMaxEntryBytes = 64u << 10;

// Puts the name into the path unchecked, so callers must have passed it through IsValidEntryName
// first.
std::string EntryPath(std::string_view name) {
  return AutostartFolder() + "/" + std::string(name) + std::string(kSuffix);
}

// Undoes the escapes of a desktop entry string value.
std::string UnescapeDesktopString(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end has no partner and is copied as it is.
    if (value[i] == '\\' && i + 1 < value.size()) {
      char next = value[++i];
      switch (next) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        // An unknown pair keeps its backslash, so no text is lost.
        default: out += '\\'; out += next;
      }
    } else {
      out += value[i];
    }
  }
  return out;
}

// Splits an (already string-unescaped) Exec value into arguments. Null when
// the quoting is broken.
std::optional<std::vector<std::string>> SplitExec(std::string_view exec) {
  std::vector<std::string> args;
  std::string current;
  // Tracks whether an argument has begun apart from its text: "" then yields an empty argument,
  // while a run of blanks yields none.
  bool inArg = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inArg) args.push_back(current);
      current.clear();
      inArg = false;
    } else if (c == '"') {
      // Quoted text joins whatever touches it: a"b c"d becomes the single argument ab cd.
      inArg = true;
      bool closed = false;
      for (++i; i < exec.size(); ++i) {
        char q = exec[i];
        if (q == '"') {
          closed = true;
          break;
        }
        // Inside quotes a backslash escapes just these four characters; before another one it
        // stays as text.
        if (q == '\\' && i + 1 < exec.size()) {
          char next = exec[i + 1];
          if (next == '"' || next == '`' || next == '$' || next == '\\') {
            current += next;
            ++i;
            continue;
          }
        }
        current += q;
      }
      if (!closed) return std::nullopt;
    } else {
      inArg = true;
      current += c;
    }
  }
  if (inArg) args.push_back(current);
  return args;
}

std::string UnescapePercent(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // Skips the second sign of a pair, so 50%% gives 50% and %%%% gives %%; a single sign, as in
    // %u, stays.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return out;
}

}  // namespace

bool IsRunKeyPath(const std::vector<std::string>& pieces) {
  static const char* const kRun[] = {"Software", "Microsoft", "Windows", "CurrentVersion", "Run"};
  // The exact count keeps keys below Run, and its parents, from matching.
  if (pieces.size() != 5) return false;
  for (size_t i = 0; i < 5; ++i) {
    if (!SameName(pieces[i], kRun[i])) return false;
  }
  return true;
}

std::string AutostartFolder() { return xdg::ConfigHome() + "/autostart"; }

bool IsValidEntryName(std::string_view name) {
  // The explicit length 4 is needed because the set holds a NUL; without it the view would end
  // after the slash.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0\n\r", 4)) == std::string_view::npos;
}

std::string EscapeDesktopString(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  // Leading blanks would be taken as the space around "=".
  if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
  return out;
}

std::string QuoteExecArgument(std::string_view argument) {
  // The reserved characters of the Exec key; an argument with any of them
  // (or an empty one) goes in double quotes.
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string escaped;
  for (char c : argument) {
    // Doubling alone needs no quotes: 50% becomes 50%% unquoted. The characters that get a
    // backslash below are also in kReserved, so a backslash is never added without quotes around
    // it.
    if (c == '%') {
      escaped += "%%";
      continue;
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
    escaped += c;
  }
  bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  return quote ? "\"" + escaped + "\"" : escaped;
}

std::string DesktopEntryText(std::string_view name, std::string_view command) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + EscapeDesktopString(name) + "\n";
  // The order matters: a\b is first quoted as "a\\b", then escaped to "a\\\\b", so one backslash
  // ends up as four in the file.
  text += "Exec=" + EscapeDesktopString(QuoteExecArgument(command)) + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

std::optional<std::string> CommandFromDesktopEntry(std::string_view fileText) {
  bool inEntry = false;
  std::optional<std::string> exec;
  bool enabled = true;
  size_t pos = 0;
  // Because pos moves one past each line end, a last line without a line break is still read, and
  // the loop then stops.
  while (pos <= fileText.size()) {
    size_t end = fileText.find('\n', pos);
    if (end == std::string_view::npos) end = fileText.size();
    std::string_view line = fileText.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Keys of other groups, which may have an Exec of their own, are skipped.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    std::string_view value = line.substr(eq + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (key == "Exec") exec = UnescapeDesktopString(value);
    if (key == "Hidden" && value == "true") enabled = false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") enabled = false;
  }
  if (!enabled || !exec || exec->empty()) return std::nullopt;
  auto args = SplitExec(*exec);
  // Several arguments or broken quoting fall through to the whole text, with its quotes and
  // doubled percent signs left in place.
  if (args && args->size() == 1) return UnescapePercent((*args)[0]);
  return exec;
}

std::optional<std::string> ReadAutostartEntry(std::string_view name) {
  if (!IsValidEntryName(name)) return std::nullopt;
  std::string text;
  if (ReadUserFile(EntryPath(name), {kMaxEntryBytes}, &text) != UserFileRead::kRead) return std::nullopt;
  return CommandFromDesktopEntry(text);
}

bool WriteAutostartEntry(std::string_view name, std::string_view command) {
  if (!IsValidEntryName(name)) return false;
  if (!files::MakeFolders(AutostartFolder(), 0700)) return false;
  // The command ends at its first NUL; without one, find gives npos and the full text is kept.
  std::string nul_free(command.substr(0, command.find('\0')));
  return files::WriteFileAtomically(EntryPath(name), DesktopEntryText(name, nul_free), 0644);
}

DeleteResult DeleteAutostartEntry(std::string_view name) {
  // No entry can be written under such a name, so there is nothing to delete.
  if (!IsValidEntryName(name)) return DeleteResult::kMissing;
  if (::unlink(EntryPath(name).c_str()) == 0) return DeleteResult::kDeleted;
  return errno == ENOENT ? DeleteResult::kMissing : DeleteResult::kFailed;
}

std::vector<std::pair<std::string, std::string>> ListAutostartEntries() {
  std::vector<std::pair<std::string, std::string>> entries;
  DIR* dir = ::opendir(AutostartFolder().c_str());
  // A folder that can't be opened, such as one not yet created, gives an empty list.
  if (!dir) return entries;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string file = entry->d_name;
    // The size test drops a file called just ".desktop", whose name part would be empty.
    if (file.size() <= kSuffix.size() || file.front() == '.' ||
        file.compare(file.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
      continue;
    }
    std::string name = file.substr(0, file.size() - kSuffix.size());
    if (auto command = ReadAutostartEntry(name)) entries.emplace_back(name, *command);
  }
  ::closedir(dir);
  // readdir promises no order, so sorting makes the result repeatable.
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace vxo::platform::registry
