// TVelmoraMainForm: the program's main form, the borderless always-on-top
// bar (25 pixels high, at least 400 wide) whose client area is the browser
// host showing the bundle's main page. Its rules (commands, page events,
// navigation filter, window messages, key routing, flashing, tray menu) are
// in its MainBarCore; this class gives them the desktop (BarParts.h): the
// form, its components, the browser host, the tray icon and the secondary
// windows.
//
// Library: vxo_mainfrm (needs VELMORA_WITH_GUI).
#pragma once

#include <memory>
#include <string>

#include "browser/BrowserPage.h"
#include "browser/VXOWebBrowser.h"
#include "mainfrm/MainBarCore.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/imglist.h"
#include "platform/vcl/menus.h"

class TNewTrayIcon;
class TFunForm;
namespace vxo::platform {
class DesktopNotifier;
}

class TVelmoraMainForm : public TForm,
                         private vxo::mainfrm::TrayMenu,
                         private vxo::mainfrm::BarDesktop {
 public:
  // Unpacks the page bundle into the user's temporary folder, sets the
  // browser emulation value and shows the grey tray icon. FormCreate follows
  // (after the constructor): the main page, the saved geometry.
  explicit TVelmoraMainForm(TComponent* AOwner);
  // Shuts the browser down, removes the tray icon and the secondary windows,
  // deletes the unpacked bundle, saves Top, Left and Width and withdraws the
  // hot key.
  ~TVelmoraMainForm() override;

  // ---- components of the form
  TTimer* FlashTimer = nullptr;
  TImageList* ImageList1 = nullptr;
  TPopupMenu* TrayIconPopupMenu = nullptr;
  TMenuItem* ShowMainPopMenu = nullptr;
  TMenuItem* N4 = nullptr;
  TMenuItem* N3 = nullptr;
  TMenuItem* SystemStartPopMenu = nullptr;
  TMenuItem* CancelAutoLoginMenu = nullptr;
  TMenuItem* NewMsgNotifyMenu = nullptr;
  TMenuItem* N2 = nullptr;
  TMenuItem* HelpPopMenu = nullptr;
  TMenuItem* AboutPopMenu = nullptr;
  TMenuItem* N1 = nullptr;
  TMenuItem* ExitPopMenu = nullptr;

  TNewTrayIcon* FTrayIcon = nullptr;
  VXOLIB::VXOWebBrowser* FWebBrowser = nullptr;

  const std::string& BundleFolder() const { return FCore.BundleFolder(); }

 protected:
  void WndProc(TMessage& Message) override;
  void CreateParams(TCreateParams& Params) override;

 private:
  // ---- the tray menu's check marks and the desktop around the bar
  bool StartChecked() const override { return SystemStartPopMenu->Checked(); }
  void SetStartChecked(bool checked) override { SystemStartPopMenu->SetChecked(checked); }
  bool NotifyChecked() const override { return NewMsgNotifyMenu->Checked(); }
  void SetNotifyChecked(bool checked) override { NewMsgNotifyMenu->SetChecked(checked); }
  vxo::mainfrm::SecondaryWindow* CreateSecondaryWindow() override;
  void DestroySecondaryWindow(vxo::mainfrm::SecondaryWindow* window) override;
  void RaiseNotification(const std::string& title, const std::string& text) override;
  void ApplyNetworkProxy(const vxo::mainfrm::ProxySetting& setting) override;
  std::string ApplicationTitle() const override;
  HWND ForegroundWindowHandle() const override;
  void ShowError(const Exception& error) override;
  bool ControlKeyDown() const override;
  bool FKeyDownNow() const override;
  HRESULT TranslateKeyFor(void* host, const MSG& message) override;

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormResize(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  // SIGTERM, SIGINT or SIGHUP: quits as "退出" does, without the question.
  void QuitOnEndRequest();
  void CreateComponents();
  void UnpackBundle();
  // Runs a menu handler; a settings error is shown, never passed on.
  void Guarded(void (vxo::mainfrm::MainBarCore::*handler)());

  // Leaves the taskbar again after a minimise without a tray.
  void LeaveTaskbar();

  class Window;
  class Picture;
  class Timer;
  std::unique_ptr<vxo::mainfrm::BarWindow> FBarWindow;
  std::unique_ptr<vxo::mainfrm::TrayPicture> FTrayPicture;
  std::unique_ptr<vxo::mainfrm::FlashTimer> FFlashTimer;
  // The bar's rules, over the parts above.
  vxo::mainfrm::MainBarCore FCore;
  VXOLIB::BrowserPage FPage;
  std::unique_ptr<vxo::platform::DesktopNotifier> FNotifier;
  bool FOnTaskbar = false;  // minimised to the taskbar (no tray)
  bool FQuitUnasked = false;  // closing for an end request: no question
};

// The main bar window, the application's main form.
extern TVelmoraMainForm* VelmoraMainForm;

// Draws the four tray pictures (32 x 32): 0 a yellow note with a red pin,
// 1 the same note in grey, 2 a blue speech bubble, 3 a speech bubble with
// three coloured dots.
void AddTrayPictures(TImageList* list);
