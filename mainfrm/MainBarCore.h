// The main bar window's behaviour without a display: the command dispatcher
// (HandleUrlNavigate), the page event handler, the navigation filter, the
// move rule, the key routing table, the flashing of the tray icon, the tray
// menu handlers and the hot key.
//
// MainBarCore holds the bar's fields and runs its rules; everything that
// touches a window, the tray icon, a timer or a browser goes through the
// parts it is given (BarParts.h), which TVelmoraMainForm (MainFrm.h)
// implements on the desktop and the unit tests with recording fakes. The
// screen and the cursor are the platform's (GetSystemMetrics,
// GetCursorPos), settings go through the Functions unit, message boxes
// through MessageBox, the shell through ShellExecute (each has its own test
// double).
//
// UI thread only. Handlers are re-entered from inside their own waits (a page
// load, a message box, a page-function call): they keep no state on the way
// that a nested call could invalidate, and look the secondary windows up
// again after every wait.
//
// Library: vxo_mainfrm_core (display-less).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mainfrm/BarParts.h"
#include "platform/win/crypt/secret_memory.h"
#include "platform/win/messages.h"

namespace vxo::mainfrm {

// A second start asks the running bar to show itself. (The browser hosts'
// key routing messages are the host's: browser/host_windows.h.)
constexpr UINT WM_SHOWMAINFORM = 2048;

// The system commands of the drag (code 3) and the size-from-the-right-edge
// (code 203) page events.
constexpr WPARAM kMoveCommand = 61458;  // SC_MOVE + HTCAPTION
constexpr WPARAM kSizeCommand = 61442;  // SC_SIZE + WMSZ_RIGHT

// The hot key Ctrl+Shift+W as a shortcut code, and the identifier offset.
constexpr int kNewPostHotKey = 0x6057;
constexpr int kHotKeyIdOffset = 49151;

// The tray pictures, by their index.
enum : int { kTraySignedIn = 0, kTrayNotSignedIn = 1, kTrayNewMessage = 2 };

// Entries of the key routing table.
constexpr int kKeyRoutingEntries = 100;

// One entry of the key routing table: a browser's inner window and its host.
struct KeyRoute {
  HWND window = nullptr;
  void* host = nullptr;
};

// The bar serves the page events of its own page and of its secondary
// windows' pages.
struct PageProtocol;

class MainBarCore final : public VXOLIB::PageEvents {
 public:
  explicit MainBarCore(const BarParts& parts);
  ~MainBarCore() override;
  MainBarCore(const MainBarCore&) = delete;
  MainBarCore& operator=(const MainBarCore&) = delete;

  // ---- page command protocol (PageProtocol.h) ----
  // What handles a command (given its whole text) and a page event.
  using CommandHandler = void(const std::string& text);
  using EventHandler = HRESULT(DISPPARAMS* params, UINT* argErr);

  // Parses and runs one command text "VXO://code|field|...". Errors of the
  // settings store are shown with the error display and never leave.
  void HandleUrlNavigate(const std::string& text);

  // ---- page events and navigation policy ----
  // external.VXO_HTMLCUSTIOMEVENT(code, ...): arguments by position, the code
  // in the low 16 bits of argument 0. Returns the failure of a missing or
  // unconvertible argument, else S_OK. Never throws.
  HRESULT HandleHtmlCustomEvent(DISPPARAMS* params, UINT* argErr) override;
  // Sets *cancel to VARIANT_TRUE for a navigation that may not go ahead;
  // runs command addresses. `address` is a local path for files.
  void HandleBeforeNavigate(const std::string& address, VARIANT_BOOL* cancel) override;
  // Blanks the bar's page for a navigation error at or above
  // INET_E_INVALID_URL.
  void HandleNavigateError(std::int32_t statusCode) override;

  // ---- window messages ----
  // The move rule: keeps the bar inside the screen's top, left and right
  // edges. Run after every WM_MOVE.
  void ApplyMoveRule();
  // WM_ACTIVATE's wParam.
  void HandleActivate(WPARAM wParam);
  // WM_HOTKEY's wParam.
  void HandleHotKey(WPARAM wParam);
  // WM_BROWSER_ATTACH: 1 when the window is (or already was) in the table.
  // A full table throws Exception("AttachIEMsgHandle overflow! Line:509").
  LRESULT AttachIEMsgHandle(HWND window, void* host);
  void DetachIEMsgHandle(HWND window);
  const std::array<KeyRoute, kKeyRoutingEntries>& KeyRoutingTable() const { return FKeyRoutingTable; }
  // The application's message hook: routes keys to the browsers.
  void HandleAppMessage(MSG& message, bool& handled);
  // The flash timer's tick.
  void FlashTimerTimer();
  // Brings the bar back (tray click, second start, command 106).
  void ShowMainForm();
  // The bar's first showing (FormShow): in front with the keyboard, unless
  // one of its windows already shows.
  void ShowAtStart();

