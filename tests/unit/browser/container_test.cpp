// The browser host's COM behaviour against a fake control and a desktop of
// fakes: faces, sites, key routing, document host decisions, the external
// object, events and page calls.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win/keyboard.h"
#include "platform/win/loop.h"
#include "platform/win/messages.h"
#include "platform/win/system.h"
#include "support/recording_msgbox.h"
#include "tests/unit/browser/fake_control.h"

using namespace VXOLIB;
using vxo::testing::FakeControl;

namespace {

// Made-up handles that are only compared, never used as real windows. FirstChild links 0x500 to
// kDocView and kDocView to kInner, so code that walks down from the outer window ends at kInner.
const HWND kParent = reinterpret_cast<HWND>(0x100);
const HWND kCaption = reinterpret_cast<HWND>(0x200);
const HWND kMainBar = reinterpret_cast<HWND>(0x300);
const HWND kForeground = reinterpret_cast<HWND>(0x400);
const HWND kDocView = reinterpret_cast<HWND>(0x501);
const HWND kInner = reinterpret_cast<HWND>(0x502);

// The desktop's windows, key state, clock and loop as the tests set them,
// and the message boxes shown. One at a time: it installs itself.
struct Desktop final : HostWindows {
  bool parentAlive = true;
  // Each message sent to the main bar with its WPARAM, in order. For attach and detach that is the
  // window handle being routed.
  std::vector<std::pair<UINT, WPARAM>> sent;
  std::vector<LRESULT> attachAnswers;  // answers to WM_BROWSER_ATTACH, in turn (then 1)
  std::string captionText = "蓝桥阅栏";
  vxo::testing::RecordingMessageBox boxes;
  std::vector<int> down;  // keys down
  bool ctrl = false;
  // The fake clock in milliseconds. It moves only when WaitAndProcessMessages is called, so
  // timeouts can be tested without waiting.
  DWORD now = 0;
  bool terminating = false;
  int pumps = 0;
  std::vector<std::string> traced;

  // Lets the free functions below, which have no object to work on, reach the desktop in use. It
  // is null when none is installed.
  static Desktop*& Current() {
    static Desktop* current = nullptr;
    return current;
  }

  // A second Desktop takes over from the first without remembering it.
  Desktop() {
    Current() = this;
    SetHostWindows(this);
    SetHostTrace([this](const char* name) { traced.push_back(name); });
  }
  // Clears the hooks instead of restoring earlier ones, so after a nested Desktop ends none is
  // installed, even if the outer one still exists. The trace callback captures this object and
  // therefore has to go first or with it.
  ~Desktop() override {
    SetHostTrace(nullptr);
    SetHostWindows(nullptr);
    Current() = nullptr;
  }

  LRESULT Send(HWND w, UINT m, WPARAM wp, LPARAM) override {
    EXPECT_EQ(w, kMainBar);
    sent.emplace_back(m, wp);
    // Anything but an attach is recorded and answered with 0. Attaches use up the scripted answers
    // one by one and are accepted with 1 once the script runs out.
    if (m != WM_BROWSER_ATTACH) return 0;
    if (attachAnswers.empty()) return 1;
    LRESULT r = attachAnswers.front();
    attachAnswers.erase(attachAnswers.begin());
    return r;
  }
  // Only the parent counts as a window, and a test can end its life through parentAlive.
  bool IsWindow(HWND w) override { return w == kParent && parentAlive; }
  HWND FirstChild(HWND w) override {
    if (w == reinterpret_cast<HWND>(0x500)) return kDocView;
    if (w == kDocView) return kInner;
    return nullptr;
  }
  bool ClientRect(HWND, RECT* r) override {
    *r = RECT{0, 0, 640, 480};
    return true;
  }
  std::string Text(HWND w) override { return w == kCaption ? captionText : std::string(); }
  void SetText(HWND, const std::string&) override {}
  HWND Foreground() override { return kForeground; }
  HWND MainForm() override { return kMainBar; }
  std::string Title() override { return "Velmora"; }
};

// Without a desktop installed the host has no windows at all.
struct NoWindows final : HostWindows {
  LRESULT Send(HWND, UINT, WPARAM, LPARAM) override { return 0; }
  bool IsWindow(HWND) override { return false; }
  HWND FirstChild(HWND) override { return nullptr; }
  bool ClientRect(HWND, RECT*) override { return false; }
  std::string Text(HWND) override { return {}; }
  void SetText(HWND, const std::string&) override {}
  HWND Foreground() override { return nullptr; }
  HWND MainForm() override { return nullptr; }
  std::string Title() override { return {}; }
};

// Gives each test a container, a fake control and a desktop. Creation is left to the test, since
// some of them examine the container before it has a control.
class ContainerUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The container finds its control through this class factory, which hands out the fake.
    // noControl is read at each request, so a test may set it later to act as if the control were
    // not installed.
    CoRegisterClass(CLSID_WebBrowser_V1, [this](REFIID riid, void** ppv) {
      if (noControl) return REGDB_E_CLASSNOTREG;
      return control.QueryInterface(riid, ppv);
    });
    browser = new VXOWebBrowser(kCaption);
    browser->AddRef();  // the test's own reference keeps it for inspection
  }
  void TearDown() override {
    // A site still set means the test created the browser and did not destroy it. Control and
    // container hold on to each other until then, so dropping the test's reference alone would not
    // free the container.
    if (control.site) browser->DestroyBrowser();  // the control lets go of the site
    // The factory captures the fixture and must not outlive it.
    CoRegisterClass(CLSID_WebBrowser_V1, nullptr);
    control.document.Clear();
    if (browser) browser->Release();
  }
  void Create() { browser->CreateBrowser(kParent); }

  Desktop desktop;
  FakeControl control;
  bool noControl = false;
  VXOWebBrowser* browser = nullptr;
};

