// The Functions unit: folder removal, start-with-system, browser emulation,
// the drop-shadow test and the system-wide hot key.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "app/Functions.h"
#include "platform/win/hotkey.h"

namespace {

std::function<HWND()> g_mainFormWindow;
const vxo::SystemVersion* g_versionOverride = nullptr;

constexpr int kHotKeyIdBase = 49151;  // 0xBFFF
constexpr int kHotKeyShift = 0x2000;
constexpr int kHotKeyCtrl = 0x4000;
constexpr int kHotKeyAlt = 0x8000;

}  // namespace

namespace vxo {

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return "";
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string ExecutableFileName() {
  std::string path = ExecutablePath();
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SetMainFormWindowSource(std::function<HWND()> source) { g_mainFormWindow = std::move(source); }

SystemVersion ReportedSystemVersion() { return g_versionOverride ? *g_versionOverride : SystemVersion{}; }

void SetReportedSystemVersionForTesting(const SystemVersion* version) { g_versionOverride = version; }

}  // namespace vxo

bool DeleteFolder(const std::string& path) {
  if (path.size() < 4 || path.size() >= 260) return false;
  std::string prefix = path.back() == '/' ? path : path + "/";
  DIR* dir = ::opendir(prefix.c_str());
  if (!dir) return false;
  bool ok = true;
  while (struct dirent* entry = ::readdir(dir)) {
    // Skips "." and "..", and every entry whose own name begins with a dot.
    if (entry->d_name[0] == '.') continue;
    std::string full = prefix + entry->d_name;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (ok && !DeleteFolder(full)) ok = false;
      continue;
    }
    // Clear the read-only state (links have none of their own), also after
    // a failure, as the enumeration goes on to its end.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
      ::chmod(full.c_str(), (st.st_mode & 07777) | S_IWUSR);
    }
    if (ok && ::unlink(full.c_str()) != 0) ok = false;
  }
  ::closedir(dir);
  return ok && ::rmdir(path.c_str()) == 0;
}

void SetBrowserEmulation() {
  std::string value = "DWORD:1";
  AccessRegistry(vxo::kRootKey, vxo::kBrowserEmulationKey, vxo::ExecutableFileName(), "",
                 REG_MODE_WRITE, value);
}

bool IsAutoStartSet() {
  std::string value;
  AccessRegistry(vxo::kRootKey, vxo::kRunKey, vxo::ExecutableFileName(), "", REG_MODE_READ,
                 value);
  return !value.empty();
}

bool CanUseDropShadow() {
  vxo::SystemVersion version = vxo::ReportedSystemVersion();
  // The two numbers are tested separately, as the style's availability
  // test has always done: 5.1, 5.2, 6.1 qualify, 6.0 does not.
  return version.nt && version.major >= 5 && version.minor >= 1;
}

bool SetGlobalHotKey(int newCode, int oldCode) {
  HWND window = g_mainFormWindow ? g_mainFormWindow() : nullptr;
  if (newCode != 0) {
    UINT vk = static_cast<UINT>(newCode & 0xFF);
    UINT modifiers = 0;
    if (newCode & kHotKeyCtrl) modifiers |= MOD_CONTROL;
    if (newCode & kHotKeyShift) modifiers |= MOD_SHIFT;
    if (newCode & kHotKeyAlt) modifiers |= MOD_ALT;
    return RegisterHotKey(window, newCode - kHotKeyIdBase, modifiers, vk) != FALSE;
  }
  UnregisterHotKey(window, oldCode - kHotKeyIdBase);
  return true;
}
