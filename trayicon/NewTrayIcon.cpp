/*
 * Keeps one icon in the notification area in step with the component's properties and turns the
 * messages that come back into events. The setters store a value and, while FVisible is true, go
 * through InsertIcon or ModifyIcon, which load the picture into FInternalIcon, fill the shared
 * FIconData record and hand it to Shell_NotifyIcon. Replies arrive at a hidden window whose
 * procedure is WndProc. That window's handle together with IconIdentifier names the icon in these
 * calls, so the window must exist before the first call and outlive the last.
 */
#include "trayicon/NewTrayIcon.h"

#include "platform/tray/desktop_tray.h"
#include "platform/tray/system_version.h"
#include "platform/win/system.h"
#include "platform/win/window.h"

// The program has no form designer: components never run at design time,
// so the steps that the design time skips always run here.

bool TNewTrayIcon::FAppVisible = true;

TNewTrayIcon::TNewTrayIcon(TComponent* AOwner) : TComponent(AOwner) {
  FAutoPopup = true;
  FHint.clear();
  FHintTitle.clear();
  FIconSource = srcIcon;
  FImageList = nullptr;
  FImageListIndex = 0;
  FPopupMenu = nullptr;
  RemoveOnDelete = true;
  FShowHint = true;
  FVisible = false;
  FAppVisible = true;
  FIcon = new TIcon();
  FInternalIcon = new TIcon();
  // Wraps the raw window message in a TMessage so that WndProc, which subclasses can override,
  // handles it and sets the result.
  FWindowHandle = vxo::platform::AllocateHWnd([this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    TMessage message;
    message.Msg = msg;
    message.WParam = wParam;
    message.LParam = lParam;
    WndProc(message);
    return message.Result;
  });
  FIconData = NOTIFYICONDATAA{};
  // Size, window and identifier are set once and stay; PrepareIconData refreshes only the other
  // fields. RemoveIcon can therefore use the record without preparing it.
  FIconData.cbSize = sizeof(NOTIFYICONDATAA);
  FIconData.hWnd = FWindowHandle;
  FIconData.uID = IconIdentifier;
  // Under a system version below 4, the methods that add, change or remove the icon do nothing.
  FOldShell = vxo::platform::GetSystemVersion().major < 4;
  FTaskbarCreatedMsg = RegisterWindowMessage("TaskbarCreated");
  FTrayGoneMsg = RegisterWindowMessage(vxo::platform::kTrayGoneMessage);
  vxo::platform::EnsureDesktopTrayService();
}

TNewTrayIcon::~TNewTrayIcon() {
  // The menu and the icon are both withdrawn by window handle, so this has to come before the
  // window is freed.
  if (FPopupMenu) vxo::platform::SetTrayIconMenu(FWindowHandle, IconIdentifier, nullptr);
  if (RemoveOnDelete) SetVisible(false);
  delete FIcon;
  FIcon = nullptr;
  delete FInternalIcon;
  FInternalIcon = nullptr;
  FImageList = nullptr;
  FPopupMenu = nullptr;
  if (FWindowHandle) vxo::platform::DeallocateHWnd(FWindowHandle);
  FWindowHandle = nullptr;
}

// ---- pictures and the notification area ----

bool TNewTrayIcon::LoadInternalIcon() {
  // Both sources end up in FInternalIcon, so the code that fills the record need not know which is
  // in use. On false the callers leave the notification area untouched.
  if (FIconSource == srcImageList) {
    if (!FImageList || FImageList->Count() == 0) return false;
    return FImageList->GetIcon(FImageListIndex, FInternalIcon);
  }
  if (FIcon->Empty()) return false;
  FInternalIcon->Assign(FIcon);
  return true;
}

std::string TNewTrayIcon::TipText() const {
  if (FHintTitle.empty()) return FHint;
  return FHintTitle + "\n    " + FHint;
}

void TNewTrayIcon::PrepareIconData() {
  // With hints off an empty text is written rather than the field skipped, which clears a tooltip
  // set earlier.
  vxo::platform::CopyTipText(FIconData.szTip, sizeof FIconData.szTip, FShowHint ? TipText() : std::string());
  FIconData.hIcon = vxo::platform::IconHandle(FInternalIcon);
  FIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  FIconData.uCallbackMessage = CallbackMessage;
}