  // ---- tray menu ----
  void SystemStartPopMenuClick();
  // Switches the desktop notifications of new messages ("NewMsgNotify").
  void NewMsgNotifyMenuClick();
  void CancelAutoLoginMenuClick();
  void HelpPopMenuClick();
  void AboutPopMenuClick();
  void ExitPopMenuClick();

  // ---- what the pages keep beyond their web process ----
  // Page event 204 (name, text, window): keeps `text` under `name`; names
  // beginning with "session" in memory for this run, per window ("0" the
  // bar, "1", "2"), others in the cache folder (an empty text removes).
  // "drafts" is not written by pages: the dialog's session state (a JSON
  // object, DraftStore.h) names its draft, which is kept when it asks
  // (`keep`), when the dialog closes or another replaces it, and at quit.
  void StorePageText(const std::string& window, const std::string& name, const std::string& text);
  // Page event 205 (name, window): hands the text back to the window's page
  // through App_SetStoredText(name, text) ("" when there is none). A session
  // text at hand means the page came back after its web process died: the
  // bar is signed in again, a secondary window's opener calls (command 111)
  // are played again, before the text goes back. "drafts" gives the dialog
  // the signed-in account's drafts (a JSON object of key to text).
  void HandBackPageText(const std::string& window, const std::string& name);
  // Keeps the draft named by the dialog's session state in the drafts file
  // (the bar calls it when it goes).
  void KeepDialogDraft();
  // Where the cache texts go; empty: $XDG_CACHE_HOME/vexo/velmora.
  void SetCacheFolder(const std::string& folder) { FCacheFolder = folder; }
  std::string CacheFolder() const;
  // Where the drafts go; empty: $XDG_STATE_HOME/vexo/velmora.
  void SetStateFolder(const std::string& folder) { FStateFolder = folder; }
  std::string StateFolder() const;

  // ---- what the program gives the bar at its start ----
  // The unpacked page bundle, ending with "/" (empty: none).
  void SetBundleFolder(const std::string& folder) { FBundleFolder = folder; }
  const std::string& BundleFolder() const { return FBundleFolder; }
  // The program's version, as the tray hint and command 105 compare it.
  void SetVersionText(const std::string& text) { FVersionText = text; }
  // Deployment values: the product site base address (pages under it may be
  // shown) and the about address.
  void SetSiteAddresses(const std::string& productSite, const std::string& aboutAddress);
  // The identifier of the registered hot key (0: none).
  void SetHotKey(int id) { FHotKey = id; }
  int HotKey() const { return FHotKey; }

  // ---- state ----
  // The signed-in account (command 101; empty: nobody).
  const std::string& UserName() const { return FUserName; }
  void SetUserName(const std::string& name) { FUserName = name; }
  std::string_view UserPassword() const { return FUserPassword.view(); }
  // What the login page's App_GetUserInfo answered at the sign-in.
  const std::string& UserInfo() const { return FUserInfo; }
  // The secondary windows: "1" the login and setup window, any other type
  // the dialog (null: none).
  SecondaryWindow* SetupForm() const { return FSetupForm; }
  SecondaryWindow* DialogForm() const { return FDialogForm; }
  void SetSecondaryWindow(const std::string& type, SecondaryWindow* window) { SelectWindow(type) = window; }
  // Forgets both secondary windows and hands them over, to be freed.
  std::vector<SecondaryWindow*> TakeSecondaryWindows();

 private:
  BarWindow& Bar() { return FParts.window; }
  TrayPicture& Tray() { return FParts.trayPicture; }
  TrayMenu& Menu() { return FParts.trayMenu; }
  FlashTimer& Flash() { return FParts.flash; }
  BarDesktop& Desktop() { return FParts.desktop; }

