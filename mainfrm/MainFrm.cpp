// TVelmoraMainForm: the form, its construction, creation, first showing,
// resizing, closing and destruction, and the desktop side of its rules.
#include "mainfrm/MainFrm.h"

#include <dirent.h>
#include <strings.h>

#include <fstream>
#include <sstream>

#include "app/Functions.h"
#include "app/deployment.h"
#include "funfrm/FunFrm.h"
#include "platform/tray/desktop_notification.h"
#include "platform/webview/webview.h"
#include "platform/win/crypt/protect.h"
#include "platform/win/end_request.h"
#include "platform/win/keyboard.h"
#include "platform/win/msgbox.h"
#include "platform/win/resource/resource.h"
#include "platform/win/system.h"
#include "platform/win/user_files.h"
#include "platform/win/window.h"
#include "trayicon/NewTrayIcon.h"
#include "unzip/VXOUnZip.h"

using vxo::mainfrm::MainBarCore;

// Wires one form to MainBarCore, which decides what the bar does while the nested adapters and the
// form's own overrides carry it out. The constructor unpacks the page bundle and builds the menu
// and tray icon; FormCreate then starts the browser, loads the main page and restores the
// geometry; FormShow brings the bar up and registers the hot key. Window messages and menu clicks
// are passed to FCore, which calls back through the adapters. The destructor stops the browser
// before it removes the windows and files that the browser uses.
TVelmoraMainForm* VelmoraMainForm = nullptr;

namespace {

constexpr const char* kBarCaption = "蓝桥阅栏";
// The pages' script files are some ten kilobytes.
constexpr std::size_t kMaxPageFileBytes = 16u << 20;

std::string ReadFile(const std::string& path, bool* ok) {
  std::string text;
  *ok = vxo::platform::ReadUserFile(path, {kMaxPageFileBytes}, &text) == vxo::platform::UserFileRead::kRead;
  return text;
}

// The bundle's main page. Its name is matched without regard to letter
// case, as the pages were written for a file system that ignores it.
std::string MainPagePath(const std::string& folder) {
  // Returns the name as the disk spells it: with "mainindex.html" in the folder, the result is
  // folder + "mainindex.html". The folder must end in a separator, since the parts are simply
  // joined.
  const char* wanted = "MainIndex.html";
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      if (::strcasecmp(entry->d_name, wanted) == 0) {
        // The entry belongs to the directory stream, so its name is copied before closedir.
        std::string name = entry->d_name;
        ::closedir(dir);
        return folder + name;
      }
    }
    ::closedir(dir);
  }
  // Reached when the folder cannot be opened or holds no match. The caller still gets a path, and
  // the failure shows up in the navigation.
  return folder + wanted;
}

}  // namespace

// ---- the bar's window, tray picture and flash timer on the form