void TNewTrayIcon::InsertIcon() {
  // FVisible may be true while nothing was added, if there is no picture yet; SetIcon or
  // ModifyIcon adds the icon later.
  if (FOldShell || !LoadInternalIcon()) return;
  PrepareIconData();
  Shell_NotifyIcon(NIM_ADD, &FIconData);
}

bool TNewTrayIcon::ModifyIcon() {
  if (FOldShell || !LoadInternalIcon()) return true;
  PrepareIconData();
  if (Shell_NotifyIcon(NIM_MODIFY, &FIconData)) return true;
  // The icon should show but the notification area does not have it: it was
  // not added while there was no picture, or the area was re-created and
  // the news has not arrived yet. Add it now.
  return FVisible && Shell_NotifyIcon(NIM_ADD, &FIconData);
}

void TNewTrayIcon::RemoveIcon() {
  if (FOldShell) return;
  Shell_NotifyIcon(NIM_DELETE, &FIconData);
}

void TNewTrayIcon::Refresh() {
  if (FVisible) ModifyIcon();
}

// ---- property writers ----

void TNewTrayIcon::SetVisible(bool Value) {
  if (Value == FVisible) return;
  // Records the wish before acting on it, and keeps it even if the icon cannot be added now;
  // ModifyIcon relies on this to add it later.
  FVisible = Value;
  if (Value)
    InsertIcon();
  else
    RemoveIcon();
}

void TNewTrayIcon::SetHintString(const std::string& Value) {
  FHint = Value;
  if (FVisible) ModifyIcon();
}

void TNewTrayIcon::SetHintTitle(const std::string& Value) {
  FHintTitle = Value;
  if (FVisible) ModifyIcon();
}

void TNewTrayIcon::SetShowHint(bool Value) {
  if (Value == FShowHint) return;
  FShowHint = Value;
  if (FVisible) ModifyIcon();
}

void TNewTrayIcon::SetIconSource(TIconSource Value) {
  if (Value == FIconSource) return;
  FIconSource = Value;
  if (FVisible) ModifyIcon();
}

void TNewTrayIcon::SetIcon(const TIcon* Value) {
  // Read before Assign overwrites the picture. A visible icon that had no picture was probably
  // never added, so it needs an insert, not a change.
  const bool wasEmpty = FIcon->Empty();
  FIcon->Assign(Value);
  if (FIconSource != srcIcon || !FVisible) return;
  if (wasEmpty)
    InsertIcon();
  else
    ModifyIcon();
}

void TNewTrayIcon::SetImageList(TImageList* Value) {
  // Kept to tell a first list from a replacement: with no list before, there was no picture to
  // show and the icon has to be added.
  TImageList* previous = FImageList;
  FImageList = Value;
  if (Value) Value->FreeNotification(this);
  if (FIconSource == srcIcon) return;
  if (!Value) {
    // Losing the list that supplies the picture hides the icon for good: FVisible becomes false,
    // so a later list does not show it until SetVisible(true) is called.
    if (FVisible) SetVisible(false);
    FImageListIndex = 0;
    return;
  }
  // An index beyond the new list points at its last picture (never below 0,
  // which an empty list would otherwise give).
  if (FImageListIndex != 0 && FImageListIndex >= Value->Count())
    FImageListIndex = Value->Count() > 0 ? Value->Count() - 1 : 0;
  if (FVisible) {
    if (!previous)
      InsertIcon();
    else
      ModifyIcon();
  }
}

void TNewTrayIcon::SetImageListIndex(int Value) {
  if (!FImageList) return;
  // The upper bound comes first, because an empty list turns Value into -1, which the next line
  // lifts to 0. With 4 pictures, 9 becomes 3.
  if (Value >= FImageList->Count()) Value = FImageList->Count() - 1;
  if (Value < 0) Value = 0;
  if (Value == FImageListIndex) return;
  FImageListIndex = Value;
  if (FVisible && FIconSource == srcImageList) ModifyIcon();
}

