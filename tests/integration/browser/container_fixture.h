// A container with the real browser control in a real window, for tests:
// a parent window, a caption window, a stand-in for the main bar window that
// accepts key routing, and a recording message box.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/VXOWebBrowser.h"
#include "integration/browser/page_folder.h"
#include "integration/browser/stand_in_bar.h"
#include "platform/webview/webview.h"
#include "platform/win/loop.h"
#include "platform/win/window.h"
#include "support/recording_msgbox.h"

namespace vxo::testing {

// One page event call as the owner saw it.
struct ExternalCall {
  UINT count = 0;
  std::vector<VARTYPE> types;  // in DISPPARAMS order (the last argument first)
  LONG code = 0;               // position 0, fetched as the bar does
  std::string text;            // position 1 as text, when there is one
};

class ContainerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(vxo::platform::InitializeDesktop()); }

  void SetUp() override {
    VXOLIB::PrepareBrowserControl(folder.path());
    mainBar = vxo::platform::CreateTopLevelWindow("TVelmoraMainForm", "bar", [this](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
      if (m == VXOLIB::WM_BROWSER_ATTACH) {
        attached.push_back(reinterpret_cast<HWND>(wp));
        return 1;
      }
      if (m == VXOLIB::WM_BROWSER_DETACH) detached.push_back(reinterpret_cast<HWND>(wp));
      return DefWindowProc(w, m, wp, lp);
    });
    bar.SetBar(mainBar);
    caption = vxo::platform::CreateTopLevelWindow("TApplication", "蓝桥阅栏", nullptr);
    parent = vxo::platform::CreateTopLevelWindow("TFunForm", "page", nullptr, WS_POPUP);
    MoveWindow(parent, 100, 100, 400, 300, TRUE);
    ShowWindow(parent, SW_SHOW);
    browser = new VXOLIB::VXOWebBrowser(caption);
    browser->OnExternalCall = [this](DISPPARAMS* p, UINT* argErr) -> HRESULT { return OnCall(p, argErr); };
    browser->CreateBrowser(parent);
    browser->Navigate("about:blank");
    browser->WaitUntilReady();
    browser->SetBounds(0, 0, 400, 300);
    browser->SetDropTarget(false);
    browser->AllowNewWindow = true;
  }

  void TearDown() override {
    if (HasFailure())
      for (const auto& c : calls) std::printf("page call: code %d text '%s'\n", static_cast<int>(c.code), c.text.c_str());
    if (browser) browser->DestroyBrowser();
    browser = nullptr;
    DestroyWindow(parent);
    DestroyWindow(caption);
    bar.SetBar(nullptr);
    DestroyWindow(mainBar);
  }

  HRESULT OnCall(DISPPARAMS* p, UINT* argErr) {
    ExternalCall c;
    c.count = p->cArgs;
    for (UINT k = 0; k < p->cArgs; ++k) c.types.push_back(p->rgvarg[k].vt);
    vxo::com::Variant code, text;
    HRESULT hr = DispGetParam(p, 0, VT_I4, &code, argErr);
    if (FAILED(hr)) return hr;
    c.code = code.get().lVal;
    if (SUCCEEDED(DispGetParam(p, 1, VT_BSTR, &text, argErr))) c.text = BstrToUtf8(text.get().bstrVal);
    calls.push_back(c);
    return onCall ? onCall(c) : S_OK;
  }

  // Loads a page of the folder and waits as the windows do.
  void Load(const std::string& name, const std::string& html) {
    browser->Navigate(folder.Add(name, html));
    browser->WaitUntilReady();
  }

  bool WaitFor(const std::function<bool()>& done, int ms = 20000) { return vxo::platform::RunLoopUntil(done, ms); }

  // Texts the page reported with event 7.
  std::vector<std::string> Reports() const {
    std::vector<std::string> r;
    for (const auto& c : calls)
      if (c.code == 7) r.push_back(c.text);
    return r;
  }
  bool Reported(const std::string& text) const {
    for (const auto& r : Reports())
      if (r == text) return true;
    return false;
  }

  PageFolder folder;
  StandInBar bar;
  RecordingMessageBox boxes;
  HWND mainBar = nullptr, caption = nullptr, parent = nullptr;
  VXOLIB::VXOWebBrowser* browser = nullptr;
  std::vector<ExternalCall> calls;
  std::function<HRESULT(const ExternalCall&)> onCall;
  std::vector<HWND> attached, detached;
};

// The page-side helpers every test page starts with.
inline const char* PageHead() {
  return "<!DOCTYPE html><html><head><meta charset='utf-8'><script>"
         "function ext(){ return window.external.VXO_HTMLCUSTIOMEVENT.apply(window.external, arguments); }"
         "function log(s){ try { ext(7, String(s)); } catch (e) {} }"
         "</script>";
}

}  // namespace vxo::testing
