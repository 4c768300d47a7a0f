// The container's desktop: windows and messages of the platform layer, the
// application object, and the browser control class.
#include <string>

#include "browser/VXOWebBrowser.h"
#include "platform/vcl/forms.h"
#include "platform/webview/control.h"
#include "platform/win/keyboard.h"
#include "platform/win/loop.h"
#include "platform/win/msgbox.h"
#include "platform/win/system.h"
#include "platform/win/window.h"

namespace VXOLIB {

HostPlatform DefaultHostPlatform() {
  vxo::webview::RegisterWebBrowserControl();
  HostPlatform p;
  p.sendMessage = [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return w ? ::SendMessage(w, m, wp, lp) : 0; };
  p.isWindow = [](HWND w) { return ::IsWindow(w) != FALSE; };
  p.getWindow = [](HWND w, UINT rel) { return ::GetWindow(w, rel); };
  p.getClientRect = [](HWND w, RECT* r) { return ::GetClientRect(w, r) != FALSE; };
  p.setWindowText = [](HWND w, const std::string& t) { ::SetWindowText(w, t.c_str()); };
  p.getWindowText = [](HWND w) { return ::GetWindowTextString(w); };
  p.getForegroundWindow = [] { return ::GetForegroundWindow(); };
  p.mainForm = []() -> HWND {
    TForm* form = Application->MainForm();
    return form && form->HandleAllocated() ? form->Handle() : nullptr;
  };
  p.applicationTitle = [] { return Application->Title(); };
  p.messageBox = [](HWND owner, const std::string& text, const std::string& caption, UINT type) {
    return ::MessageBox(owner, text.c_str(), caption.c_str(), type);
  };
  p.getAsyncKeyState = [](int vk) { return ::GetAsyncKeyState(vk); };
  p.getKeyState = [](int vk) { return ::GetKeyState(vk); };
  p.tickCount = [] { return ::GetTickCount(); };
  p.terminated = [] { return vxo::platform::QuitRequested() || Application->Terminated(); };
  // Waits for the next event instead of spinning: the page's progress
  // arrives as events, and a busy wait would take a whole core for seconds.
  p.processMessages = [] { vxo::platform::WaitAndProcessMessages(20); };
  p.trace = [](const char*) {};
  return p;
}

}  // namespace VXOLIB
