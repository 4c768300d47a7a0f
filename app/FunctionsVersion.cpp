// The Functions unit: the version text of an executable file.
#include <cstdio>

#include "app/Functions.h"
#include "platform/win/resource/version.h"

bool GetFileVersionText(const std::string& path, std::string& text) {
  vxo::platform::FileVersion version;
  if (!vxo::platform::ReadFileVersion(path, &version)) return true;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", version.major, version.minor, version.release,
                version.build);
  text = buffer;
  return true;
}
