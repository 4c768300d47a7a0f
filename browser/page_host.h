// A browser host as the program's windows use it: calls into its page
// (PageHost), and what its page reports back (PageEvents). Neither knows the
// browser control; BrowserPage.h puts VXOWebBrowser behind them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/com/com.h"

namespace VXOLIB {

// An argument of a page-function call: an integer, a truth value or a text.
using PageArgument = std::variant<int, bool, std::string>;

class PageHost {
 public:
  virtual ~PageHost() = default;
  // Calls the page's global function `name` without arguments; true when the
  // call was made and did not fail. `result`, when given, receives the
  // function's value as text (empty when it returned nothing).
  virtual bool CallPageFunction(const std::string& name, std::string* result) = 0;
  // The same with arguments, in the order the page function declares them.
  virtual bool CallPageFunctionWithArgs(const std::string& name, const std::vector<PageArgument>& args) = 0;
  // Starts loading `url` without waiting.
  virtual void Navigate(const std::string& url) = 0;
};

// What a page reports to whoever serves it. A window hands it to its host
// when the host is made.
class PageEvents {
 public:
  virtual ~PageEvents() = default;
  // external.VXO_HTMLCUSTIOMEVENT(code, ...): the arguments as the page gave
  // them (the last first). A failure becomes a script exception in the page.
  virtual HRESULT HandleHtmlCustomEvent(DISPPARAMS* params, UINT* argErr) = 0;
  // A navigation about to start; `address` is a local path for files. Set
  // *cancel to VARIANT_TRUE to stop it.
  virtual void HandleBeforeNavigate(const std::string& address, VARIANT_BOOL* cancel) = 0;
  // A navigation that failed, with its status code.
  virtual void HandleNavigateError(std::int32_t statusCode) = 0;
};

}  // namespace VXOLIB
