// The Run key of HKEY_CURRENT_USER on XDG autostart: the value NAME is the
// desktop entry $XDG_CONFIG_HOME/autostart/NAME.desktop, and its text is the
// command the entry's Exec runs.
//
// Written entries hold the text as one argument, quoted and escaped as the
// Desktop Entry Specification requires, so a path with blanks, quotes,
// backslashes, "%" or "$" runs as that one program. Reading gives the text
// back: the single argument, or the whole Exec line when a user wrote
// several. An entry the user switched off (Hidden=true, or
// X-GNOME-Autostart-enabled=false) or one without Exec reads as no value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vxo::platform::registry {

// "Software\Microsoft\Windows\CurrentVersion\Run", any letter case, any
// leading, trailing or doubled separators.
bool IsRunKeyPath(const std::vector<std::string>& pieces);

std::string AutostartFolder();  // xdg::ConfigHome() + "/autostart"

// A value name that maps onto a file name: not empty, no "/", no NUL, not
// "." or "..", no line break.
bool IsValidEntryName(std::string_view name);

std::optional<std::string> ReadAutostartEntry(std::string_view name);
// Writes the entry atomically, creating the folder. False on failure.
bool WriteAutostartEntry(std::string_view name, std::string_view command);
enum class DeleteResult { kDeleted, kMissing, kFailed };
DeleteResult DeleteAutostartEntry(std::string_view name);
// Every entry that reads as set, sorted by name.
std::vector<std::pair<std::string, std::string>> ListAutostartEntries();

// The pieces of the mapping, for tests.
std::string DesktopEntryText(std::string_view name, std::string_view command);
std::optional<std::string> CommandFromDesktopEntry(std::string_view fileText);
std::string QuoteExecArgument(std::string_view argument);
std::string EscapeDesktopString(std::string_view text);

}  // namespace vxo::platform::registry
