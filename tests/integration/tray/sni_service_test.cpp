// The notification-area service on StatusNotifierItem, seen from a test
// watcher on a private session bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "integration/tray/watcher_process.h"
#include "platform/tray/notifyicon.h"
#include "platform/tray/sni_tray_service.h"
#include "platform/win/messages.h"

namespace {

using vxo::platform::SniTrayService;
using vxo::platform::TrayPixels;
using vxo::testing::PumpUntil;
using vxo::testing::WatcherProcess;

constexpr UINT kId = 1005;
constexpr UINT kCallback = 2063;
// A made-up handle; the tests only compare it with what comes back in posted messages.
HWND const kOwner = reinterpret_cast<HWND>(0x1234);

// A square of one colour, with argb as 0xAARRGGBB.
TrayPixels Solid(int size, std::uint32_t argb) {
  TrayPixels p;
  p.width = p.height = size;
  p.argb.assign(std::size_t(size) * size, argb);
  return p;
}

// A picture with a pattern, so that row order and channel order show.
TrayPixels Pattern(int size) {
  TrayPixels p;
  p.width = p.height = size;
  // Rows are stored top to bottom, red growing with x and green with y: x=1, y=2 gives 0xFF081040.
  // At size 32 the largest value is 31 * 8 = 248, which still fits its byte; a larger picture
  // would spill into the next channel.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      p.argb.push_back(0xFF000000u | (std::uint32_t(x * 8) << 16) | (std::uint32_t(y * 8) << 8) | 0x40u);
  return p;
}

// One message the service asked to post. The defaulted comparison lets a test check the whole
// recorded sequence, order included, in one go.
struct Posted {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  bool operator==(const Posted&) const = default;
};

// Stands in for the window side of the service: icon handles are keys into pictures_, posted
// messages collect in posted_, and broadcasts are counted. The hooks capture the fixture, so a
// service must not outlive it; each test keeps its service as a local, which is destroyed first.
class SniServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pictures_[reinterpret_cast<HICON>(1)] = Pattern(32);
    // Half-transparent red, easy to tell from the opaque pattern when an icon is swapped.
    pictures_[reinterpret_cast<HICON>(2)] = Solid(32, 0x80FF0000u);
  }

  std::unique_ptr<SniTrayService> MakeService() {
    vxo::platform::TrayWindowHooks hooks;
    // An unknown handle gives an empty picture rather than failing.
    hooks.icon_pixels = [this](HICON h) {
      auto it = pictures_.find(h);
      return it == pictures_.end() ? TrayPixels{} : it->second;
    };
    hooks.post_message = [this](HWND w, UINT m, WPARAM wp, LPARAM lp) { posted_.push_back({w, m, wp, lp}); };
    hooks.broadcast_taskbar_created = [this] { ++broadcasts_; };
    return std::make_unique<SniTrayService>(hooks);
  }

  // A full record with callback message, icon and tip all flagged as valid. Tests reuse it for
  // add, modify and delete, changing only the fields they care about; hWnd and uID together form
  // the key.
  static NOTIFYICONDATA Record(HICON icon, const char* tip, UINT id = kId) {
    NOTIFYICONDATA d;
    d.cbSize = sizeof d;
    d.hWnd = kOwner;
    d.uID = id;
    d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    d.uCallbackMessage = kCallback;
    d.hIcon = icon;
    vxo::platform::CopyTipText(d.szTip, sizeof d.szTip, tip);
    return d;
  }

  // Uses the service side's own conversion, so comparing against it proves that the bytes survive
  // the trip but not that their order is right. The single-pixel checks in the first test pin the
  // order.
  static std::string ExpectedBytes(const TrayPixels& p) {
    auto v = vxo::platform::ToNetworkArgb(p);
    return std::string(v.begin(), v.end());
  }

  // The length comes from the decoder because pixel data contains zero bytes, which would cut a C
  // string short.
  static std::string Decoded(const nlohmann::json& pixmap) {
    gsize n = 0;
    guchar* raw = g_base64_decode(pixmap["argb"].get<std::string>().c_str(), &n);
    std::string s(reinterpret_cast<char*>(raw), n);
    g_free(raw);
    return s;
  }

  // The pixmap of the given width from an item record, or null json.
  static nlohmann::json PixmapOfSize(const nlohmann::json& item, int size) {
    for (const auto& p : item["pixmaps"])
      if (p["width"] == size) return p;
    return nullptr;
  }

  std::map<HICON, TrayPixels> pictures_;
  std::vector<Posted> posted_;
  int broadcasts_ = 0;
  WatcherProcess watcher_;
  const std::string id_ = SniTrayService::ItemId(kId);
};