// Builds a key message aimed at the inner window. Which keys are physically held is set apart from
// this, in Desktop::down and Desktop::ctrl.
MSG Key(UINT vk, UINT message = WM_KEYDOWN) {
  MSG m;
  m.hwnd = kInner;
  m.message = message;
  m.wParam = vk;
  return m;
}

}  // namespace

// The platform's key state, clock and loop for this display-less program.
HostWindows& VXOLIB::DesktopHostWindows() {
  // The fallback when no Desktop is installed; it is static because a reference to it is returned.
  static NoWindows none;
  return none;
}
// Sets the high bit for a held key, as the platform does. Callers that test for a negative value
// or for 0x8000 both work.
SHORT GetAsyncKeyState(int vk) {
  if (Desktop* d = Desktop::Current())
    for (int k : d->down)
      if (k == vk) return static_cast<SHORT>(0x8000);
  return 0;
}
SHORT GetKeyState(int vk) {
  // Only Ctrl is modelled here; other keys read as up.
  Desktop* d = Desktop::Current();
  return d && vk == VK_CONTROL && d->ctrl ? static_cast<SHORT>(0x8000) : 0;
}
DWORD GetTickCount() { return Desktop::Current() ? Desktop::Current()->now : 0; }
bool vxo::platform::QuitRequested() { return Desktop::Current() && Desktop::Current()->terminating; }
void vxo::platform::WaitAndProcessMessages(int) {
  if (Desktop* d = Desktop::Current()) {
    // Each pump counts as one second, whatever wait was asked for. Ten-second limits are thus
    // reached after a handful of calls.
    ++d->pumps;
    d->now += 1000;
  }
}

TEST_F(ContainerUnitTest, FacesAnswerInOrderAndShareOneIdentity) {
  // Lists the exact base pointer expected for each interface. The container inherits several faces
  // that each derive from IUnknown, so a wrong cast would still compile but hand out the wrong
  // function table.
  struct Case {
    const IID* iid;
    void* face;
  } cases[] = {
      {&IID_IOleClientSite, static_cast<IOleClientSite*>(browser)},
      {&IID_IOleInPlaceSite, static_cast<IOleInPlaceSite*>(browser)},
      {&IID_IOleInPlaceFrame, static_cast<IOleInPlaceFrame*>(browser)},
      {&IID_IOleInPlaceUIWindow, static_cast<IOleInPlaceFrame*>(browser)},  // the same face as the frame
      {&IID_IOleControlSite, static_cast<IOleControlSite*>(browser)},
      {&IID_IDocHostUIHandler, static_cast<IDocHostUIHandler*>(browser)},
      {&IID_IOleWindow, static_cast<IOleInPlaceSite*>(browser)},
      {&IID_IDocHostShowUI, static_cast<IDocHostShowUI*>(browser)},
      {&IID_IOleCommandTarget, static_cast<IOleCommandTarget*>(browser)},
      {&IID_IDispatch, static_cast<IDispatch*>(browser)},
      {&IID_IUnknown, static_cast<IOleClientSite*>(browser)},
  };
  for (const auto& c : cases) {
    void* out = nullptr;
    // A successful query must add exactly one reference. It is released through the returned face,
    // which also shows that every face shares the same count.
    ULONG before = browser->RefCount();
    ASSERT_EQ(browser->QueryInterface(*c.iid, &out), S_OK) << GuidToString(*c.iid);
    EXPECT_EQ(out, c.face) << GuidToString(*c.iid);
    EXPECT_EQ(browser->RefCount(), before + 1);
    static_cast<IUnknown*>(out)->Release();
  }
  // Identity from another face is the same pointer.
  void* id1 = nullptr;
  void* id2 = nullptr;
  // COM requires the IUnknown pointer to be the same whichever face is asked, because callers
  // compare it to tell whether two pointers mean one object.
  static_cast<IDispatch*>(browser)->QueryInterface(IID_IUnknown, &id1);
  static_cast<IOleCommandTarget*>(browser)->QueryInterface(IID_IUnknown, &id2);
  EXPECT_EQ(id1, id2);
  // Gives back the two references taken through id1 and id2.
  browser->Release();
  browser->Release();
  // Starts as a non-null junk pointer, so the check below proves that a failed query clears the
  // output.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(browser->QueryInterface(IID_IWebBrowser2, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(browser->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ContainerUnitTest, SiteWindowAndWindowContext) {
  Create();
  IOleWindow* w = nullptr;
  ASSERT_EQ(browser->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&w)), S_OK);
  HWND h = nullptr;
  EXPECT_EQ(w->GetWindow(&h), S_OK);
  EXPECT_EQ(h, kParent);
  // With the parent gone the call does not fail outright: it returns S_FALSE and resets the
  // handle, so the old value of h must not survive.
  desktop.parentAlive = false;
  EXPECT_EQ(w->GetWindow(&h), S_FALSE);
  EXPECT_EQ(h, nullptr);
  w->Release();

  // These bounds are there to be ignored: the rectangles below must come from the parent's client
  // area, 640 by 480, and not from the last SetBounds.
  browser->SetBounds(1, 1, 98, 48);  // smaller than the parent
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* doc = reinterpret_cast<IOleInPlaceUIWindow*>(1);
  RECT pos{}, clip{};
  OLEINPLACEFRAMEINFO info{};
  // The returned frame carries its own reference, which the caller releases. The document window
  // is preset to junk and has to come back null.
  ULONG before = browser->RefCount();
  ASSERT_EQ(browser->GetWindowContext(&frame, &doc, &pos, &clip, &info), S_OK);
  EXPECT_EQ(frame, static_cast<IOleInPlaceFrame*>(browser));
  EXPECT_EQ(browser->RefCount(), before + 1);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(pos.right, 640);
  EXPECT_EQ(pos.bottom, 480);
  EXPECT_EQ(pos.left, 0);
  EXPECT_EQ(clip.right, 640);
  // 20 bytes are five 4-byte fields, the size of this structure with 32-bit handles.
  EXPECT_EQ(info.cb, 20u);
  EXPECT_EQ(info.hwndFrame, kParent);
  EXPECT_EQ(info.cAccelEntries, 0u);
  frame->Release();
  EXPECT_EQ(browser->GetExtendedControl(nullptr), E_INVALIDARG);
}