// The form as the bar's window.
class TVelmoraMainForm::Window final : public vxo::mainfrm::BarWindow {
 public:
  explicit Window(TVelmoraMainForm& form) : form_(form) {}
  int Left() const override { return form_.Left(); }
  int Top() const override { return form_.Top(); }
  int Width() const override { return form_.Width(); }
  void SetLeft(int value) override { form_.SetLeft(value); }
  void SetTop(int value) override { form_.SetTop(value); }
  void SetClientWidth(int value) override { form_.SetClientWidth(value); }
  void SetClientHeight(int value) override { form_.SetClientHeight(value); }
  bool Maximized() const override {
    return form_.WindowState() == wsMaximized || (form_.HandleAllocated() && IsZoomed(form_.Handle()));
  }
  void Close() override { form_.Close(); }
  void HideWithApplication() override {
    ShowWindow(form_.Handle(), SW_HIDE);
    ShowWindow(Application->Handle(), SW_HIDE);
  }
  void MinimizeToTaskbar() override {
    // An ordinary iconified window with a taskbar entry, so that the user
    // (and the window manager) can bring it back without a tray.
    form_.FOnTaskbar = true;
    HWND self = form_.Handle();
    SetWindowLong(self, GWL_EXSTYLE, GetWindowLong(self, GWL_EXSTYLE) | WS_EX_APPWINDOW);
    ShowWindow(self, SW_MINIMIZE);
  }
  bool Active() const override {
    HWND self = form_.Handle();
    return GetForegroundWindow() == self && IsWindowVisible(self) && !IsIconic(self);
  }
  void HideApplicationWindow() override { ShowWindow(Application->Handle(), SW_HIDE); }
  void ShowInFront() override {
    ShowWindow(form_.Handle(), SW_SHOWNORMAL);
    if (form_.FOnTaskbar) form_.LeaveTaskbar();
    SetForegroundWindow(form_.Handle());
  }
  void ShowInactive() override { ShowWindow(form_.Handle(), SW_SHOWNOACTIVATE); }
  void MakeTopmost() override { SetWindowPos(form_.Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }
  void ReleaseMouseCapture() override { ReleaseCapture(); }
  void PerformSysCommand(WPARAM command, LPARAM lParam) override { form_.Perform(WM_SYSCOMMAND, command, lParam); }
  vxo::mainfrm::PageHost* Page() override { return form_.FWebBrowser ? &form_.FPage : nullptr; }

 private:
  TVelmoraMainForm& form_;
};

// The tray icon's picture; nothing without the icon.
class TVelmoraMainForm::Picture final : public vxo::mainfrm::TrayPicture {
 public:
  explicit Picture(TVelmoraMainForm& form) : form_(form) {}
  bool Shown() const override { return form_.FTrayIcon && form_.FTrayIcon->InNotificationArea(); }
  int Index() const override { return form_.FTrayIcon ? form_.FTrayIcon->ImageListIndex() : 0; }
  void SetIndex(int index) override {
    if (form_.FTrayIcon) form_.FTrayIcon->SetImageListIndex(index);
  }
  void SetHint(const std::string& hint) override {
    if (form_.FTrayIcon) form_.FTrayIcon->SetHintString(hint);
  }

 private:
  TVelmoraMainForm& form_;
};

// The form's FlashTimer component; the mode is kept in its tag.
class TVelmoraMainForm::Timer final : public vxo::mainfrm::FlashTimer {
 public:
  // Holds a reference to the form's pointer, not a copy. The adapter is built while FlashTimer is
  // still null and sees the real timer once CreateComponents has assigned it; no other method may
  // be called before that.
  explicit Timer(TTimer*& timer) : timer_(timer) {}
  bool Enabled() const override { return timer_->Enabled(); }
  void SetEnabled(bool enabled) override { timer_->SetEnabled(enabled); }
  void SetInterval(unsigned milliseconds) override { timer_->SetInterval(milliseconds); }
  // Replaces the previous handler, so setting it again, as command 103 does, does not add a second
  // tick.
  void SetOnTick(std::function<void()> tick) override {
    timer_->SetOnTimer([tick = std::move(tick)](TObject*) { tick(); });
  }
  // Command 103 sets mode 0 and a successful login sets mode 1.
  int Mode() const override { return timer_->Tag; }
  void SetMode(int mode) override { timer_->Tag = mode; }