TEST_F(SniServiceTest, AddExportsPictureTooltipAndStatus) {
  ASSERT_TRUE(watcher_.Start());
  auto service = MakeService();
  NOTIFYICONDATA d = Record(reinterpret_cast<HICON>(1), "Title\n    Body <b>&");
  ASSERT_TRUE(service->NotifyIcon(NIM_ADD, d));
  EXPECT_FALSE(service->NotifyIcon(NIM_ADD, d)) << "a second add of the same key is refused";

  // ItemById matches only items the watcher marks as loaded, so this waits past the bare
  // registration until the properties have been read.
  auto s = watcher_.WaitForStatus([&](const auto& st) { return !WatcherProcess::ItemById(st, id_).is_null(); });
  auto item = WatcherProcess::ItemById(s, id_);
  ASSERT_FALSE(item.is_null()) << s.dump();
  EXPECT_EQ(item["status"], "Active");
  EXPECT_EQ(item["category"], "ApplicationStatus");
  EXPECT_FALSE(item["item_is_menu"].get<bool>());
  EXPECT_EQ(item["tooltip"]["title"], "Title");
  // The first line of the tip becomes the title and the rest the text. Leading spaces are kept,
  // and markup characters are escaped.
  EXPECT_EQ(item["tooltip"]["text"], "    Body &lt;b&gt;&amp;");
  // The picture at its own size, byte for byte, plus scaled sizes.
  auto own = PixmapOfSize(item, 32);
  ASSERT_FALSE(own.is_null());
  EXPECT_EQ(own["height"], 32);
  EXPECT_EQ(Decoded(own), ExpectedBytes(pictures_[reinterpret_cast<HICON>(1)]));
  for (int size : {16, 22, 24, 48}) {
    auto p = PixmapOfSize(item, size);
    ASSERT_FALSE(p.is_null()) << size;
    // Four bytes for each pixel, so size 16 gives 1024 bytes.
    EXPECT_EQ(Decoded(p).size(), std::size_t(size) * size * 4);
  }
  // The first pixel is A=FF R=00 G=00 B=40 in network order.
  std::string bytes = Decoded(own);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(bytes[3]), 0x40);
}