TEST_F(ContainerUnitTest, CreateSitesActivatesAndNavigates) {
  Create();
  // The order matters: the control needs its site before it is activated, and events are connected
  // last. Verb -5 activates in place and -1 shows, both at a starting size of 10 by 10.
  std::vector<std::string> expected = {"SetClientSite", "DoVerb -5 10x10", "DoVerb -1 10x10", "Advise"};
  // Stops the test here if the log is too short, since the next line slices off its first four
  // entries.
  ASSERT_GE(control.log.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(control.log.begin(), control.log.begin() + 4), expected);
  browser->Navigate("/tmp/bundle/MainIndex.html");
  EXPECT_EQ(control.log.back(), "Navigate /tmp/bundle/MainIndex.html (optional missing)");
  EXPECT_EQ(browser->RequestedUrl(), "/tmp/bundle/MainIndex.html");
  browser->SetDropTarget(false);
  EXPECT_EQ(control.log.back(), "drop off");
  EXPECT_EQ(browser->OuterWindow(), control.outer);
}

TEST_F(ContainerUnitTest, KeyRoutingAttachesUntilAcceptedAndAlwaysDetaches) {
  Create();
  // Two refusals, after which the desktop accepts. Each SetBounds retries until then, even when
  // the size has not changed.
  desktop.attachAnswers = {0, 0};
  browser->SetBounds(0, 0, 400, 25);
  browser->SetBounds(0, 0, 400, 25);
  EXPECT_FALSE(browser->KeyRoutingRegistered);
  browser->SetBounds(0, 0, 400, 25);  // accepted now
  EXPECT_TRUE(browser->KeyRoutingRegistered);
  // Once accepted, a further resize only moves the control. The total of three attaches below
  // proves that no fourth was sent.
  browser->SetBounds(0, 0, 500, 25);
  int attaches = 0;
  for (auto& [m, wp] : desktop.sent)
    if (m == WM_BROWSER_ATTACH) {
      ++attaches;
      // The message carries the innermost window, found by walking down the children, as that is
      // the one receiving the keys.
      EXPECT_EQ(reinterpret_cast<HWND>(wp), kInner);
    }
  EXPECT_EQ(attaches, 3);
  EXPECT_EQ(control.log.back(), "SetObjectRects 0,0,500,25");
}

