// The browser host with the real control under Xvfb: page event calls,
// page function calls, waits, message boxes, keys, context menus, script
// errors and page-made popups.
#include <gtk/gtk.h>

#include <chrono>
#include <thread>

#include "integration/browser/container_fixture.h"
#include "integration/browser/silent_server.h"

using namespace vxo::testing;
using VXOLIB::VXOWebBrowser;

namespace vxo::testing {
// The id it returns is written into an xdotool command line by Focus, which has to name the window
// to X and not to the toolkit.
unsigned long XWindowOf(HWND window);
}

namespace {

// PageHead leaves the head element open, so the caller's head text lands inside it and the tag is
// closed here. The helper script comes first, which lets scripts in either argument call ext and
// log while the page is still being parsed.
std::string Page(const std::string& head, const std::string& body) {
  return std::string(PageHead()) + head + "</head><body>" + body + "</body></html>";
}

// Visible popup windows (GTK_WINDOW_POPUP) and where they are.
struct Shown {
  int x, y, w, h;
};
// Walks GTK's list of toplevels and keeps the popup-type windows that are visible, which covers
// context menus as well as page-made popups. Positions are in root window coordinates, the same
// ones xdotool uses, so tests can compare them with click points. An empty result means nothing is
// popped up at this moment.
std::vector<Shown> VisiblePopupWindows() {
  std::vector<Shown> out;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    if (gtk_window_get_window_type(w) != GTK_WINDOW_POPUP || !gtk_widget_get_visible(GTK_WIDGET(w))) continue;
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
    // A widget without a GdkWindow has no origin to ask for and is reported at 0,0.
    int x = 0, y = 0;
    if (g) gdk_window_get_origin(g, &x, &y);
    out.push_back({x, y, gtk_widget_get_allocated_width(GTK_WIDGET(w)), gtk_widget_get_allocated_height(GTK_WIDGET(w))});
  }
  // The caller owns only the list cells; the windows in it still belong to GTK and must not be
  // released here.
  g_list_free(all);
  return out;
}

// Takes two steps because they act at different levels: windowfocus gives the parent the X input
// focus, then SetFocus picks the window inside it that gets the keys. The pointer goes to 300,250,
// inside the parent that SetUp placed at 100,100 with a size of 400 by 300.
void Focus(HWND parent, HWND inner) {
  vxo::testing::Run("xdotool mousemove 300 250 windowfocus " + std::to_string(vxo::testing::XWindowOf(parent)));
  SetFocus(inner);
}

}  // namespace

TEST_F(ContainerTest, PageEventCallReachesTheOwnerTextFirstCodeSecond) {
  Load("a.html", Page("", "<script>ext(4, 'x');</script>"));
  // The inline script runs during parsing, so its call is already recorded when Load returns.
  // DISPPARAMS holds arguments in reverse: ext(4, 'x') gives rgvarg[0] = 'x' and rgvarg[1] = 4,
  // while DispGetParam counts from the first argument and finds the code at position 0.
  ASSERT_FALSE(calls.empty());
  const ExternalCall& c = calls[0];
  EXPECT_EQ(c.count, 2u);
  ASSERT_EQ(c.types.size(), 2u);
  EXPECT_EQ(c.types[0], VT_BSTR);  // the text stands first in the array
  EXPECT_EQ(c.types[1], VT_I4);    // the code last
  EXPECT_EQ(c.code, 4);
  EXPECT_EQ(c.text, "x");
  EXPECT_EQ(browser->GetTitle(), "");
  EXPECT_FALSE(attached.empty());
  EXPECT_NE(attached.back(), nullptr);  // the document window joined key routing
}

TEST_F(ContainerTest, UnknownMembersAndFailingOwnersRaiseScriptExceptions) {
  // ext(4) has no second argument, so OnCall leaves the text empty and this owner answers with a
  // failure that the page must see as an exception. The log calls carry code 7 and pass, or the
  // page could not report what happened.
  onCall = [](const ExternalCall& c) { return c.code == 4 && c.text.empty() ? DISP_E_PARAMNOTFOUND : S_OK; };
  Load("b.html", Page("", "<script>"
                          "try { window.external.vxo_htmlcustiomevent(7, 'no'); log('lower passed'); } catch (e) { log('lower threw'); }"
                          "try { ext(4); log('failure passed'); } catch (e) { log('failure threw'); }"
                          "try { ext('abc'); } catch (e) { log('mismatch threw'); }"
                          "log(typeof ext(1, 2));"
                          "</script>"));
  EXPECT_TRUE(Reported("lower threw"));
  EXPECT_TRUE(Reported("failure threw"));
  // 'abc' cannot be converted to VT_I4, so OnCall returns the conversion error before it records
  // the call or asks onCall.
  EXPECT_TRUE(Reported("mismatch threw"));
  EXPECT_TRUE(Reported("undefined"));  // the call's value is never filled
  EXPECT_FALSE(Reported("lower passed"));
}

