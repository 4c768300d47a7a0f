// Recording fakes for the bar's parts: the bar's window, tray icon, flash
// timer and desktop, secondary windows and page hosts. Every call that
// changes something is logged as one line, so tests can check what happened
// and in which order.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mainfrm/MainBarCore.h"
#include "platform/win/system.h"
#include "support/fake_screen.h"
#include "support/recording_shell.h"

namespace vxo::testing {

using vxo::mainfrm::PageArgument;

// The prefix keeps the type visible, so the int 5 gives "i:5" and the string "5" gives "s:5", and
// a test notices when the bar passes the wrong kind. An argument that is neither int nor bool must
// be a string, or std::get throws.
inline std::string ArgText(const PageArgument& arg) {
  if (auto* i = std::get_if<int>(&arg)) return "i:" + std::to_string(*i);
  if (auto* b = std::get_if<bool>(&arg)) return *b ? "b:true" : "b:false";
  return "s:" + std::get<std::string>(arg);
}

// One call into a page. A call made without arguments and one made with an empty list look the
// same here.
struct PageCall {
  std::string name;
  std::vector<std::string> args;  // ArgText of each
};

class FakePage : public vxo::mainfrm::PageHost {
 public:
  // The call is recorded before onCall runs, and `answers` and `answer` are read after it, so a
  // hook can still decide how this very call ends. With `answers` false the caller's result is
  // left untouched.
  bool CallPageFunction(const std::string& name, std::string* result) override {
    calls.push_back({name, {}});
    if (onCall) onCall(name);
    if (!answers) return false;
    if (result) *result = answer;
    return true;
  }
  // Arguments are stored as text at the time of the call, so later changes to the caller's vector
  // don't reach the record. The hook gets the name only; the arguments are already in
  // calls.back().
  bool CallPageFunctionWithArgs(const std::string& name, const std::vector<PageArgument>& args) override {
    PageCall call{name, {}};
    for (const auto& a : args) call.args.push_back(ArgText(a));
    calls.push_back(call);
    if (onCall) onCall(name);
    return answers;
  }
  void Navigate(const std::string& url) override { navigations.push_back(url); }

  std::vector<PageCall> calls;
  std::vector<std::string> navigations;
  bool answers = true;
  std::string answer;
  std::function<void(const std::string&)> onCall;
};

// A secondary window made of plain fields. Setters store what they are given without clamping or
// logging, so tests compare the fields with the exact values the core passed.
class FakeWindow : public vxo::mainfrm::SecondaryWindow {
 public:
  bool WindowShowing() const override { return showing; }
  int WindowClientWidth() const override { return width; }
  int WindowClientHeight() const override { return height; }
  void SetWindowClientWidth(int v) override { width = v; }
  void SetWindowClientHeight(int v) override { height = v; }
  void SetWindowCaption(const std::string& c) override { caption = c; }
  void SetWindowPosition(int l, int t) override {
    left = l;
    top = t;
  }
  void SetWindowBarAbove(int barTop) override { barAbove = barTop; }
  void SetWindowBorderless() override { borderless = true; }
  // The hook runs before `showing` becomes true, so on a first showing it still sees a hidden
  // window. Whatever the hook does to `showing` is overwritten afterwards.
  void ShowPageInWindow(const std::string& path) override {
    pages.push_back(path);
    if (onShowPage) onShowPage(path);
    showing = true;
  }
  vxo::mainfrm::PageHost* WindowPage() override { return &page; }
  void SetOnWindowClose(std::function<void()> handler) override { onClose = std::move(handler); }
  // The user closes the window: it hides and its page goes.
  void CloseByUser() {
    // The handler runs while the window still counts as showing. The next line writes to this
    // object, so it must outlive the handler, even if that handler has the window destroyed;
    // FakeBar keeps its windows in `created` for its whole life.
    if (onClose) onClose();
    showing = false;
  }

