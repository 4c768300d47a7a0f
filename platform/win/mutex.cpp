// Named mutexes as flock'ed lock files in the user's temporary folder.
#include "platform/win/mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "platform/win/system.h"

namespace {

thread_local DWORD t_lastError = 0;

// A lock-file name: the mutex name with anything but letters, digits, "-",
// "_" and "." hex-escaped, so no name can reach outside the folder.
std::string LockFileName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        (c == '.' && !out.empty())) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + ".lock";
}

// Handles made by CreateMutex: a heap record whose address is the handle.
struct MutexRecord {
  int fd = -1;
};
std::mutex g_handlesLock;
std::set<MutexRecord*> g_handles;

MutexRecord* Lookup(HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_handlesLock);
  auto* record = static_cast<MutexRecord*>(handle);
  return g_handles.count(record) ? record : nullptr;
}

// Opens the lock file and tries to take it. fd >= 0 and owned, or fd >= 0 and
// held by someone else (then closed here, returns -2), or -1 on failure.
int OpenAndLock(const std::string& path, bool* heldElsewhere) {
  *heldElsewhere = false;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) *heldElsewhere = true;
    return -1;
  }
  return fd;
}

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

HANDLE CreateMutex(void* security, BOOL, const char* name) {
  if (security || !name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string folder = GetUserTempFolder();
  if (folder.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  bool held = false;
  const int fd = OpenAndLock(folder + LockFileName(name), &held);
  if (fd < 0 && !held) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto* record = new MutexRecord{fd};
  {
    std::lock_guard<std::mutex> lock(g_handlesLock);
    g_handles.insert(record);
  }
  SetLastError(held ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return record;
}

BOOL ReleaseMutex(HANDLE mutex) {
  MutexRecord* record = Lookup(mutex);
  if (!record || record->fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  close(record->fd);
  record->fd = -1;
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  MutexRecord* record = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_handlesLock);
    auto* candidate = static_cast<MutexRecord*>(handle);
    if (g_handles.erase(candidate)) record = candidate;
  }
  if (!record) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (record->fd >= 0) close(record->fd);
  delete record;
  return TRUE;
}

namespace vxo::platform {

NamedMutex::NamedMutex(const std::string& name) {
  const std::string folder = GetUserTempFolder();
  if (folder.empty() || name.empty()) return;
  path_ = folder + LockFileName(name);
  bool held = false;
  fd_ = OpenAndLock(path_, &held);
}

NamedMutex::~NamedMutex() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace vxo::platform
