#include "platform/tray/desktop_tray.h"

#include "platform/tray/sni_tray_service.h"
#include "platform/vcl/imglist.h"
#include "platform/win/window.h"

namespace vxo::platform {

HICON IconHandle(const TIcon* icon) { return reinterpret_cast<HICON>(const_cast<TIcon*>(icon)); }

const TIcon* IconFromHandle(HICON icon) { return reinterpret_cast<const TIcon*>(icon); }

TrayPixels IconPixels(HICON handle) {
  TrayPixels p;
  const TIcon* icon = IconFromHandle(handle);
  if (!icon || !icon->GetArgbPixels(&p.width, &p.height, &p.argb)) return TrayPixels{};
  return p;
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
  // Intentionally never destroyed: items must outlive every component,
  // including those left behind on purpose until the process ends.
  static SniTrayService* service = new SniTrayService(std::move(hooks));
  SetTrayService(service);
  return *service;
}

}  // namespace vxo::platform