// The page's onload handler is still inside ext(4, ...) when the owner calls two functions of that
// same page. Both must run at once: if they waited for the outer call to return, neither side
// could go on.
TEST_F(ContainerTest, HostCallsIntoThePageWhileItWaitsInItsOwnCall) {
  std::string userInfo;
  onCall = [&](const ExternalCall& c) -> HRESULT {
    if (c.code == 4 && c.text == "VXO://102|LOGIN") {
      VXOWebBrowser::PageArg args[] = {VXOWebBrowser::PageArg::Str("维克索"), VXOWebBrowser::PageArg::Str("pw"),
                                       VXOWebBrowser::PageArg::Str("1"), VXOWebBrowser::PageArg::Int(-1),
                                       VXOWebBrowser::PageArg::Bool(true)};
      // The array is in the order of the function's parameters, unlike DISPPARAMS. The page joins
      // typeof n and typeof b into its record, so -1 must arrive as a number and true as a
      // boolean; text would give "string,-1,string,true".
      EXPECT_TRUE(browser->CallPageFunctionWithArgs("App_SetInfo", args, 5, nullptr));
      vxo::com::Variant r;
      EXPECT_TRUE(browser->CallPageFunction("App_GetUserInfo", &r));
      // The type is checked before bstrVal is read, since the variant holds a string only if the
      // call delivered one.
      if (r.get().vt == VT_BSTR) userInfo = BstrToUtf8(r.get().bstrVal);
    }
    return S_OK;
  };
  Load("login.html", Page("<title>登录</title><script>var info = '';"
                          "function App_SetInfo(u, p, s, n, b){ info = [u, p, s, typeof n, n, typeof b, b].join(','); }"
                          "function App_GetUserInfo(){ return 'record:' + info; }"
                          "window.onload = function(){ ext(4, 'VXO://102|LOGIN'); log('after ' + info); };</script>",
                          ""));
  EXPECT_EQ(userInfo, "record:维克索,pw,1,number,-1,boolean,true");
  EXPECT_TRUE(Reported("after 维克索,pw,1,number,-1,boolean,true"));  // before the wait returned
  EXPECT_EQ(browser->GetTitle(), "登录");

  // Missing functions, refused argument kinds, exceptions.
  vxo::com::Variant r;
  EXPECT_FALSE(browser->CallPageFunction("NoSuchFunction", &r));
  EXPECT_EQ(r.get().vt, VT_EMPTY);
  VXOWebBrowser::PageArg bad[] = {VXOWebBrowser::PageArg::Int(1), VXOWebBrowser::PageArg::Float(2.5)};
  // App_SetInfo exists on the page still loaded, so the refusal comes from the Float argument and
  // not from a missing function.
  EXPECT_FALSE(browser->CallPageFunctionWithArgs("App_SetInfo", bad, 2, nullptr));
  Load("throws.html", Page("<script>function Boom(){ throw new Error('x'); }</script>", ""));
  EXPECT_FALSE(browser->CallPageFunction("Boom", nullptr));
}

// A second browser is created, loaded and waited for inside the first page's event call, so one
// WaitUntilReady runs nested in another. Both browsers report to the same calls list, and the
// order of its entries shows that the second page ran while the first stood still in ext.
TEST_F(ContainerTest, ASecondWindowLoadsWhileTheFirstPageWaits) {
  HWND otherParent = vxo::platform::CreateTopLevelWindow("TFunForm", "second", nullptr, WS_POPUP);
  MoveWindow(otherParent, 520, 100, 300, 200, TRUE);
  ShowWindow(otherParent, SW_SHOW);
  VXOWebBrowser* other = nullptr;
  std::string otherTitle;
  onCall = [&](const ExternalCall& c) -> HRESULT {
    if (c.code == 4 && c.text == "VXO://108|second.html|1|30|30") {
      other = new VXOWebBrowser(caption);
      // The second page's log call also goes through onCall; its code is 7, so it does not enter
      // the branch that creates a window again.
      other->OnExternalCall = [this](DISPPARAMS* p, UINT* e) { return OnCall(p, e); };
      other->CreateBrowser(otherParent);
      other->Navigate(folder.path() + "/second.html");
      other->WaitUntilReady();
      otherTitle = other->GetTitle();
    }
    return S_OK;
  };
  // Added before the first page loads, because the handler navigates to this file by its path
  // while that load is under way.
  folder.Add("second.html", Page("<title>second</title>", "<script>log('second ran');</script>"));
  Load("first.html", Page("", "<script>ext(4, 'VXO://108|second.html|1|30|30'); log('first continues');</script>"));
  EXPECT_EQ(otherTitle, "second");
  auto r = Reports();
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r[0], "second ran");
  EXPECT_EQ(r[1], "first continues");
  ASSERT_NE(other, nullptr);
  // The browser goes before the window it was created in, the order TearDown keeps too.
  other->DestroyBrowser();
  DestroyWindow(otherParent);
}

