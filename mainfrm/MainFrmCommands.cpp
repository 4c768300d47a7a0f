// The page command protocol: "VXO://code|field|..." texts from the pages.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <exception>

#include "app/Functions.h"
#include "platform/win/crypt/protect.h"
#include "mainfrm/MainBarCore.h"
#include "mainfrm/PageProtocol.h"
#include "mainfrm/Watchlist.h"
#include "platform/text/text.h"
#include "platform/win/msgbox.h"
#include "platform/win/shell.h"
#include "platform/win/system.h"

namespace vxo::mainfrm {

namespace {

std::string Field(const std::string& text, int n) { return GetDelimitedField(text, n, '|'); }

constexpr const char* kNewVersionNotice =
    "已经有更新的版本了，\n\n点击确定后将自动退出程序并开始下载。\n\n请您下载后解压并覆盖原来的程序再重新运行。"
    "\n\n新版本的更新内容：\n\n%s\n\n \n\n\t\t\t-- 维克索工作室";

}  // namespace

bool IsWebAddress(const std::string& address) {
  const std::string lower = vxo::platform::text::AsciiLower(address);
  for (const char* scheme : {"http://", "https://"}) {
    std::string prefix = scheme;
    if (lower.compare(0, prefix.size(), prefix) == 0 && lower.size() > prefix.size()) return true;
  }
  return false;
}

int CommandCode(const std::string& text) {
  size_t bar = text.find('|');
  if (bar == std::string::npos || bar <= 6) return -1;
  return StrToIntDef(vxo::platform::text::AsciiUpper(text.substr(6, bar - 6)), -1);
}

void MainBarCore::HandleUrlNavigate(const std::string& command) {
  if (command.empty()) return;
  std::string text = command;
  if (text.back() == '/') text.pop_back();
  if (text.find('|') == std::string::npos) return;
  const PageCommand* row = PageProtocol::FindCommand(CommandCode(text));
  if (!row) return;
  // A settings error ends the command at that step; it is shown here and
  // never travels back into the browser control that delivered the command.
  try {
    (this->*row->run)(text);
  } catch (const Exception& error) {
    Desktop().ShowError(error);
  } catch (const std::exception& error) {
    Desktop().ShowError(Exception(error.what()));
  }
  vxo::platform::WipeString(&text);  // a login's text carries the password
}

SecondaryWindow*& MainBarCore::SelectWindow(const std::string& type) {
  return type == "1" ? FSetupForm : FDialogForm;
}

void MainBarCore::LoginStarted(const std::string&) {
  Flash().SetOnTick([this] { FlashTimerTimer(); });
  Flash().SetInterval(1000);
  Flash().SetEnabled(true);
  Flash().SetMode(0);
}

void MainBarCore::LoginFailed(const std::string&) {
  Flash().SetEnabled(false);
  Tray().SetIndex(kTrayNotSignedIn);
}

void MainBarCore::ShowMainFormCommand(const std::string&) { ShowMainForm(); }

void MainBarCore::NewMessageArrived(const std::string& text) {
  Flash().SetEnabled(true);
  AnnounceNewMessage(text);
}

void MainBarCore::SizeWindow(const std::string& text) {
  SecondaryWindow* window = SelectWindow(Field(text, 2));
  if (!window || !window->WindowShowing()) return;
  window->SetWindowClientWidth(StrToIntDef(Field(text, 3), window->WindowClientWidth()));
  window->SetWindowClientHeight(StrToIntDef(Field(text, 4), window->WindowClientHeight()));
}

void MainBarCore::SwitchStartWithSystem(const std::string&) {
  SystemStartPopMenuClick();
  ReportStartWithSystem();
}

void MainBarCore::CallWindowPage(const std::string& text) {
  SecondaryWindow* window = SelectWindow(Field(text, 2));
  if (!window || !window->WindowShowing()) return;
  if (PageHost* page = window->WindowPage()) {
    std::string argument = Field(text, 4);
    RememberWindowCall(Field(text, 2), Field(text, 3), argument);
    CallPageAndWipe(*page, Field(text, 3), {argument});
    vxo::platform::WipeString(&argument);
  }
}

void MainBarCore::CancelAutoLogin(const std::string&) {
  CancelAutoLoginMenuClick();
  MessageBox(Desktop().ForegroundWindowHandle(), "已经取消自动登录。", "设置", MB_OK | MB_ICONINFORMATION);
}

void MainBarCore::CaptionWindow(const std::string& text) {
  SecondaryWindow* window = SelectWindow(Field(text, 2));
  if (window && window->WindowShowing()) window->SetWindowCaption(Field(text, 3));
}

void MainBarCore::SwitchNotifications(const std::string&) {
  NewMsgNotifyMenuClick();
  ReportNotifications();
}

void MainBarCore::LoginSucceeded(const std::string& text) {
  std::string userName = Field(text, 2);
  std::string password = Field(text, 3);
  std::string savePassword = Field(text, 4);
  WriteSetting(settings::kUserName, userName);
  FUserName = userName;
  WriteSetting(settings::kSavePassword, savePassword);
  FUserPassword = password;
  if (savePassword == "1") WriteSetting(settings::kPassword, password);
  vxo::platform::WipeString(&password);
  WriteSetting(settings::kAutoLogin, Field(text, 5));
  // The switch inverts the check mark, so give it the opposite first.
  Menu().SetStartChecked(Field(text, 6) != "1");
  SystemStartPopMenuClick();

  FUserInfo.clear();
  if (FSetupForm) {
    if (PageHost* page = FSetupForm->WindowPage()) {
      std::string info;
      if (page->CallPageFunction("App_GetUserInfo", &info)) FUserInfo = info;
    }
  }
  std::string replyId = ReadSetting(settings::kReplyMsgId);
  std::string volId = ReadSetting(settings::kVolMsgId);
  std::string newestPmId = ReadSetting(settings::kNewestPmId);
  if (PageHost* page = Bar().Page()) {
    CallPageAndWipe(*page, "App_SetUserInfo", {FUserInfo, FUserName, FUserPassword.view(), replyId, volId, newestPmId});
  }
  Flash().SetEnabled(false);
  Flash().SetMode(1);
  Tray().SetIndex(kTraySignedIn);
  Tray().SetHint(Desktop().ApplicationTitle() + " - V" + FVersionText);
  if (SecondaryWindow* login = FSetupForm) {
    FSetupForm = nullptr;
    Desktop().DestroySecondaryWindow(login);
  }
  SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<std::uintptr_t>(-1), static_cast<std::uintptr_t>(-1));
}

