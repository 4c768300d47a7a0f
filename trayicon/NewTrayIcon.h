// TNewTrayIcon: the program's icon in the desktop's notification area.
//
// A non-visual component: it keeps one icon in the notification area (its
// picture from `Icon` or from an image list, its tooltip from `HintTitle`
// and `Hint`), turns the desktop's mouse notifications into events, pops up
// a menu on a right click, shows or hides the whole application, and puts
// the icon back when the notification area is re-created ("TaskbarCreated").
//
// The notification area is reached through Shell_NotifyIcon; on the desktop
// that is the StatusNotifierItem service (platform/tray/desktop_tray.h),
// which the constructor installs unless another service is installed. The
// component's hidden window receives the callback message 2063 with the
// mouse message in lParam.
//
// UI thread only. Library: vxo_trayicon (needs VELMORA_WITH_GUI).
#pragma once

#include <string>

#include "platform/tray/notifyicon.h"
#include "platform/vcl/classes.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/imglist.h"
#include "platform/vcl/menus.h"
#include "platform/win/windef.h"

enum TIconSource { srcIcon = 0, srcImageList = 1 };

class TNewTrayIcon : public TComponent {
 public:
  // The identifier of the icon within its window and the callback message.
  static constexpr UINT IconIdentifier = 1005;
  static constexpr UINT CallbackMessage = 2063;
  // The tooltip field: 127 bytes of UTF-8 text (cut at a character
  // boundary) and a terminating zero.
  static constexpr std::size_t TipLimit = NOTIFYICON_TIP_SIZE - 1;

  explicit TNewTrayIcon(TComponent* AOwner);
  // Removes the icon when RemoveOnDelete is true; frees the pictures and the
  // hidden window. With RemoveOnDelete false the icon stays in the
  // notification area until the process ends.
  ~TNewTrayIcon() override;

  // ---- published properties ----
  // Class-wide: whether the application is shown (see SetAppVisible).
  bool ApplicationVisible() const { return GetAppVisible(); }
  std::string Hint() const { return FHint; }
  std::string HintTitle() const { return FHintTitle; }
  // The component's own picture (owned; SetIcon copies into it).
  TIcon* Icon() const { return FIcon; }
  TIconSource IconSource() const { return FIconSource; }
  TImageList* ImageList() const { return FImageList; }
  int ImageListIndex() const { return FImageListIndex; }
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  bool ShowHint() const { return FShowHint; }
  bool Visible() const { return FVisible; }
  // Whether the destructor removes the icon (a plain store).
  bool RemoveOnDelete = true;

  TNotifyEvent OnLeftBtnDown;
  TNotifyEvent OnRightBtnDown;
  TNotifyEvent OnLeftBtnUp;
  TNotifyEvent OnRightBtnUp;
  TNotifyEvent OnLeftBtnDblClick;
  TNotifyEvent OnRightBtnDblClick;
  TNotifyEvent OnMouseMove;
  // The notification area went away: the icon shows nowhere until a new one
  // comes ("TaskbarCreated" puts it back then).
  TNotifyEvent OnNotificationAreaGone;

  // ---- operations ----
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  void ShowApplication() { SetAppVisible(true); }
  void HideApplication() { SetAppVisible(false); }
  // Shows the current picture and tooltip again (when visible).
  void Refresh();

  void SetVisible(bool Value);
  void SetHintString(const std::string& Value);
  void SetHintTitle(const std::string& Value);
  void SetShowHint(bool Value);
  void SetIconSource(TIconSource Value);
  // Copies Value's picture into Icon (an empty or null Value empties it).
  void SetIcon(const TIcon* Value);
  // A referenced list (or null); the component asks it for its removal
  // notice. The index is clamped into the new list.
  void SetImageList(TImageList* Value);
  // Clamped into the list: at or beyond the count gives the last picture,
  // negative gives 0. Ignored while there is no image list.
  void SetImageListIndex(int Value);
  // The menu also goes to the desktop as the icon's exported menu (for
  // desktops that show it themselves instead of asking for the popup).
  void SetPopupMenu(TPopupMenu* Value);
  // Whether the icon shows in a notification area now: visible, added, and
  // a desktop's tray is there. False while the desktop has no tray.
  bool InNotificationArea() const;
  // Shows or hides the application: the main form when its window exists
  // (else the application's ShowMainForm setting) and the application's own
  // window. The value is class-wide.
  void SetAppVisible(bool Value);
  bool GetAppVisible() const;

  void Notification(TComponent* AComponent, TOperation Operation) override;

 protected:
  // Loads FInternalIcon from Icon or from the image list; false when there
  // is no picture.
  virtual bool LoadInternalIcon();
  // Add, modify and delete the icon in the notification area. ModifyIcon
  // returns whether the desktop accepted the change (true when there was
  // nothing to do).
  virtual void InsertIcon();
  virtual bool ModifyIcon();
  virtual void RemoveIcon();
  // The hidden window's procedure.
  virtual void WndProc(TMessage& Message);

  // The tooltip text the rules give (HintTitle, LF, four spaces, Hint; or
  // Hint alone), before it is cut to the field.
  std::string TipText() const;
  // Fills the record's tooltip, icon, flags and callback message.
  void PrepareIconData();

  static bool FAppVisible;
  bool FAutoPopup = true;
  UINT FTaskbarCreatedMsg = 0;
  UINT FTrayGoneMsg = 0;
  HWND FWindowHandle = nullptr;
  TIcon* FInternalIcon = nullptr;
  bool FOldShell = false;
  NOTIFYICONDATAA FIconData;

  std::string FHint;
  std::string FHintTitle;
  TIcon* FIcon = nullptr;
  TIconSource FIconSource = srcIcon;
  TImageList* FImageList = nullptr;
  int FImageListIndex = 0;
  TPopupMenu* FPopupMenu = nullptr;
  bool FShowHint = true;
  bool FVisible = false;
};