TEST_F(ContainerTest, WaitUntilReadyGivesUpAfterTenSeconds) {
  SilentServer server;  // keeps the page loading
  ASSERT_TRUE(server.listening());
  // The image request gets no answer, so the document is parsed and has its title but its load
  // never completes.
  std::string img = server.Address("never.png");
  browser->Navigate(folder.Add("slow.html", Page("<title>slow</title>", "<img src='" + img + "'>")));
  // The clock starts after Navigate, so only the wait itself is measured. The lower bound sits
  // just under ten seconds for the little time already gone, and the upper one leaves room for a
  // slow machine.
  auto t0 = std::chrono::steady_clock::now();
  browser->WaitUntilReady();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(s, 9.9);
  EXPECT_LT(s, 16.0);
  EXPECT_EQ(browser->GetTitle(), "slow");  // the document held at that moment
}

TEST_F(ContainerTest, AlertAndConfirmShowBoxesCaptionedByTheCaptionWindow) {
  // The recording box gives this answer to each box; for confirm() it means false, which the page
  // logs.
  boxes.answer = IDCANCEL;
  Load("alert.html", Page("", "<script>alert('你好'); log('confirm ' + confirm('sure?')); window.close(); log('still here');</script>"));
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, "你好");
  EXPECT_EQ(boxes.boxes[0].caption, "蓝桥阅栏");
  EXPECT_EQ(boxes.boxes[1].caption, "蓝桥阅栏");
  EXPECT_TRUE(Reported("confirm false"));
  EXPECT_TRUE(Reported("still here"));
  vxo::com::Variant r;
  Load("after.html", Page("<script>function Ping(){ return 'pong'; }</script>", ""));
  EXPECT_TRUE(browser->CallPageFunction("Ping", &r));  // window.close() left the control alone
}

TEST_F(ContainerTest, UnhandledScriptErrorReachesTheOwnerAsEvent6WithoutABox) {
  Load("error.html", Page("", "<script>\n\nsetTimeout(function(){ missingFunction(); }, 0);</script>"));
  ASSERT_TRUE(WaitFor([&] {
    for (auto& c : calls)
      if (c.code == 6) return true;
    return false;
  }));
  for (auto& c : calls)
    if (c.code == 6) {
      EXPECT_EQ(c.count, 4u);
      ASSERT_EQ(c.types.size(), 4u);
      EXPECT_EQ(c.types[0], VT_BSTR);  // message
      EXPECT_EQ(c.types[1], VT_BSTR);  // address
      EXPECT_EQ(c.types[2], VT_I4);    // line
      EXPECT_EQ(c.types[3], VT_I4);    // code
      // Position 1 of this event is the line number, a VT_I4 that OnCall's DispGetParam converts
      // to text.
      EXPECT_EQ(c.text, "3");          // line 3, read as text
    }
  EXPECT_TRUE(boxes.boxes.empty());
}