void TNewTrayIcon::SetPopupMenu(TPopupMenu* Value) {
  FPopupMenu = Value;
  if (Value) Value->FreeNotification(this);
  // Desktops that show an icon's menu themselves get the same menu.
  vxo::platform::SetTrayIconMenu(FWindowHandle, IconIdentifier, Value);
}

bool TNewTrayIcon::InNotificationArea() const {
  return FVisible && !FOldShell && vxo::platform::TrayIconShown(FWindowHandle, IconIdentifier);
}

void TNewTrayIcon::SetAppVisible(bool Value) {
  FAppVisible = Value;
  TForm* mainForm = Application->MainForm();
  if (mainForm && mainForm->HandleAllocated())
    mainForm->SetVisible(Value);
  else
    Application->ShowMainForm = Value;
  // The application's own window follows in both cases, whether or not the main form has a window
  // yet.
  ShowWindow(Application->Handle(), Value ? SW_SHOW : SW_HIDE);
}

bool TNewTrayIcon::GetAppVisible() const { return FAppVisible; }

void TNewTrayIcon::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // Goes through the setter rather than just clearing the pointer, so that an icon drawn from this
  // list is also taken down.
  if (AComponent && AComponent == FImageList) SetImageList(nullptr);
  if (AComponent && AComponent == FPopupMenu) {
    vxo::platform::SetTrayIconMenu(FWindowHandle, IconIdentifier, nullptr);
    FPopupMenu = nullptr;
  }
}

// ---- the hidden window ----

void TNewTrayIcon::WndProc(TMessage& Message) {
  if (Message.Msg == CallbackMessage) {
    // 1 marks the message as handled and keeps it from DefWindowProc at the end; other messages,
    // the two registered ones included, still go on to it.
    Message.Result = 1;
    auto raise = [this](const TNotifyEvent& event) {
      if (event) {
        TNotifyEvent handler = event;  // the handler may change the event
        handler(this);
      }
    };
    switch (static_cast<UINT>(Message.LParam)) {
      case WM_MOUSEMOVE:
        raise(OnMouseMove);
        break;
      case WM_LBUTTONDOWN:
        raise(OnLeftBtnDown);
        break;
      case WM_LBUTTONUP:
        raise(OnLeftBtnUp);
        break;
      case WM_LBUTTONDBLCLK:
        raise(OnLeftBtnDblClick);
        break;
      case WM_RBUTTONDOWN:
        raise(OnRightBtnDown);
        break;
      case WM_RBUTTONUP:
        raise(OnRightBtnUp);
        // Tested after the event, so an OnRightBtnUp handler can still set or replace the menu for
        // this very click.
        if (FAutoPopup && FPopupMenu) {
          POINT cursor;
          GetCursorPos(&cursor);
          // A popup menu closes on a click elsewhere only if its owner window is in the
          // foreground; the empty message posted afterwards completes that switch, so the next
          // menu does not vanish at once.
          SetForegroundWindow(FWindowHandle);
          FPopupMenu->Popup(cursor.x, cursor.y);
          PostMessage(FWindowHandle, WM_NULL, 0, 0);
        }
        break;
      case WM_RBUTTONDBLCLK:
        raise(OnRightBtnDblClick);
        break;
      default:
        break;
    }
  } else if (FTaskbarCreatedMsg != 0 && Message.Msg == FTaskbarCreatedMsg) {
    // The notification area was re-created: put the icon back, also one
    // that was hidden.
    Hide();
    // Hide has to come first: SetVisible ignores an unchanged value, so Show alone would do
    // nothing for an icon already marked visible.
    Show();
  } else if (FTrayGoneMsg != 0 && Message.Msg == FTrayGoneMsg) {
    if (OnNotificationAreaGone) {
      TNotifyEvent handler = OnNotificationAreaGone;
      handler(this);
    }
  }
  if (Message.Result != 1) Message.Result = DefWindowProc(FWindowHandle, Message.Msg, Message.WParam, Message.LParam);
}
