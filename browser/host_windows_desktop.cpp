// The host's desktop: the platform layer's windows, the application object,
// and the browser control it embeds.
#include <string>

#include "browser/VXOWebBrowser.h"
#include "browser/host_windows.h"
#include "platform/vcl/forms.h"
#include "platform/webview/control.h"
#include "platform/webview/webview.h"
#include "platform/win/window.h"

namespace VXOLIB {

namespace {

// Carries out the host's window requests by passing them to the platform layer and the application
// object. The class keeps no state, so one instance serves all callers; setting up the browser
// control is a separate step beside it.
class DesktopWindows final : public HostWindows {
 public:
  // A null window answers 0, so attaching to a main form that does not exist reads as not taken.
  LRESULT Send(HWND w, UINT m, WPARAM wp, LPARAM lp) override { return w ? ::SendMessage(w, m, wp, lp) : 0; }
  bool IsWindow(HWND w) override { return ::IsWindow(w) != FALSE; }
  HWND FirstChild(HWND w) override { return ::GetWindow(w, GW_CHILD); }
  bool ClientRect(HWND w, RECT* r) override { return ::GetClientRect(w, r) != FALSE; }
  std::string Text(HWND w) override { return ::GetWindowTextString(w); }
  void SetText(HWND w, const std::string& t) override { ::SetWindowText(w, t.c_str()); }
  HWND Foreground() override { return ::GetForegroundWindow(); }
  HWND MainForm() override {
    TForm* form = Application->MainForm();
    // In VCL, reading Handle creates the window on demand; asking HandleAllocated first keeps a
    // mere query from doing that.
    return form && form->HandleAllocated() ? form->Handle() : nullptr;
  }
  std::string Title() override { return Application->Title(); }
};

}  // namespace

HostWindows& DesktopHostWindows() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static DesktopWindows windows;
  return windows;
}

void PrepareBrowserControl(const std::string& trustedFolder) {
  vxo::webview::RegisterWebBrowserControl();
  vxo::webview::SetExternalMembers({kCustomEventMember});
  if (!trustedFolder.empty()) vxo::webview::SetTrustedFolder(trustedFolder);
}

}  // namespace VXOLIB