// Keys the host filters must not reach the page's keydown listener, while x and Tab must. Escape
// is hidden from the listener as well, yet the page's CanESC function is called for it.
TEST_F(ContainerTest, FilteredKeysAreConsumedAndTabStillMovesFocus) {
  Load("keys.html", Page("<title>keys</title><script>"
                         "document.addEventListener('keydown', function(e){ log('key ' + (e.ctrlKey ? 'ctrl+' : '') + e.key); });"
                         "function CanESC(){ log('CanESC'); }"
                         "</script>",
                         "<input id='a' onfocus=\"log('focus a')\"><input id='b' onfocus=\"log('focus b')\">"
                         "<script>document.getElementById('a').focus();</script>"));
  SetWindowText(parent, "velmora-test-page");
  Focus(parent, browser->GetInnerWindow());
  // The condition is never true, so this simply runs the event loop for the whole time and lets
  // the focus change settle.
  WaitFor([] { return false; }, 500);
  auto press = [&](const std::string& keys) {
    vxo::testing::Run("xdotool " + keys);
    WaitFor([] { return false; }, 400);
  };
  press("keydown F5 sleep 0.2 keyup F5");
  press("keydown ctrl keydown p sleep 0.2 keyup p keyup ctrl");
  press("keydown ctrl keydown n sleep 0.2 keyup n keyup ctrl");
  press("keydown ctrl keydown o sleep 0.2 keyup o keyup ctrl");
  press("keydown ctrl keydown f sleep 0.2 keyup f keyup ctrl");
  press("keydown Escape sleep 0.2 keyup Escape");
  press("keydown x sleep 0.1 keyup x");
  press("keydown Tab sleep 0.1 keyup Tab");
  // Tab is pressed last, so once its focus report is in, the earlier keys have had their turn.
  // Without this wait the checks for absent keys could pass merely because the keys were still on
  // their way.
  ASSERT_TRUE(WaitFor([&] { return Reported("focus b"); }, 20000));
  EXPECT_TRUE(Reported("key x"));
  EXPECT_TRUE(Reported("CanESC"));
  for (const char* k : {"key F5", "key ctrl+p", "key ctrl+n", "key ctrl+o", "key ctrl+f", "key Escape"})
    EXPECT_FALSE(Reported(k)) << k;
  EXPECT_EQ(browser->GetTitle(), "keys");  // F5 did not reload
}

// The order the program's windows use: the page focuses its input while it
// loads in the hidden window, then the window is shown and activated. The
// typed keys reach that input (not the first control of the page) and pass
// the bar's key routing as the document window's.
TEST_F(ContainerTest, KeysTypedIntoAShownWindowReachTheInputThePageFocused) {
  // SetUp has already shown the parent, so it is hidden again to let the page load and set its
  // focus unseen.
  ShowWindow(parent, SW_HIDE);
  std::vector<HWND> routed;
  // The hook only records where key presses are headed; it leaves its bool argument alone.
  vxo::platform::SetMessageHook([&](MSG& m, bool&) {
    if (m.message == WM_KEYDOWN) routed.push_back(m.hwnd);
  });
  Load("typing.html", Page("<script>function Typed(){ log('typed ' + document.getElementById('t').value); }</script>",
                           "<button>first</button><input id='t' oninput='Typed()'>"
                           "<script>document.getElementById('t').focus();</script>"));
  ShowWindow(parent, SW_SHOW);
  SetForegroundWindow(parent);
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == parent; })) << "the window never got the focus";
  EXPECT_EQ(GetFocus(), browser->GetInnerWindow());
  vxo::testing::Run("xdotool type --delay 30 hi");
  // Each letter fires oninput, so the page reports "typed h" and then "typed hi"; Reported matches
  // whole texts and waits for the second.
  EXPECT_TRUE(WaitFor([&] { return Reported("typed hi"); }, 20000));
  vxo::platform::SetMessageHook(nullptr);
  // With no recorded keys the loop below would check nothing and pass.
  ASSERT_FALSE(routed.empty());
  for (HWND h : routed) EXPECT_EQ(h, browser->GetInnerWindow());
}

TEST_F(ContainerTest, ContextMenusOnlyInTextFields) {
  Load("menu.html", Page("", "<div style='height:100px'>page</div><input id='t' style='position:absolute;left:20px;top:150px;width:200px'>"));
  SetWindowText(parent, "velmora-test-page");
  Focus(parent, browser->GetInnerWindow());
  WaitFor([] { return false; }, 300);
  vxo::testing::Run("xdotool mousemove 150 150 click 3");  // page background (parent at 100,100)
  // A menu that should not appear cannot be waited for, so the loop runs for a fixed time before
  // the check.
  WaitFor([] { return false; }, 800);
  EXPECT_TRUE(VisiblePopupWindows().empty());
  // Screen point 160,260 is page point 60,160, inside the field that starts at 20,150 and is 200
  // wide.
  vxo::testing::Run("xdotool mousemove 160 260 click 3");  // the text field
  EXPECT_TRUE(WaitFor([] { return !VisiblePopupWindows().empty(); }, 20000));
  vxo::testing::Run("xdotool key Escape");
}

