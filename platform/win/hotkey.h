// System-wide hot keys: a narrow interface. The X11 implementation is
// installed by the application object; without it registration fails.
#pragma once

#include <vector>

#include "platform/win/messages.h"
#include "platform/win/windef.h"

namespace vxo::platform {

class HotKeyService {
 public:
  virtual ~HotKeyService() = default;
  // Registers `vk` (a virtual-key code) with MOD_* modifiers for `window`;
  // WM_HOTKEY with `id` reaches the window when the key is pressed anywhere.
  // False when the key is taken by another client or cannot be grabbed.
  virtual bool Register(HWND window, int id, UINT modifiers, UINT vk) = 0;
  virtual bool Unregister(HWND window, int id) = 0;
  // A window that goes takes its keys with it.
  void ForgetWindow(HWND window) {
    for (int id : IdsOf(window)) Unregister(window, id);
  }

 protected:
  // The ids `window` holds now.
  virtual std::vector<int> IdsOf(HWND) const { return {}; }
};

// The ids `window` holds in a service's list of registrations (records with
// `window` and `id`).
template <class Registrations>
std::vector<int> IdsOfWindow(const Registrations& registrations, HWND window) {
  std::vector<int> ids;
  for (const auto& r : registrations)
    if (r.window == window) ids.push_back(r.id);
  return ids;
}

// Null restores the fallback, which refuses every registration.
void SetHotKeyService(HotKeyService* service);
HotKeyService& CurrentHotKeyService();

}  // namespace vxo::platform

BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT vk);
BOOL UnregisterHotKey(HWND window, int id);
