// Windows, messages and the loop on a real X display (no window manager).
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_test_support.h"
#include "platform/win/keyboard.h"
#include "platform/win/loop.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

using vxo::testing::RunCommand;
using vxo::testing::WaitFor;
using vxo::testing::XidOf;

namespace {

constexpr UINT WM_TEST = WM_USER + 1;
constexpr UINT WM_TEST_NESTED = WM_USER + 2;

class Windows : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vxo::platform::InitializeDesktop()) << "no X display"; }
  void TearDown() override {
    vxo::platform::SetMessageHook(nullptr);
    for (HWND w : created_) DestroyWindow(w);
  }
  HWND TopLevel(const char* className, vxo::platform::WindowProcedure procedure) {
    HWND w = vxo::platform::CreateTopLevelWindow(className, className, std::move(procedure));
    created_.push_back(w);
    return w;
  }
  std::vector<HWND> created_;
};

}  // namespace

TEST_F(Windows, SendMessageIsSynchronousAndReentrant) {
  std::vector<std::string> trace;
  HWND window = nullptr;
  window = TopLevel("TReentrant", [&](HWND h, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg != WM_TEST) return DefWindowProc(h, msg, wParam, lParam);
    trace.push_back("enter " + std::to_string(wParam));
    // Sent messages nest: the inner call finishes before the outer goes on.
    const LRESULT inner = wParam < 3 ? SendMessage(window, WM_TEST, wParam + 1, 0) : 0;
    trace.push_back("leave " + std::to_string(wParam));
    return static_cast<LRESULT>(wParam) * 100 + inner;
  });
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SendMessage(window, WM_TEST, 1, 0), 100 + 200 + 300);
  EXPECT_EQ(trace, (std::vector<std::string>{"enter 1", "enter 2", "enter 3", "leave 3", "leave 2", "leave 1"}));
  // Invalid handles answer 0; a destroyed handle is invalid for good.
  DestroyWindow(window);
  created_.clear();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(SendMessage(window, WM_TEST, 1, 0), 0);
  EXPECT_FALSE(PostMessage(window, WM_TEST, 1, 0));
}

TEST_F(Windows, PostedMessagesPassTheHookFirstAndCanBeSwallowed) {
  std::vector<std::string> trace;
  HWND window = TopLevel("TPosted", [&](HWND h, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == WM_TEST) trace.push_back("proc " + std::to_string(wParam));
    return DefWindowProc(h, msg, wParam, lParam);
  });
  vxo::platform::SetMessageHook([&](MSG& m, bool& handled) {
    if (m.message != WM_TEST) return;
    trace.push_back("hook " + std::to_string(m.wParam));
    EXPECT_EQ(m.hwnd, window);
    handled = m.wParam == 2;  // swallow the second one
  });
  ASSERT_TRUE(PostMessage(window, WM_TEST, 1, 0));
  ASSERT_TRUE(PostMessage(window, WM_TEST, 2, 0));
  ASSERT_TRUE(PostMessage(window, WM_TEST, 3, 0));
  EXPECT_TRUE(trace.empty()) << "posted messages wait for the loop";
  ASSERT_TRUE(WaitFor([&] { return trace.size() >= 5; }));
  EXPECT_EQ(trace, (std::vector<std::string>{"hook 1", "proc 1", "hook 2", "hook 3", "proc 3"}));
}

TEST_F(Windows, NestedLoopsDeliverMessagesPostedDuringAHandler) {
  std::vector<std::string> trace;
  HWND window = nullptr;
  window = TopLevel("TNested", [&](HWND h, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == WM_TEST) {
      trace.push_back("outer begins");
      PostMessage(window, WM_TEST_NESTED, 0, 0);
      // A wait inside a handler pumps: the message posted above, and a
      // timer, both run before this handler goes on.
      bool timerRan = false;
      g_timeout_add(
          30, [](gpointer flag) -> gboolean { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &timerRan);
      const bool done = WaitFor([&] { return timerRan && trace.size() >= 2; });
      trace.push_back(done ? "outer ends after nested work" : "outer timed out");
      return 0;
    }
    if (msg == WM_TEST_NESTED) trace.push_back("nested message");
    return DefWindowProc(h, msg, wParam, lParam);
  });
  PostMessage(window, WM_TEST, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return trace.size() >= 3; }));
  EXPECT_EQ(trace, (std::vector<std::string>{"outer begins", "nested message", "outer ends after nested work"}));
}

