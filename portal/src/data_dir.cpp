#include "portal/src/data_dir.h"

#include <filesystem>
#include <system_error>

#ifndef VELMORA_PORTAL_DATA_DIR
#define VELMORA_PORTAL_DATA_DIR "portal/data"
#endif
#ifndef VELMORA_PORTAL_FACES_DIR
#define VELMORA_PORTAL_FACES_DIR "pages/fp"
#endif
#ifndef VELMORA_PORTAL_INSTALLED_DATA_DIR
#define VELMORA_PORTAL_INSTALLED_DATA_DIR "../share/velmora-portal"
#endif

namespace vxo::portal {
namespace {

namespace fs = std::filesystem;

// The installed data folder, relative to the running executable's folder, when
// it holds the seed; empty for a portal run from its build tree.
fs::path InstalledDataDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path dir = (exe.parent_path() / VELMORA_PORTAL_INSTALLED_DATA_DIR).lexically_normal();
  return fs::is_regular_file(dir / "seed.json", ec) ? dir : fs::path();
}

}  // namespace

std::string DefaultDataDir() {
  const fs::path installed = InstalledDataDir();
  return installed.empty() ? std::string(VELMORA_PORTAL_DATA_DIR) : installed.string();
}

std::string DefaultFacesDir() {
  const fs::path installed = InstalledDataDir();
  return installed.empty() ? std::string(VELMORA_PORTAL_FACES_DIR) : (installed / "fp").string();
}

}  // namespace vxo::portal
