/*
 * Forwards Shell_NotifyIcon to the one service whose pointer is held here without ownership, and
 * converts pictures and tooltip texts into the forms a tray needs.
 */
#include "platform/tray/notifyicon.h"

#include <cstring>

#include "platform/text/text.h"

namespace vxo::platform {
namespace {

TrayService* g_service = nullptr;

}  // namespace

std::vector<std::uint8_t> ToNetworkArgb(const TrayPixels& pixels) {
  std::vector<std::uint8_t> out;
  if (pixels.empty()) return out;
  out.reserve(pixels.argb.size() * 4);
  for (std::uint32_t p : pixels.argb) {
    // Shifting fixes the byte order whatever the host's is: 0x80FF2010 goes out as 80 FF 20 10.
    out.push_back(static_cast<std::uint8_t>(p >> 24));
    out.push_back(static_cast<std::uint8_t>(p >> 16));
    out.push_back(static_cast<std::uint8_t>(p >> 8));
    out.push_back(static_cast<std::uint8_t>(p));
  }
  return out;
}

std::size_t CopyTipText(char* field, std::size_t size, std::string_view text) {
  if (size == 0) return 0;
  std::size_t n = vxo::platform::text::Utf8PrefixLength(text, size - 1);
  // An empty view may carry a null pointer, which memcpy must not get even for zero bytes.
  if (n > 0) std::memcpy(field, text.data(), n);
  field[n] = '\0';
  return n;
}

void SetTrayService(TrayService* service) { g_service = service; }

TrayService* InstalledTrayService() { return g_service; }

}  // namespace vxo::platform

BOOL Shell_NotifyIcon(DWORD message, NOTIFYICONDATAA* data) {
  vxo::platform::TrayService* service = vxo::platform::InstalledTrayService();
  if (!data || !service) return FALSE;
  return service->NotifyIcon(message, *data) ? TRUE : FALSE;
}
