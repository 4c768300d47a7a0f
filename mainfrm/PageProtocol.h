// What the bundle's pages say to the bar, in one place: the commands
// ("VXO://code|field|...", sent as page event 4 or as a navigation to such an
// address) and the page events (external.VXO_HTMLCUSTIOMEVENT(code, ...),
// arguments by position, the code in the low 16 bits of argument 0).
//
// Each row names a code, its fields, what it means and the bar's handler;
// HandleUrlNavigate and HandleHtmlCustomEvent run the handler of the row
// with the code they read, and a command whose code has no row does
// nothing. The pages take the same codes from VXO_COMMAND and VXO_EVENT in
// pages/fun.js, by the same names (the unit tests hold the two together).
//
// Adding a command: a row here, its handler in MainBarCore, the page's call
// through VxoCommand(VXO_COMMAND.Name, ...) and a row in the test table.
//
// Library: vxo_mainfrm_core (display-less).
#pragma once

#include <string>
#include <string_view>

#include "mainfrm/MainBarCore.h"

namespace vxo::mainfrm {

struct PageCommand {
  int code;
  const char* name;     // the name of the code in pages/fun.js's VXO_COMMAND
  const char* fields;   // after "VXO://code|", separated by "|"
  const char* meaning;
  void (MainBarCore::*run)(const std::string& text);  // given the whole command text
};

struct PageEvent {
  int code;
  const char* name;       // the name of the code in pages/fun.js's VXO_EVENT
  const char* arguments;  // after the code, by position
  const char* meaning;
  HRESULT (MainBarCore::*run)(DISPPARAMS* params, UINT* argErr);  // null: nothing to do
};

struct PageProtocol {
  static constexpr PageCommand kCommands[] = {
      {101, "LoginSucceeded", "user|password|savePassword|autoLogin|startWithSystem",
       "the login page signed in: keep the account, hand it to the bar's page, close the login window",
       &MainBarCore::LoginSucceeded},
      {102, "FillLoginPage", "LOGIN (other pages send their own name and title: nothing to do)",
       "the login page asks for the saved account (answered with App_SetInfo)", &MainBarCore::FillLoginPage},
      {103, "LoginStarted", "LOGINSTART", "a login runs: the tray icon flashes between signed in and not",
       &MainBarCore::LoginStarted},
      {104, "LoginFailed", "LOGINFAIL", "the login failed: no flashing, the tray icon shows nobody signed in",
       &MainBarCore::LoginFailed},
      {105, "NewVersion", "version|download|notes",
       "another version is out: the notice, its download address to the shell (web addresses only), quit",
       &MainBarCore::AnnounceNewVersion},
      {106, "ShowMainForm", "SHOWMAINFORM", "the bar in front (as from the tray)", &MainBarCore::ShowMainFormCommand},
      {107, "NewMessage", "title|text",
       "new replies or private messages: the tray icon flashes, one desktop notification",
       &MainBarCore::NewMessageArrived},
      {108, "OpenPage", "page|window|left|top",
       "a page of the bundle in the login window (window \"1\") or the dialog (any other), left -1: centred",
       &MainBarCore::OpenPageWindow},
      {109, "SizeWindow", "window|width|height", "a shown secondary window's client size",
       &MainBarCore::SizeWindow},
      {110, "SwitchStartWithSystem", "", "start with the system switched, with a message box saying which",
       &MainBarCore::SwitchStartWithSystem},
      {111, "CallWindow", "window|function|argument",
       "a page function called in a shown secondary window's page (played again if its web process dies)",
       &MainBarCore::CallWindowPage},
      {112, "CancelAutoLogin", "", "auto-login off, with a message box", &MainBarCore::CancelAutoLogin},
      {113, "SetCaption", "window|caption", "a shown secondary window's caption", &MainBarCore::CaptionWindow},
      {114, "SwitchNotifications", "",
       "new-message notifications switched, with a message box saying which", &MainBarCore::SwitchNotifications},
      {115, "Proxy", "GET, or SET|host|port|user|password (each percent-encoded)",
       "the login window's proxy page: the setting asked for (App_SetProxy) or kept and put in force",
       &MainBarCore::HandleProxyCommand},
      {116, "Watchlist", "GET, ADD|code, DEL|code, SET|INTERLEAVE|0 or 1, SET|ALERT|0 or 1",
       "the account's own stocks and the bar's two switches for them, each answered with App_SetWatchList",
       &MainBarCore::HandleWatchlistCommand},
  };

  static constexpr PageEvent kEvents[] = {
      {1, "Value", "value (integer)", "a value the bar takes and does not use", &MainBarCore::EventValue},
      {2, "SizeBar", "width|height (integers, low 16 bits)", "the bar's client size", &MainBarCore::EventSizeBar},
      {3, "DragBar", "", "the bar follows the pointer (a press on its page)", &MainBarCore::EventDragBar},
      {4, "Command", "text", "a command text (kCommands)", &MainBarCore::EventCommand},
      {5, "CloseBar", "", "the bar closes (the program ends)", &MainBarCore::EventCloseBar},
      {6, "ScriptError", "line|address|message", "a script error on the page: nothing to do", nullptr},
      {7, "DebugText", "text", "a debugging text: nothing to do", nullptr},
      {8, "Confirm", "", "a dialog's confirmation: nothing to do", nullptr},
      {11, "Minimize", "", "the bar hides into the tray (without a tray: minimised on the taskbar)",
       &MainBarCore::EventMinimize},
      {201, "StartWithSystem", "on (integer, 1 on)", "start with the system on or off",
       &MainBarCore::EventStartWithSystem},
      {202, "SaveValue", "name|text", "a text kept under the product's settings key",
       &MainBarCore::EventSaveValue},
      {203, "SizeFromRightEdge", "", "the bar's width follows the pointer from its right edge",
       &MainBarCore::EventSizeFromRightEdge},
      {204, "KeepText", "name|text|window", "a text kept for the page (StorePageText)", &MainBarCore::EventKeepText},
      {205, "GiveBackText", "name|window", "a kept text handed back (HandBackPageText)",
       &MainBarCore::EventGiveBackText},
  };

  // The row of a code; null when it has none.
  static constexpr const PageCommand* FindCommand(int code) {
    for (const PageCommand& row : kCommands)
      if (row.code == code) return &row;
    return nullptr;
  }
  static constexpr const PageEvent* FindEvent(int code) {
    for (const PageEvent& row : kEvents)
      if (row.code == code) return &row;
    return nullptr;
  }
};

}  // namespace vxo::mainfrm
