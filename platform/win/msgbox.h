// Message boxes: a narrow interface with the desktop implementation installed
// by the application object and a recording one for tests.
#pragma once

#include <string>

#include "platform/win/windef.h"

// Buttons
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNO = 0x00000004;
// Icons
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONHAND = MB_ICONERROR;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_ICONASTERISK = MB_ICONINFORMATION;
// Results
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

namespace vxo::platform {

// Shows one modal box and returns the button pressed (IDOK, IDYES, ...).
// Texts are UTF-8. `owner` may be null or a window of this process.
class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  virtual int Show(HWND owner, const std::string& text, const std::string& caption, UINT type) = 0;
};

// Installs the service every MessageBox call goes to; null restores the
// fallback, which writes the box to standard error and answers the first
// button (IDOK, or IDYES for a Yes/No box). The caller keeps ownership.
void SetMessageBoxService(MessageBoxService* service);
MessageBoxService& CurrentMessageBoxService();

}  // namespace vxo::platform

// The narrow-text message box of the windowing API: UTF-8 text and caption.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
