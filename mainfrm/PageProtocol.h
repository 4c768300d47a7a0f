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

// A row: the code, its name, its handler, then its fields and its meaning.
struct PageCommand {
  int code;
  const char* name;  // its name in pages/fun.js's VXO_COMMAND
  MainBarCore::CommandHandler MainBarCore::*run;
  const char* fields;  // after "VXO://code|", separated by "|"
  const char* meaning;
};

struct PageEvent {
  int code;
  const char* name;  // its name in pages/fun.js's VXO_EVENT
  MainBarCore::EventHandler MainBarCore::*run;
  const char* arguments;  // after the code, by position
  const char* meaning;
};

// clang-format off
struct PageProtocol {
  static constexpr PageCommand kCommands[] = {
      {101, "LoginSucceeded", &MainBarCore::LoginSucceeded,
       "user|password|savePassword|autoLogin|startWithSystem",
       "the login page signed in: keep the account, hand it to the bar's page, close the login window"},
      {102, "FillLoginPage", &MainBarCore::FillLoginPage,
       "LOGIN (other pages send their own name and title: nothing to do)",
       "the login page asks for the saved account (answered with App_SetInfo)"},
      {103, "LoginStarted", &MainBarCore::LoginStarted,
       "LOGINSTART",
       "a login runs: the tray icon flashes between signed in and not"},
      {104, "LoginFailed", &MainBarCore::LoginFailed,
       "LOGINFAIL",
       "the login failed: no flashing, the tray icon shows nobody signed in"},
      {105, "NewVersion", &MainBarCore::AnnounceNewVersion,
       "version|download|notes",
       "another version is out: the notice, its download address to the shell (web addresses only), quit"},
      {106, "ShowMainForm", &MainBarCore::ShowMainFormCommand,
       "SHOWMAINFORM",
       "the bar in front (as from the tray)"},
      {107, "NewMessage", &MainBarCore::NewMessageArrived,
       "title|text",
       "new replies or private messages: the tray icon flashes, one desktop notification"},
      {108, "OpenPage", &MainBarCore::OpenPageWindow,
       "page|window|left|top",
       "a page of the bundle in the login window (window \"1\") or the dialog (any other), left -1: centred"},
      {109, "SizeWindow", &MainBarCore::SizeWindow,
       "window|width|height",
       "a shown secondary window's client size"},
      {110, "SwitchStartWithSystem", &MainBarCore::SwitchStartWithSystem,
       "",
       "start with the system switched, with a message box saying which"},
      {111, "CallWindow", &MainBarCore::CallWindowPage,
       "window|function|argument",
       "a page function called in a shown secondary window's page (played again if its web process dies)"},
      {112, "CancelAutoLogin", &MainBarCore::CancelAutoLogin,
       "",
       "auto-login off, with a message box"},
      {113, "SetCaption", &MainBarCore::CaptionWindow,
       "window|caption",
       "a shown secondary window's caption"},
      {114, "SwitchNotifications", &MainBarCore::SwitchNotifications,
       "",
       "new-message notifications switched, with a message box saying which"},
      {115, "Proxy", &MainBarCore::HandleProxyCommand,
       "GET, or SET|host|port|user|password (each percent-encoded)",
       "the login window's proxy page: the setting asked for (App_SetProxy) or kept and put in force"},
      {116, "Watchlist", &MainBarCore::HandleWatchlistCommand,
       "GET, ADD|code, DEL|code, SET|INTERLEAVE|0 or 1, SET|ALERT|0 or 1",
       "the account's own stocks and the bar's two switches for them, each answered with App_SetWatchList"},
  };

  static constexpr PageEvent kEvents[] = {
      {1, "Value", &MainBarCore::EventValue,
       "value (integer)", "a value the bar takes and does not use"},
      {2, "SizeBar", &MainBarCore::EventSizeBar,
       "width|height (integers, low 16 bits)", "the bar's client size"},
      {3, "DragBar", &MainBarCore::EventDragBar,
       "", "the bar follows the pointer (a press on its page)"},
      {4, "Command", &MainBarCore::EventCommand,
       "text", "a command text (kCommands)"},
      {5, "CloseBar", &MainBarCore::EventCloseBar,
       "", "the bar closes (the program ends)"},
      {6, "ScriptError", &MainBarCore::EventIgnored,
       "line|address|message", "a script error on the page: nothing to do"},
      {7, "DebugText", &MainBarCore::EventIgnored,
       "text", "a debugging text: nothing to do"},
      {8, "Confirm", &MainBarCore::EventIgnored,
       "", "a dialog's confirmation: nothing to do"},
      {11, "Minimize", &MainBarCore::EventMinimize,
       "", "the bar hides into the tray (without a tray: minimised on the taskbar)"},
      {201, "StartWithSystem", &MainBarCore::EventStartWithSystem,
       "on (integer, 1 on)", "start with the system on or off"},
      {202, "SaveValue", &MainBarCore::EventSaveValue,
       "name|text", "a text kept under the product's settings key"},
      {203, "SizeFromRightEdge", &MainBarCore::EventSizeFromRightEdge,
       "", "the bar's width follows the pointer from its right edge"},
      {204, "KeepText", &MainBarCore::EventKeepText,
       "name|text|window", "a text kept for the page (StorePageText)"},
      {205, "GiveBackText", &MainBarCore::EventGiveBackText,
       "name|window", "a kept text handed back (HandBackPageText)"},
  };

  // clang-format on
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
