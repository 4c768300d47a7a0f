// The tray icon's popup menu as desktops see it over com.canonical.dbusmenu:
// a client on its own bus connection reads the layout, follows the change
// signals and clicks entries, with the test watcher as the notification area.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "integration/tray/component_fixture.h"
#include "integration/tray/watcher_process.h"
#include "platform/tray/desktop_tray.h"
#include "platform/tray/sni_tray_service.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/imglist.h"
#include "platform/vcl/menus.h"
#include "platform/win/loop.h"
#include "trayicon/NewTrayIcon.h"

namespace {

using vxo::testing::PumpFor;
using vxo::testing::PumpUntil;
using vxo::testing::WatcherProcess;
using json = nlohmann::json;

// One entry of a layout as the client reads it.
struct Node {
  // The initial values stand for properties the menu did not send: ReadNode overwrites a field
  // only when its key is in the dictionary. An empty toggle_type therefore means that no check
  // mark was announced, and an entry counts as enabled and visible unless told otherwise.
  int id = -1;
  std::string type, label, toggle_type, children_display;
  int toggle_state = -1;
  bool enabled = true, visible = true;
  std::vector<Node> children;
};

// Unpacks one (ia{sv}av) tuple: the id, the property dictionary and the children. Each child is
// the same kind of tuple wrapped in a variant, so the function calls itself and copies the whole
// subtree into plain values that no longer depend on the GVariant.
Node ReadNode(GVariant* v) {
  Node n;
  GVariant* props = nullptr;
  GVariant* kids = nullptr;
  // The @ forms hand out new references to the dictionary and the child array, which is why both
  // are released at the end.
  g_variant_get(v, "(i@a{sv}@av)", &n.id, &props, &kids);
  GVariantIter it;
  const char* key;
  GVariant* value;
  g_variant_iter_init(&it, props);
  // "&s" lends the key without a copy, while "v" returns a new reference to the value that has to
  // be dropped in each round.
  while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
    std::string k = key;
    if (k == "type") n.type = g_variant_get_string(value, nullptr);
    if (k == "label") n.label = g_variant_get_string(value, nullptr);
    if (k == "toggle-type") n.toggle_type = g_variant_get_string(value, nullptr);
    if (k == "toggle-state") n.toggle_state = g_variant_get_int32(value);
    if (k == "children-display") n.children_display = g_variant_get_string(value, nullptr);
    if (k == "enabled") n.enabled = g_variant_get_boolean(value);
    if (k == "visible") n.visible = g_variant_get_boolean(value);
    g_variant_unref(value);
  }
  g_variant_iter_init(&it, kids);
  GVariant* child;
  // "v" strips the variant wrapper, so ReadNode gets the tuple it expects.
  while (g_variant_iter_next(&it, "v", &child)) {
    n.children.push_back(ReadNode(child));
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(kids);
  return n;
}

// A D-Bus menu client on a connection of its own. Its calls run while the
// loop of this process keeps turning, since the menu lives here too.
class MenuClient {
 public:
  MenuClient(const std::string& bus_name, const std::string& path) : name_(bus_name), path_(path) {
    GError* e = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &e);
    // g_bus_get_sync would return the connection shared by the whole process. Opening one by
    // address makes the client a separate peer on the bus, and the MESSAGE_BUS_CONNECTION flag
    // makes GDBus say Hello, without which the bus daemon gives it no unique name.
    bus_ = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
    g_free(address);
    if (!bus_) {
      ADD_FAILURE() << e->message;
      g_error_free(e);
      return;
    }
    // With no sender and no member given, the subscription catches every signal of the interface
    // on this path. The callback is dispatched by the main loop, so the lists below grow only
    // while a test pumps.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_, nullptr, "com.canonical.dbusmenu", nullptr, path_.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* params,
           gpointer self) {
          auto* client = static_cast<MenuClient*>(self);
          client->signals_.push_back(signal);
          if (std::string(signal) == "ItemsPropertiesUpdated") {
            gchar* text = g_variant_print(params, FALSE);
            client->property_updates_.push_back(text);
            g_free(text);
          }
        },
        this, nullptr);
  }
  // The subscription holds a raw pointer to this object, so it is removed before the connection is
  // closed and released.
  ~MenuClient() {
    if (bus_) {
      g_dbus_connection_signal_unsubscribe(bus_, subscription_);
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
  }

  // Calls a method and waits for its answer (null on an error, kept in error()).
  GVariant* Call(const char* method, GVariant* params, const char* iface = "com.canonical.dbusmenu") {
    struct Result {
      bool done = false;
      GVariant* value = nullptr;
      std::string error;
    } r;
    // The call consumes the floating params, so callers pass a fresh g_variant_new() and do not
    // release it. No reply type is given, so an answer of any shape is accepted. The returned
    // value belongs to the caller.
    g_dbus_connection_call(
        bus_, name_.c_str(), path_.c_str(), iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* out = static_cast<Result*>(data);
          GError* e = nullptr;
          out->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &e);
          if (e) {
            out->error = e->message;
            g_error_free(e);
          }
          out->done = true;
        },
        &r);
    EXPECT_TRUE(PumpUntil([&] { return r.done; }));
    // The text is replaced on each call and is empty after a successful one. An error reply does
    // not fail the test here, so tests can provoke one on purpose and check for null.
    error_ = r.error;
    return r.value;
  }

  Node Layout(unsigned* revision = nullptr) {
    // Parent 0 with depth -1 asks for the whole tree, and the empty name list asks for all
    // properties.
    GVariant* r = Call("GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!r) {
      ADD_FAILURE() << "GetLayout: " << error_;
      return {};
    }
    guint32 rev = 0;
    GVariant* layout = nullptr;
    g_variant_get(r, "(u@(ia{sv}av))", &rev, &layout);
    if (revision) *revision = rev;
    Node n = ReadNode(layout);
    g_variant_unref(layout);
    g_variant_unref(r);
    return n;
  }

  // True means only that the menu answered the Event call without an error. Whether a handler ran
  // has to be read from what the handler leaves behind, after pumping the loop.
  bool Click(int id, const char* event = "clicked") {
    GVariant* r = Call("Event", g_variant_new("(isvu)", id, event, g_variant_new_int32(0), 0u));
    if (r) g_variant_unref(r);
    return r != nullptr;
  }

  const std::string& error() const { return error_; }
  // Signal names in order of arrival since the client was made; repeated signals are kept as
  // separate entries.
  std::vector<std::string> signals_;
  // The arguments of each ItemsPropertiesUpdated signal as printed text. Tests clear the list
  // before a change so that the next wait sees only new updates.
  std::vector<std::string> property_updates_;

 private:
  std::string name_, path_;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  std::string error_;
};

