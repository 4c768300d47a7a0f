// The display-less half of the notification area: the tooltip field, the
// pixel order of exported pictures, and the call without a service.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/text/text.h"
#include "platform/tray/notifyicon.h"

namespace {

using vxo::platform::CopyTipText;
using vxo::platform::ToNetworkArgb;
using vxo::platform::TrayPixels;
using vxo::platform::text::Utf8PrefixLength;

// Checks the tray code that works without a display: copying a tooltip into a fixed-size field,
// turning pixels into bytes, and passing Shell_NotifyIcon calls on to an installed service. The
// tooltip cases put guard bytes around the field and cut the text between whole UTF-8 characters.
// The installed service is state shared by the whole process, so a test that sets one must clear
// it again; calls without a service are expected to return FALSE.
TEST(TipField, CutsAtCharacterBoundaryAndNeverOverruns) {
  const std::string han = "\xE4\xB8\xAD";  // one three-byte character
  struct Case {
    const char* name;
    std::string text;
    // Bytes copied, without the terminator. The field leaves room for 127: 125 letters plus a
    // three-byte character would need 128, so the cut falls at 125, and 60 such characters are cut
    // to 42, which is 126 bytes.
    std::size_t expected;
  } cases[] = {
      {"empty", "", 0},
      {"short", "Body", 4},
      {"exactly 127", std::string(127, 'a'), 127},
      {"128 ascii", std::string(128, 'a'), 127},
      {"three-byte char straddling", std::string(125, 'a') + han, 125},
      {"three-byte char ending at 127", std::string(124, 'a') + han + "b", 127},
      {"all chinese", [&] { std::string s; for (int i = 0; i < 60; ++i) s += han; return s; }(), 126},
      {"two-byte char straddling", std::string(126, 'a') + "\xC3\xA9", 126},
  };
  for (const auto& c : cases) {
    // Guard bytes around the field catch any write past it.
    char buffer[NOTIFYICON_TIP_SIZE + 2];
    std::memset(buffer, 0x5A, sizeof buffer);
    char* field = buffer + 1;
    std::size_t n = CopyTipText(field, NOTIFYICON_TIP_SIZE, c.text);
    EXPECT_EQ(n, c.expected) << c.name;
    // Building a string from the field stops at the first zero byte, so this checks the terminator
    // as well as the text.
    EXPECT_EQ(std::string(field), c.text.substr(0, c.expected)) << c.name;
    EXPECT_EQ(buffer[0], 0x5A) << c.name;
    EXPECT_EQ(buffer[NOTIFYICON_TIP_SIZE + 1], 0x5A) << c.name;
    // With 127 bytes the terminator is the last byte of the field and nothing is left to check;
    // with 126 the one byte after it is still inspected.
    if (n + 1 < NOTIFYICON_TIP_SIZE) {
      EXPECT_EQ(field[n + 1], 0x5A) << c.name << ": nothing beyond the terminator is touched";
    }
  }
}

TEST(TipField, TinyFieldsHoldOnlyTheTerminator) {
  char one[1] = {'x'};
  EXPECT_EQ(CopyTipText(one, 1, "abc"), 0u);
  EXPECT_EQ(one[0], '\0');
  // A size of zero leaves no room even for the terminator, so the result is 0.
  EXPECT_EQ(CopyTipText(one, 0, "abc"), 0u);
  // Two bytes cannot hold the three-byte character, so the prefix is empty rather than broken. A
  // limit beyond the end gives the text's own length.
  EXPECT_EQ(Utf8PrefixLength("\xE4\xB8\xAD", 2), 0u);
  EXPECT_EQ(Utf8PrefixLength("ab", 5), 2u);
}

TEST(TrayPixels, NetworkOrderIsAlphaRedGreenBlue) {
  TrayPixels p;
  p.width = 2;
  p.height = 1;
  p.argb = {0x80102030u, 0xFFA0B0C0u};
  // Each pixel is written from its highest byte down, whatever the machine's byte order:
  // 0x80102030 becomes 80 10 20 30, while a plain memory copy on a little-endian machine would
  // give 30 20 10 80.
  auto bytes = ToNetworkArgb(p);
  std::vector<std::uint8_t> expected = {0x80, 0x10, 0x20, 0x30, 0xFF, 0xA0, 0xB0, 0xC0};
  EXPECT_EQ(bytes, expected);
}

TEST(TrayPixels, InconsistentPictureExportsNothing) {
  TrayPixels p;
  p.width = 4;
  p.height = 4;
  // A 4 by 4 picture needs 16 pixels, so empty() also has to be true when size and data disagree.
  p.argb.assign(15, 0xFFFFFFFFu);  // one pixel short
  EXPECT_TRUE(p.empty());
  EXPECT_TRUE(ToNetworkArgb(p).empty());
  EXPECT_TRUE(ToNetworkArgb(TrayPixels{}).empty());
}

TEST(ShellNotifyIcon, RefusedWithoutService) {
  NOTIFYICONDATA d;
  d.uFlags = NIF_TIP;
  EXPECT_EQ(vxo::platform::InstalledTrayService(), nullptr);
  EXPECT_EQ(Shell_NotifyIcon(NIM_ADD, &d), FALSE);
  EXPECT_EQ(Shell_NotifyIcon(NIM_ADD, nullptr), FALSE);
}

// Stands in for the desktop's tray. It stores what it was given and returns whatever answer the
// test has set; last_message starts at 99 so that a call that did not arrive cannot pass for a
// real message.
class RecordingTray final : public vxo::platform::TrayService {
 public:
  bool NotifyIcon(DWORD message, const NOTIFYICONDATAA& data) override {
    last_message = message;
    last_tip = data.szTip;
    return answer;
  }
  DWORD last_message = 99;
  std::string last_tip;
  bool answer = true;
};

TEST(ShellNotifyIcon, GoesToTheInstalledService) {
  RecordingTray tray;
  vxo::platform::SetTrayService(&tray);
  NOTIFYICONDATA d;
  CopyTipText(d.szTip, sizeof d.szTip, "hello");
  EXPECT_EQ(Shell_NotifyIcon(NIM_MODIFY, &d), TRUE);
  EXPECT_EQ(tray.last_message, NIM_MODIFY);
  EXPECT_EQ(tray.last_tip, "hello");
  // The service is still called, so this FALSE is its own answer passed back. The last check gets
  // FALSE because no service is installed.
  tray.answer = false;
  EXPECT_EQ(Shell_NotifyIcon(NIM_DELETE, &d), FALSE);
  // The service is a local object registered by address, so it must be removed before it goes out
  // of scope.
  vxo::platform::SetTrayService(nullptr);
  EXPECT_EQ(Shell_NotifyIcon(NIM_DELETE, &d), FALSE);
}

}  // namespace
