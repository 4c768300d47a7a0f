// The XDG base folders for configuration, read from the environment on every
// call (display-less).
//
// GLib's g_get_user_config_dir() and g_get_system_config_dirs() (and its home
// folder) are fixed at their first use for the life of the process; the
// settings store, the deployment settings and their tests must follow a
// changed $HOME or $XDG_CONFIG_HOME, so these do not use them.
#pragma once

#include <string>
#include <vector>

namespace vxo::platform::xdg {

// $HOME, else the password database's home folder, else "/".
std::string HomeFolder();

// $XDG_CONFIG_HOME when it is an absolute path (relative ones are invalid by
// the XDG rules), otherwise $HOME/.config.
std::string ConfigHome();

// The absolute entries of $XDG_CONFIG_DIRS in order, or /etc/xdg when the
// variable is unset or empty.
std::vector<std::string> ConfigDirs();

}  // namespace vxo::platform::xdg