// Searches depth first, the entry itself before its children, so the first match in menu order
// wins. The result points into the tree passed in and is null when no label matches exactly.
const Node* FindLabel(const Node& n, const std::string& label) {
  if (n.label == label) return &n;
  for (const Node& c : n.children)
    if (const Node* f = FindLabel(c, label)) return f;
  return nullptr;
}

class DBusMenuTest : public vxo::testing::TrayComponentTest {
 protected:
  void SetUp() override {
    images_ = NewPictureList();
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
    gdk_pixbuf_fill(p, 0xFF0000FFu);
    images_->AddPixbuf(p);
    g_object_unref(p);

    // The shape of the program's tray menu.
    menu_ = new TPopupMenu(nullptr);
    // Without a parent the entry goes to the top level. The handler reads the caption from the
    // sender at click time, so clicked_ shows which item the click really reached.
    auto item = [this](const char* caption, TMenuItem* parent = nullptr) {
      auto* i = new TMenuItem(nullptr);
      i->SetCaption(caption);
      i->OnClick = [this](TObject* sender) { clicked_.push_back(static_cast<TMenuItem*>(sender)->Caption()); };
      (parent ? parent : menu_->Items())->Add(i);
      return i;
    };
    settings_ = item("设置");
    // The sub-menu's own entry gets no handler, so a click sent to it must leave clicked_
    // unchanged.
    settings_->OnClick = nullptr;
    start_ = item("随系统启动", settings_);
    start_->SetChecked(true);
    item("取消自动登录", settings_);
    item("-");
    item("帮助...");
    // In a caption "&A" marks the mnemonic and "&&" stands for a literal ampersand. The client
    // should read this one as "_About & more".
    about_ = item("&About && more");
    item("-");
    exit_ = item("退出");
  }

