// Popup menus and menu items of the form framework, on GtkMenu.
//
// Library: vxo_vcl (needs VELMORA_WITH_GUI).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/classes.h"

// One menu item: a caption ("-" makes a separator; "&" marks the mnemonic
// letter, "&&" is a literal "&"), a check mark, sub-items, OnClick. An item
// owns its sub-items: deleting it deletes them.
class TPopupMenu;

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  std::string Caption() const { return FCaption; }
  // The setters tell the popup menu that holds the item (its change
  // listeners) when the value changes.
  void SetCaption(const std::string& value);
  bool Checked() const { return FChecked; }
  void SetChecked(bool value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool value);
  bool IsLine() const { return FCaption == "-"; }

  TNotifyEvent OnClick;

  // Sub-items. Add takes ownership of `item` (removing it from a previous
  // parent item).
  void Add(TMenuItem* item);
  void Remove(TMenuItem* item);
  int Count() const { return static_cast<int>(FItems.size()); }
  TMenuItem* Items(int index) const { return FItems.at(static_cast<size_t>(index)); }
  TMenuItem* Parent() const { return FParent; }

  // Runs OnClick (with this item as Sender), as choosing the item does.
  virtual void Click();

 private:
  friend class TPopupMenu;
  // Tells the listeners of the popup menu at the top of the item's tree.
  void Changed();

  TPopupMenu* FMenu = nullptr;  // set on a popup menu's root item only
  std::string FCaption;
  bool FChecked = false;
  bool FEnabled = true;
  bool FVisible = true;
  std::vector<TMenuItem*> FItems;
  TMenuItem* FParent = nullptr;
};

enum TMenuAutoFlag { maAutomatic, maManual, maParent };

// A popup menu: its Items() are the top-level entries. The GTK menu is built
// from the items each time it pops up, so changes (check marks, captions)
// always show.
class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;

  TMenuItem* Items() const { return FItems; }
  TMenuAutoFlag AutoHotkeys = maAutomatic;  // recorded; mnemonics come only from "&"
  TNotifyEvent OnPopup;                     // before the menu shows

  // Shows the menu with its top-left corner at screen point (X, Y) (moved
  // inside the screen when needed) and returns at once; the chosen item's
  // OnClick runs from the loop later. A menu already showing is closed first.
  virtual void Popup(int X, int Y);
  // Closes the menu if it shows.
  void CloseMenu();
  // Whether the menu shows now.
  bool IsPoppedUp() const;

  // Change listeners: called after any change to the items (a caption, a
  // check mark, enabled or visible, an item added or removed), for views of
  // the menu kept elsewhere (the notification area's exported menu). The
  // token removes the listener; removing one from a menu that is gone does
  // nothing.
  using ChangeListener = std::function<void()>;
  int AddChangeListener(ChangeListener listener);
  static void RemoveChangeListener(TPopupMenu* menu, int token);

 private:
  friend struct TPopupMenuAccess;
  TMenuItem* FItems;
  void* FMenuWidget = nullptr;  // the GtkMenu while it shows
  unsigned FCloseIdle = 0;      // the pending drop of a closed menu
};

// A caption as a mnemonic label: "&File" -> "_File", "&&" -> "&", "_" -> "__".
std::string MenuMnemonicLabel(const std::string& caption);
// Whether `item` still exists (a click that arrives late finds it gone).
bool IsMenuItemAlive(const TMenuItem* item);
// Runs a chosen item's OnClick as the popup menu does: nothing when the item
// is gone; an error goes to the application's error display.
void RunMenuItemClick(TMenuItem* item);
