/*
 * Turns the release text that uname reports into three numbers, reading from its start until
 * something other than digits and single dots turns up.
 */
#include "platform/tray/system_version.h"

#include <sys/utsname.h>

namespace vxo::platform {

SystemVersion ParseSystemRelease(std::string_view release) {
  SystemVersion v;
  DWORD* parts[] = {&v.major, &v.minor, &v.build};
  std::size_t pos = 0;
  for (DWORD* part : parts) {
    bool digits = false;
    DWORD value = 0;
    while (pos < release.size() && release[pos] >= '0' && release[pos] <= '9') {
      value = value * 10 + DWORD(release[pos] - '0');
      // Clamping after each digit also keeps a long number from overflowing: 70000 ends as 65535.
      if (value > 0xFFFF) value = 0xFFFF;
      digits = true;
      ++pos;
    }
    if (!digits) break;
    *part = value;
    if (pos >= release.size() || release[pos] != '.') break;
    ++pos;
  }
  return v;
}

SystemVersion GetSystemVersion() {
  utsname u{};
  if (uname(&u) != 0) return {};
  return ParseSystemRelease(u.release);
}

}  // namespace vxo::platform