TEST_F(SniServiceTest, ModifyEmitsChangesAndDeleteUnregisters) {
  ASSERT_TRUE(watcher_.Start());
  auto service = MakeService();
  NOTIFYICONDATA d = Record(reinterpret_cast<HICON>(1), "one");
  ASSERT_TRUE(service->NotifyIcon(NIM_ADD, d));
  // The item must be loaded before it is modified; otherwise the watcher could read the new values
  // on its first load and no update would be counted.
  watcher_.WaitForStatus([&](const auto& st) { return !WatcherProcess::ItemById(st, id_).is_null(); });

  d.hIcon = reinterpret_cast<HICON>(2);
  vxo::platform::CopyTipText(d.szTip, sizeof d.szTip, "two");
  ASSERT_TRUE(service->NotifyIcon(NIM_MODIFY, d));
  const std::string red = ExpectedBytes(pictures_[reinterpret_cast<HICON>(2)]);
  // Picture and tooltip may reach the watcher separately, so the wait ends only when both are new.
  auto s = watcher_.WaitForStatus([&](const auto& st) {
    auto i = WatcherProcess::ItemById(st, id_);
    return !i.is_null() && i["tooltip"]["title"] == "two" && !PixmapOfSize(i, 32).is_null() &&
           Decoded(PixmapOfSize(i, 32)) == red;
  });
  auto item = WatcherProcess::ItemById(s, id_);
  ASSERT_FALSE(item.is_null());
  EXPECT_EQ(item["tooltip"]["title"], "two");
  EXPECT_EQ(Decoded(PixmapOfSize(item, 32)), red);
  EXPECT_GE(item["icon_updates"].get<int>(), 1);
  EXPECT_GE(item["tooltip_updates"].get<int>(), 1);

  // A modify that changes nothing sends no signal.
  int icon_updates = item["icon_updates"];
  ASSERT_TRUE(service->NotifyIcon(NIM_MODIFY, d));

  ASSERT_TRUE(service->NotifyIcon(NIM_DELETE, d));
  // The key is gone after the first delete, so a repeated delete and a late modify are both
  // refused.
  EXPECT_FALSE(service->NotifyIcon(NIM_DELETE, d));
  EXPECT_FALSE(service->NotifyIcon(NIM_MODIFY, d));
  s = watcher_.WaitForStatus([](const auto& st) { return st["items"].empty(); });
  EXPECT_TRUE(s["items"].empty()) << s.dump();
  EXPECT_EQ(s["unregistrations"], 1);
  EXPECT_EQ(icon_updates, item["icon_updates"].get<int>());
}

TEST_F(SniServiceTest, HostRequestsBecomeCallbackMessages) {
  ASSERT_TRUE(watcher_.Start());
  auto service = MakeService();
  ASSERT_TRUE(service->NotifyIcon(NIM_ADD, Record(reinterpret_cast<HICON>(1), "tip")));
  watcher_.WaitForStatus([&](const auto& st) { return !WatcherProcess::ItemById(st, id_).is_null(); });

  // The middle button's request goes first; it must produce nothing.
  EXPECT_EQ(watcher_.Command("secondary-activate " + id_ + " 5 5")["ok"], true);
  // While Command waits for its answer it pumps this thread's loop, which lets the service in this
  // process serve the watcher's call.
  EXPECT_EQ(watcher_.Command("activate " + id_ + " 10 20")["ok"], true);
  ASSERT_TRUE(PumpUntil([&] { return posted_.size() >= 2; }));
  EXPECT_EQ(watcher_.Command("context-menu " + id_ + " 10 20")["ok"], true);
  ASSERT_TRUE(PumpUntil([&] { return posted_.size() >= 4; }));
  // Gives surplus messages time to arrive, so that the exact comparison below can catch them.
  vxo::testing::PumpFor(100);
  // One activation becomes a left press and release, one context-menu request a right press and
  // release. wparam carries the icon id and lparam the mouse message; the click position is not
  // passed on.
  std::vector<Posted> expected = {
      {kOwner, kCallback, kId, WM_LBUTTONDOWN},
      {kOwner, kCallback, kId, WM_LBUTTONUP},
      {kOwner, kCallback, kId, WM_RBUTTONDOWN},
      {kOwner, kCallback, kId, WM_RBUTTONUP},
  };
  EXPECT_EQ(posted_, expected);
}

TEST_F(SniServiceTest, WithoutWatcherAddFailsUntilOneAppears) {
  auto service = MakeService();
  ASSERT_TRUE(service->has_bus());
  NOTIFYICONDATA d = Record(reinterpret_cast<HICON>(1), "tip");
  EXPECT_FALSE(service->NotifyIcon(NIM_ADD, d));
  // The refused add left nothing behind to modify.
  EXPECT_FALSE(service->NotifyIcon(NIM_MODIFY, d));
  EXPECT_EQ(broadcasts_, 0);

  ASSERT_TRUE(watcher_.Start());
  // The service only announces the new watcher; the owner has to add its icon again, as the next
  // line does.
  ASSERT_TRUE(PumpUntil([&] { return broadcasts_ == 1; })) << "a new watcher is announced";
  ASSERT_TRUE(service->NotifyIcon(NIM_ADD, d));
  auto s = watcher_.WaitForStatus([&](const auto& st) { return !WatcherProcess::ItemById(st, id_).is_null(); });
  EXPECT_FALSE(WatcherProcess::ItemById(s, id_).is_null());
}

