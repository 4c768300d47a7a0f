#include "platform/tray/desktop_tray.h"

#include <glib.h>

#include <map>

#include "platform/tray/sni_tray_service.h"
#include "platform/vcl/imglist.h"
#include "platform/vcl/menus.h"
#include "platform/win/window.h"

namespace vxo::platform {
namespace {

// A popup menu as the notification area exports it. Entries keep their
// number for as long as their item lives, so a desktop's click names the
// item it showed.
class PopupMenuSource final : public TrayMenuSource {
 public:
  explicit PopupMenuSource(TPopupMenu* menu) : menu_(menu) {
    token_ = menu_->AddChangeListener([this] { ScheduleChanged(); });
  }
  ~PopupMenuSource() override {
    TPopupMenu::RemoveChangeListener(menu_, token_);
    if (idle_) g_source_remove(idle_);
  }

  TrayMenuEntry Snapshot() override {
    TrayMenuEntry root;
    root.id = 0;
    std::map<const TMenuItem*, int> seen;
    AddChildren(menu_->Items(), &root, &seen);
    // Forget the numbers of items that are gone.
    for (auto it = ids_.begin(); it != ids_.end();) it = seen.count(it->first) ? std::next(it) : ids_.erase(it);
    return root;
  }

  void Activate(int id) override {
    for (const auto& [item, number] : ids_) {
      if (number != id) continue;
      TMenuItem* chosen = const_cast<TMenuItem*>(item);
      if (IsMenuItemAlive(chosen) && chosen->Enabled() && chosen->Count() == 0 && !chosen->IsLine())
        RunMenuItemClick(chosen);
      return;
    }
  }

 private:
  void AddChildren(const TMenuItem* parent, TrayMenuEntry* out, std::map<const TMenuItem*, int>* seen) {
    for (int i = 0; i < parent->Count(); ++i) {
      const TMenuItem* item = parent->Items(i);
      TrayMenuEntry entry;
      auto known = ids_.find(item);
      entry.id = known != ids_.end() ? known->second : (ids_[item] = ++last_id_);
      (*seen)[item] = entry.id;
      entry.separator = item->IsLine();
      if (!entry.separator) entry.label = MenuMnemonicLabel(item->Caption());
      entry.enabled = item->Enabled();
      entry.visible = item->Visible();
      entry.toggle_state = item->Checked() ? 1 : -1;
      AddChildren(item, &entry, seen);
      out->children.push_back(std::move(entry));
    }
  }

  // Several changes in a row (a handler that sets a few check marks) go out
  // as one update, from the loop.
  void ScheduleChanged() {
    if (idle_) return;
    idle_ = g_idle_add(
        [](gpointer self) -> gboolean {
          auto* source = static_cast<PopupMenuSource*>(self);
          source->idle_ = 0;
          source->NotifyChanged();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  TPopupMenu* menu_;
  int token_ = 0;
  guint idle_ = 0;
  int last_id_ = 0;
  std::map<const TMenuItem*, int> ids_;
};

}  // namespace

HICON IconHandle(const TIcon* icon) { return reinterpret_cast<HICON>(const_cast<TIcon*>(icon)); }

const TIcon* IconFromHandle(HICON icon) { return reinterpret_cast<const TIcon*>(icon); }

TrayPixels IconPixels(HICON handle) {
  TrayPixels p;
  const TIcon* icon = IconFromHandle(handle);
  if (!icon || !icon->GetArgbPixels(&p.width, &p.height, &p.argb)) return TrayPixels{};
  return p;
}

void SetTrayIconMenu(HWND owner, UINT id, TPopupMenu* menu) {
  if (TrayService* service = InstalledTrayService())
    service->SetIconMenu(owner, id, menu ? std::make_shared<PopupMenuSource>(menu) : nullptr);
}

bool TrayIconShown(HWND owner, UINT id) {
  TrayService* service = InstalledTrayService();
  return service && service->IconShown(owner, id);
}

TrayService& EnsureDesktopTrayService() {
  if (TrayService* installed = InstalledTrayService()) return *installed;
  TrayWindowHooks hooks;
  hooks.icon_pixels = IconPixels;
  hooks.post_message = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A window that is gone (an icon left behind by a destroyed owner) just
    // does not get the message.
    PostMessage(window, message, wParam, lParam);
  };
  hooks.broadcast_taskbar_created = [] {
    static const UINT taskbar_created = RegisterWindowMessage("TaskbarCreated");
    PostMessage(HWND_BROADCAST, taskbar_created, 0, 0);
  };
  hooks.broadcast_tray_gone = [] {
    static const UINT tray_gone = RegisterWindowMessage(kTrayGoneMessage);
    PostMessage(HWND_BROADCAST, tray_gone, 0, 0);
  };
  // Intentionally never destroyed: items must outlive every component,
  // including those left behind on purpose until the process ends.
  static SniTrayService* service = new SniTrayService(std::move(hooks));
  SetTrayService(service);
  return *service;
}

}  // namespace vxo::platform