  // The icon refers to the menu and the picture list, so it goes first. Tests that delete one of
  // these themselves set the pointer to null, which makes the delete here do nothing.
  void TearDown() override {
    delete tray_;
    delete menu_;
    delete images_;
  }

  // The icon with the menu, shown to the watcher; returns its record.
  json ShowIcon(bool with_menu = true) {
    tray_ = new TNewTrayIcon(nullptr);
    tray_->SetIconSource(srcImageList);
    tray_->SetImageList(images_);
    tray_->SetVisible(true);
    // The menu is attached after the icon has been made visible, so the tests also cover a menu
    // that arrives late.
    if (with_menu) tray_->SetPopupMenu(menu_);
    json s = watcher_.WaitForStatus([&](const json& st) {
      json i = WatcherProcess::ItemById(st, id_);
      return !i.is_null() && i["loaded"] == true;
    });
    return WatcherProcess::ItemById(s, id_);
  }

  WatcherProcess watcher_;
  TImageList* images_ = nullptr;
  TPopupMenu* menu_ = nullptr;
  TNewTrayIcon* tray_ = nullptr;
  TMenuItem *settings_ = nullptr, *start_ = nullptr, *about_ = nullptr, *exit_ = nullptr;
  std::vector<std::string> clicked_;
  // The id comes from a class constant, so an icon that is deleted and created again is found
  // under the same id.
  const std::string id_ = vxo::platform::SniTrayService::ItemId(TNewTrayIcon::IconIdentifier);
};

