#include "platform/win/user_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

namespace vxo::platform {
namespace {

void SayRefusedOnce(const std::string& path, const char* why) {
  static std::mutex lock;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> hold(lock);
  if (!said.insert(path).second) return;
  std::fprintf(stderr, "velmora: %s %s; it is left alone\n", path.c_str(), why);
}

UserFileRead Refuse(const std::string& path, const char* why, UserFileRead* result) {
  SayRefusedOnce(path, why);
  *result = UserFileRead::kRefused;
  return *result;
}

}  // namespace

int OpenUserFile(const std::string& path, const UserFileRules& rules, UserFileRead* result, int* error,
                 struct stat* status) {
  if (error) *error = 0;
  // O_NONBLOCK: opening a FIFO or a device must not wait for its other end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (error) *error = err;
    if (err == ENOENT || err == ENOTDIR) {
      *result = UserFileRead::kMissing;
    } else if (err == ELOOP) {
      Refuse(path, "is a symbolic link", result);
    } else {
      *result = UserFileRead::kFailed;
    }
    return -1;
  }
  struct stat st {};
  const char* why = nullptr;
  if (::fstat(fd, &st) != 0) {
    if (error) *error = errno;
    ::close(fd);
    *result = UserFileRead::kFailed;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "is not a regular file";
  } else if (st.st_uid != ::geteuid() && !(rules.systemOwned && st.st_uid == 0)) {
    why = "belongs to another user";
  } else if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > rules.limit) {
    why = "is larger than the program reads";
  }
  if (why) {
    ::close(fd);
    if (error) *error = EINVAL;
    Refuse(path, why, result);
    return -1;
  }
  // Regular files never block; reads go back to the ordinary kind.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (status) *status = st;
  *result = UserFileRead::kRead;
  return fd;
}

UserFileRead ReadUserFile(const std::string& path, const UserFileRules& rules, std::string* out, int* error) {
  out->clear();
  UserFileRead result;
  struct stat st {};
  const int fd = OpenUserFile(path, rules, &result, error, &st);
  if (fd < 0) return result;
  // The file may grow after the look: no more than the limit is taken, and
  // a file that turns out longer is refused like one that was. (Its size
  // is within the limit here.)
  out->resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out->size()) {
      if (out->size() > rules.limit) break;
      out->resize(std::min(rules.limit + 1, out->size() * 2));
    }
    const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = errno;
      ::close(fd);
      out->clear();
      return UserFileRead::kFailed;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > rules.limit) {
    out->clear();
    if (error) *error = EFBIG;
    return Refuse(path, "is larger than the program reads", &result);
  }
  out->resize(got);
  return UserFileRead::kRead;
}

}  // namespace vxo::platform
