/*
 * Keeps trees of menu items and shows them as GTK popup menus, built afresh for each showing.
 * Choosing an entry queues its click on the main loop, and the click looks the item up in the set
 * of living items before touching it, so an item may be deleted in between. A changed item climbs
 * to the root of its tree, whose link to the popup menu leads to the listeners to call. The popup
 * holds one reference to its current GTK menu and gives it up in CloseMenu, called directly or
 * from an idle callback after the menu deactivates.
 */
#include "platform/vcl/menus.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "platform/vcl/forms.h"

namespace {

// Items alive now: a click that arrives after its item was deleted is dropped.
std::set<TMenuItem*>& LiveItems() {
  // Never deleted, so items destroyed during program exit still find the set.
  static auto* items = new std::set<TMenuItem*>;
  return *items;
}

// Change listeners by menu. Kept outside the menu so that a listener can be
// removed safely after its menu is gone.
std::map<TPopupMenu*, std::vector<std::pair<int, TPopupMenu::ChangeListener>>>& ChangeListeners() {
  static auto* listeners = new std::map<TPopupMenu*, std::vector<std::pair<int, TPopupMenu::ChangeListener>>>;
  return *listeners;
}

}  // namespace

// Works left to right: "A&B_C&&D" becomes "A_B__C&D". Underscores are doubled because GTK would
// take a single one as a mnemonic mark.
std::string MenuMnemonicLabel(const std::string& caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    if (c == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

// Compares the address only and never dereferences it, so a pointer to a deleted item may be
// passed.
bool IsMenuItemAlive(const TMenuItem* item) { return LiveItems().count(const_cast<TMenuItem*>(item)) > 0; }

void RunMenuItemClick(TMenuItem* item) {
  if (!IsMenuItemAlive(item)) return;
  try {
    item->Click();
  } catch (...) {
    Application->HandleException(item);
  }
}

namespace {

// The data is the item and not its widget, so the click still works after the GTK menu is
// destroyed.
gboolean RunClick(gpointer data) {
  RunMenuItemClick(static_cast<TMenuItem*>(data));
  return G_SOURCE_REMOVE;
}

void OnActivate(GtkMenuItem*, gpointer data) {
  // The click runs from the loop once the menu has gone, as a chosen
  // command does after the menu closes.
  g_idle_add(RunClick, data);
}

// Recurses once per level of sub-items. Hidden items are left out together with everything below
// them.
GtkWidget* BuildMenu(const TMenuItem* parent) {
  GtkWidget* menu = gtk_menu_new();
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (!item->Visible()) continue;
    GtkWidget* widget = nullptr;
    if (item->IsLine()) {
      widget = gtk_separator_menu_item_new();
    } else if (item->Checked()) {
      widget = gtk_check_menu_item_new_with_mnemonic(MenuMnemonicLabel(item->Caption()).c_str());
      // Must come before "activate" is connected: setting the mark emits that signal, and a
      // connected handler would queue a click while the menu is being built.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
    } else {
      widget = gtk_menu_item_new_with_mnemonic(MenuMnemonicLabel(item->Caption()).c_str());
    }
    gtk_widget_set_sensitive(widget, item->Enabled());
    if (!item->IsLine()) {
      // An item with sub-items only opens them; its own OnClick is not connected.
      if (item->Count() > 0) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), BuildMenu(item));
      } else {
        g_signal_connect(widget, "activate", G_CALLBACK(OnActivate), item);
      }
    }
    gtk_widget_show(widget);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  return menu;
}

}  // namespace

// ---- TMenuItem ----

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) { LiveItems().insert(this); }

TMenuItem::~TMenuItem() {
  LiveItems().erase(this);
  FMenu = nullptr;  // the menu is going: its listeners hear nothing more from here
  while (!FItems.empty()) {
    TMenuItem* child = FItems.back();
    FItems.pop_back();
    // Cut before the delete; otherwise the child's destructor would call Remove on this item.
    child->FParent = nullptr;
    delete child;
  }
  // A parent that stays must not keep a dangling pointer; Remove also tells the listeners.
  if (FParent) FParent->Remove(this);
}

void TMenuItem::Changed() {
  const TMenuItem* root = this;
  while (root->FParent) root = root->FParent;
  TPopupMenu* menu = root->FMenu;
  if (!menu) return;
  auto found = ChangeListeners().find(menu);
  if (found == ChangeListeners().end()) return;
  // A listener may add or remove listeners: call a copy.
  auto listeners = found->second;
  for (auto& entry : listeners) entry.second();
}