 private:
  TTimer*& timer_;
};

// FCore takes references to the three adapters, so they must be built before it and outlive it.
// The header declares them ahead of FCore for this reason, as members are built in declaration
// order and destroyed in reverse. The form is passed twice, once as the tray menu and once as the
// desktop.
TVelmoraMainForm::TVelmoraMainForm(TComponent* AOwner)
    : TForm(AOwner),
      FBarWindow(std::make_unique<Window>(*this)),
      FTrayPicture(std::make_unique<Picture>(*this)),
      FFlashTimer(std::make_unique<Timer>(FlashTimer)),
      FCore({*FBarWindow, *FTrayPicture, *this, *FFlashTimer, *this}) {
  // The form resource.
  SetBorderStyle(bsNone);
  SetLeft(0);
  SetTop(0);
  SetClientWidth(400);
  SetClientHeight(25);
  SetCaption(kBarCaption);
  // Equal minimum and maximum heights fix the bar at 25 pixels; the width has a lower limit only.
  TSizeConstraints constraints;
  constraints.MaxHeight = 25;
  constraints.MinHeight = 25;
  constraints.MinWidth = 400;
  SetConstraints(constraints);
  CreateComponents();
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  OnCreate = [this](TObject* sender) { FormCreate(sender); };
  OnResize = [this](TObject* sender) { FormResize(sender); };
  OnShow = [this](TObject* sender) { FormShow(sender); };

  vxo::DeploymentSettings deployment = vxo::LoadDeploymentSettings();
  FCore.SetSiteAddresses(deployment.ProductSite, deployment.AboutAddress);

  std::string temp = GetUserTempFolder();
  // An empty folder name marks "no bundle": UnpackBundle then returns at once, the page bridge
  // gets an empty folder and the destructor deletes nothing.
  FCore.SetBundleFolder(temp.empty() ? std::string() : temp + "Velmora/");
  bool unpacked = false;
  try {
    UnpackBundle();
    unpacked = !BundleFolder().empty();
  } catch (...) {
    // A bundle that was not unpacked shows up as a failed navigation.
  }
  SetBrowserEmulation();
  // Paired with OleUninitialize in the destructor, which runs after the browser has been shut
  // down.
  OleInitialize(nullptr);
  // Only the pages of the unpacked bundle get the page bridge.
  VXOLIB::PrepareBrowserControl(unpacked ? BundleFolder() : std::string());
  // Shown in the tray hint after login and compared with the version that command 105 announces;
  // equal texts mean there is no update to offer.
  std::string version;
  GetFileVersionText(vxo::ExecutablePath(), version);
  FCore.SetVersionText(version);

  FTrayIcon = new TNewTrayIcon(this);
  FTrayIcon->SetImageList(ImageList1);
  FTrayIcon->SetIconSource(srcImageList);
  FTrayIcon->SetImageListIndex(vxo::mainfrm::kTrayNotSignedIn);
  FTrayIcon->SetAppVisible(true);
  FTrayIcon->SetHintString(Caption());
  FTrayIcon->SetShowHint(true);
  FTrayIcon->SetVisible(true);
  FTrayIcon->OnLeftBtnUp = [this](TObject*) { FCore.ShowMainForm(); };
  // A bar hidden to a tray that then goes away would be out of reach: it
  // comes back as a minimised window with a taskbar entry.
  FTrayIcon->OnNotificationAreaGone = [this](TObject*) {
    // A bar that is still visible needs no rescue, and one without a handle has not been created
    // yet.
    if (HandleAllocated() && !IsWindowVisible(Handle())) FBarWindow->MinimizeToTaskbar();
  };
  FTrayIcon->SetPopupMenu(TrayIconPopupMenu);
}

void TVelmoraMainForm::CreateComponents() {
  FlashTimer = new TTimer(this);
  FlashTimer->Name = "FlashTimer";
  // Stays off until a page command, such as 103 or 107, enables it.
  FlashTimer->SetEnabled(false);
  FlashTimer->SetInterval(1000);
  FFlashTimer->SetOnTick([this] { FCore.FlashTimerTimer(); });

  ImageList1 = new TImageList(this);
  ImageList1->Name = "ImageList1";
  ImageList1->SetSize(32, 32);
  AddTrayPictures(ImageList1);

  TrayIconPopupMenu = new TPopupMenu(this);
  TrayIconPopupMenu->Name = "TrayIconPopupMenu";
  // Keeps the menu from adding accelerator letters to the captions by itself.
  TrayIconPopupMenu->AutoHotkeys = maManual;
  auto item = [](const char* name, const char* caption, TNotifyEvent click) {
    auto* menuItem = new TMenuItem(nullptr);  // owned by its parent item
    menuItem->Name = name;
    menuItem->SetCaption(caption);
    menuItem->OnClick = std::move(click);
    return menuItem;
  };
  // the bar in front with the keyboard in it, for those who do not use a mouse
  ShowMainPopMenu = item("ShowMainPopMenu", "显示主窗口", [this](TObject*) { Guarded(&MainBarCore::ShowMainForm); });
  // A caption of "-" makes the item a separator line, so it has no click handler.
  N4 = item("N4", "-", nullptr);
  N3 = item("N3", "设置", nullptr);
  SystemStartPopMenu = item("SystemStartPopMenu", "随系统启动",
                            [this](TObject*) { Guarded(&MainBarCore::SystemStartPopMenuClick); });
  CancelAutoLoginMenu = item("CancelAutoLoginMenu", "取消自动登录",
                             [this](TObject*) { Guarded(&MainBarCore::CancelAutoLoginMenuClick); });
  NewMsgNotifyMenu = item("NewMsgNotifyMenu", "新消息提醒",
                          [this](TObject*) { Guarded(&MainBarCore::NewMsgNotifyMenuClick); });
  N3->Add(SystemStartPopMenu);
  N3->Add(CancelAutoLoginMenu);
  N3->Add(NewMsgNotifyMenu);
  N2 = item("N2", "-", nullptr);
  HelpPopMenu = item("HelpPopMenu", "帮助...", [this](TObject*) { Guarded(&MainBarCore::HelpPopMenuClick); });
  AboutPopMenu = item("AboutPopMenu", "关于我们...", [this](TObject*) { Guarded(&MainBarCore::AboutPopMenuClick); });
  N1 = item("N1", "-", nullptr);
  ExitPopMenu = item("ExitPopMenu", "退出", [this](TObject*) { Guarded(&MainBarCore::ExitPopMenuClick); });
  // The order of this list is the order on screen. The three settings items are missing from it
  // because they hang under N3.
  for (TMenuItem* entry : {ShowMainPopMenu, N4, N3, N2, HelpPopMenu, AboutPopMenu, N1, ExitPopMenu}) TrayIconPopupMenu->Items()->Add(entry);
}

void TVelmoraMainForm::UnpackBundle() {
  const std::string& folder = BundleFolder();
  if (folder.empty()) return;
  {
    // The block ends the unzip object's life before fun.js is read and replaced below.
    VXOLIB::TVXOUnZip unzip;
    unzip.FUsePath = true;
    unzip.SetZipFlag(1);
    unzip.LoadZipFromResource(nullptr, "DEFAULTRES", 1, RT_RCDATA);
    unzip.VXOUnZipToDir(folder);
  }
  // The pages learn the service addresses of this deployment from the
  // marker block of fun.js; every value is written as a string literal.
  std::string funJs = folder + "fun.js";
  bool ok = false;
  std::string text = ReadFile(funJs, &ok);
  if (ok) {
    std::string rewritten = vxo::RewritePageDeploymentBlock(text, vxo::LoadDeploymentSettings());
    // An unchanged text is not written again. Otherwise the new text goes to "fun.js.new", whose
    // stream is closed by the end of the inner block before the rename puts it in place of fun.js.
    if (rewritten != text) {
      std::string temporary = funJs + ".new";
      {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << rewritten;
      }
      std::rename(temporary.c_str(), funJs.c_str());
    }
  }
}

TVelmoraMainForm::~TVelmoraMainForm() {
  // Before the dialog goes: what the user typed there is kept.
  FCore.KeepDialogDraft();
  vxo::platform::SetEndRequestHandler(nullptr);
  VXOLIB::ShutDownBrowser(FWebBrowser, FPage);
  delete FTrayIcon;
  FTrayIcon = nullptr;
  if (FNotifier) FNotifier->Close();
  FNotifier.reset();
  for (vxo::mainfrm::SecondaryWindow* window : FCore.TakeSecondaryWindows()) delete dynamic_cast<TFunForm*>(window);
  if (!BundleFolder().empty()) DeleteFolder(BundleFolder());
  try {
    vxo::WriteSetting(vxo::settings::kTop, std::to_string(Top()));
    vxo::WriteSetting(vxo::settings::kLeft, std::to_string(Left()));
    vxo::WriteSetting(vxo::settings::kWidth, std::to_string(Width()));
  } catch (const Exception& error) {
    Application->ShowException(error);
  }
  SetGlobalHotKey(0, FCore.HotKey());
  OleUninitialize();
  if (VelmoraMainForm == this) VelmoraMainForm = nullptr;
}

void TVelmoraMainForm::CreateParams(TCreateParams& Params) {
  TForm::CreateParams(Params);
  Params.WindowClass.style |= CS_SAVEBITS;
  if (CanUseDropShadow()) Params.WindowClass.style |= CS_DROPSHADOW;
  // A second start wakes the bar; nothing else comes from outside.
  Params.RemoteMessages = {vxo::mainfrm::WM_SHOWMAINFORM};
}

void TVelmoraMainForm::FormCreate(TObject*) {
  // Before the first page: the login itself may need the proxy.
  ApplyNetworkProxy(vxo::mainfrm::ReadProxySetting());
  vxo::platform::SetEndRequestHandler([this](int) { QuitOnEndRequest(); });
  VXOLIB::StartBrowser(FWebBrowser, Application->Handle(), Handle(), &FCore, FPage);
  FormResize(this);
  FWebBrowser->SetDropTarget(false);
  FWebBrowser->AllowNewWindow = true;
  // The saved place before the page: the page opens the login window
  // beside the bar 50 ms after its load, which may come while this still
  // waits for the pictures the page shows (the last timeline's faces), so
  // before the bar shows.
  SetTop(StrToIntDef(vxo::ReadSetting(vxo::settings::kTop), 1));
  SetLeft(StrToIntDef(vxo::ReadSetting(vxo::settings::kLeft), 150));
  SetWidth(StrToIntDef(vxo::ReadSetting(vxo::settings::kWidth), 400));
  FWebBrowser->Navigate(MainPagePath(BundleFolder()));
  FWebBrowser->WaitUntilReady();
  if (!FWebBrowser) return;  // the page closed the bar while it loaded
  SetCaption(FWebBrowser->GetTitle());
  Application->SetTitle(Caption());
  Application->SetOnMessage([this](MSG& message, bool& handled) { FCore.HandleAppMessage(message, handled); });
  SystemStartPopMenu->SetChecked(IsAutoStartSet());
  try {
    NewMsgNotifyMenu->SetChecked(vxo::mainfrm::NewMessageNotificationsOn());
  } catch (const Exception&) {
    NewMsgNotifyMenu->SetChecked(true);
  }
}

void TVelmoraMainForm::FormShow(TObject*) {
  OnShow = nullptr;
  FormResize(this);
  FCore.ShowAtStart();
  ShowWindow(Application->Handle(), SW_HIDE);
  SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  FCore.SetHotKey(vxo::mainfrm::kNewPostHotKey);
  SetGlobalHotKey(vxo::mainfrm::kNewPostHotKey, 0);
}

void TVelmoraMainForm::FormResize(TObject*) {
  // Resize events can arrive before StartBrowser has set the pointer. The height is the same 25
  // that the constraints enforce.
  if (FWebBrowser) FWebBrowser->SetBounds(0, 0, ClientWidth(), 25);
}

void TVelmoraMainForm::QuitOnEndRequest() {
  // The tray menu's way out, without its question: when the session ends
  // there is nobody to answer it.
  FQuitUnasked = true;
  Guarded(&MainBarCore::ExitPopMenuClick);
  FQuitUnasked = false;
}

void TVelmoraMainForm::FormClose(TObject*, TCloseAction& Action) {
  // The question appears only for a signed-in user: LoginSucceeded sets the name, and
  // AnnounceNewVersion clears it before closing, so an update exits without asking. The message
  // box comes last in the condition and is not opened when an earlier test fails.
  if (!FCore.UserName().empty() && !FQuitUnasked &&
      MessageBox(Handle(), "确认要退出吗？", "确认", MB_ICONQUESTION | MB_YESNO) != IDYES) {
    Action = caNone;
    return;
  }
  // caFree releases the form after closing, and Terminate ends the message loop, as the program
  // does not outlive its bar.
  Action = caFree;
  Application->Terminate();
}

void TVelmoraMainForm::WndProc(TMessage& Message) {
  // The base class goes first, so the rules below see the form with the message already applied;
  // ApplyMoveRule, for instance, works on the new position.
  TForm::WndProc(Message);
  switch (Message.Msg) {
    case WM_MOVE:
      FCore.ApplyMoveRule();
      break;
    case WM_ACTIVATE:
      FCore.HandleActivate(Message.WParam);
      break;
    case WM_HOTKEY:
      FCore.HandleHotKey(Message.WParam);
      break;
    case vxo::mainfrm::WM_SHOWMAINFORM:
      FCore.ShowMainForm();
      break;
    case WM_SIZE:
      // Restored from the taskbar by the user: no taskbar entry any more.
      if (Message.WParam == SIZE_RESTORED && FOnTaskbar) LeaveTaskbar();
      break;
    case VXOLIB::WM_BROWSER_ATTACH:
      // The message carries the window handle in WParam and a pointer in LParam; the core's answer
      // goes back to the sender as the result.
      Message.Result = FCore.AttachIEMsgHandle(reinterpret_cast<HWND>(Message.WParam),
                                               reinterpret_cast<void*>(Message.LParam));
      break;
    case VXOLIB::WM_BROWSER_DETACH:
      FCore.DetachIEMsgHandle(reinterpret_cast<HWND>(Message.WParam));
      break;
    default:
      break;
  }
}

void TVelmoraMainForm::Guarded(void (MainBarCore::*handler)()) {
  try {
    (FCore.*handler)();
  } catch (const Exception& error) {
    ShowError(error);
  }
}

// ---- hooks

void TVelmoraMainForm::LeaveTaskbar() {
  FOnTaskbar = false;
  // Clears just the WS_EX_APPWINDOW bit that MinimizeToTaskbar set and keeps the other extended
  // styles.
  SetWindowLong(Handle(), GWL_EXSTYLE, GetWindowLong(Handle(), GWL_EXSTYLE) & ~WS_EX_APPWINDOW);
}

void TVelmoraMainForm::ApplyNetworkProxy(const vxo::mainfrm::ProxySetting& setting) {
  vxo::webview::NetworkProxy proxy;
  // Without a manual setting the proxy stays default-constructed, which takes back a manual one
  // set earlier.
  if (setting.Manual()) proxy = {setting.Address(), setting.user, setting.password};
  vxo::webview::SetNetworkProxy(proxy);
  // Wipes this local copy of the password; the caller wipes its own, as HandleProxyCommand does.
  vxo::platform::WipeString(&proxy.password);
}

void TVelmoraMainForm::RaiseNotification(const std::string& title, const std::string& text) {
  // Created at the first notification, so it carries the caption taken from the page title if the
  // main page has loaded by then.
  if (!FNotifier) FNotifier = std::make_unique<vxo::platform::DesktopNotifier>(Caption(), "velmora", "velmora");
  FNotifier->Show(title, text, [this] { FCore.ShowMainForm(); });
}

vxo::mainfrm::SecondaryWindow* TVelmoraMainForm::CreateSecondaryWindow() {
  // The new window reports its page events to the same core as the bar, so commands from its pages
  // run through the same rules.
  return CreateComponent<TFunForm>(this, static_cast<VXOLIB::PageEvents*>(&FCore));
}

void TVelmoraMainForm::DestroySecondaryWindow(vxo::mainfrm::SecondaryWindow* window) {
  // The release is deferred because the request can come in the middle of a page command:
  // LoginSucceeded drops the login window while it is still handling command 101.
  if (auto* form = dynamic_cast<TFunForm*>(window)) form->ReleaseWhenIdle();
}

std::string TVelmoraMainForm::ApplicationTitle() const { return Application->Title(); }

HWND TVelmoraMainForm::ForegroundWindowHandle() const { return GetForegroundWindow(); }

void TVelmoraMainForm::ShowError(const Exception& error) { Application->ShowException(error); }

// The high bit, 0x8000, means the key is down. GetKeyState gives the state as of the message being
// handled, while GetAsyncKeyState in FKeyDownNow gives the state at the moment of the call.
bool TVelmoraMainForm::ControlKeyDown() const { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

bool TVelmoraMainForm::FKeyDownNow() const { return (GetAsyncKeyState('F') & 0x8000) != 0; }

HRESULT TVelmoraMainForm::TranslateKeyFor(void* host, const MSG& message) {
  // S_FALSE tells the caller that the key was not translated. A host that is not null must really
  // be a VXOWebBrowser, since the cast from void* checks nothing.
  if (!host) return S_FALSE;
  return static_cast<VXOLIB::VXOWebBrowser*>(host)->TranslateKey(message);
}
