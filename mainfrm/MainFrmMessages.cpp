// Window messages of the bar, key routing, the tray icon's flashing and
// bringing the bar back. (The tray menu: MainFrmTrayMenu.cpp.)
#include <string>

#include "app/Functions.h"
#include "mainfrm/MainBarCore.h"
#include "platform/win/shell.h"
#include "platform/win/system.h"

namespace vxo::mainfrm {

void MainBarCore::ApplyMoveRule() {
  // Every change moves the window, and the move comes back here (WM_MOVE)
  // for the new position. Each step reads the position again, so the outer
  // run finds nothing left to do after a nested one.
  if (Bar().Top() < 1) Bar().SetTop(1);
  if (Bar().Left() < 1) Bar().SetLeft(1);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  if (Bar().Left() + Bar().Width() >= screenWidth) {
    // A bar as wide as the screen (or nearly) cannot keep 5 pixels free on
    // the right and stay right of the left edge: it settles at left 1.
    int target = screenWidth - Bar().Width() - 5;
    if (target < 1) target = 1;
    if (Bar().Left() != target) Bar().SetLeft(target);
  }
}

void MainBarCore::HandleActivate(WPARAM wParam) {
  if (wParam == WA_ACTIVE || wParam == WA_CLICKACTIVE) {
    // Activation acknowledges a flashing icon (a login running, a new
    // message) or confirms the signed-in picture. With nothing flashing and
    // nobody signed in the icon stays grey: the bar's own first showing
    // activates it, and the icon must not claim a sign-in that never happened.
    if (!Flash().Enabled() && FUserName.empty()) return;
    Flash().SetEnabled(false);
    Tray().SetIndex(kTraySignedIn);
  }
}

void MainBarCore::HandleHotKey(WPARAM wParam) {
  std::uint32_t id = static_cast<std::uint32_t>(wParam) + static_cast<std::uint32_t>(kHotKeyIdOffset);
  if (static_cast<std::int32_t>(id) != FHotKey) return;
  if (PageHost* page = Bar().Page()) page->CallPageFunctionWithArgs("ShowTalkDlg", {-1, 5});
}

LRESULT MainBarCore::AttachIEMsgHandle(HWND window, void* host) {
  for (KeyRoute& entry : FKeyRoutingTable) {
    if (entry.window == window) return 1;
    if (entry.window == nullptr) {
      entry.window = window;
      entry.host = host;
      return 1;
    }
  }
  throw Exception("AttachIEMsgHandle overflow! Line:" + std::to_string(509));
}

void MainBarCore::DetachIEMsgHandle(HWND window) {
  for (KeyRoute& entry : FKeyRoutingTable) {
    if (entry.window == window) {
      entry = KeyRoute{};
      return;
    }
  }
}

void MainBarCore::HandleAppMessage(MSG& message, bool& handled) {
  if (message.message != WM_KEYDOWN && message.message != WM_KEYUP && message.message != WM_SYSKEYDOWN) return;
  const KeyRoute* route = nullptr;
  for (const KeyRoute& entry : FKeyRoutingTable) {
    if (entry.window != nullptr && entry.window == message.hwnd) {
      route = &entry;
      break;
    }
  }
  if (!route) {
    handled = false;
    return;
  }
  // Ctrl+F goes its normal way, past the browser's accelerators, so that no
  // find dialog opens.
  if (Desktop().ControlKeyDown() && message.message == WM_KEYDOWN && Desktop().FKeyDownNow()) {
    handled = false;
    return;
  }
  handled = Desktop().TranslateKeyFor(route->host, message) == S_OK;
}

void MainBarCore::FlashTimerTimer() {
  if (Flash().Mode() == 0) {
    Tray().SetIndex(Tray().Index() == kTrayNotSignedIn ? kTraySignedIn : kTrayNotSignedIn);
  } else if (Flash().Mode() == 1) {
    Tray().SetIndex(Tray().Index() == kTraySignedIn ? kTrayNewMessage : kTraySignedIn);
  }
}

void MainBarCore::ShowMainForm() {
  Bar().HideApplicationWindow();
  Bar().ShowInFront();
  if (!FUserName.empty()) {
    Flash().SetEnabled(false);
    Bar().MakeTopmost();
    Tray().SetIndex(kTraySignedIn);
  }
}

void MainBarCore::ShowAtStart() {
  // The main page opens the login window 50 ms after its load, and the bar
  // shows once its creation has waited for the whole page (the pictures of
  // the kept timeline too): the login window may be up first. Then it keeps
  // the keyboard, which the user types the account or password into.
  const auto showing = [](const SecondaryWindow* window) { return window && window->WindowShowing(); };
  if (showing(FSetupForm) || showing(FDialogForm)) {
    Bar().ShowInactive();
  } else {
    Bar().ShowInFront();
  }
}

}  // namespace vxo::mainfrm