TEST_F(Windows, ChildWindowsFormATreeWithGeometry) {
  std::vector<std::pair<UINT, LPARAM>> childMessages;
  HWND parent = TopLevel("TParent", nullptr);
  GtkWidget* label = gtk_label_new("child");
  HWND child = vxo::platform::CreateChildWindow(parent, "TChild", label, [&](HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_MOVE || msg == WM_SIZE || msg == WM_CREATE || msg == WM_DESTROY) childMessages.push_back({msg, l});
    return DefWindowProc(h, msg, w, l);
  });
  ASSERT_NE(child, nullptr);
  HWND grandchildHost = vxo::platform::CreateChildWindow(parent, "THost", nullptr, nullptr);
  HWND grandchild = vxo::platform::CreateChildWindow(grandchildHost, "TInner", gtk_label_new("x"), nullptr);
  ASSERT_NE(grandchild, nullptr);
  // A window that wraps a caller's widget has no client area for children.
  EXPECT_EQ(vxo::platform::CreateChildWindow(child, "TNo", gtk_label_new("no"), nullptr), nullptr);

  EXPECT_EQ(GetParent(child), parent);
  EXPECT_EQ(GetWindow(parent, GW_CHILD), child);
  EXPECT_EQ(GetWindow(child, GW_HWNDNEXT), grandchildHost);
  EXPECT_EQ(GetWindow(GetWindow(parent, GW_CHILD), GW_HWNDNEXT), grandchildHost);
  EXPECT_EQ(GetWindow(grandchildHost, GW_CHILD), grandchild);
  EXPECT_EQ(vxo::platform::GetWindowWidget(child), label);
  EXPECT_EQ(vxo::platform::WindowFromWidget(label), child);
  EXPECT_EQ(FindWindow("TParent", nullptr), parent);
  EXPECT_EQ(FindWindow("tparent", "TParent"), parent) << "class names compare without case";
  EXPECT_EQ(FindWindow("TChild", nullptr), nullptr) << "only top-level windows are found";

  MoveWindow(parent, 40, 50, 300, 200, TRUE);
  ShowWindow(parent, SW_SHOW);
  childMessages.clear();
  MoveWindow(child, 10, 20, 120, 30, TRUE);
  ASSERT_EQ(childMessages.size(), 2u);
  EXPECT_EQ(childMessages[0].first, static_cast<UINT>(WM_MOVE));
  EXPECT_EQ(GET_X_LPARAM(childMessages[0].second), 10);
  EXPECT_EQ(GET_Y_LPARAM(childMessages[0].second), 20);
  EXPECT_EQ(childMessages[1].first, static_cast<UINT>(WM_SIZE));
  EXPECT_EQ(LOWORD(childMessages[1].second), 120);
  EXPECT_EQ(HIWORD(childMessages[1].second), 30);
  RECT client{};
  ASSERT_TRUE(GetClientRect(child, &client));
  EXPECT_EQ(client.right, 120);
  EXPECT_EQ(client.bottom, 30);
  // The widget really gets that place once GTK has laid it out.
  ASSERT_TRUE(WaitFor([&] {
    GtkAllocation a{};
    gtk_widget_get_allocation(label, &a);
    return a.x == 10 && a.y == 20 && a.width == 120 && a.height == 30;
  }));
  ASSERT_TRUE(WaitFor([&] {
    RECT r{};
    GetWindowRect(child, &r);
    return r.left == 50 && r.top == 70;
  })) << "child rectangle in screen coordinates";

  childMessages.clear();
  DestroyWindow(parent);
  created_.clear();
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(grandchild));
  ASSERT_EQ(childMessages.size(), 1u);
  EXPECT_EQ(childMessages[0].first, static_cast<UINT>(WM_DESTROY));
}

