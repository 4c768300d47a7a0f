#include "platform/win/registry/store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/registry/files.h"
#include "platform/win/user_files.h"
#include "platform/xdg/xdg.h"

namespace vxo::platform::registry {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kHiveMode = 0600;
// A settings hive of this program is a few kilobytes.
constexpr std::size_t kMaxHiveBytes = 16u << 20;

// The writers' lock: flock on the settings folder itself, so that no lock
// file is left behind and a read-only folder still locks.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

std::string SettingsFolder() { return xdg::ConfigHome() + "/vexo"; }

std::string HivePath() { return SettingsFolder() + "/user.reg"; }

namespace {

LoadResult Load(Hive* hive, bool lockHeld) {
  *hive = Hive();
  std::string path = HivePath();
  std::string text;
  switch (ReadUserFile(path, {kMaxHiveBytes}, &text)) {
    case UserFileRead::kRead: break;
    case UserFileRead::kMissing: return LoadResult::kMissing;
    case UserFileRead::kRefused:
    case UserFileRead::kFailed: return LoadResult::kUnusable;
  }
  if (ParseHive(text, hive, nullptr)) return LoadResult::kLoaded;
  if (!lockHeld) {
    // A writer may have replaced the file since it was read: look again
    // under the lock before moving anything.
    FolderLock lock(SettingsFolder());
    if (!lock.held()) return LoadResult::kUnusable;
    return Load(hive, true);
  }
  *hive = Hive();
  return files::MoveAside(path).empty() ? LoadResult::kUnusable : LoadResult::kMovedAside;
}

}  // namespace

LoadResult LoadHive(Hive* hive) { return Load(hive, false); }

bool UpdateHive(const std::function<bool(Hive&)>& change) {
  std::string folder = SettingsFolder();
  if (!files::MakeFolders(folder, kFolderMode)) return false;
  FolderLock lock(folder);
  if (!lock.held()) return false;
  Hive hive;
  if (Load(&hive, true) == LoadResult::kUnusable) return false;
  if (!change(hive)) return true;
  std::string path = HivePath();
  // Only now, with the lock held, can no other writer be midway.
  files::RemoveStaleTempFiles(path);
  return files::WriteFileAtomically(path, FormatHive(hive), kHiveMode);
}

}  // namespace vxo::platform::registry