TEST_F(ContainerTest, PopupShowsOutsideTheWindowAndHidesOnAClickElsewhere) {
  Load("popup.html", Page("<script>var p;"
                          "function Clicked(){ log('popup clicked parent'); }"
                          "function Open(){ try { p = window.createPopup(); } catch (e) { log('createPopup: ' + e); throw e; }"
                          " p.document.open(); p.document.write(\"<html><body style='margin:0'><div style='position:fixed;left:0;top:0;right:0;bottom:0;background:#fc0' onclick='parent.Clicked()'>menu</div></body></html>\"); p.document.close();"
                          " p.show(520, 420, 120, 60); return p.isOpen; }"
                          "function IsOpen(){ return p.isOpen; }</script>",
                          "<p>page</p>"));
  vxo::com::Variant r;
  ASSERT_TRUE(browser->CallPageFunction("Open", &r));
  EXPECT_EQ(r.get().vt, VT_BOOL);
  EXPECT_EQ(r.get().boolVal, VARIANT_TRUE);
  ASSERT_TRUE(WaitFor([] { return !VisiblePopupWindows().empty(); }, 20000));
  // The parent spans 100 to 500 across and 100 to 400 down, so a popup at 520,420 lies wholly
  // outside it, and its position must be the screen coordinates given to show().
  Shown s = VisiblePopupWindows()[0];
  EXPECT_EQ(s.x, 520);
  EXPECT_EQ(s.y, 420);
  EXPECT_GE(s.x, 100 + 400);  // outside the page's window
  WaitFor([] { return false; }, 500);
  // This is 40,20 within the 120 by 60 popup, whose div fills it entirely; its onclick reaches the
  // opener page through parent.
  vxo::testing::Run("xdotool mousemove 560 440 click 1");  // inside: its script reaches the page
  EXPECT_TRUE(WaitFor([&] { return Reported("popup clicked parent"); }, 20000));
  vxo::testing::Run("xdotool mousemove 40 700 click 1");  // elsewhere: it goes
  EXPECT_TRUE(WaitFor([] { return VisiblePopupWindows().empty(); }, 20000));
  vxo::com::Variant open;
  ASSERT_TRUE(browser->CallPageFunction("IsOpen", &open));
  EXPECT_EQ(open.get().boolVal, VARIANT_FALSE);
}

TEST_F(ContainerTest, DestroyBrowserDetachesAndTheLastReleaseEndsTheContainer) {
  Load("x.html", Page("", ""));
  // Fetched while the browser still exists, to compare with the handle the bar receives in the
  // detach message.
  HWND inner = browser->GetInnerWindow();
  ASSERT_NE(inner, nullptr);
  browser->DestroyBrowser();
  // Clearing the pointer also keeps TearDown from destroying the browser a second time.
  browser = nullptr;  // gone with the control's last release
  ASSERT_EQ(detached.size(), 1u);
  EXPECT_EQ(detached[0], inner);
}

TEST_F(ContainerTest, NewWindowsGoThroughNewWindow2AndCompletionsAreRecorded) {
  browser->AllowNewWindow = false;  // the default handler cancels
  int asked = 0;
  // The handler is copied before it is replaced, so the wrapper can count the requests and still
  // leave the decision to the default one.
  auto standard = browser->EventSink()->OnNewWindow2;
  browser->EventSink()->OnNewWindow2 = [&](IDispatch** pp, VARIANT_BOOL* cancel) {
    ++asked;
    EXPECT_NE(pp, nullptr);
    standard(pp, cancel);
    EXPECT_EQ(*cancel, VARIANT_TRUE);
  };
  // (Nothing listens on the port: every request is cancelled before it goes out.)
  std::string path = folder.Add("open.html", Page("<style>body{margin:0}</style>",
                                                  "<a target='_blank' href='http://127.0.0.1:54321/x' "
                                                  "style='display:block;width:300px;height:200px'>x</a>"
                                                  "<script>var w = window.open('http://127.0.0.1:54321/y'); log('open gave ' + w);</script>"));
  browser->Navigate(path);
  browser->WaitUntilReady();
  // The script's window.open during loading accounts for the first request. It must be counted
  // before the click, so that the second can only come from the link.
  EXPECT_TRUE(WaitFor([&] { return asked == 1; }));
  // Page point 50,50, inside the 300 by 200 link, which starts at the corner because the body
  // margin is zero.
  vxo::testing::Run("xdotool mousemove 150 150 click 1");  // a link with a target
  EXPECT_TRUE(WaitFor([&] { return asked == 2; }));
  EXPECT_TRUE(Reported("open gave null"));
  // The cancelled requests must leave the recorded address as the opening page's own, in the form
  // passed to Navigate.
  EXPECT_EQ(browser->CompletedUrl(), path);
}
