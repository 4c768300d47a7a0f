// The bar's view of a browser host (PageHost) over VXOWebBrowser, and the
// small conversions the windows need to hand the host's events to the bar.
//
// Library: header-only, with vxo_browser (needs VELMORA_WITH_GUI).
#pragma once

#include <string>
#include <vector>

#include "browser/VXOWebBrowser.h"
#include "mainfrm/MainBarCore.h"

namespace vxo::mainfrm {

class BrowserPage final : public PageHost {
 public:
  BrowserPage() = default;
  void Attach(VXOLIB::VXOWebBrowser* browser) { browser_ = browser; }
  VXOLIB::VXOWebBrowser* Browser() const { return browser_; }

  bool CallPageFunction(const std::string& name, std::string* result) override {
    if (!browser_) return false;
    VARIANT value;
    VariantInit(&value);
    bool ok = browser_->CallPageFunction(name, &value);
    if (ok && result) {
      result->clear();
      if (value.vt == VT_BSTR) {
        *result = BstrToUtf8(value.bstrVal);
      } else if (value.vt != VT_EMPTY && value.vt != VT_NULL) {
        VARIANT text;
        VariantInit(&text);
        if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR))) *result = BstrToUtf8(text.bstrVal);
        VariantClear(&text);
      }
    }
    VariantClear(&value);
    return ok;
  }

  bool CallPageFunctionWithArgs(const std::string& name, const std::vector<PageArgument>& args) override {
    if (!browser_) return false;
    std::vector<VXOLIB::VXOWebBrowser::PageArg> converted;
    converted.reserve(args.size());
    for (const PageArgument& arg : args) {
      if (const int* i = std::get_if<int>(&arg)) {
        converted.push_back(VXOLIB::VXOWebBrowser::PageArg::Int(*i));
      } else if (const bool* b = std::get_if<bool>(&arg)) {
        converted.push_back(VXOLIB::VXOWebBrowser::PageArg::Bool(*b));
      } else {
        converted.push_back(VXOLIB::VXOWebBrowser::PageArg::Str(std::get<std::string>(arg)));
      }
    }
    return browser_->CallPageFunctionWithArgs(name, converted.data(), static_cast<int>(converted.size()), nullptr);
  }

  void Navigate(const std::string& url) override {
    if (browser_) browser_->Navigate(url);
  }

 private:
  VXOLIB::VXOWebBrowser* browser_ = nullptr;
};

// The address of a BeforeNavigate2 event as text.
inline std::string NavigationAddress(VARIANT* url) {
  if (!url) return "";
  VARIANT* v = url;
  while (v && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
  if (!v) return "";
  if (v->vt == VT_BSTR) return BstrToUtf8(v->bstrVal);
  if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal) return BstrToUtf8(*v->pbstrVal);
  return "";
}

// The status code of a NavigateError event.
inline std::int32_t NavigationStatus(VARIANT* status) {
  VARIANT* v = status;
  while (v && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
  if (!v) return 0;
  if (v->vt == VT_I4) return v->lVal;
  if (v->vt == (VT_BYREF | VT_I4) && v->plVal) return *v->plVal;
  return 0;
}

// Points a browser host's page calls, navigations and navigation errors at
// the bar's handlers. Call after CreateBrowser (which installs the host's own
// default handlers).
inline void ConnectToBar(VXOLIB::VXOWebBrowser* browser, MainBarCore* bar) {
  if (!browser || !bar) return;
  browser->OnExternalCall = [bar](DISPPARAMS* params, UINT* argErr) {
    return bar->HandleHtmlCustomEvent(params, argErr);
  };
  if (VXOLIB::CEventSink* sink = browser->EventSink()) {
    sink->OnBeforeNavigate2 = [bar](VARIANT* url, VARIANT_BOOL* cancel) {
      bar->HandleBeforeNavigate(NavigationAddress(url), cancel);
    };
    sink->OnNavigateError = [bar](IDispatch*, VARIANT*, VARIANT*, VARIANT* status, VARIANT_BOOL*) {
      bar->HandleNavigateError(NavigationStatus(status));
    };
  }
}

}  // namespace vxo::mainfrm
