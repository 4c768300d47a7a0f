// Named mutexes of the user's session, for the one-copy-per-session rule.
//
// A named mutex is an exclusive lock (flock) on the file "<name>.lock" in the
// user's temporary folder (GetUserTempFolder: $XDG_RUNTIME_DIR normally). The
// kernel drops the lock when the owning process ends, also when it is
// killed, so a crashed copy never blocks the next start.
//
// Library: vxo_win_sys (display-less).
#pragma once

#include <string>

#include "platform/win/windef.h"

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;

// The last error code of the calling thread (set by CreateMutex and
// CloseHandle here).
DWORD GetLastError();
void SetLastError(DWORD code);

// Creates the named mutex, owning it when nobody does. Returns a handle in
// every case where the name is usable; GetLastError() is then
// ERROR_ALREADY_EXISTS when another holder (another process, or another
// handle of this one) has it, else ERROR_SUCCESS. A null or unusable name,
// or no usable temporary folder, returns null with ERROR_INVALID_PARAMETER
// or ERROR_ACCESS_DENIED. `security` must be null; `initialOwner` is
// accepted for the call's shape (the first creator always owns it).
HANDLE CreateMutex(void* security, BOOL initialOwner, const char* name);
// Gives up ownership (the lock) without closing the handle.
BOOL ReleaseMutex(HANDLE mutex);
// Closes a handle made here, giving up ownership.
BOOL CloseHandle(HANDLE handle);

namespace vxo::platform {

// The same as a small RAII class.
class NamedMutex {
 public:
  // Tries to take the mutex `name`; Owned() tells whether it did.
  explicit NamedMutex(const std::string& name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  bool Owned() const { return fd_ >= 0; }
  // Full path of the lock file (empty when no folder could be had).
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace vxo::platform