void MainBarCore::FillLoginPage(const std::string& text) {
  if (Field(text, 2) != "LOGIN" || !FSetupForm) return;
  std::string userName = ReadSetting(settings::kUserName);
  std::string password = ReadSetting(settings::kPassword);
  std::string savePassword = ReadSetting(settings::kSavePassword);
  std::string autoLogin = ReadSetting(settings::kAutoLogin);
  std::string startWithSystem = IsAutoStartSet() ? "1" : "0";
  // The reads may have let nothing run, but look the window up again anyway:
  // the page call below pumps messages.
  if (!FSetupForm) return;
  if (PageHost* page = FSetupForm->WindowPage()) {
    CallPageAndWipe(*page, "App_SetInfo", {userName, password, savePassword, autoLogin, startWithSystem});
  }
  vxo::platform::WipeString(&password);
  if (FSetupForm) FSetupForm->SetWindowBorderless();
}

namespace {

// A field of command 115: the page sends each one percent-encoded, so a "|"
// in a password travels intact. False when the encoding is broken.
bool DecodeField(const std::string& text, int n, std::string* out) {
  std::string field = Field(text, n);
  out->clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      *out += field[i];
      continue;
    }
    if (i + 2 >= field.size() || !std::isxdigit(static_cast<unsigned char>(field[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(field[i + 2])))
      return false;
    *out += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return true;
}

}  // namespace

// The login window's proxy page: "GET" asks for the setting (answered with
// App_SetProxy(host, port, user, password)), "SET|host|port|user|password"
// stores it and puts it in force at once; an empty host goes back to the
// desktop's settings. A setting that is not valid changes nothing.
void MainBarCore::HandleProxyCommand(const std::string& text) {
  std::string verb = Field(text, 2);
  if (verb == "SET") {
    ProxySetting setting;
    bool decoded = DecodeField(text, 3, &setting.host) && DecodeField(text, 4, &setting.port) &&
                   DecodeField(text, 5, &setting.user) && DecodeField(text, 6, &setting.password);
    if (!decoded || !IsValidProxySetting(setting)) return;
    if (!setting.Manual()) setting = {};
    WriteProxySetting(setting);
    Desktop().ApplyNetworkProxy(setting);
    vxo::platform::WipeString(&setting.password);
    return;
  }
  if (verb != "GET" || !FSetupForm) return;
  ProxySetting setting = ReadProxySetting();
  // The read may have run the loop while the keyring answered.
  if (!FSetupForm) return;
  if (PageHost* page = FSetupForm->WindowPage()) {
    page->CallPageFunctionWithArgs("App_SetProxy", {setting.host, setting.port, setting.user, setting.password});
  }
  vxo::platform::WipeString(&setting.password);
}

// The signed-in account's own stocks and the bar's two switches for them:
// "GET" asks, "ADD|code" and "DEL|code" change the list (at most 30 codes,
// in the order added; a code already there, a 31st or one that is no code
// changes nothing), "SET|INTERLEAVE|1" or "SET|ALERT|0" switch. Every one is
// answered with App_SetWatchList(codes joined by ",", interleave, alert) in
// the bar's page and in the general window's page, so the stocks page and
// the line agree. Without an account nothing is kept and nothing answered.
void MainBarCore::HandleWatchlistCommand(const std::string& text) {
  if (FUserName.empty()) return;
  const std::string verb = Field(text, 2);
  std::vector<std::string> codes = ReadWatchlist(FUserName);
  if (verb == "ADD" || verb == "DEL") {
    const std::string code = Field(text, 3);
    if (!IsStockCode(code)) return;
    auto at = std::find(codes.begin(), codes.end(), code);
    if (verb == "ADD" && at == codes.end() && codes.size() < kWatchlistMost) {
      codes.push_back(code);
      WriteWatchlist(FUserName, codes);
    } else if (verb == "DEL" && at != codes.end()) {
      codes.erase(at);
      WriteWatchlist(FUserName, codes);
    }
  } else if (verb == "SET") {
    const std::string name = Field(text, 3);
    const std::string value = Field(text, 4) == "1" ? "1" : "0";
    if (name == "INTERLEAVE") {
      WriteSetting(settings::kStockInterleave, value);
    } else if (name == "ALERT") {
      WriteSetting(settings::kStockAlert, value);
    } else {
      return;
    }
  } else if (verb != "GET") {
    return;
  }
  const std::vector<PageArgument> answer = {JoinWatchlist(codes),
                                            std::string(ReadSetting(settings::kStockInterleave) == "1" ? "1" : "0"),
                                            std::string(ReadSetting(settings::kStockAlert) == "1" ? "1" : "0")};
  if (PageHost* page = Bar().Page()) page->CallPageFunctionWithArgs("App_SetWatchList", answer);
  // The bar's page call may have let the loop run: look the window up again.
  // It may still be loading its page (the stocks page asks from its load
  // handler), so it need not be showing yet.
  if (FSetupForm) {
    if (PageHost* page = FSetupForm->WindowPage()) page->CallPageFunctionWithArgs("App_SetWatchList", answer);
  }
}

void MainBarCore::AnnounceNewVersion(const std::string& text) {
  if (Field(text, 2) == FVersionText) return;
  std::string notes = Field(text, 4) + " ";
  std::string message = kNewVersionNotice;
  message.replace(message.find("%s"), 2, notes);
  MessageBox(Desktop().ForegroundWindowHandle(), message.c_str(), "有新版本", MB_OK | MB_ICONINFORMATION);
  // Only a web address goes to the shell: a page must not be able to start a
  // local program or open a local file through this notice.
  std::string download = Field(text, 3);
  if (IsWebAddress(download)) ShellExecute(nullptr, "open", download.c_str(), nullptr, nullptr, 1 /*SW_SHOWNORMAL*/);
  // Kept under the account while it is still known.
  KeepDialogDraft();
  FUserName.clear();
  Bar().Close();
}

bool IsBundlePageName(const std::string& bundleFolder, const std::string& name) {
  std::string file = name.substr(0, name.find_first_of("?#"));
  if (bundleFolder.empty() || file.empty() || file[0] == '/' || file[0] == '\\') return false;
  // No component may climb out of the bundle folder.
  std::size_t start = 0;
  for (;;) {
    std::size_t end = file.find_first_of("/\\", start);
    if (file.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  struct stat info {};
  return ::stat((bundleFolder + file).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void MainBarCore::OpenPageWindow(const std::string& text) {
  // Only a page of the bundle opens: a page name may not reach any other
  // local file (such a page would run with the bundle's rights).
  if (!IsBundlePageName(FBundleFolder, Field(text, 2))) return;
  int left = StrToIntDef(Field(text, 4), 30);
  int top = StrToIntDef(Field(text, 5), 30);
  const std::string type = Field(text, 3);
  SecondaryWindow*& slot = SelectWindow(type);
  const bool dialog = &slot == &FDialogForm;
  if (!slot) {
    slot = Desktop().CreateSecondaryWindow();
    // What the user typed into a dialog outlives its window.
    if (slot && dialog) slot->SetOnWindowClose([this] { DialogClosed(); });
  }
  SecondaryWindow* window = slot;
  if (!window) return;
  if (left == -1) {
    window->SetWindowPosition(GetSystemMetrics(SM_CXSCREEN) / 4, GetSystemMetrics(SM_CYSCREEN) / 4);
  } else {
    window->SetWindowPosition(left, top);
  }
  // A window the bar's page opens under the bar: 27 pixels below its top.
  const int barTop = Bar().Top();
  window->SetWindowBarAbove(left != -1 && top == barTop + 27 ? barTop : -1);
  // A new dialog replaces the page of the one on show: its draft is kept.
  if (dialog) KeepDialogDraft();
  ForgetWindowState(type);
  window->ShowPageInWindow(FBundleFolder + Field(text, 2));
}

void MainBarCore::AnnounceNewMessage(const std::string& text) {
  // One notification per announcement, never while the user is looking at
  // the bar anyway. Both texts come from the service: plain text only.
  if (!NewMessageNotificationsOn() || Bar().Active()) return;
  std::string title = PlainMessageText(Field(text, 2), 60);
  std::string body = PlainMessageText(Field(text, 3), 120);
  if (title.empty()) title = Desktop().ApplicationTitle();
  Desktop().RaiseNotification(title, body);
}

void MainBarCore::ReportNotifications() {
  if (Menu().NotifyChecked()) {
    MessageBox(Desktop().ForegroundWindowHandle(), "已经打开新消息提醒。", "设置", MB_OK | MB_ICONINFORMATION);
  } else {
    MessageBox(Desktop().ForegroundWindowHandle(), "已经关闭新消息提醒。", "设置", MB_OK | MB_ICONINFORMATION);
  }
}

void MainBarCore::ReportStartWithSystem() {
  if (Menu().StartChecked()) {
    MessageBox(Desktop().ForegroundWindowHandle(), "已经成功设置随开机自启动了。", "设置成功", MB_OK | MB_ICONINFORMATION);
  } else {
    MessageBox(Desktop().ForegroundWindowHandle(), "已经取消随开机自启动了。", "取消", MB_OK | MB_ICONINFORMATION);
  }
}

}  // namespace vxo::mainfrm