  bool showing = false;
  int width = 134, height = 66;
  int left = 0, top = 0;
  int barAbove = -2;  // -2: never told
  std::string caption;
  bool borderless = false;
  std::vector<std::string> pages;
  FakePage page;
  std::function<void(const std::string&)> onShowPage;
  std::function<void()> onClose;
};

// The parts of a bar over plain fields, and the bar's rules (`core`) over
// them, on a fake screen.
class FakeBar : protected vxo::mainfrm::BarWindow,
                protected vxo::mainfrm::TrayPicture,
                protected vxo::mainfrm::TrayMenu,
                protected vxo::mainfrm::FlashTimer,
                protected vxo::mainfrm::BarDesktop {
 public:
  // The body runs after the members are built, so `core` can already be used here.
  FakeBar() {
    // A bundle folder with the bundle's pages, as the commands open them
    // (command 108 opens only files of the bundle).
    std::string pattern = (std::filesystem::temp_directory_path() / "vxo-bundle-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so from here on the pattern holds the real folder.
    // Only the names of the .html pages are copied, each with a stub as content. If the folder
    // can't be made, the core is given no bundle folder.
    if (::mkdtemp(pattern.data())) {
      core.SetBundleFolder(pattern + "/");
      for (const auto& entry : std::filesystem::directory_iterator(VXO_PAGES_DIR))
        if (entry.path().extension() == ".html")
          std::ofstream(pattern + "/" + entry.path().filename().string()) << "<html></html>";
    }
    core.SetVersionText("1.0.2.0");
    core.SetSiteAddresses("http://127.0.0.1:8090/", "http://127.0.0.1:8090/qanvelmora/about/");
  }

  // ---- state the tests set and read ----
  int left = 150, top = 1, width = 400, clientHeight = 25;
  FakeScreen screen;  // 1280 x 800, the cursor at 700,12
  bool maximized = false;
  bool active = false;  // the bar is the active window
  bool trayShown = true;
  int trayImage = 1;
  std::string trayHint;
  bool flashEnabled = false;
  unsigned flashInterval = 1000;
  bool flashHandler = false;
  int flashMode = 0;
  bool startChecked = false;
  bool notifyChecked = true;
  struct Notification {
    std::string title, text;
  };
  std::vector<Notification> notifications;
  bool controlDown = false;
  bool fDown = false;
  HRESULT translateResult = S_OK;
  std::vector<std::string> log;
  std::vector<std::string> errors;
  std::vector<vxo::mainfrm::ProxySetting> proxies;  // ApplyNetworkProxy, in order
  FakePage barPage;
  // Owns each window made for the bar, including those the core has destroyed. The unique_ptr
  // keeps a window's address fixed while the vector grows, so the raw pointers held by the core
  // and by `destroyed` stay valid.
  std::vector<std::unique_ptr<FakeWindow>> created;
  std::vector<FakeWindow*> destroyed;
  // How many Move calls are nested right now; maxMoveDepth keeps the deepest nesting seen, which
  // shows whether the move rule settles.
  int moveDepth = 0;
  int maxMoveDepth = 0;
  // Runs on a new window before the core receives it, so a test can install hooks or sizes that
  // apply from the first use.
  std::function<void(FakeWindow*)> onCreate;

  // The bar under test.
  vxo::mainfrm::MainBarCore core{{*this, *this, *this, *this, *this}};

  // The folder's name is read through `core`, which is still alive in the destructor's body. The
  // error code keeps a failed removal from throwing out of the destructor.
  ~FakeBar() override {
    std::error_code ec;
    if (!BundleFolder().empty()) std::filesystem::remove_all(BundleFolder(), ec);
  }
  const std::string& BundleFolder() const { return core.BundleFolder(); }
  // The cast holds because the windows come from CreateSecondaryWindow or GiveWindow, which make
  // FakeWindow objects. A null slot stays null.
  FakeWindow* Setup() const { return static_cast<FakeWindow*>(core.SetupForm()); }
  FakeWindow* Dialog() const { return static_cast<FakeWindow*>(core.DialogForm()); }
  // Puts an existing fake window into a slot, as an earlier 108 would have.
  FakeWindow* GiveWindow(const std::string& type, bool showing) {
    // Goes around CreateSecondaryWindow, so nothing is logged and onCreate doesn't run; the log
    // then shows only what the code under test did.
    created.push_back(std::make_unique<FakeWindow>());
    FakeWindow* w = created.back().get();
    w->showing = showing;
    core.SetSecondaryWindow(type, w);
    return w;
  }
  // Compares whole lines, so "Move 1" doesn't find "Move 1,40".
  bool Logged(const std::string& line) const {
    for (const auto& l : log)
      if (l == line) return true;
    return false;
  }

 protected:
  // ---- the bar's window
  int Left() const override { return left; }
  int Top() const override { return top; }
  int Width() const override { return width; }
  // A move reaches the window procedure again (WM_MOVE), as on the desktop.
  void SetLeft(int v) override { Move(v, top); }
  // Each setter moves along one axis. A rule that corrects both sides therefore makes two moves,
  // and the first re-enters the rule while the other side still has its old value.
  void SetTop(int v) override { Move(left, v); }
  // The width stops at 400 but the log keeps the request: SetClientWidth(300) leaves width 400 and
  // logs "ClientWidth 300". No frame is modelled, so the client width and the bar's width are the
  // same number.
  void SetClientWidth(int v) override {
    width = v < 400 ? 400 : v;
    log.push_back("ClientWidth " + std::to_string(v));
  }
  // Only logged; the clientHeight field keeps its value.
  void SetClientHeight(int v) override { log.push_back("ClientHeight " + std::to_string(v)); }
  bool Maximized() const override { return maximized; }
  void Close() override { log.push_back("Close"); }
  void HideWithApplication() override { log.push_back("HideBarAndApplication"); }
  void MinimizeToTaskbar() override { log.push_back("MinimizeBarToTaskbar"); }
  bool Active() const override { return active; }
  void HideApplicationWindow() override { log.push_back("HideApplicationWindow"); }
  void ShowInFront() override { log.push_back("ShowBarInFront"); }
  void ShowInactive() override { log.push_back("ShowBarInactive"); }
  void MakeTopmost() override { log.push_back("Topmost"); }
  void ReleaseMouseCapture() override { log.push_back("ReleaseCapture"); }
  // The drag-full-windows setting is read while the command runs, so the log shows the value in
  // force at that moment, even if the caller changes it just before and restores it just after.
  void PerformSysCommand(WPARAM command, LPARAM lParam) override {
    BOOL full = TRUE;
    SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &full, 0);
    log.push_back("SysCommand " + std::to_string(command) + " " + std::to_string(lParam) + " full=" +
                  std::to_string(full));
  }
  vxo::mainfrm::PageHost* Page() override { return &barPage; }

  // ---- the tray icon's picture and menu, the flash timer
  bool Shown() const override { return trayShown; }
  // The picture, hint, check marks and timer are plain state and write no log line; tests read the
  // fields instead.
  int Index() const override { return trayImage; }
  void SetIndex(int i) override { trayImage = i; }
  void SetHint(const std::string& h) override { trayHint = h; }
  bool StartChecked() const override { return startChecked; }
  void SetStartChecked(bool c) override { startChecked = c; }
  bool NotifyChecked() const override { return notifyChecked; }
  void SetNotifyChecked(bool c) override { notifyChecked = c; }
  bool Enabled() const override { return flashEnabled; }
  void SetEnabled(bool e) override { flashEnabled = e; }
  void SetInterval(unsigned ms) override { flashInterval = ms; }
  // Keeps only whether a handler is set, not the handler itself. No time passes here: tests call
  // core.FlashTimerTimer() for each tick.
  void SetOnTick(std::function<void()> tick) override { flashHandler = static_cast<bool>(tick); }
  int Mode() const override { return flashMode; }
  void SetMode(int m) override { flashMode = m; }

  // ---- the desktop around the bar
  vxo::mainfrm::SecondaryWindow* CreateSecondaryWindow() override {
    // Stored and logged before the hook runs, so onCreate finds the window already at
    // created.back().
    created.push_back(std::make_unique<FakeWindow>());
    log.push_back("CreateWindow");
    if (onCreate) onCreate(created.back().get());
    return created.back().get();
  }
  void DestroySecondaryWindow(vxo::mainfrm::SecondaryWindow* w) override {
    // Only noted, not deleted, so a test can still read the window's fields after the core has let
    // it go.
    destroyed.push_back(static_cast<FakeWindow*>(w));
    log.push_back("DestroyWindow");
  }
  void RaiseNotification(const std::string& title, const std::string& text) override {
    notifications.push_back({title, text});
  }
  // Stores a copy, so each entry shows the setting as it was when applied.
  void ApplyNetworkProxy(const vxo::mainfrm::ProxySetting& setting) override { proxies.push_back(setting); }
  // NotifyTest expects this title on a notification whose command carries an empty one.
  std::string ApplicationTitle() const override { return "蓝桥阅栏"; }
  HWND ForegroundWindowHandle() const override { return reinterpret_cast<HWND>(0x77); }
  void ShowError(const Exception& e) override { errors.push_back(e.Message()); }
  bool ControlKeyDown() const override { return controlDown; }
  bool FKeyDownNow() const override { return fDown; }
  // The host is an opaque pointer, printed as a decimal number: host 77 with WM_KEYDOWN logs
  // "Translate 77 256". The result is whatever the test put in translateResult.
  HRESULT TranslateKeyFor(void* host, const MSG& m) override {
    log.push_back("Translate " + std::to_string(reinterpret_cast<std::uintptr_t>(host)) + " " +
                  std::to_string(m.message));
    return translateResult;
  }

 private:
  // Stands in for the window procedure: a real change of place runs the move rule again from
  // inside the setter. A move to the same place returns at once, without a log line, and that ends
  // the recursion.
  void Move(int l, int t) {
    if (l == left && t == top) return;
    left = l;
    top = t;
    log.push_back("Move " + std::to_string(l) + "," + std::to_string(t));
    // Counted before the rule runs again, so the maximum includes a run that is cut off at the
    // limit.
    ++moveDepth;
    if (moveDepth > maxMoveDepth) maxMoveDepth = moveDepth;
    // A rule that never settles would recurse without end.
    if (moveDepth < 50) core.ApplyMoveRule();
    --moveDepth;
  }
};

}  // namespace vxo::testing
