// The system's version numbers, as the notification-area component asks for
// them. On Linux the system is the running kernel: its release
// ("6.1.0-18-amd64") gives major 6, minor 1, build 0.
//
// Display-less (vxo_tray_base).
#pragma once

#include <string_view>

#include "platform/win/windef.h"

namespace vxo::platform {

struct SystemVersion {
  DWORD major = 0;
  DWORD minor = 0;
  DWORD build = 0;
};

// The running system's version (uname). Zeros when it cannot be read.
SystemVersion GetSystemVersion();

// Reads "major.minor[.build]" from the start of a release text; the numbers
// that are missing or not decimal stay 0, and each number saturates at
// 0xFFFF as version words do.
SystemVersion ParseSystemRelease(std::string_view release);

}  // namespace vxo::platform