TEST_F(DBusMenuTest, LayoutMatchesThePopupMenu) {
  ASSERT_TRUE(watcher_.Start());
  json item = ShowIcon();
  ASSERT_FALSE(item.is_null());
  EXPECT_EQ(item["menu"], "/MenuBar");
  EXPECT_TRUE(item["has_menu"]);
  EXPECT_FALSE(item["item_is_menu"]) << "a left click stays Activate";

  MenuClient client(item["bus_name"], item["menu"]);
  Node root = client.Layout();
  EXPECT_EQ(root.id, 0);
  // Two separators and four captioned entries; the two entries under the first one are counted
  // separately.
  ASSERT_EQ(root.children.size(), 6u);
  const Node& settings = root.children[0];
  EXPECT_EQ(settings.label, "设置");
  EXPECT_EQ(settings.children_display, "submenu");
  ASSERT_EQ(settings.children.size(), 2u);
  EXPECT_EQ(settings.children[0].label, "随系统启动");
  EXPECT_EQ(settings.children[0].toggle_type, "checkmark");
  EXPECT_EQ(settings.children[0].toggle_state, 1);
  EXPECT_EQ(settings.children[1].label, "取消自动登录");
  EXPECT_EQ(settings.children[1].toggle_type, "") << "unchecked items carry no check mark";
  EXPECT_EQ(root.children[1].type, "separator");
  EXPECT_EQ(root.children[2].label, "帮助...");
  EXPECT_EQ(root.children[3].label, "_About & more") << "the mnemonic in the protocol's form";
  EXPECT_EQ(root.children[4].type, "separator");
  EXPECT_EQ(root.children[5].label, "退出");
  EXPECT_TRUE(root.children[5].children.empty());

  // Ids are unique; a part of the tree can be asked for by its id.
  std::vector<int> ids;
  // A lambda cannot call itself by name, so the recursion goes through a std::function.
  std::function<void(const Node&)> collect = [&](const Node& n) {
    ids.push_back(n.id);
    for (const Node& c : n.children) collect(c);
  };
  collect(root);
  // adjacent_find compares neighbours only, so equal ids have to be brought together by sorting
  // first.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  // Depth 0 asks for the entry alone, without its children.
  GVariant* part = client.Call("GetLayout", g_variant_new("(ii@as)", settings.id, 0, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(part, nullptr) << client.error();
  g_variant_unref(part);
  // An id that is not in the menu must be answered with an error, which Call turns into null.
  EXPECT_EQ(client.Call("GetLayout", g_variant_new("(ii@as)", 4242, -1, g_variant_new_strv(nullptr, 0))), nullptr);

  // The interface's own properties.
  GVariant* version = client.Call("Get", g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"),
                                  "org.freedesktop.DBus.Properties");
  ASSERT_NE(version, nullptr) << client.error();
  GVariant* v = nullptr;
  // Properties.Get wraps its answer in a tuple holding a variant, so the value is unwrapped once
  // more and both layers are released.
  g_variant_get(version, "(v)", &v);
  EXPECT_EQ(g_variant_get_uint32(v), 3u);
  g_variant_unref(v);
  g_variant_unref(version);
}

TEST_F(DBusMenuTest, ChangesAreSignalled) {
  ASSERT_TRUE(watcher_.Start());
  json item = ShowIcon();
  MenuClient client(item["bus_name"], item["menu"]);
  unsigned revision = 0;
  Node root = client.Layout(&revision);
  const int start_id = root.children[0].children[0].id;

  // A check mark that goes away: its properties are updated, the layout is not.
  start_->SetChecked(false);
  // The signal has to travel over the bus to the client's connection, so the change is not visible
  // to it until the loop has run.
  ASSERT_TRUE(PumpUntil([&] { return !client.property_updates_.empty(); }));
  EXPECT_NE(client.property_updates_.back().find("toggle-type"), std::string::npos)
      << client.property_updates_.back();
  EXPECT_NE(client.property_updates_.back().find(std::to_string(start_id)), std::string::npos);
  Node now = client.Layout();
  EXPECT_EQ(now.children[0].children[0].toggle_type, "");
  EXPECT_EQ(now.children[0].children[0].id, start_id);

  // And comes back.
  client.property_updates_.clear();
  start_->SetChecked(true);
  ASSERT_TRUE(PumpUntil([&] { return !client.property_updates_.empty(); }));
  // The update was printed without type annotations, so the int32 value appears as a bare 1 inside
  // the variant's angle brackets.
  EXPECT_NE(client.property_updates_.back().find("'toggle-state': <1>"), std::string::npos)
      << client.property_updates_.back();
  EXPECT_EQ(client.Layout().children[0].children[0].toggle_state, 1);

  // Several changes in one go make one update.
  client.property_updates_.clear();
  // Both setters run before the loop turns again, so the menu can gather them. The pump after them
  // leaves time for a second update to arrive, which the count of one would expose.
  about_->SetCaption("About");
  about_->SetEnabled(false);
  PumpFor(300);
  EXPECT_EQ(client.property_updates_.size(), 1u);
  const Node* about = FindLabel(client.Layout(), "About");
  ASSERT_NE(about, nullptr);
  EXPECT_FALSE(about->enabled);

  // A new item changes the layout: LayoutUpdated and a new revision.
  auto* extra = new TMenuItem(nullptr);
  extra->SetCaption("新消息提醒");
  settings_->Add(extra);
  ASSERT_TRUE(PumpUntil([&] {
    return std::find(client.signals_.begin(), client.signals_.end(), "LayoutUpdated") != client.signals_.end();
  }));
  unsigned later = 0;
  Node grown = client.Layout(&later);
  // The revision is compared with the one read at the start of the test, before any change was
  // made.
  EXPECT_GT(later, revision);
  ASSERT_EQ(grown.children[0].children.size(), 3u);
  EXPECT_EQ(grown.children[0].children[2].label, "新消息提醒");
}

TEST_F(DBusMenuTest, ClickedRunsTheSameHandlerAsThePopupMenu) {
  ASSERT_TRUE(watcher_.Start());
  json item = ShowIcon();
  MenuClient client(item["bus_name"], item["menu"]);
  // The handler of the start item toggles its own check mark, as the
  // program's does.
  start_->OnClick = [this](TObject* sender) {
    clicked_.push_back("start");
    auto* self = static_cast<TMenuItem*>(sender);
    self->SetChecked(!self->Checked());
  };
  Node root = client.Layout();
  const int start_id = root.children[0].children[0].id;
  const int exit_id = root.children[5].id;

  ASSERT_TRUE(client.Click(exit_id)) << client.error();
  // A successful Event call does not promise that the handler has already run, hence the wait.
  ASSERT_TRUE(PumpUntil([&] { return !clicked_.empty(); }));
  EXPECT_EQ(clicked_, std::vector<std::string>{"退出"});

  ASSERT_TRUE(client.Click(start_id)) << client.error();
  // The list still holds the first click, so the second one makes two entries.
  ASSERT_TRUE(PumpUntil([&] { return clicked_.size() == 2; }));
  EXPECT_EQ(clicked_[1], "start");
  EXPECT_FALSE(start_->Checked());
  // The item started out checked and the handler cleared the mark. The layout is read again until
  // the client sees this as well.
  ASSERT_TRUE(PumpUntil([&] { return client.Layout().children[0].children[0].toggle_type.empty(); }));

  // Other events, a disabled item, a sub-menu and an unknown id run nothing.
  clicked_.clear();
  // The first three calls are accepted without an error although nothing runs; only the unknown id
  // is refused. The pump afterwards gives a handler that was wrongly queued time to show itself.
  EXPECT_TRUE(client.Click(exit_id, "hovered"));
  EXPECT_TRUE(client.Click(root.children[0].id));
  about_->SetEnabled(false);
  EXPECT_TRUE(client.Click(root.children[3].id));
  EXPECT_FALSE(client.Click(9999));
  PumpFor(300);
  EXPECT_TRUE(clicked_.empty());

  // An item deleted after the desktop showed it: the click is dropped.
  const int about_id = root.children[3].id;
  delete about_;
  about_ = nullptr;
  PumpFor(100);
  // The return value is ignored on purpose: the call may succeed or fail, as long as no handler
  // runs.
  client.Click(about_id);
  PumpFor(200);
  EXPECT_TRUE(clicked_.empty());
}

TEST_F(DBusMenuTest, WithoutAMenuTheItemSaysSoAndARestartedTrayGetsTheMenuAgain) {
  ASSERT_TRUE(watcher_.Start());
  json item = ShowIcon(/*with_menu=*/false);
  ASSERT_FALSE(item.is_null());
  EXPECT_FALSE(item["has_menu"]);
  // An item without a menu still reports an object path, and this value is the one that marks the
  // absence of a menu.
  EXPECT_EQ(item["menu"], "/NO_DBUSMENU");
  delete tray_;
  tray_ = nullptr;
  // The second icon will have the same id, so the old record has to be gone before ShowIcon looks
  // for it again.
  ASSERT_TRUE(watcher_.WaitForStatus([](const json& s) { return s["items"].empty(); }).is_object());

  item = ShowIcon();
  ASSERT_TRUE(item["has_menu"]);
  watcher_.Stop();
  ASSERT_TRUE(watcher_.Start());
  json s = watcher_.WaitForStatus([&](const json& st) {
    json i = WatcherProcess::ItemById(st, id_);
    return !i.is_null() && i["loaded"] == true;
  });
  json again = WatcherProcess::ItemById(s, id_);
  ASSERT_FALSE(again.is_null());
  EXPECT_TRUE(again["has_menu"]);
  // The client is built from the record the restarted watcher reported, not from the one read
  // before the restart.
  MenuClient client(again["bus_name"], again["menu"]);
  EXPECT_EQ(client.Layout().children.size(), 6u);

  // The menu destroyed before the icon: the icon forgets it.
  delete menu_;
  // Keeps TearDown from deleting the menu a second time.
  menu_ = nullptr;
  EXPECT_EQ(tray_->PopupMenu(), nullptr);
}

}  // namespace
