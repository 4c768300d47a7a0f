// Where the program finds a folder of its own private files (the web-process
// extension, the EGL vendor): a folder named in the environment, else beside
// an installed program, wherever the tree was installed or moved to
// (prefix/bin/velmora -> prefix/lib/...), else the build tree's, else the
// configured installation's.
#pragma once

#include <string>

namespace vxo::webview {

struct PrivateFolderPlaces {
  const char* environment;    // the variable that names the folder outright
  const char* besideProgram;  // relative to the program's own folder, or null
  const char* buildTree;      // the build tree's folder, or null
  const char* installed;      // the configured installation's folder, or null
  const char* probe;          // the file that tells a folder is the one
};

// The first place that holds `probe` (the environment's and the installed
// folder are taken as they are); empty when none is known.
std::string FindPrivateFolder(const PrivateFolderPlaces& places);

}  // namespace vxo::webview
