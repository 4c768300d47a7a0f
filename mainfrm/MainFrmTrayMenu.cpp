// The tray menu's handlers (the pages' commands 110, 112 and 114 run them
// too) and the new-message notification setting they switch.
#include <string>

#include "app/Functions.h"
#include "mainfrm/MainBarCore.h"
#include "platform/win/shell.h"

namespace vxo::mainfrm {

void MainBarCore::SystemStartPopMenuClick() {
  // The menu's check mark is flipped first and then read back as the wanted state.
  Menu().SetStartChecked(!Menu().StartChecked());
  std::string value;
  // The old entry is removed in both cases: switching off needs no more than this, and switching
  // on then writes the program's present path afresh.
  AccessRegistry(kRootKey, kRunKey, ExecutableFileName(), "", REG_MODE_DELETE, value);
  if (Menu().StartChecked()) {
    value = ExecutablePath();
    AccessRegistry(kRootKey, kRunKey, ExecutableFileName(), "", REG_MODE_WRITE, value);
  }
}

// Anything but "0" counts as on, an empty value included.
bool NewMessageNotificationsOn() { return ReadSetting(settings::kNewMsgNotify) != "0"; }

void MainBarCore::NewMsgNotifyMenuClick() {
  std::string value = NewMessageNotificationsOn() ? "0" : "1";
  WriteSetting(settings::kNewMsgNotify, value);
  Menu().SetNotifyChecked(value == "1");
}

void MainBarCore::CancelAutoLoginMenuClick() {
  // Only the switch is written; this handler leaves the saved account as it is.
  WriteSetting(settings::kAutoLogin, "0");
}

void MainBarCore::HelpPopMenuClick() {
  std::string address = FProductSite + "qanvelmora/help/";
  ShellExecute(nullptr, "", address.c_str(), nullptr, "", 5 /*SW_SHOW*/);
}

void MainBarCore::AboutPopMenuClick() { ShellExecute(nullptr, "", FAboutAddress.c_str(), nullptr, "", 5 /*SW_SHOW*/); }

void MainBarCore::ExitPopMenuClick() { Bar().Close(); }

}  // namespace vxo::mainfrm
