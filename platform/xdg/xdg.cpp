/*
 * Turns environment variables into folder paths, with a fallback for each when the variable gives
 * nothing usable. ConfigHome builds on HomeFolder, while ConfigDirs splits its own colon-separated
 * list.
 */
#include "platform/xdg/xdg.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace vxo::platform::xdg {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir) {
    return found->pw_dir;
  }
  return "/";
}

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  std::string home = HomeFolder();
  // One trailing slash is dropped, so "/home/ann/" gives "/home/ann/.config"; a home of "/"
  // becomes empty below and gives "/.config".
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return (home == "/" ? "" : home) + "/.config";
}

std::vector<std::string> ConfigDirs() {
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  const std::string_view list = (dirs && *dirs) ? dirs : "/etc/xdg";
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = list.find(':', start);
    const std::string_view dir = list.substr(start, colon == list.npos ? list.npos : colon - start);
    // "/a::b:/c" splits into "/a", "", "b" and "/c", of which the first and last are kept.
    if (!dir.empty() && dir[0] == '/') out.emplace_back(dir);
    if (colon == list.npos) return out;
    start = colon + 1;
  }
}

}  // namespace vxo::platform::xdg
