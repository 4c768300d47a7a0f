/*
 * Connects a window to its browser host in plain types: page calls go out through BrowserPage, and
 * page events come back through PageEvents. StartBrowser builds the host, attaches the page object
 * and redirects the events before it loads a blank page. ShutDownBrowser clears both pointers
 * before the host is torn down, so a call arriving during teardown finds null and does nothing.
 * The two Navigation functions turn event VARIANTs into text and numbers for the handlers that
 * ConnectPageEvents installs.
 */
#include "browser/BrowserPage.h"

namespace VXOLIB {

namespace {

// Event arguments may come by reference, through any number of VARIANTs.
VARIANT* Unwrap(VARIANT* v) {
  while (v && v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
  return v;
}

}  // namespace

std::string NavigationAddress(VARIANT* url) {
  VARIANT* v = Unwrap(url);
  if (!v) return "";
  if (v->vt == VT_BSTR) return BstrToUtf8(v->bstrVal);
  // After unwrapping, the text itself may still be held by reference. Other types, including a
  // null reference, give an empty address.
  if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal) return BstrToUtf8(*v->pbstrVal);
  return "";
}

std::int32_t NavigationStatus(VARIANT* status) {
  VARIANT* v = Unwrap(status);
  if (!v) return 0;
  if (v->vt == VT_I4) return v->lVal;
  if (v->vt == (VT_BYREF | VT_I4) && v->plVal) return *v->plVal;
  return 0;
}

bool BrowserPage::CallPageFunction(const std::string& name, std::string* result) {
  if (!browser_) return false;
  vxo::com::Variant value;
  bool ok = browser_->CallPageFunction(name, &value.get());
  // On failure *result keeps its old text. On success it is cleared first, so an empty or null
  // script value gives "", and a number such as 5 gives "5".
  if (ok && result) {
    result->clear();
    const VARIANT& v = value.get();
    if (v.vt == VT_BSTR) {
      *result = BstrToUtf8(v.bstrVal);
    } else if (v.vt != VT_EMPTY && v.vt != VT_NULL) {
      vxo::com::Variant text;
      if (SUCCEEDED(VariantChangeType(&text.get(), &value.get(), 0, VT_BSTR))) *result = BstrToUtf8(text.get().bstrVal);
    }
  }
  return ok;
}

bool BrowserPage::CallPageFunctionWithArgs(const std::string& name, const std::vector<PageArgument>& args) {
  if (!browser_) return false;
  std::vector<VXOWebBrowser::PageArg> converted;
  converted.reserve(args.size());
  for (const PageArgument& arg : args) {
    if (const int* i = std::get_if<int>(&arg)) {
      converted.push_back(VXOWebBrowser::PageArg::Int(*i));
    } else if (const bool* b = std::get_if<bool>(&arg)) {
      converted.push_back(VXOWebBrowser::PageArg::Bool(*b));
    } else {
      // Everything that is neither int nor bool must be a string here: std::get throws on another
      // alternative, so a new kind of PageArgument needs its own branch above.
      converted.push_back(VXOWebBrowser::PageArg::Str(std::get<std::string>(arg)));
    }
  }
  return browser_->CallPageFunctionWithArgs(name, converted.data(), static_cast<int>(converted.size()), nullptr);
}

void BrowserPage::Navigate(const std::string& url) {
  if (browser_) browser_->Navigate(url);
}

void StartBrowser(VXOWebBrowser*& browser, HWND captionWindow, HWND parent, PageEvents* events, BrowserPage& page) {
  browser = new VXOWebBrowser(captionWindow);
  page.Attach(browser);
  browser->CreateBrowser(parent);
  ConnectPageEvents(browser, events);
  browser->Navigate("about:blank");
  browser->WaitUntilReady();
}

void ShutDownBrowser(VXOWebBrowser*& browser, BrowserPage& page) {
  VXOWebBrowser* host = browser;
  if (!host) return;
  page.Attach(nullptr);
  browser = nullptr;
  host->DestroyBrowser();
}

void ConnectPageEvents(VXOWebBrowser* browser, PageEvents* events) {
  if (!browser || !events) return;
  // The lambdas keep the bare `events` pointer, so it must outlive the host's use of them.
  browser->OnExternalCall = [events](DISPPARAMS* params, UINT* argErr) {
    return events->HandleHtmlCustomEvent(params, argErr);
  };
  if (CEventSink* sink = browser->EventSink()) {
    // Replaces the host's default handler, so from here on AllowNavigate is not consulted and
    // cancelling is up to `events`.
    sink->OnBeforeNavigate2 = [events](VARIANT* url, VARIANT_BOOL* cancel) {
      events->HandleBeforeNavigate(NavigationAddress(url), cancel);
    };
    sink->OnNavigateError = [events](IDispatch*, VARIANT*, VARIANT*, VARIANT* status, VARIANT_BOOL*) {
      events->HandleNavigateError(NavigationStatus(status));
    };
  }
}

}  // namespace VXOLIB