TEST_F(SniServiceTest, RestartedWatcherForgetsItemsAndIsBroadcast) {
  ASSERT_TRUE(watcher_.Start());
  auto service = MakeService();
  NOTIFYICONDATA d = Record(reinterpret_cast<HICON>(1), "tip");
  ASSERT_TRUE(service->NotifyIcon(NIM_ADD, d));
  watcher_.WaitForStatus([&](const auto& st) { return !WatcherProcess::ItemById(st, id_).is_null(); });
  EXPECT_EQ(broadcasts_, 0) << "the watcher that was there at start is not news";

  watcher_.Kill();
  // The loss of the watcher is noticed through the loop. Waiting for it here makes the next start
  // count as a new arrival.
  ASSERT_TRUE(PumpUntil([&] { return !service->watcher_present(); }));
  EXPECT_TRUE(service->NotifyIcon(NIM_MODIFY, d)) << "the item lives on while no tray is there";
  ASSERT_TRUE(watcher_.Start());
  ASSERT_TRUE(PumpUntil([&] { return broadcasts_ == 1; }));
  EXPECT_FALSE(service->NotifyIcon(NIM_MODIFY, d)) << "the new tray does not know the old item";
  ASSERT_TRUE(service->NotifyIcon(NIM_ADD, d));
  auto s = watcher_.WaitForStatus([&](const auto& st) { return !WatcherProcess::ItemById(st, id_).is_null(); });
  // Exactly one item: adding again after the restart leaves no duplicate of the old one.
  EXPECT_EQ(s["items"].size(), 1u);
}

TEST_F(SniServiceTest, IconsAreKeyedByOwnerAndIdentifier) {
  ASSERT_TRUE(watcher_.Start());
  auto service = MakeService();
  NOTIFYICONDATA a = Record(reinterpret_cast<HICON>(1), "a", 1);
  NOTIFYICONDATA b = Record(reinterpret_cast<HICON>(2), "b", 2);
  // Shares identifier 1 with a but gets another owner below. With a key made of the identifier
  // alone, this add would be refused, or deleting a would take c away too.
  NOTIFYICONDATA c = Record(reinterpret_cast<HICON>(2), "c", 1);
  c.hWnd = reinterpret_cast<HWND>(0x9999);
  ASSERT_TRUE(service->NotifyIcon(NIM_ADD, a));
  ASSERT_TRUE(service->NotifyIcon(NIM_ADD, b));
  ASSERT_TRUE(service->NotifyIcon(NIM_ADD, c));
  auto s = watcher_.WaitForStatus([](const auto& st) { return st["items"].size() == 3; });
  ASSERT_EQ(s["items"].size(), 3u);
  ASSERT_TRUE(service->NotifyIcon(NIM_DELETE, a));
  s = watcher_.WaitForStatus([](const auto& st) { return st["items"].size() == 2; });
  ASSERT_EQ(s["items"].size(), 2u);
  std::vector<std::string> titles;
  for (const auto& i : s["items"]) titles.push_back(i["tooltip"]["title"]);
  // The order in which the watcher lists items is not part of the check.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"b", "c"}));
}

TEST(SniServiceNoBus, AddFailsQuietlyWithoutSessionBus) {
  // Has to be set before the service is constructed, since the constructor is where the bus is
  // looked for. The path leads to no socket, so connecting fails.
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-no-bus", TRUE);
  // Empty hooks are enough, as each call here is expected to return false without reaching a tray.
  SniTrayService service({});
  EXPECT_FALSE(service.has_bus());
  NOTIFYICONDATA d;
  d.hWnd = kOwner;
  d.uID = kId;
  d.uFlags = NIF_TIP;
  EXPECT_FALSE(service.NotifyIcon(NIM_ADD, d));
  EXPECT_FALSE(service.NotifyIcon(NIM_MODIFY, d));
  EXPECT_FALSE(service.NotifyIcon(NIM_DELETE, d));
}

}  // namespace