  BarParts FParts;
  int FHotKey = 0;
  std::string FBundleFolder;  // ends with "/"
  std::string FVersionText;
  std::string FUserName;
  // Held in memory left out of core dumps, as are the page states (one
  // carries the account for the dialog) and the calls played again.
  vxo::platform::SecretText FUserPassword;
  std::string FUserInfo;
  SecondaryWindow* FSetupForm = nullptr;
  SecondaryWindow* FDialogForm = nullptr;
  std::array<KeyRoute, kKeyRoutingEntries> FKeyRoutingTable{};
  std::string FProductSite;
  std::string FAboutAddress;

  // The handlers of the page's commands and events: the rows of
  // PageProtocol name them.
  friend struct PageProtocol;
  CommandHandler LoginSucceeded, FillLoginPage, LoginStarted, LoginFailed, AnnounceNewVersion,
      ShowMainFormCommand, NewMessageArrived, OpenPageWindow, SizeWindow, SwitchStartWithSystem,
      CallWindowPage, CancelAutoLogin, CaptionWindow, SwitchNotifications, HandleProxyCommand,
      HandleWatchlistCommand;
  EventHandler EventIgnored, EventValue, EventSizeBar, EventDragBar, EventCommand, EventCloseBar,
      EventMinimize, EventStartWithSystem, EventSaveValue, EventSizeFromRightEdge, EventKeepText,
      EventGiveBackText;

  SecondaryWindow*& SelectWindow(const std::string& type);
  void ReportStartWithSystem();
  PageHost* PageOfWindow(const std::string& window);
  void RestorePage(const std::string& window);
  void RememberWindowCall(const std::string& window, const std::string& function, const std::string& argument);
  void ForgetWindowState(const std::string& window);
  void DialogClosed();
  static std::string WindowKey(const std::string& window);
  std::string FCacheFolder;
  std::string FStateFolder;
  std::map<std::string, vxo::platform::SecretText> FSessionTexts;
  std::map<std::string, std::vector<std::pair<std::string, vxo::platform::SecretText>>> FWindowCalls;
  void SizeFromRightEdge();
  void AnnounceNewMessage(const std::string& text);
  void ReportNotifications();
};

// Whether desktop notifications of new messages are on ("NewMsgNotify" under
// the product key; anything but "0" is on).
bool NewMessageNotificationsOn();

// A text of the service (bracket markup, written by anybody) as plain text
// for a desktop notification: bracket codes dropped (a link's text kept, a
// picture as "[图片]"), control characters and runs of white space as one
// blank, invalid UTF-8 replaced, and cut after at most `max_chars`
// characters (at a blank when one is near, with "…" added).
std::string PlainMessageText(const std::string& text, std::size_t max_chars);

// Names of stored page texts: 1 to 32 ASCII letters and digits.
bool IsStoreName(const std::string& name);
// The per-user cache folder of the pages' texts: $XDG_CACHE_HOME (or
// ~/.cache) + "/vexo/velmora"; empty without a home.
std::string PageCacheFolder();
// The per-user state folder of what the user wrote and did not send (the
// dialog's drafts): $XDG_STATE_HOME (or ~/.local/state) + "/vexo/velmora";
// empty without a home.
std::string PageStateFolder();
// folder/name.json, written atomically (a temporary file renamed over it),
// private to the user; an empty text removes it. False on a failure.
bool WriteCacheFile(const std::string& folder, const std::string& name, const std::string& text);
// Its text; "" when missing, unreadable, over 1 MiB or not a regular file of
// the user (platform/win/user_files.h: a FIFO there never holds the loop).
std::string ReadCacheFile(const std::string& folder, const std::string& name);

// Calls the page function `name` with `args` (texts seen where they are),
// then wipes the copies made for the call: they may carry the account's
// password.
using PageArgumentView = std::variant<int, bool, std::string_view>;
bool CallPageAndWipe(PageHost& page, const std::string& name, std::initializer_list<PageArgumentView> args);

// True for an address whose scheme is http or https (any letter case) and
// that has something after "//".
bool IsWebAddress(const std::string& address);

// True when `name` (a page name of command 108, which may carry a query and
// "#") names a file inside `bundleFolder` (ending with "/"): relative, with
// no ".." component, and an existing regular file.
bool IsBundlePageName(const std::string& bundleFolder, const std::string& name);

// The command code of a command text: the part from the seventh character up
// to the first "|", upper-cased, as an integer (-1 when it is none).
int CommandCode(const std::string& text);

}  // namespace vxo::mainfrm
