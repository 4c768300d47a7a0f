// Forms under a window manager (openbox): geometry and constraints, window
// manager hints read back with xprop, WM_MOVE, activation, the move and size
// loops, close actions.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gui_test_support.h"
#include "platform/vcl/forms.h"
#include "platform/win/system.h"

using vxo::testing::Property;
using vxo::testing::RunCommand;
using vxo::testing::WaitFor;
using vxo::testing::XidOf;

namespace {

// Shaped like the program's bar: borderless, 25 high, at least 400 wide.
class TBarTestForm : public TForm {
 public:
  explicit TBarTestForm(TComponent* owner) : TForm(owner) {
    SetBorderStyle(bsNone);
    // Order is minimum width, minimum height, maximum width, maximum height. The 0 sets no upper
    // limit on the width, while 25 at both ends pins the height.
    SetConstraints({400, 25, 0, 25});
    SetClientWidth(400);
    SetClientHeight(25);
    SetCaption("bar");
    // Stores the flag as it stands when OnCreate runs. A call from inside the constructor would
    // still find it false, so setting it has to stay the last statement.
    OnCreate = [this](TObject*) { createdAfterConstructor = constructed; };
    constructed = true;
  }
  bool constructed = false;
  bool createdAfterConstructor = false;
  std::vector<POINT> moves;
  std::vector<WORD> activations;
  int enterSizeMove = 0;

 protected:
  void WndProc(TMessage& m) override {
    // The base class handles the message first, so Left() and Top() below already give the new
    // position when a WM_MOVE is recorded.
    TForm::WndProc(m);
    if (m.Msg == WM_MOVE) moves.push_back(POINT{Left(), Top()});
    // Only the low word tells how the form was activated (WA_ACTIVE, WA_CLICKACTIVE or
    // WA_INACTIVE); the high word is dropped so that the tests can compare directly.
    if (m.Msg == WM_ACTIVATE) activations.push_back(LOWORD(m.WParam));
    if (m.Msg == WM_ENTERSIZEMOVE) ++enterSizeMove;
  }
};

// A form with a fixed frame and a small starting client area, which the test later enlarges to 400
// by 230.
class TFramedTestForm : public TForm {
 public:
  explicit TFramedTestForm(TComponent* owner) : TForm(owner) {
    SetBorderStyle(bsSingle);
    SetBorderIcons(biSystemMenu | biMinimize);
    SetClientWidth(134);
    SetClientHeight(66);
  }
};

class Forms : public ::testing::Test {
 protected:
  void SetUp() override { Application->Initialize(); }
  // The forms belong to the global Application and would outlive a test body, so they are
  // destroyed here before the next test creates its own main form.
  void TearDown() override { Application->DestroyComponents(); }
};

std::string XGeometry(HWND window) {
  // Error output is merged in, so a failed xdotool call shows its reason in the assertion message.
  return RunCommand("xdotool getwindowgeometry " + vxo::testing::XidOf(window) + " 2>&1");
}

// GTK's own view of the form; false as well when the handle has no widget.
bool Mapped(TForm* form) {
  GtkWidget* w = vxo::platform::GetWindowWidget(form->Handle());
  return w && gtk_widget_get_mapped(w);
}

// On the screen, at its place: what the X server says, not what GTK plans.
bool ShownAt(TForm* form, int left, int top) {
  // GTK's answer costs nothing, so it is asked first and spares starting xwininfo on each poll
  // before the form is mapped.
  if (!Mapped(form)) return false;
  const std::string info = RunCommand("xwininfo -id " + XidOf(form->Handle()) + " 2>&1");
  // The newline after each number makes the match exact: without it, a wanted left of 10 would
  // also be found in a line that says 100.
  return info.find("IsViewable") != std::string::npos &&
         info.find("Absolute upper-left X:  " + std::to_string(left) + "\n") != std::string::npos &&
         info.find("Absolute upper-left Y:  " + std::to_string(top) + "\n") != std::string::npos;
}

}  // namespace