TEST_F(Windows, RegisteredMessagesBroadcastToTopLevelAndUtilityWindows) {
  const UINT taskbarCreated = RegisterWindowMessage("TaskbarCreated");
  EXPECT_GE(taskbarCreated, WM_REGISTERED_FIRST);
  EXPECT_EQ(RegisterWindowMessage("TaskbarCreated"), taskbarCreated);
  EXPECT_NE(RegisterWindowMessage("SomethingElse"), taskbarCreated);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);

  int utilityHits = 0, formHits = 0, childHits = 0;
  HWND utility = vxo::platform::AllocateHWnd([&](HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == taskbarCreated) ++utilityHits;
    return DefWindowProc(h, msg, w, l);
  });
  HWND form = TopLevel("TBroadcast", [&](HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == taskbarCreated) ++formHits;
    return DefWindowProc(h, msg, w, l);
  });
  vxo::platform::CreateChildWindow(form, "TKid", nullptr, [&](HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == taskbarCreated) ++childHits;
    return DefWindowProc(h, msg, w, l);
  });
  SendMessage(HWND_BROADCAST, taskbarCreated, 0, 0);
  EXPECT_EQ(utilityHits, 1);
  EXPECT_EQ(formHits, 1);
  EXPECT_EQ(childHits, 0) << "broadcasts go to top-level windows only";
  PostMessage(HWND_BROADCAST, taskbarCreated, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return utilityHits == 2 && formHits == 2; }));
  vxo::platform::DeallocateHWnd(utility);
  EXPECT_FALSE(IsWindow(utility));
}

TEST_F(Windows, TheHookSeesTypedKeysAndCanSwallowThem) {
  struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM vk;
    bool ctrlDown;
  };
  std::vector<Seen> seen;
  std::vector<WPARAM> reachedProcedure;
  HWND form = TopLevel("TKeys", nullptr);
  GtkWidget* entry = gtk_entry_new();
  HWND edit = vxo::platform::CreateChildWindow(form, "TEdit", entry, [&](HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_KEYDOWN) reachedProcedure.push_back(w);
    // 'C' is eaten by the window procedure: it never calls the default.
    if ((msg == WM_KEYDOWN || msg == WM_KEYUP) && w == 'C') return LRESULT{0};
    return DefWindowProc(h, msg, w, l);
  });
  MoveWindow(form, 0, 0, 300, 60, TRUE);
  MoveWindow(edit, 5, 5, 280, 40, TRUE);
  ShowWindow(form, SW_SHOW);
  ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_mapped(entry); }));
  SetFocus(edit);
  vxo::platform::SetMessageHook([&](MSG& m, bool& handled) {
    if (m.message != WM_KEYDOWN && m.message != WM_KEYUP && m.message != WM_SYSKEYDOWN) return;
    seen.push_back({m.hwnd, m.message, m.wParam, GetKeyState(VK_CONTROL) < 0});
    handled = m.wParam == 'A';  // the hook swallows A
  });
  int status = -1;
  SetForegroundWindow(form);
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == form; })) << "the window never got the focus";
  RunCommand("xdotool type --delay 30 abcd", &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(WaitFor([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "bd"; }))
      << "entry holds '" << gtk_entry_get_text(GTK_ENTRY(entry)) << "'";
  // The hook saw every key, aimed at the focused child window.
  std::vector<WPARAM> downs;
  for (const Seen& s : seen) {
    if (s.message == WM_KEYDOWN) downs.push_back(s.vk);
    EXPECT_EQ(s.hwnd, edit);
  }
  EXPECT_EQ(downs, (std::vector<WPARAM>{'A', 'B', 'C', 'D'}));
  EXPECT_EQ(reachedProcedure, (std::vector<WPARAM>{'B', 'C', 'D'})) << "the swallowed A never reached the window";

  // Key state of the message being processed: Ctrl is down for Ctrl+K.
  seen.clear();
  RunCommand("xdotool key ctrl+k", &status);
  ASSERT_TRUE(WaitFor([&] {
    for (const Seen& s : seen) {
      if (s.message == WM_KEYDOWN && s.vk == 'K') return true;
    }
    return false;
  }));
  for (const Seen& s : seen) {
    if (s.message == WM_KEYDOWN && s.vk == 'K') {
      EXPECT_TRUE(s.ctrlDown);
    }
  }
  EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0) << "the key is up again by now";
}

