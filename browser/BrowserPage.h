// VXOWebBrowser behind the window-facing interfaces of page_host.h.
#pragma once

#include <string>
#include <vector>

#include "browser/VXOWebBrowser.h"
#include "browser/page_host.h"

namespace VXOLIB {

// A window's view of its host: page calls with plain arguments and texts.
class BrowserPage final : public PageHost {
 public:
  BrowserPage() = default;
  void Attach(VXOWebBrowser* browser) { browser_ = browser; }
  VXOWebBrowser* Browser() const { return browser_; }

  bool CallPageFunction(const std::string& name, std::string* result) override;
  bool CallPageFunctionWithArgs(const std::string& name, const std::vector<PageArgument>& args) override;
  void Navigate(const std::string& url) override;

 private:
  VXOWebBrowser* browser_ = nullptr;
};

// Makes a window's host: `browser` holds it from the start (the page
// events of the first wait may already need it), `page` is attached to it,
// its page events go to `events`, and it shows about:blank once that has
// loaded. `captionWindow` captions its message boxes.
void StartBrowser(VXOWebBrowser*& browser, HWND captionWindow, HWND parent, PageEvents* events, BrowserPage& page);

// Shuts a window's host down: `page` and `browser` forget it before
// DestroyBrowser runs (the control's last Release deletes the host, and
// nothing may reach it from inside). Nothing when `browser` is null.
void ShutDownBrowser(VXOWebBrowser*& browser, BrowserPage& page);

// The address of a BeforeNavigate2 event as text; the status code of a
// NavigateError event.
std::string NavigationAddress(VARIANT* url);
std::int32_t NavigationStatus(VARIANT* status);

// Points a host's page events, navigations and navigation errors at
// `events`. Call after CreateBrowser (which installs the host's own default
// handlers).
void ConnectPageEvents(VXOWebBrowser* browser, PageEvents* events);

}  // namespace VXOLIB