TEST_F(Forms, TheBarKeepsItsConstraintsAndHints) {
  TBarTestForm* bar = nullptr;
  Application->CreateForm(bar);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->createdAfterConstructor) << "OnCreate runs after the constructor";
  EXPECT_EQ(Application->MainForm(), bar);

  bar->SetWidth(300);
  EXPECT_EQ(bar->Width(), 400) << "a width below the minimum is raised";
  bar->SetHeight(40);
  EXPECT_EQ(bar->Height(), 25);
  // 520 lies above the minimum and must pass unchanged, which shows that a maximum width of 0 is
  // not taken as a limit.
  bar->SetBounds(150, 1, 520, 25);
  EXPECT_EQ(bar->Width(), 520);
  bar->Show();
  // SWP_NOMOVE and SWP_NOSIZE make the four zeros meaningless, so only the stacking changes and
  // the bounds set above survive.
  SetWindowPos(bar->Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ASSERT_TRUE(WaitFor([&] { return Mapped(bar); }));

  // The X server and the window manager apply the request later, hence the polling. The blank
  // after "150,1" keeps a position such as 150,10 from matching.
  ASSERT_TRUE(WaitFor([&] {
    const std::string g = XGeometry(bar->Handle());
    return g.find("Position: 150,1 ") != std::string::npos && g.find("Geometry: 520x25") != std::string::npos;
  })) << XGeometry(bar->Handle());
  ASSERT_TRUE(WaitFor([&] { return Property(bar->Handle(), "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") != std::string::npos; }))
      << Property(bar->Handle(), "_NET_WM_STATE");
  EXPECT_NE(Property(bar->Handle(), "_NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos)
      << "forms carry no taskbar button of their own";
  EXPECT_EQ(Property(bar->Handle(), "WM_CLASS"), "WM_CLASS(STRING) = \"TBarTestForm\", \"TBarTestForm\"");
  const std::string hints = Property(bar->Handle(), "WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("program specified minimum size: 400 by 25"), std::string::npos) << hints;
  // The unlimited width reaches the window manager as 32767, because the hint carries a width and
  // height together and the height does need its limit.
  EXPECT_NE(hints.find("program specified maximum size: 32767 by 25"), std::string::npos) << hints;

  // The user (here: another client) asks for a smaller size; the window
  // manager keeps the minimum and the form reports what it really got.
  RunCommand("xdotool windowsize " + XidOf(bar->Handle()) + " 200 60");
  // The condition is never true, so this waits out the whole limit. Polling for the expected size
  // would succeed at once, before the foreign request had any effect.
  WaitFor([&] { return false; }, 500);
  EXPECT_GE(bar->ClientWidth(), 400);
  EXPECT_EQ(bar->ClientHeight(), 25);

  SetWindowPos(bar->Handle(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ASSERT_TRUE(WaitFor([&] { return Property(bar->Handle(), "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE") == std::string::npos; }));
}

TEST_F(Forms, EveryMoveReportsWmMove) {
  TBarTestForm* bar = nullptr;
  Application->CreateForm(bar);
  bar->SetBounds(100, 100, 400, 25);
  bar->Show();
  // The form must have settled first; otherwise a late report of its initial placement could land
  // in the list after it is cleared below.
  ASSERT_TRUE(WaitFor([&] { return ShownAt(bar, 100, 100); }));

  // A move by the program reports before the call returns.
  bar->moves.clear();
  bar->SetLeft(200);
  // No waiting here, since that would hide a late report. The assertion also guards back() against
  // an empty list.
  ASSERT_FALSE(bar->moves.empty());
  EXPECT_EQ(bar->moves.back().x, 200);
  EXPECT_EQ(bar->Left(), 200);

  // A move by somebody else arrives through the window manager.
  bar->moves.clear();
  RunCommand("xdotool windowmove " + XidOf(bar->Handle()) + " 321 45");
  // Looks at the latest report only, so extra reports on the way to 321,45 do no harm.
  ASSERT_TRUE(WaitFor([&] { return !bar->moves.empty() && bar->moves.back().x == 321 && bar->moves.back().y == 45; }))
      << "left " << bar->Left() << " top " << bar->Top();
  EXPECT_EQ(bar->Left(), 321);
  EXPECT_EQ(bar->Top(), 45);
}

TEST_F(Forms, AFramedFormSizesItsClientAreaAndMayHaveATaskbarButton) {
  TBarTestForm* bar = nullptr;
  Application->CreateForm(bar);
  auto* framed = CreateForm<TFramedTestForm>(bar);
  // Adds the one bit to the existing extended style, before the form is first shown. Without it a
  // form is kept off the taskbar, as the bar's test checks.
  SetWindowLong(framed->Handle(), GWL_EXSTYLE, GetWindowLong(framed->Handle(), GWL_EXSTYLE) | WS_EX_APPWINDOW);
  framed->SetLeft(60);
  framed->SetTop(80);
  framed->SetCaption("登录");
  framed->Show();
  ASSERT_TRUE(WaitFor([&] { return Mapped(framed); }));
  std::vector<std::pair<int, int>> resizes;
  framed->OnResize = [&](TObject*) { resizes.emplace_back(framed->ClientWidth(), framed->ClientHeight()); };
  framed->SetClientWidth(400);
  framed->SetClientHeight(230);
  // the form hears of each new size (a page window sizes its browser then)
  ASSERT_FALSE(resizes.empty());
  // Width and height are set by separate calls, so an entry of 400 by 66 may come first; only the
  // last one has to hold both new values.
  EXPECT_EQ(resizes.back(), std::make_pair(400, 230));
  // The handler refers to the local list, but the form lives until TearDown, after that list is
  // gone.
  framed->OnResize = nullptr;
  ASSERT_TRUE(WaitFor([&] { return XGeometry(framed->Handle()).find("Geometry: 400x230") != std::string::npos; }))
      << XGeometry(framed->Handle());
  EXPECT_EQ(framed->ClientWidth(), 400);
  EXPECT_EQ(framed->ClientHeight(), 230);
  // The frame is the window manager's; the outer size includes it once known.
  ASSERT_TRUE(WaitFor([&] { return framed->Height() > 230; }));
  const std::string state = Property(framed->Handle(), "_NET_WM_STATE");
  EXPECT_EQ(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
  EXPECT_NE(Property(framed->Handle(), "_NET_WM_NAME").find("登录"), std::string::npos);
  // A fixed border: the window manager is told the one allowed size.
  const std::string hints = Property(framed->Handle(), "WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("program specified minimum size: 400 by 230"), std::string::npos) << hints;
  EXPECT_NE(hints.find("program specified maximum size: 400 by 230"), std::string::npos) << hints;
  // The program's place holds when the form first shows.
  EXPECT_NE(hints.find("user specified location"), std::string::npos) << hints;
}

TEST_F(Forms, ActivationTellsAClickFromAProgrammaticActivation) {
  TBarTestForm* a = nullptr;
  Application->CreateForm(a);
  auto* b = CreateForm<TBarTestForm>(a);
  a->SetBounds(10, 10, 400, 25);
  // The bars lie apart so that the click below at 100,210 can hit only this one: it covers y 200
  // to 224, the other y 10 to 34.
  b->SetBounds(10, 200, 400, 25);
  a->Show();
  b->Show();
  ASSERT_TRUE(WaitFor([&] { return ShownAt(a, 10, 10) && ShownAt(b, 10, 200); }));
  SetForegroundWindow(a->Handle());
  ASSERT_TRUE(WaitFor([&] { return a->Active() && !a->activations.empty(); }));
  EXPECT_EQ(a->activations.back(), WA_ACTIVE);

  // Showing the form may already have activated it; old entries must not be taken for the click's
  // result.
  b->activations.clear();
  RunCommand("xdotool mousemove 100 210 click 1");
  ASSERT_TRUE(WaitFor([&] { return b->Active() && !b->activations.empty(); }));
  EXPECT_EQ(b->activations.back(), WA_CLICKACTIVE);
  ASSERT_TRUE(WaitFor([&] { return !a->activations.empty() && a->activations.back() == WA_INACTIVE; }));
}

namespace {

// Presses the left button at (x, y), waits until `startedFile` exists (the
// program's move or size loop has begun), drags by (dx, dy) and releases.
void DragInBackground(int x, int y, int dx, int dy, const std::string& startedFile) {
  // Each distance is split in two so that the loop sees more than one motion, and the second half
  // is the remainder, so odd values add up: 75 becomes 37 and 38. The wait for the file ends after
  // 1200 rounds of 0.05 s, about a minute, and the button is released even then.
  const std::string script = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                             " mousedown 1; for i in $(seq 1200); do [ -e " + startedFile +
                             " ] && break; sleep 0.05; done; xdotool mousemove_relative --sync " +
                             std::to_string(dx / 2) + " " + std::to_string(dy / 2) + " mousemove_relative --sync " +
                             std::to_string(dx - dx / 2) + " " + std::to_string(dy - dy / 2) +
                             "; sleep 0.3; xdotool mouseup 1";
  // Runs beside the test because the main thread has to keep serving events during the drag. The
  // script is captured by value, as the detached thread outlives this call.
  std::thread([script] { std::system(script.c_str()); }).detach();
}

// A bar whose client area is one widget that starts the move loop (SC_MOVE +
// HTCAPTION) or the size loop (SC_SIZE + WMSZ_RIGHT) on a button press.
struct DragFixture {
  TBarTestForm* bar = nullptr;
  bool loopReturned = false;
  std::string startedFile;
  UINT command = 0;
  guint watch = 0;
  ~DragFixture() {
    // A pending timer holds a pointer to this fixture, which sits on the test's stack, so it must
    // not fire after the fixture is gone.
    if (watch) g_source_remove(watch);
  }

  void Build(UINT systemCommand) {
    command = systemCommand;
    // mkdtemp writes the final name into this array, so it cannot be a string literal. A fresh
    // folder for each run means no leftover file can start a drag too early.
    char pattern[] = "/tmp/vxo-drag-XXXXXX";
    startedFile = std::string(mkdtemp(pattern)) + "/started";
    Application->CreateForm(bar);
    bar->SetBounds(100, 100, 400, 25);
    GtkWidget* box = gtk_event_box_new();
    HWND child = vxo::platform::CreateChildWindow(bar->Handle(), "TGrip", box, nullptr);
    // Covers the whole client area, so a press anywhere on the bar reaches the handler below.
    MoveWindow(child, 0, 0, 400, 25, TRUE);
    g_signal_connect(box, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer self) -> gboolean {
                       auto* f = static_cast<DragFixture*>(self);
                       // The press leaves the pointer held by this window; it has to be let go
                       // before the window manager can take it for the loop.
                       ReleaseCapture();
                       // Let the drag script go on once the window manager
                       // has taken the pointer for the loop.
                       f->watch = g_timeout_add(20, [](gpointer data) -> gboolean {
                         auto* fixture = static_cast<DragFixture*>(data);
                         if (!vxo::testing::PointerGrabbedElsewhere()) return G_SOURCE_CONTINUE;
                         std::ofstream(fixture->startedFile) << "1";
                         // Returning G_SOURCE_REMOVE ends the timer, so its id is cleared first
                         // and the destructor will not remove it a second time.
                         fixture->watch = 0;
                         return G_SOURCE_REMOVE;
                       }, f);
                       // Does not return until the move or size loop has ended. The timer must
                       // therefore be installed before this call, and loopReturned set after it.
                       SendMessage(f->bar->Handle(), WM_SYSCOMMAND, f->command, 0);
                       f->loopReturned = true;
                       return TRUE;
                     }),
                     this);
  }
};

}  // namespace

TEST_F(Forms, TheMoveLoopFollowsTheMouseUntilRelease) {
  DragFixture f;
  f.Build(SC_MOVE | HTCAPTION);
  f.bar->Show();
  ASSERT_TRUE(WaitFor([&] { return ShownAt(f.bar, 100, 100); }));
  // The press at 150,110 falls inside the bar, placed at 100,100 with 400 by 25. Moving by 120,60
  // should bring its corner to 220,160, checked below.
  DragInBackground(150, 110, 120, 60, f.startedFile);
  ASSERT_TRUE(WaitFor([&] { return f.loopReturned; }, 90000)) << "the move loop never ended";
  EXPECT_EQ(f.bar->enterSizeMove, 1);
  ASSERT_TRUE(WaitFor([&] { return f.bar->Left() == 220 && f.bar->Top() == 160; }))
      << "left " << f.bar->Left() << " top " << f.bar->Top();
  EXPECT_EQ(f.bar->moves.back().x, 220) << "the move reached the window procedure";
}

TEST_F(Forms, TheSizeLoopWidensFromTheRightEdge) {
  DragFixture f;
  f.Build(SC_SIZE | WMSZ_RIGHT);
  f.bar->Show();
  ASSERT_TRUE(WaitFor([&] { return ShownAt(f.bar, 100, 100); }));
  // Starts as TRUE so that the FALSE expected later can only come from the value read back.
  BOOL fullDrag = TRUE;
  SystemParametersInfo(SPI_SETDRAGFULLWINDOWS, FALSE, nullptr, 0);
  // Pressed at 490, close to the right edge at 500, and dragged 150 to the right: 400 grows to
  // about 550, and the check accepts 540 or more. The left edge and the height must not change.
  DragInBackground(490, 110, 150, 0, f.startedFile);
  ASSERT_TRUE(WaitFor([&] { return f.loopReturned; }, 90000)) << "the size loop never ended";
  SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &fullDrag, 0);
  EXPECT_FALSE(fullDrag) << "the layer keeps the setting it was given";
  ASSERT_TRUE(WaitFor([&] { return f.bar->Width() >= 540; })) << "width " << f.bar->Width();
  EXPECT_EQ(f.bar->Left(), 100);
  EXPECT_EQ(f.bar->Height(), 25);
}

TEST_F(Forms, CloseActions) {
  TBarTestForm* main = nullptr;
  Application->CreateForm(main);
  // Owned by the main form, which is why the main form's component count can show later that this
  // one is gone.
  auto* other = CreateForm<TBarTestForm>(main);
  bool destroyed = false;
  other->OnDestroy = [&](TObject*) { destroyed = true; };
  other->Show();
  // The handler below reads this by reference, so each step picks the outcome of the next close by
  // assigning it. With caNone the form stays as it is.
  TCloseAction next = caNone;
  other->OnClose = [&](TObject*, TCloseAction& action) {
    EXPECT_EQ(action, caHide) << "the default for a form that is not the main form";
    action = next;
  };
  // Hiding the window by its handle is what Visible reports.
  ShowWindow(other->Handle(), SW_HIDE);
  EXPECT_FALSE(other->Visible());
  other->Show();
  EXPECT_TRUE(other->Visible());
  // The window manager's close button arrives as WM_CLOSE.
  SendMessage(other->Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(other->Visible());
  next = caHide;
  other->Close();
  EXPECT_FALSE(other->Visible());
  // caHide only takes the form off the screen; the window lives on and can be closed again.
  EXPECT_TRUE(IsWindow(other->Handle()));
  next = caFree;
  other->Close();
  EXPECT_FALSE(destroyed) << "freed from the loop, after the current message";
  ASSERT_TRUE(WaitFor([&] { return destroyed; }));
  // A freed form must also leave its owner's list, or the owner would later destroy it again.
  EXPECT_EQ(main->ComponentCount(), 0);

  // The main form: OnClose decides, and any action but none ends the program.
  main->OnClose = [](TObject*, TCloseAction& action) { action = caNone; };
  main->Close();
  EXPECT_FALSE(Application->Terminated());
  main->OnClose = [](TObject*, TCloseAction& action) { action = caFree; };
  main->Close();
  EXPECT_TRUE(Application->Terminated());
}
