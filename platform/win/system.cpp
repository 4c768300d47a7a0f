// The display-less system facts: clock, temporary folder, working set, the
// window-drag setting, and the screen and cursor through the screen service.
#include "platform/win/system.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

namespace vxo::platform {
namespace {

// Answers Windows-style system queries from POSIX calls and a replaceable screen object. Screen
// and cursor queries go through CurrentScreenService, which takes the service set by
// SetScreenService, else the desktop's, else NoScreen, so callers get an object even before a
// display opens. GetUserTempFolder picks and checks the temporary folder and GetTempPath copies
// its name out, while GetTempFileName works in whatever folder its caller passes. The service
// pointers and the drag flag are atomic; an installed service stays its caller's and must live as
// long as it is installed.
std::atomic<bool> g_dragFullWindows{true};

// Before the display opens: no screen, no cursor.
class NoScreen final : public ScreenService {
 public:
  int Width() override { return 0; }
  int Height() override { return 0; }
  bool WorkArea(RECT*) override { return false; }
  bool CursorPosition(POINT*) override { return false; }
};

NoScreen g_noScreen;
std::atomic<ScreenService*> g_desktopScreen{&g_noScreen};
std::atomic<ScreenService*> g_screen{nullptr};

// A folder we may keep private files in: a real folder (not a link), ours,
// with no access for group or others.
bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  // Mode 0700 passes; 0750 fails, as 0750 & 077 leaves 050.
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

void SetScreenService(ScreenService* service) { g_screen = service; }
void SetDesktopScreenService(ScreenService* service) { g_desktopScreen = service ? service : &g_noScreen; }
ScreenService& CurrentScreenService() {
  // Loaded once, so a null stored by another thread between the test and the dereference can't be
  // followed.
  ScreenService* service = g_screen;
  return service ? *service : *g_desktopScreen.load();
}

RECT GetWorkArea() {
  RECT area{};
  if (!CurrentScreenService().WorkArea(&area)) return RECT{};
  return area;
}

}  // namespace vxo::platform

using namespace vxo::platform;

DWORD GetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened before multiplying, so only the final cast wraps: 5 s and 250000000 ns give 5250.
  const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

std::string GetUserTempFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    // An unsuitable runtime folder is no failure; the search goes on with TMPDIR.
    if (IsPrivateFolder(runtime)) return WithSlash(runtime);
  }
  const char* base = std::getenv("TMPDIR");
  std::string root = (base && base[0] == '/') ? base : "/tmp";
  const std::string folder = WithSlash(root) + "vexo-" + std::to_string(geteuid());
  // The umask can only take bits away from 0700, so group and others have no access from the
  // start.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Whoever made it (we just now, or an earlier run), it must be ours and
  // private; a folder another user created first is never used.
  if (!IsPrivateFolder(folder)) return {};
  return WithSlash(folder);
}

DWORD GetTempPath(DWORD size, char* buffer) {
  const std::string folder = GetUserTempFolder();
  if (folder.empty()) return 0;
  // The two results differ by the zero: for the 15 characters of "/run/user/1000/", size 15 copies
  // nothing and returns 16, while size 16 copies and returns 15.
  if (!buffer || size < folder.size() + 1) return static_cast<DWORD>(folder.size() + 1);
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return static_cast<DWORD>(folder.size());
}

UINT GetTempFileName(const char* folder, const char* prefix, UINT unique, char* buffer) {
  if (!folder || !buffer || unique != 0) return 0;
  std::string base = WithSlash(folder) + std::string(prefix ? prefix : "").substr(0, 3);
  static std::mt19937 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Setting the low bit makes every number odd: 0x1A2E becomes 1A2F in the name. At most four
    // digits and the zero go into hex.
    const UINT number = (rng() & 0xFFFF) | 1u;  // never 0, which means failure
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", number);
    const std::string name = base + hex + ".tmp";
    if (name.size() >= 4096) return 0;
    // O_EXCL makes the existence test and the creation one step, so two processes can't both get
    // the same name. A taken name leads to another number; other errors end the search.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      close(fd);
      std::memcpy(buffer, name.c_str(), name.size() + 1);
      return number;
    }
    if (errno != EEXIST) return 0;
  }
  return 0;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }

BOOL SetProcessWorkingSetSize(HANDLE process, std::uintptr_t minimum, std::uintptr_t maximum) {
  if (process != GetCurrentProcess()) return FALSE;
  if (minimum != static_cast<std::uintptr_t>(-1) || maximum != static_cast<std::uintptr_t>(-1)) return FALSE;
  // The result is ignored: TRUE means the trim was asked for, not that memory was released.
  malloc_trim(0);
  return TRUE;
}

BOOL SystemParametersInfo(UINT action, UINT uiParam, void* param, UINT) {
  switch (action) {
    case SPI_GETDRAGFULLWINDOWS:
      if (!param) return FALSE;
      *static_cast<BOOL*>(param) = g_dragFullWindows ? TRUE : FALSE;
      return TRUE;
    case SPI_SETDRAGFULLWINDOWS:
      // Any nonzero value is kept as true, so setting 5 reads back as 1.
      g_dragFullWindows = uiParam != 0;
      return TRUE;
    case SPI_GETWORKAREA:
      return param && CurrentScreenService().WorkArea(static_cast<RECT*>(param)) ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

int GetSystemMetrics(int index) {
  if (index == SM_CXSCREEN) return CurrentScreenService().Width();
  if (index == SM_CYSCREEN) return CurrentScreenService().Height();
  return 0;
}

// The null test comes first, so a service never receives a null point from here.
BOOL GetCursorPos(POINT* point) { return point && CurrentScreenService().CursorPosition(point) ? TRUE : FALSE; }