TEST_F(ContainerUnitTest, DetachEvenWhenNeverAcceptedAndNothingWithoutAControl) {
  Create();
  // The single attach is refused, yet the detach must still be sent, for the same window.
  desktop.attachAnswers = {0};
  browser->SetBounds(0, 0, 10, 10);
  browser->DestroyBrowser();
  ASSERT_EQ(desktop.sent.back().first, WM_BROWSER_DETACH);
  EXPECT_EQ(reinterpret_cast<HWND>(desktop.sent.back().second), kInner);
  // Teardown runs against the order of creation: events are disconnected first, the control is
  // deactivated and closed, and the site is taken away last, because the control may still call it
  // until then.
  std::vector<std::string> tail(control.log.end() - 5, control.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Unadvise 77", "UIDeactivate", "InPlaceDeactivate", "Close 1", "SetClientSite(null)"}));

  // Takes over as the current desktop with an empty record, so the check on sent covers just the
  // container without a control.
  Desktop other;
  noControl = true;
  auto* bare = new VXOWebBrowser(kCaption);
  bare->AddRef();
  bare->CreateBrowser(kParent);
  // Every call from here on must be harmless without a control. Waiting in particular has to
  // return instead of polling for a state that cannot come.
  bare->SetBounds(0, 0, 10, 10);
  bare->Navigate("about:blank");
  bare->WaitUntilReady();
  EXPECT_EQ(bare->TranslateKey(Key('A')), E_NOTIMPL);
  EXPECT_EQ(bare->GetTitle(), "");
  bare->DestroyBrowser();
  EXPECT_TRUE(other.sent.empty());
  bare->Release();
}

TEST_F(ContainerUnitTest, TheLastReleaseDestroysTheContainer) {
  // No AddRef here, unlike in the fixture: the control's hold on its site is the one thing keeping
  // the object alive. After DestroyBrowser the pointer must not be used.
  auto* b = new VXOWebBrowser(kCaption);
  b->CreateBrowser(kParent);
  EXPECT_GT(b->RefCount(), 0);  // held by the control as its site
  b->DestroyBrowser();          // the control lets go: the container is gone
  EXPECT_EQ(control.site, nullptr);
}

TEST_F(ContainerUnitTest, WaitUntilReadyPollsThenGivesUpAfterTenSeconds) {
  Create();
  control.state = READYSTATE_LOADING;
  browser->WaitUntilReady();
  // After 10 pumps exactly 10000 ms have passed, which is not yet more than the limit, so an
  // eleventh follows.
  EXPECT_EQ(desktop.pumps, 11);  // 1000 ms a pump: stops once more than 10000 ms passed
  // Giving up still leaves the document available. The cast goes through IHTMLDocument2 to name
  // one particular IDispatch base for the comparison.
  EXPECT_EQ(browser->Document(), static_cast<IDispatch*>(static_cast<IHTMLDocument2*>(&control.document)));
  desktop.pumps = 0;
  control.readyAfterPolls = 0;
  control.state = READYSTATE_COMPLETE;
  browser->WaitUntilReady();
  EXPECT_EQ(desktop.pumps, 0);  // already complete: no pumping
  control.state = READYSTATE_LOADING;
  // A program that is quitting must not be held up by a loading page: the wait ends before its
  // first pump, though the state is not complete.
  desktop.terminating = true;
  browser->WaitUntilReady();
  EXPECT_EQ(desktop.pumps, 0);
  EXPECT_NE(browser->Document(), nullptr);
  EXPECT_EQ(browser->GetTitle(), "标题");
}

TEST(HostInfo, FlagsAndNamespace) {
  // All three share 0x54000. A false second argument adds 4 and a true first one adds 9, so
  // 0x54000 + 4 + 9 = 0x5400D.
  EXPECT_EQ(HostInfoFlags(true, false), 0x5400Du);
  EXPECT_EQ(HostInfoFlags(false, false), 0x54004u);
  EXPECT_EQ(HostInfoFlags(false, true), 0x54000u);
  // This test runs without the fixture, so it installs its own desktop, which also collects the
  // trace checked below.
  Desktop d;
  auto* b = new VXOWebBrowser(kCaption);
  b->AddRef();
  DOCHOSTUIINFO info{};
  ASSERT_EQ(b->GetHostInfo(&info), S_OK);
  EXPECT_EQ(info.cbSize, 20u);
  EXPECT_EQ(info.dwFlags, 0x5400Du);
  ASSERT_NE(info.pchHostNS, nullptr);
  // Compares 16 bytes: seven UTF-16 characters and the terminator, so a missing terminator is
  // caught too.
  EXPECT_EQ(std::memcmp(info.pchHostNS, u"DOCBOOK", 16), 0);
  // The string is allocated by the container but belongs to the caller, which frees it with the
  // COM allocator.
  CoTaskMemFree(info.pchHostNS);
  EXPECT_EQ(d.traced.back(), "VXOWebBrowser::GetHostInfo");
  b->Release();
}

TEST(ContextMenu, Decisions) {
  // The columns after the id follow the parameters of DecideContextMenu. Text selections and input
  // controls keep their standard menu even in dialog style with suppression on. For the rest,
  // dialog style or missing browser UI suppresses, then the suppress flag, and the owner is chosen
  // only if its handler is set as well.
  struct Case {
    DWORD id;
    bool dialog, browserUI, suppress, owner, set;
    ContextMenuAction want;
  } cases[] = {
      {CONTEXT_MENU_TEXTSELECT, true, false, true, false, false, ContextMenuAction::Standard},
      {CONTEXT_MENU_CONTROL, true, false, false, false, false, ContextMenuAction::Standard},
      {CONTEXT_MENU_DEFAULT, true, false, false, false, false, ContextMenuAction::Suppress},
      {CONTEXT_MENU_IMAGE, false, false, false, false, false, ContextMenuAction::Suppress},
      {CONTEXT_MENU_ANCHOR, false, true, true, false, false, ContextMenuAction::Suppress},
      {CONTEXT_MENU_DEFAULT, false, true, false, true, true, ContextMenuAction::Owner},
      {CONTEXT_MENU_DEFAULT, false, true, false, true, false, ContextMenuAction::Standard},
      {CONTEXT_MENU_TABLE, false, true, false, false, false, ContextMenuAction::Standard},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecideContextMenu(c.id, c.dialog, c.browserUI, c.suppress, c.owner, c.set), c.want) << c.id;
}

TEST_F(ContainerUnitTest, ContextMenuResultsThroughTheSite) {
  // S_OK tells the control that the host has dealt with the menu, so none appears. E_NOTIMPL lets
  // the control show its own.
  EXPECT_EQ(browser->ShowContextMenu(CONTEXT_MENU_DEFAULT, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(browser->ShowContextMenu(CONTEXT_MENU_CONTROL, nullptr, nullptr, nullptr), E_NOTIMPL);
  browser->DialogStyle = false;
  browser->AllowBrowserUI = true;
  browser->OwnerContextMenu = true;
  // 99 is a marker that shows whether the handler ran.
  DWORD seen = 99;
  browser->OnContextMenu = [&](DWORD id, POINT*, IUnknown*, IDispatch*) {
    seen = id;
    return S_FALSE;
  };
  // The handler's result goes back to the control unchanged, so the owner decides whether the
  // standard menu still appears.
  EXPECT_EQ(browser->ShowContextMenu(CONTEXT_MENU_IMAGE, nullptr, nullptr, nullptr), S_FALSE);
  EXPECT_EQ(seen, CONTEXT_MENU_IMAGE);
}

TEST_F(ContainerUnitTest, KeyFilterTable) {
  Create();
  browser->Navigate("x");
  browser->WaitUntilReady();
  // The page has a function, but not CanESC, so Esc in the table must be swallowed without a call
  // into the script.
  control.document.script.functions = {"Other"};
  // S_OK means the key is eaten and S_FALSE that it goes on to the page. The message's key and the
  // held keys are separate columns because the filter looks at both: 'X' is eaten while F5 is
  // down, but Tab is not.
  struct Case {
    UINT vk;
    UINT message;
    std::vector<int> down;
    bool ctrl;
    HRESULT want;
  } cases[] = {
      {'A', WM_KEYDOWN, {}, false, S_FALSE},
      {0x74, WM_KEYDOWN, {0x74}, false, S_OK},        // F5
      {'X', WM_KEYDOWN, {0x74}, false, S_OK},         // anything while F5 is held
      {0x74, WM_KEYUP, {0x74}, false, S_FALSE},       // key-downs only
      {0x09, WM_KEYDOWN, {0x74}, false, S_FALSE},     // Tab always reaches the page
      {'P', WM_KEYDOWN, {'P'}, true, S_OK},
      {'N', WM_KEYDOWN, {'N'}, true, S_OK},
      {'O', WM_KEYDOWN, {'O'}, true, S_OK},
      {'F', WM_KEYDOWN, {'F'}, true, S_OK},
      {'P', WM_KEYDOWN, {'P'}, false, S_FALSE},       // without Ctrl
      {'C', WM_KEYDOWN, {'C'}, true, S_FALSE},        // Ctrl+C stays
      {0x1B, WM_KEYDOWN, {0x1B}, false, S_OK},        // Esc, no CanESC on the page
  };
  for (const auto& c : cases) {
    desktop.down = c.down;
    desktop.ctrl = c.ctrl;
    EXPECT_EQ(browser->TranslateKey(Key(c.vk, c.message)), c.want) << c.vk << " " << c.message;
  }
  EXPECT_TRUE(control.document.script.calls.empty());
  // Browser UI lifts the block on F5, and the setting is put back for the Esc checks that follow.
  browser->AllowBrowserUI = true;
  desktop.down = {0x74};
  EXPECT_EQ(browser->TranslateKey(Key(0x74)), S_FALSE);
  browser->AllowBrowserUI = false;
  // From here on the page defines CanESC, so each Esc calls it once.
  control.document.script.functions = {"CanESC"};
  desktop.down = {0x1B};
  EXPECT_EQ(browser->TranslateKey(Key(0x1B)), S_OK);
  ASSERT_EQ(control.document.script.calls.size(), 1u);
  EXPECT_EQ(control.document.script.calls[0].name, "CanESC");
  EXPECT_EQ(control.document.script.calls[0].flags, DISPATCH_METHOD);
  // The window may close only when CanESC answers true.
  int closes = 0;
  // Esc is eaten in all the cases below; what varies is whether the window closes. An empty answer
  // and a false one both keep it open.
  browser->OnEscapeClose = [&closes] { ++closes; };
  EXPECT_EQ(browser->TranslateKey(Key(0x1B)), S_OK);
  EXPECT_EQ(closes, 0);  // no answer
  control.document.script.answer.vt = VT_BOOL;
  control.document.script.answer.boolVal = VARIANT_FALSE;
  EXPECT_EQ(browser->TranslateKey(Key(0x1B)), S_OK);
  EXPECT_EQ(closes, 0);
  control.document.script.answer.boolVal = VARIANT_TRUE;
  EXPECT_EQ(browser->TranslateKey(Key(0x1B)), S_OK);
  EXPECT_EQ(closes, 1);
  std::vector<std::string> accel;
  for (auto& t : desktop.traced)
    if (t.find("TranslateAccelerator") != std::string::npos) accel.push_back(t);
  // Guards the access to the first entry below.
  ASSERT_FALSE(accel.empty());
  EXPECT_EQ(accel[0], "VXOWebBrowser::TranslateAccelerator");
}

TEST_F(ContainerUnitTest, ShowMessageUsesTheCaptionWindowOrTheTitle) {
  // Folds a box into "text|caption|type" for one comparison. It also checks that the owner is the
  // foreground window and not the inner window passed to ShowMessage.
  auto lastBox = [&] {
    const vxo::testing::ShownBox& box = desktop.boxes.boxes.back();
    EXPECT_EQ(box.owner, kForeground);
    return box.text + "|" + box.caption + "|" + std::to_string(box.type);
  };
  std::u16string text = u"确定吗?";
  LRESULT r = 0;
  EXPECT_EQ(browser->ShowMessage(kInner, text.data(), nullptr, 0x21, nullptr, 0, &r), S_OK);
  EXPECT_EQ(r, 1);
  // 33 is 0x21 in decimal, so the box type is passed through unchanged, and the 1 in r is the
  // box's IDOK.
  EXPECT_EQ(lastBox(), "确定吗?|蓝桥阅栏|33");
  // With no text in the caption window the program title is used instead.
  desktop.captionText.clear();
  // A box that could not be shown answers 0. That turns into S_FALSE, and the null text is shown
  // as an empty one.
  desktop.boxes.answer = 0;  // the box failed
  EXPECT_EQ(browser->ShowMessage(kInner, nullptr, nullptr, 0, nullptr, 0, &r), S_FALSE);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(lastBox(), "|Velmora|0");
}

TEST_F(ContainerUnitTest, ScriptErrorsReachTheOwnerAsEvent6WithA16BitLine) {
  Create();
  std::vector<std::string> got;
  // DISPPARAMS holds arguments last to first, so index 3 is the event number, 2 the line, 1 the
  // address and 0 the message.
  browser->OnExternalCall = [&](DISPPARAMS* p, UINT* argErr) -> HRESULT {
    EXPECT_EQ(argErr, nullptr);
    EXPECT_EQ(p->cArgs, 4u);
    EXPECT_EQ(p->rgvarg[3].vt, VT_I4);
    EXPECT_EQ(p->rgvarg[3].lVal, 6);
    EXPECT_EQ(p->rgvarg[2].vt, VT_I4);
    got = {std::to_string(p->rgvarg[2].lVal), BstrToUtf8(p->rgvarg[1].bstrVal), BstrToUtf8(p->rgvarg[0].bstrVal)};
    return S_OK;
  };
  auto& ev = control.document.event;
  // The line is cut to 16 bits before it reaches the owner: 70000 - 65536 = 4464.
  ev.props["errorLine"] = MakeI4(70000);
  ev.props["errorCharacter"] = MakeI4(3);
  ev.props["errorCode"] = MakeI4(0);
  ev.props["errorMessage"] = MakeBstr("'x' 未定义");
  ev.props["errorUrl"] = MakeBstr("/tmp/b/MainIndex.html");
  VARIANT in;
  VariantInit(&in);
  in.vt = VT_UNKNOWN;
  in.punkVal = static_cast<IHTMLDocument2*>(&control.document);
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(browser->Exec(&CGID_DocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, 0, &in, &out), S_OK);
  EXPECT_EQ(got, (std::vector<std::string>{"4464", "/tmp/b/MainIndex.html", "'x' 未定义"}));
  // A false result tells the control not to go on running scripts on the page.
  EXPECT_EQ(out.vt, VT_BOOL);
  EXPECT_EQ(out.boolVal, VARIANT_FALSE);
  // All five properties are read in this order, although the column and the code are not passed on
  // to the owner.
  EXPECT_EQ(ev.asked, (std::vector<std::string>{"errorLine@2048", "errorCharacter@2048", "errorCode@2048",
                                                "errorMessage@2048", "errorUrl@2048"}));
  // The test made these texts and frees them here.
  for (auto& [k, v] : ev.props) VariantClear(&v);

  EXPECT_EQ(browser->Exec(nullptr, 40, 0, &in, &out), OLECMDERR_E_UNKNOWNGROUP);
  GUID other = CGID_DocHostCommandHandler;
  // One changed bit makes another command group, which must be refused just like a null one.
  other.Data1 ^= 1;
  EXPECT_EQ(browser->Exec(&other, 40, 0, &in, &out), OLECMDERR_E_UNKNOWNGROUP);
  // A known group with a command it does not handle gives a different error from an unknown group.
  EXPECT_EQ(browser->Exec(&CGID_DocHostCommandHandler, OLECMDID_SHOWMESSAGE, 0, &in, &out), OLECMDERR_E_NOTSUPPORTED);
  EXPECT_EQ(browser->QueryStatus(&CGID_DocHostCommandHandler, 0, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);
  // Without an owner there is nobody to report to, and the call returns 0.
  browser->OnExternalCall = nullptr;
  EXPECT_EQ(browser->ReportScriptError(1, "u", "m"), 0);
}

TEST_F(ContainerUnitTest, ExternalObjectRules) {
  std::u16string good = u"VXO_HTMLCUSTIOMEVENT", lower = u"vxo_htmlcustiomevent";
  LPOLESTR names[] = {good.data()};
  DISPID id = 0;
  EXPECT_EQ(browser->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 9904);
  // Name lookup is case-sensitive. A failed one also overwrites the id with DISPID_UNKNOWN, so a
  // caller cannot go on with the earlier 9904.
  names[0] = lower.data();
  EXPECT_EQ(browser->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);

  VARIANT args[2] = {MakeBstr("x"), MakeI4(4)};
  DISPPARAMS dp{args, nullptr, 2, 0};
  // A flag outside the accepted ones is refused even when combined with a valid one.
  EXPECT_EQ(browser->Invoke(9904, IID_NULL, 0, DISPATCH_METHOD | 0x10, &dp, nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(browser->Invoke(9904, IID_IDispatch, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(browser->Invoke(9904, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);  // no owner yet
  VARIANT amb;
  VariantInit(&amb);
  // An ambient property that the control asks its site for; it takes no arguments, so null
  // parameters are fine. 112 is 16 + 32 + 64, the bits that allow images, videos and background
  // sounds.
  EXPECT_EQ(browser->Invoke(DISPID_AMBIENT_DLCONTROL, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &amb, nullptr, nullptr), S_OK);
  EXPECT_EQ(amb.vt, VT_I4);
  EXPECT_EQ(amb.lVal, 112);

  DISPPARAMS* seen = nullptr;
  UINT* seenErr = nullptr;
  // Keeps the raw pointers to show that the owner gets the caller's own parameter block, and that
  // its error code is returned as it is.
  browser->OnExternalCall = [&](DISPPARAMS* p, UINT* e) {
    seen = p;
    seenErr = e;
    return DISP_E_TYPEMISMATCH;
  };
  EXPECT_EQ(browser->Invoke(9904, IID_NULL, 0, DISPATCH_PROPERTYGET, &dp, nullptr, nullptr, nullptr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(seen, &dp);           // unchanged
  EXPECT_NE(seenErr, nullptr);    // a local slot stands in
  // An unknown id is accepted quietly. The preset 5 shows that the result is left alone.
  VARIANT untouched = MakeI4(5);
  EXPECT_EQ(browser->Invoke(1234, IID_NULL, 0, DISPATCH_METHOD, &dp, &untouched, nullptr, nullptr), S_OK);
  EXPECT_EQ(untouched.lVal, 5);
  // Invoke does not take over its arguments, so the text made above is still the test's to free.
  for (auto& a : args) VariantClear(&a);
}

TEST_F(ContainerUnitTest, PageCallsConvertReverseAndRefuse) {
  Create();
  browser->WaitUntilReady();
  auto& script = control.document.script;
  script.functions = {"ShowTalkDlg", "App_GetUserInfo", "Throws"};
  // The temporary vector lives until the whole call has returned, so the pointer from data() stays
  // valid throughout.
  ASSERT_TRUE(browser->CallPageFunctionWithArgs("ShowTalkDlg", std::vector<VXOWebBrowser::PageArg>{VXOWebBrowser::PageArg::Int(-1), VXOWebBrowser::PageArg::Int(5)}.data(), 2, nullptr));
  ASSERT_EQ(script.calls.size(), 1u);
  const auto& c = script.calls[0];
  ASSERT_EQ(c.args.size(), 2u);
  EXPECT_EQ(c.args[0].lVal, 5);   // the last argument first
  EXPECT_EQ(c.args[1].lVal, -1);
  EXPECT_EQ(c.lcid, 0u);

  // Covers the other convertible kinds. Because of the reversal, the first argument ends up at
  // index 3 and the character at index 0, as a text of length one.
  VXOWebBrowser::PageArg mixed[] = {VXOWebBrowser::PageArg::Bool(true), VXOWebBrowser::PageArg::Str("账号"),
                                    VXOWebBrowser::PageArg::WStr(u"宽"), VXOWebBrowser::PageArg::Char('c')};
  ASSERT_TRUE(browser->CallPageFunctionWithArgs("ShowTalkDlg", mixed, 4, nullptr));
  const auto& m = script.calls[1].args;
  EXPECT_EQ(m[3].vt, VT_BOOL);
  EXPECT_EQ(m[3].boolVal, VARIANT_TRUE);
  EXPECT_EQ(BstrToUtf8(m[2].bstrVal), "账号");
  EXPECT_EQ(BstrToUtf8(m[1].bstrVal), "宽");
  EXPECT_EQ(BstrToUtf8(m[0].bstrVal), "c");

  // One argument that cannot be converted refuses the whole call, even though the one before it is
  // fine.
  VXOWebBrowser::PageArg withFloat[] = {VXOWebBrowser::PageArg::Int(1), VXOWebBrowser::PageArg::Float(2.5)};
  EXPECT_FALSE(browser->CallPageFunctionWithArgs("ShowTalkDlg", withFloat, 2, nullptr));
  EXPECT_EQ(script.calls.size(), 2u);  // no call made

  VARIANT r;
  VariantInit(&r);
  // The type is set beforehand to prove that a failed call resets the result to empty.
  r.vt = VT_I4;
  EXPECT_FALSE(browser->CallPageFunction("Missing", &r));
  EXPECT_EQ(r.vt, VT_EMPTY);
  script.answer = MakeBstr("record");
  EXPECT_TRUE(browser->CallPageFunction("App_GetUserInfo", &r));
  EXPECT_EQ(BstrToUtf8(r.bstrVal), "record");
  // The result belongs to the caller, which has to clear it.
  VariantClear(&r);
  script.throwCpp = true;
  EXPECT_TRUE(browser->CallPageFunction("Throws", nullptr));  // swallowed; the lookup's outcome stands
}

TEST_F(ContainerUnitTest, EventSinkSlotsAndDefaultHandlers) {
  Create();
  ASSERT_NE(control.sink, nullptr);
  auto fire = [&](DISPID id, std::vector<VARIANT> inOrder) {
    std::vector<VARIANT> rev(inOrder.rbegin(), inOrder.rend());
    DISPPARAMS dp{rev.data(), nullptr, static_cast<UINT>(rev.size()), 0};
    EXPECT_EQ(control.sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr), S_OK);
  };
  auto byRef = [](VARTYPE type) {
    VARIANT v;
    VariantInit(&v);
    v.vt = type | VT_BYREF;
    return v;
  };
  auto boolRef = [&](VARIANT_BOOL* b) {
    VARIANT v = byRef(VT_BOOL);
    v.pboolVal = b;
    return v;
  };
  auto varRef = [&](VARIANT* t) {
    VARIANT v = byRef(VT_VARIANT);
    v.pvarVal = t;
    return v;
  };
  VARIANT_BOOL cancel = VARIANT_FALSE;
  fire(DISPID_WINDOWCLOSING, {MakeBool(false), boolRef(&cancel)});
  EXPECT_EQ(cancel, VARIANT_TRUE);  // window.close() never closes the control
  cancel = VARIANT_FALSE;
  IDispatch* newWin = nullptr;
  VARIANT slot;
  VariantInit(&slot);
  slot.vt = VT_DISPATCH | VT_BYREF;
  slot.ppdispVal = &newWin;
  fire(DISPID_NEWWINDOW2, {slot, boolRef(&cancel)});
  EXPECT_EQ(cancel, VARIANT_TRUE);
  browser->AllowNewWindow = true;
  cancel = VARIANT_FALSE;
  fire(DISPID_NEWWINDOW2, {slot, boolRef(&cancel)});
  EXPECT_EQ(cancel, VARIANT_FALSE);

  // The bar's filter replaces the default and cancels through the pointer.
  std::string seenUrl;
  browser->EventSink()->OnBeforeNavigate2 = [&](VARIANT* url, VARIANT_BOOL* c) {
    seenUrl = BstrToUtf8(url->bstrVal);
    *c = VARIANT_TRUE;
  };
  vxo::com::Variant url(MakeBstr("vxo://106|")), empty;
  cancel = VARIANT_FALSE;
  fire(DISPID_BEFORENAVIGATE2, {MakeDispatch(nullptr), varRef(&url.get()), varRef(&empty.get()), varRef(&empty.get()),
                                varRef(&empty.get()), varRef(&empty.get()), boolRef(&cancel)});
  EXPECT_EQ(seenUrl, "vxo://106|");
  EXPECT_EQ(cancel, VARIANT_TRUE);

  LONG status = 0;
  browser->EventSink()->OnNavigateError = [&](IDispatch*, VARIANT*, VARIANT*, VARIANT* code, VARIANT_BOOL*) {
    status = code->lVal;
  };
  vxo::com::Variant code(MakeI4(INET_E_RESOURCE_NOT_FOUND));
  fire(DISPID_NAVIGATEERROR, {MakeDispatch(nullptr), varRef(&url.get()), varRef(&empty.get()), varRef(&code.get()), boolRef(&cancel)});
  EXPECT_EQ(status, INET_E_RESOURCE_NOT_FOUND);

  // DocumentComplete: the top level records its address; frames only notify.
  int loaded = 0;
  browser->OnDocumentLoaded = [&](IDispatch*, VARIANT*) { ++loaded; };
  vxo::com::Variant top(MakeBstr("/b/MainIndex.html")), frame(MakeBstr("/b/frame.html"));
  vxo::testing::FakeDocument otherObject;
  fire(DISPID_DOCUMENTCOMPLETE, {MakeDispatch(static_cast<IHTMLDocument2*>(&otherObject)), varRef(&frame.get())});
  EXPECT_EQ(browser->CompletedUrl(), "");
  fire(DISPID_DOCUMENTCOMPLETE, {MakeDispatch(static_cast<IWebBrowser2*>(&control)), varRef(&top.get())});
  EXPECT_EQ(browser->CompletedUrl(), "/b/MainIndex.html");
  EXPECT_EQ(loaded, 2);
  fire(9999, {});  // unknown events are accepted
}

TEST_F(ContainerUnitTest, DocumentMouseEventsHookOnlyWithAnOwner) {
  Create();
  browser->WaitUntilReady();
  std::vector<LONG> codes;
  // The owner is set before hooking, because without one the mouse handlers are not installed.
  browser->OnElementHover = [&](LONG code, IHTMLElement*, IHTMLElement*) { codes.push_back(code); };
  browser->HookDocumentEvents();
  ASSERT_EQ(control.document.over.vt, VT_DISPATCH);
  ASSERT_EQ(control.document.unload.vt, VT_DISPATCH);
  EXPECT_TRUE(browser->UnloadHooked);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Fires the event as the page would, by calling the default member of the stored handler.
  control.document.over.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
  control.document.out.pdispVal->Invoke(7, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);  // not the default member
  // A single code proves that the call with id 7 was ignored. The cast is needed as the value does
  // not fit a positive LONG.
  EXPECT_EQ(codes, (std::vector<LONG>{static_cast<LONG>(0x80010008u)}));
  // Unloading takes the handlers off the document again, which shows as VT_NULL in its slots, so
  // the old page keeps no reference to them.
  control.document.unload.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
  EXPECT_EQ(control.document.over.vt, VT_NULL);
  EXPECT_EQ(control.document.unload.vt, VT_NULL);
}