void TMenuItem::SetCaption(const std::string& value) {
  if (value == FCaption) return;
  FCaption = value;
  Changed();
}

void TMenuItem::SetChecked(bool value) {
  if (value == FChecked) return;
  FChecked = value;
  Changed();
}

void TMenuItem::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  Changed();
}

void TMenuItem::SetVisible(bool value) {
  if (value == FVisible) return;
  FVisible = value;
  Changed();
}

// Adding an item to the parent it already has moves it to the end, and listeners are called twice:
// for the removal and for the addition.
void TMenuItem::Add(TMenuItem* item) {
  if (!item || item == this) return;
  if (item->FParent) item->FParent->Remove(item);
  item->FParent = this;
  FItems.push_back(item);
  Changed();
}

// Does not delete the item: ownership passes to the caller. An item that is not a direct child is
// ignored.
void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  if (it == FItems.end()) return;
  FItems.erase(it);
  item->FParent = nullptr;
  Changed();
}

void TMenuItem::Click() {
  if (!FEnabled || !OnClick) return;
  // Calls a copy, so the handler may replace OnClick or delete the item while it runs.
  TNotifyEvent handler = OnClick;
  handler(this);
}

// ---- TPopupMenu ----

struct TPopupMenuAccess {
  static void OnDeactivate(GtkMenuShell*, gpointer data) {
    auto* popup = static_cast<TPopupMenu*>(data);
    // One pending callback is enough, and its id lets the destructor cancel it.
    if (!popup->FCloseIdle) popup->FCloseIdle = g_idle_add(DropClosedMenu, popup);
  }
  static gboolean DropClosedMenu(gpointer data) {
    auto* popup = static_cast<TPopupMenu*>(data);
    popup->FCloseIdle = 0;
    // A new menu may have been shown since this callback was queued; it must stay open.
    if (!popup->IsPoppedUp()) popup->CloseMenu();
    return G_SOURCE_REMOVE;
  }
};

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), FItems(new TMenuItem(this)) { FItems->FMenu = this; }

TPopupMenu::~TPopupMenu() {
  ChangeListeners().erase(this);
  FItems->FMenu = nullptr;
  // The callback holds a plain pointer to this popup, so it must not outlive it.
  if (FCloseIdle) g_source_remove(FCloseIdle);
  CloseMenu();
}

// Tokens count up from 1 across all menus, so a token identifies one listener whatever its menu.
int TPopupMenu::AddChangeListener(ChangeListener listener) {
  static int next_token = 0;
  const int token = ++next_token;
  ChangeListeners()[this].emplace_back(token, std::move(listener));
  return token;
}

void TPopupMenu::RemoveChangeListener(TPopupMenu* menu, int token) {
  auto found = ChangeListeners().find(menu);
  if (found == ChangeListeners().end()) return;
  auto& list = found->second;
  list.erase(std::remove_if(list.begin(), list.end(), [token](const auto& entry) { return entry.first == token; }),
             list.end());
  if (list.empty()) ChangeListeners().erase(found);
}

// The widget pointer stays set between the closing and the idle callback, so visibility is checked
// too.
bool TPopupMenu::IsPoppedUp() const {
  return FMenuWidget && gtk_widget_get_visible(static_cast<GtkWidget*>(FMenuWidget));
}

void TPopupMenu::CloseMenu() {
  if (!FMenuWidget) return;
  // The menu's reference is dropped once it is destroyed.
  g_autoptr(GtkWidget) menu = static_cast<GtkWidget*>(std::exchange(FMenuWidget, nullptr));
  // Disconnected before the deactivation below, which would otherwise queue another idle callback.
  g_signal_handlers_disconnect_by_data(menu, this);
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
  gtk_widget_destroy(menu);
}

void TPopupMenu::Popup(int X, int Y) {
  Application->Initialize();
  CloseMenu();
  // Runs before the menu is built, so changes made by the handler appear in this showing.
  if (OnPopup) {
    TNotifyEvent handler = OnPopup;
    handler(this);
  }
  GtkWidget* menu = BuildMenu(FItems);
  // Takes the reference that CloseMenu later drops.
  g_object_ref_sink(menu);
  FMenuWidget = menu;
  // Dropped from the loop once the menu has closed (never inside its own
  // signal emission).
  g_signal_connect(menu, "deactivate", G_CALLBACK(TPopupMenuAccess::OnDeactivate), this);
  GdkRectangle point{X, Y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), gdk_get_default_root_window(), &point, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
}
