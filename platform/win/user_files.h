// Reading the files of the user's folders (settings, cache, state, the
// unpacked bundle). Any program of the user can put anything at those
// names: a FIFO or a device that never answers, a link elsewhere, a file
// of another owner, gigabytes. Every such read goes through here: the file
// is opened without following a link and without waiting (O_NOFOLLOW |
// O_NONBLOCK), and read only when it is a regular file of this user (or,
// where asked, of the system) within a size limit. Anything else is left
// alone and standard error says so once per name. Plain POSIX, no display.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace vxo::platform {

enum class UserFileRead {
  kRead,     // the whole file is in `out`
  kMissing,  // nothing at that name (ENOENT, ENOTDIR)
  kRefused,  // not a regular file of the owner within the limit, or a link
  kFailed,   // open or read failed otherwise (`*error` tells)
};

struct UserFileRules {
  std::size_t limit = 1 << 20;  // bytes
  bool systemOwned = false;     // a file of root (a system folder's) also counts
};

// Opens `path` for reading under the rules above; the descriptor (close it)
// or -1 with `*result` set. `st` (may be null) receives the file's status.
int OpenUserFile(const std::string& path, const UserFileRules& rules, UserFileRead* result, int* error = nullptr,
                 struct stat* st = nullptr);

// Reads the whole of `path` under the rules into `out` (cleared first; on
// anything but kRead it stays empty).
UserFileRead ReadUserFile(const std::string& path, const UserFileRules& rules, std::string* out,
                          int* error = nullptr);

}  // namespace vxo::platform
