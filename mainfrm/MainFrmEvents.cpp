// Page event calls (external.VXO_HTMLCUSTIOMEVENT) and the navigation policy
// of every browser of the program.
#include <sys/stat.h>

#include <cctype>
#include <exception>

#include "app/Functions.h"
#include "mainfrm/MainBarCore.h"
#include "mainfrm/PageProtocol.h"
#include "platform/win/crypt/protect.h"
#include "platform/text/text.h"
#include "platform/win/shell.h"
#include "platform/win/system.h"

namespace vxo::mainfrm {

namespace {

// Fetches one argument by position; the variant is cleared on every path.
class Argument {
 public:
  HRESULT Fetch(DISPPARAMS* params, UINT position, VARTYPE type, UINT* argErr) {
    return DispGetParam(params, position, type, &value_, argErr);
  }
  LONG Int() const { return value_.get().lVal; }
  std::string Text() const { return BstrToUtf8(value_.get().bstrVal); }

 private:
  vxo::com::Variant value_;
};

std::int32_t LowSigned16(LONG value) { return static_cast<std::int16_t>(LOWORD(static_cast<std::uint32_t>(value))); }

// Addresses whose scheme the view cannot load but the desktop can (a new
// mail and the like): they go to the user's handler for that scheme.
bool IsDesktopHandlerAddress(const std::string& address) {
  std::size_t colon = address.find(':');
  if (colon == std::string::npos) return false;
  const std::string scheme = vxo::platform::text::AsciiLower(address.substr(0, colon));
  return scheme == "mailto" || scheme == "news" || scheme == "tel";
}

bool NamesExistingFile(const std::string& address) {
  struct stat info {};
  return !address.empty() && ::stat(address.c_str(), &info) == 0;
}

}  // namespace

MainBarCore::MainBarCore(const BarParts& parts) : FParts(parts) {}
MainBarCore::~MainBarCore() = default;

void MainBarCore::SetSiteAddresses(const std::string& productSite, const std::string& aboutAddress) {
  FProductSite = productSite;
  FAboutAddress = aboutAddress;
}

std::vector<SecondaryWindow*> MainBarCore::TakeSecondaryWindows() {
  std::vector<SecondaryWindow*> windows;
  for (SecondaryWindow** slot : {&FSetupForm, &FDialogForm}) {
    if (*slot) windows.push_back(*slot);
    *slot = nullptr;
  }
  return windows;
}

HRESULT MainBarCore::HandleHtmlCustomEvent(DISPPARAMS* params, UINT* argErr) {
  Argument first;
  HRESULT hr = first.Fetch(params, 0, VT_I4, argErr);
  if (FAILED(hr)) return hr;
  int code = LowSigned16(first.Int());
  // Codes without a row: nothing to do.
  const PageEvent* row = PageProtocol::FindEvent(code);
  if (!row) return S_OK;
  // Nothing may pass into the browser control: a settings error is shown
  // here, and anything else too.
  try {
    return (this->*row->run)(params, argErr);
  } catch (const Exception& error) {
    Desktop().ShowError(error);
  } catch (const std::exception& error) {
    Desktop().ShowError(Exception(error.what()));
  } catch (...) {
    Desktop().ShowError(Exception(""));
  }
  return S_OK;
}

HRESULT MainBarCore::EventIgnored(DISPPARAMS*, UINT*) { return S_OK; }

HRESULT MainBarCore::EventValue(DISPPARAMS* params, UINT* argErr) {
  Argument value;
  return value.Fetch(params, 1, VT_I4, argErr);
}

HRESULT MainBarCore::EventSizeBar(DISPPARAMS* params, UINT* argErr) {
  Argument width;
  if (HRESULT hr = width.Fetch(params, 1, VT_I4, argErr); FAILED(hr)) return hr;
  Bar().SetClientWidth(LowSigned16(width.Int()));
  Argument height;
  if (HRESULT hr = height.Fetch(params, 2, VT_I4, argErr); FAILED(hr)) return hr;
  Bar().SetClientHeight(LowSigned16(height.Int()));
  return S_OK;
}

HRESULT MainBarCore::EventDragBar(DISPPARAMS*, UINT*) {
  if (!Bar().Maximized()) {
    Bar().ReleaseMouseCapture();
    Bar().PerformSysCommand(kMoveCommand, 0);
  }
  return S_OK;
}

HRESULT MainBarCore::EventCommand(DISPPARAMS* params, UINT* argErr) {
  Argument command;
  if (HRESULT hr = command.Fetch(params, 1, VT_BSTR, argErr); FAILED(hr)) return hr;
  std::string text = command.Text();
  HandleUrlNavigate(text);
  vxo::platform::WipeString(&text);  // a login carries the password
  return S_OK;
}

HRESULT MainBarCore::EventCloseBar(DISPPARAMS*, UINT*) {
  Bar().Close();
  return S_OK;
}

HRESULT MainBarCore::EventMinimize(DISPPARAMS*, UINT*) {
  // Without a tray to bring it back from, the bar stays reachable as an
  // ordinary minimised window.
  if (Tray().Shown())
    Bar().HideWithApplication();
  else
    Bar().MinimizeToTaskbar();
  return S_OK;
}

HRESULT MainBarCore::EventStartWithSystem(DISPPARAMS* params, UINT* argErr) {
  Argument on;
  if (HRESULT hr = on.Fetch(params, 1, VT_I4, argErr); FAILED(hr)) return hr;
  std::string value = ExecutablePath();
  AccessRegistry(kRootKey, kRunKey, ExecutableFileName(), "", on.Int() == 1 ? REG_MODE_WRITE : REG_MODE_DELETE,
                 value);
  return S_OK;
}

HRESULT MainBarCore::EventSaveValue(DISPPARAMS* params, UINT* argErr) {
  Argument name;
  if (HRESULT hr = name.Fetch(params, 1, VT_BSTR, argErr); FAILED(hr)) return hr;
  Argument value;
  if (HRESULT hr = value.Fetch(params, 2, VT_BSTR, argErr); FAILED(hr)) return hr;
  const std::string valueName = name.Text();
  WriteSetting({kProductKey, valueName.c_str(), SettingType::kText, "", SettingPlace::kHive}, value.Text());
  return S_OK;
}

HRESULT MainBarCore::EventSizeFromRightEdge(DISPPARAMS*, UINT*) {
  SizeFromRightEdge();
  return S_OK;
}

HRESULT MainBarCore::EventKeepText(DISPPARAMS* params, UINT* argErr) {
  Argument name, text, window;
  if (HRESULT hr = name.Fetch(params, 1, VT_BSTR, argErr); FAILED(hr)) return hr;
  if (HRESULT hr = text.Fetch(params, 2, VT_BSTR, argErr); FAILED(hr)) return hr;
  if (HRESULT hr = window.Fetch(params, 3, VT_BSTR, argErr); FAILED(hr)) return hr;
  std::string stored = text.Text();
  StorePageText(window.Text(), name.Text(), stored);
  vxo::platform::WipeString(&stored);  // a page's state may carry the account
  return S_OK;
}

HRESULT MainBarCore::EventGiveBackText(DISPPARAMS* params, UINT* argErr) {
  Argument name, window;
  if (HRESULT hr = name.Fetch(params, 1, VT_BSTR, argErr); FAILED(hr)) return hr;
  if (HRESULT hr = window.Fetch(params, 2, VT_BSTR, argErr); FAILED(hr)) return hr;
  HandBackPageText(window.Text(), name.Text());
  return S_OK;
}

void MainBarCore::SizeFromRightEdge() {
  BOOL fullDrag = TRUE;
  if (!SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &fullDrag, 0)) fullDrag = TRUE;
  Bar().ReleaseMouseCapture();
  SystemParametersInfo(SPI_SETDRAGFULLWINDOWS, FALSE, nullptr, 0);
  POINT cursor{};
  GetCursorPos(&cursor);
  // The user's own setting comes back whatever the size loop does.
  struct Restore {
    BOOL value;
    ~Restore() { SystemParametersInfo(SPI_SETDRAGFULLWINDOWS, static_cast<UINT>(value), nullptr, 0); }
  } restore{fullDrag};
  Bar().PerformSysCommand(kSizeCommand, MAKELPARAM(static_cast<WORD>(cursor.x), static_cast<WORD>(cursor.y)));
}

