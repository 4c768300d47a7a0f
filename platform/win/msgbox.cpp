#include "platform/win/msgbox.h"

#include <cstdio>

namespace vxo::platform {
namespace {

// Used until the application installs the desktop service (and in tools and
// display-less tests): the box still leaves a trace instead of vanishing.
class StderrMessageBox final : public MessageBoxService {
 public:
  int Show(HWND, const std::string& text, const std::string& caption, UINT type) override {
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return (type & 0x0F) == MB_YESNO ? IDYES : IDOK;
  }
};

StderrMessageBox g_fallback;
MessageBoxService* g_service = nullptr;

}  // namespace

void SetMessageBoxService(MessageBoxService* service) { g_service = service; }

MessageBoxService& CurrentMessageBoxService() { return g_service ? *g_service : g_fallback; }

}  // namespace vxo::platform

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  return vxo::platform::CurrentMessageBoxService().Show(owner, text ? text : "", caption ? caption : "", type);
}
