#include "platform/win/registry/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace vxo::platform::files {
namespace {

// Closes a descriptor on scope exit.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void SetError(int* error, int value) {
  if (error) *error = value;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TempPrefix(const std::string& path) {
  std::string folder = FolderOf(path);
  if (folder.back() != '/') folder += '/';
  return folder + "." + BaseName(path) + ".tmp-";
}

bool WriteFileAtomically(const std::string& path, std::string_view content, mode_t mode,
                         int* error) {
  std::string temp = TempPrefix(path) + "XXXXXX";
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    SetError(error, errno);
    return false;
  }
  auto fail = [&](int err) {
    ::unlink(temp.c_str());
    SetError(error, err);
    return false;
  };
  if (!WriteAll(fd.get(), content)) return fail(errno);
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  // The data must be on disk before the new name points at it, or a power
  // cut could leave an empty file under the old name.
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (::close(fd.release()) != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  // Make the rename itself durable. A failure here no longer matters for
  // consistency: the file holds the old or the new content either way.
  Fd folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return true;
}

void RemoveStaleTempFiles(const std::string& path) {
  std::string folder = FolderOf(path);
  std::string prefix = "." + BaseName(path) + ".tmp-";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name.substr(0, prefix.size()) == prefix && name.size() == prefix.size() + 6) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

bool MakeFolders(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::string parent = FolderOf(path);
  if (parent != path && parent != "." && parent != "/") {
    if (!MakeFolders(parent, mode)) return false;
  }
  if (::mkdir(path.c_str(), mode) == 0) return true;
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string MoveAside(const std::string& path) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  struct tm parts {};
  ::localtime_r(&now, &parts);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
  std::string base = path + ".damaged-" + stamp;
  for (int n = 0; n < 1000; ++n) {
    std::string target = n == 0 ? base : base + "-" + std::to_string(n);
    // link() never replaces an existing name, unlike rename().
    if (::link(path.c_str(), target.c_str()) == 0) {
      if (::unlink(path.c_str()) == 0) return target;
      ::unlink(target.c_str());
      return "";
    }
    if (errno != EEXIST) {
      // File systems without hard links: rename after checking the name is
      // free. The check and the rename are not one step, but the damaged
      // file is still never deleted.
      if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) continue;
        if (::rename(path.c_str(), target.c_str()) == 0) return target;
      }
      return "";
    }
  }
  return "";
}

}  // namespace vxo::platform::files