void MainBarCore::HandleBeforeNavigate(const std::string& address, VARIANT_BOOL* cancel) {
  auto refuse = [cancel] {
    if (cancel) *cancel = VARIANT_TRUE;
  };
  // The view would fail on these (and blank the bar); the shell opens them,
  // the address unchanged (a mail subject keeps its encoded "#").
  if (IsDesktopHandlerAddress(address)) {
    refuse();
    ShellExecute(nullptr, "open", address.c_str(), nullptr, nullptr, 5 /*SW_SHOW*/);
    return;
  }
  if (address == "about:blank") return;
  // An empty product site would be "contained" in every address.
  if (!FProductSite.empty() && address.find(FProductSite) != std::string::npos) return;
  if (address.compare(0, 6, "res://") == 0) return;
  if (address.find('#') != std::string::npos) return;
  if (address.size() >= 6) {
    if (vxo::platform::text::AsciiEqualIgnoringCase(std::string_view(address).substr(0, 6), "VXO://")) {
      refuse();
      HandleUrlNavigate(address);
    }
  }
  if (!NamesExistingFile(address)) refuse();
}

void MainBarCore::HandleNavigateError(std::int32_t statusCode) {
  if (statusCode < INET_E_INVALID_URL) return;
  if (PageHost* page = Bar().Page()) page->Navigate("about:blank");
}

}  // namespace vxo::mainfrm
