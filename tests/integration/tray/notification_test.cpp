// Desktop notifications against a stand-in notification server on a private
// session bus (tests/support/notification_server.py).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "integration/tray/watcher_process.h"
#include "platform/tray/desktop_notification.h"

namespace {

using json = nlohmann::json;
using vxo::platform::DesktopNotifier;
using vxo::testing::PumpFor;
using vxo::testing::PumpUntil;

// The stand-in server as a child process.
class NotificationServer {
 public:
  ~NotificationServer() { Stop(); }

  // Blocks until the script prints its first line, which must contain "ready", so a test's first
  // Show finds a server already on the bus. With markup false the script gets --no-markup, for the
  // plain-text case.
  bool Start(bool markup = true) {
    std::vector<const char*> argv = {"/usr/bin/python3", VXO_TEST_NOTIFICATION_SERVER};
    if (!markup) argv.push_back("--no-markup");
    argv.push_back(nullptr);
    GError* e = nullptr;
    int out = -1;
    // Without automatic reaping the child stays available to the waitpid calls in Stop.
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv.data()), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                  nullptr, nullptr, &pid_, nullptr, &out, nullptr, &e)) {
      ADD_FAILURE() << e->message;
      g_error_free(e);
      return false;
    }
    FILE* f = fdopen(out, "r");
    char line[512] = {};
    const bool ready = fgets(line, sizeof line, f) && std::string(line).find("\"ready\"") != std::string::npos;
    fclose(f);
    EXPECT_TRUE(ready) << "the notification stand-in did not start";
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return ready;
  }

  // Asks the server to quit, then polls for about 2 seconds (200 rounds of 10 ms) before killing
  // it. Clearing pid_ makes a second call, such as the destructor's, return at once.
  void Stop() {
    if (pid_ <= 0) return;
    Call("Quit", nullptr);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) g_usleep(10000);
    // waitpid gives 0 only while the child still runs. If the loop above has reaped it, this call
    // returns -1 and the kill is skipped.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    g_spawn_close_pid(pid_);
    pid_ = 0;
    if (bus_) g_object_unref(bus_);
    bus_ = nullptr;
  }

  // Fetches what the server has received so far, as JSON. A failed call gives an empty array, so a
  // polling size check simply tries again.
  json Records() {
    GVariant* r = Call("Records", nullptr);
    if (!r) return json::array();
    const char* text = nullptr;
    // "&s" borrows the string from r, so it has to be parsed before r is released.
    g_variant_get(r, "(&s)", &text);
    json j = json::parse(text, nullptr, false);
    g_variant_unref(r);
    return j;
  }

  void InvokeDefault(guint32 id) {
    if (GVariant* r = Call("InvokeDefault", g_variant_new("(u)", id))) g_variant_unref(r);
  }

 private:
  // Blocks for up to 10 seconds without running the test's main loop, which works because the
  // server is another process. Errors are dropped and show up only as a null result.
  GVariant* Call(const char* method, GVariant* params) {
    if (!bus_) return nullptr;
    return g_dbus_connection_call_sync(bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.velmora.TestNotifications", method, params, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  }

  GPid pid_ = 0;
  GDBusConnection* bus_ = nullptr;
};

TEST(DesktopNotification, ShowsEscapedTextReplacesItsLastOneAndReportsTheClick) {
  NotificationServer server;
  ASSERT_TRUE(server.Start());
  DesktopNotifier notifier("蓝桥阅栏", "velmora", "velmora");
  int clicks = 0;
  ASSERT_TRUE(notifier.Show("您有新回复", "lina：<b>hi</b> & <a href=\"x\">y</a>", [&] { ++clicks; }));
  json records;
  // The server can hold the record before the notifier has learned its id, so both are awaited;
  // the replace check further down needs that id.
  ASSERT_TRUE(PumpUntil([&] { return (records = server.Records()).size() == 1 && notifier.last_id() != 0; }));
  // A copy, because later polls overwrite records while the first id is still needed.
  const json n = records[0];
  EXPECT_EQ(n["summary"], "您有新回复");
  // The server reads markup: the body's markup arrives inert, as entities.
  EXPECT_EQ(n["body"], "lina：&lt;b&gt;hi&lt;/b&gt; &amp; &lt;a href=&quot;x&quot;&gt;y&lt;/a&gt;");
  EXPECT_EQ(n["app_name"], "蓝桥阅栏");
  EXPECT_EQ(n["app_icon"], "velmora");
  EXPECT_EQ(n["hints"]["desktop-entry"], "velmora");
  EXPECT_EQ(n["replaces_id"], 0);
  ASSERT_GE(n["actions"].size(), 2u);
  EXPECT_EQ(n["actions"][0], "default");

  // A click on the notification runs the callback from the loop.
  server.InvokeDefault(n["id"].get<guint32>());
  ASSERT_TRUE(PumpUntil([&] { return clicks == 1; }));
  // A click on somebody else's notification does nothing.
  server.InvokeDefault(n["id"].get<guint32>() + 100);
  // That nothing happens can't be polled for, so the loop runs a while to let a stray callback
  // show itself.
  PumpFor(300);
  EXPECT_EQ(clicks, 1);

  // The next one replaces it: never more than one on the screen.
  ASSERT_TRUE(notifier.Show("2 条新私信", "alice：再见", [&] { clicks += 10; }));
  ASSERT_TRUE(PumpUntil([&] { return (records = server.Records()).size() == 2; }));
  EXPECT_EQ(records[1]["replaces_id"], n["id"]);
  EXPECT_EQ(records[1]["body"], "alice：再见");

  // Closing it takes it away; the next one is a new notification.
  notifier.Close();
  // No pumping in between: the id is forgotten as soon as Close returns.
  EXPECT_EQ(notifier.last_id(), 0u);
  ASSERT_TRUE(notifier.Show("t", "b", nullptr));
  ASSERT_TRUE(PumpUntil([&] { return (records = server.Records()).size() == 3; }));
  EXPECT_EQ(records[2]["replaces_id"], 0);
}

TEST(DesktopNotification, PlainServerGetsPlainTextAndBrokenTextIsMadeValid) {
  NotificationServer server;
  ASSERT_TRUE(server.Start(/*markup=*/false));
  DesktopNotifier notifier("蓝桥阅栏", "velmora", "velmora");
  // Each stray byte becomes its own U+FFFD: \xff gives one, the cut-off sequence \xe4\xbd gives
  // two. The < and & must arrive unescaped, since this server reads no markup.
  ASSERT_TRUE(notifier.Show("t\xff", "a < b & \xe4\xbd", nullptr));
  json records;
  ASSERT_TRUE(PumpUntil([&] { return (records = server.Records()).size() == 1; }));
  EXPECT_EQ(records[0]["body"], "a < b & \xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(records[0]["summary"], "t\xEF\xBF\xBD");
}

TEST(DesktopNotification, NoServerIsNoError) {
  DesktopNotifier notifier("蓝桥阅栏", "velmora", "velmora");
  EXPECT_TRUE(notifier.Show("t", "b", nullptr));
  // Show has already returned true, so a missing server can only be noticed later, from the loop;
  // the id must still be 0 by then.
  PumpFor(500);
  EXPECT_EQ(notifier.last_id(), 0u);
}

}  // namespace