// A key released while no window of the program had the focus (the window
// that took its press hid itself, as a dialog closing on Escape does) is
// up again once a window of the program gets the focus back.
TEST_F(Windows, AKeyReleasedElsewhereIsUpWhenTheProgramGetsTheFocusBack) {
  HWND form = TopLevel("TEscape", nullptr);
  GtkWidget* entry = gtk_entry_new();
  HWND edit = vxo::platform::CreateChildWindow(form, "TEdit", entry, nullptr);
  MoveWindow(form, 0, 0, 300, 60, TRUE);
  MoveWindow(edit, 5, 5, 280, 40, TRUE);
  bool escapeSeen = false;
  vxo::platform::SetMessageHook([&](MSG& m, bool&) {
    if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) escapeSeen = true;
  });
  ShowWindow(form, SW_SHOW);
  SetForegroundWindow(form);
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == form; })) << "the window never got the focus";
  int status = -1;
  RunCommand("xdotool keydown Escape", &status);
  ASSERT_TRUE(WaitFor([&] { return escapeSeen; }));
  EXPECT_LT(GetKeyState(VK_ESCAPE), 0);
  ShowWindow(form, SW_HIDE);
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() != form; }));
  RunCommand("xdotool keyup Escape", &status);
  ShowWindow(form, SW_SHOW);
  SetForegroundWindow(form);
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == form; })) << "the window never got the focus back";
  EXPECT_GE(GetKeyState(VK_ESCAPE), 0) << "Escape is still down for the program";
}

// Keys typed into a window that was just shown and activated reach its
// child, with nothing given the focus by hand: the client area (and a
// client-area child holding the child, as a browser's windows do) never
// keeps the focus for itself.
TEST_F(Windows, AShownWindowsKeysGoToItsFirstChildThatTakesTheFocus) {
  std::vector<HWND> targets;
  HWND form = TopLevel("TTyping", nullptr);
  HWND holder = vxo::platform::CreateChildWindow(form, "THolder", nullptr, nullptr);
  GtkWidget* entry = gtk_entry_new();
  HWND edit = vxo::platform::CreateChildWindow(holder, "TEdit", entry, nullptr);
  MoveWindow(form, 0, 0, 300, 60, TRUE);
  MoveWindow(holder, 0, 0, 300, 60, TRUE);
  MoveWindow(edit, 5, 5, 280, 40, TRUE);
  vxo::platform::SetMessageHook([&](MSG& m, bool&) {
    if (m.message == WM_KEYDOWN) targets.push_back(m.hwnd);
  });
  ShowWindow(form, SW_SHOW);
  SetForegroundWindow(form);
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == form; })) << "the window never got the focus";
  EXPECT_EQ(GetFocus(), edit);
  int status = -1;
  RunCommand("xdotool type --delay 30 xyz", &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(WaitFor([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "xyz"; }))
      << "entry holds '" << gtk_entry_get_text(GTK_ENTRY(entry)) << "'";
  EXPECT_EQ(targets, (std::vector<HWND>{edit, edit, edit})) << "keys went to the child's window";

  // SetFocus on the top level keeps the focus in its child; a window with
  // no child that takes the focus gets its keys itself.
  EXPECT_EQ(SetFocus(form), edit);
  EXPECT_EQ(GetFocus(), edit);
  HWND bare = TopLevel("TBare", nullptr);
  MoveWindow(bare, 0, 100, 200, 40, TRUE);
  ShowWindow(bare, SW_SHOW);
  SetForegroundWindow(bare);
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == bare; }));
  SetFocus(bare);
  EXPECT_EQ(GetFocus(), bare);
}

TEST_F(Windows, AHiddenWindowShownMinimisedMapsIconicWithoutARestore) {
  // Mapped normal and then iconified, a busy window manager may restore the
  // window on the way, and the window would take that for the user's.
  std::vector<WPARAM> sizes;
  HWND form = TopLevel("TMinimised", [&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == WM_SIZE && (w == SIZE_MINIMIZED || w == SIZE_RESTORED)) sizes.push_back(w);
    return 0;
  });
  MoveWindow(form, 0, 0, 200, 40, TRUE);
  sizes.clear();
  ShowWindow(form, SW_MINIMIZE);
  ASSERT_TRUE(WaitFor([&] { return IsIconic(form); })) << "never iconic";
  // The window manager is asked for the iconic state in the map's hints.
  ASSERT_TRUE(WaitFor([&] { return vxo::testing::Property(form, "WM_HINTS").find("Iconic") != std::string::npos; }))
      << vxo::testing::Property(form, "WM_HINTS");
  // The first the window hears is that it is minimised. (With no window
  // manager here, the server maps it all the same, and a restore follows.)
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.front(), static_cast<WPARAM>(SIZE_MINIMIZED));
}
