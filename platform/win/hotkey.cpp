/*
 * Routes the global hot key functions to the installed service, or to a fallback that refuses
 * everything, so callers need no null check.
 */
#include "platform/win/hotkey.h"

namespace vxo::platform {
namespace {

class NoHotKeys final : public HotKeyService {
 public:
  bool Register(HWND, int, UINT, UINT) override { return false; }
  bool Unregister(HWND, int) override { return false; }
};

NoHotKeys g_fallback;
// Borrowed, not deleted here: an installed service must stay alive until it is replaced.
HotKeyService* g_service = nullptr;

}  // namespace

void SetHotKeyService(HotKeyService* service) { g_service = service; }

HotKeyService& CurrentHotKeyService() { return g_service ? *g_service : g_fallback; }

}  // namespace vxo::platform

BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT vk) {
  return vxo::platform::CurrentHotKeyService().Register(window, id, modifiers, vk) ? TRUE : FALSE;
}

BOOL UnregisterHotKey(HWND window, int id) {
  return vxo::platform::CurrentHotKeyService().Unregister(window, id) ? TRUE : FALSE;
}
