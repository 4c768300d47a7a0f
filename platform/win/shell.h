// The shell's open action: a narrow interface with the GIO implementation
// (the user's default handler for the address) and a recording one for tests.
//
// Library: vxo_win_sys (display-less; GIO).
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/windef.h"

namespace vxo::platform {

class ShellService {
 public:
  virtual ~ShellService() = default;
  // Opens `target` (an address with a scheme such as http:, https:, mailto:,
  // file:, or an absolute file path) with the user's default handler. True
  // when a handler was started. Never blocks on the handler.
  virtual bool Open(const std::string& target) = 0;
};

// Installs the service ShellExecute uses; null restores the GIO one. The
// caller keeps ownership.
void SetShellService(ShellService* service);
ShellService& CurrentShellService();

}  // namespace vxo::platform

// ShellExecute results: above 32 means success.
constexpr std::intptr_t SE_ERR_FNF = 2;
constexpr std::intptr_t SE_ERR_NOASSOC = 31;

// The shell's action `verb` on `file`. Only the open action exists: a null or
// empty verb, "open" (any case). `parameters`, `directory`, `owner` and
// `showCommand` are accepted and ignored (handlers open their own windows).
// Returns 42 on success, SE_ERR_NOASSOC when nothing could open it or the
// verb is not open, SE_ERR_FNF for an empty file.
std::intptr_t ShellExecute(HWND owner, const char* verb, const char* file, const char* parameters,
                           const char* directory, int showCommand);
