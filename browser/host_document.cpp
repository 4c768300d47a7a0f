// The container as the document's host: its decisions (host flags,
// context menus, the key filter), message boxes, and script errors.
#include <cstring>

#include "browser/VXOWebBrowser.h"
#include "platform/win/keyboard.h"
#include "platform/win/messages.h"
#include "platform/win/msgbox.h"

namespace VXOLIB {

namespace {

// Tells the browser control how its page is to be presented and which keys and menus it may handle
// itself. The three free functions turn plain flags and key state into a decision; the container's
// methods gather those inputs from its fields and the keyboard, call them and translate the answer
// into an HRESULT. Script errors take another path: Exec reads the details from the page's event
// object, and ReportScriptError forwards them through OnExternalCall, the callback that also
// receives the page's own calls. Escape crosses into the page, whose CanESC function has a say in
// closing the window.
bool KeyDown(SHORT state) { return (state & 0x8000) != 0; }

}  // namespace

// ------------------------------------------------------------------ decisions
DWORD HostInfoFlags(bool dialogStyle, bool show3DBorder) {
  DWORD flags = DOCHOSTUIFLAG_THEME | DOCHOSTUIFLAG_ENABLE_INPLACE_NAVIGATION | DOCHOSTUIFLAG_ENABLE_FORMS_AUTOCOMPLETE;
  if (!show3DBorder) flags |= DOCHOSTUIFLAG_NO3DBORDER;
  // A dialog-style page loses its border even when show3DBorder is true, because this line adds
  // the no-border bit itself. When both conditions hold the bit is simply set twice.
  if (dialogStyle) flags |= DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO;
  return flags;
}

ContextMenuAction DecideContextMenu(DWORD menuId, bool dialogStyle, bool allowBrowserUI, bool suppress, bool ownerMenu,
                                    bool ownerCallbackSet) {
  // Selected text and form controls keep their standard menu in every configuration, because this
  // test runs before the dialog, browser-UI and suppress flags are looked at.
  if (menuId == CONTEXT_MENU_TEXTSELECT || menuId == CONTEXT_MENU_CONTROL) return ContextMenuAction::Standard;
  if (dialogStyle || !allowBrowserUI || suppress) return ContextMenuAction::Suppress;
  // Both parts are needed: ShowContextMenu invokes OnContextMenu without testing it again. An
  // owner flag without a callback falls through to the standard menu.
  if (ownerMenu && ownerCallbackSet) return ContextMenuAction::Owner;
  return ContextMenuAction::Standard;
}

KeyAction FilterKey(const MSG& message, bool allowBrowserUI, const std::function<bool(int)>& asyncDown,
                    bool ctrlDown) {
  // Tab passes even when browser UI is off, so keyboard movement between the page's fields keeps
  // working.
  if (allowBrowserUI || message.wParam == VK_TAB) return KeyAction::ToControl;
  bool keyDown = message.message == WM_KEYDOWN;
  if (keyDown && asyncDown(VK_F5)) return KeyAction::Consume;
  // Escape has its own action because the page has to be asked first, and this function only
  // decides; TranslateAccelerator makes the call.
  if (keyDown && asyncDown(VK_ESCAPE)) return KeyAction::CallCanEscAndConsume;
  if (ctrlDown && keyDown) {
    // These are the browser's open, print, new-window and find shortcuts. A letter's virtual-key
    // code equals its uppercase ASCII code, so the characters can be passed as keys. Without Ctrl
    // the same letters reach the page as typing.
    for (int letter : {'O', 'P', 'N', 'F'})
      if (asyncDown(letter)) return KeyAction::Consume;
  }
  return KeyAction::ToControl;
}

// ------------------------------------------------------------------ IDocHostShowUI
HRESULT VXOWebBrowser::ShowMessage(HWND, LPOLESTR text, LPOLESTR, DWORD type, LPOLESTR, DWORD, LRESULT* plResult) {
  TraceMethod(__PRETTY_FUNCTION__);
  HostWindows& windows = CurrentHostWindows();
  std::string caption = FCaptionWindow ? windows.Text(FCaptionWindow) : std::string();
  std::u16string wide = Utf8ToUtf16(caption);
  // The limit counts UTF-16 units, so the UTF-8 caption is measured in its wide form: a caption of
  // 600 units keeps its first 511, and one place stays free for the terminator.
  if (wide.size() > 511) caption = Utf16ToUtf8(wide.substr(0, 511));  // a 512-character buffer
  // Reached when there is no caption window as well as when its text is empty.
  if (caption.empty()) caption = windows.Title();
  std::string message = text ? Utf16ToUtf8(text) : std::string();
  // The owner is the window in the foreground, not the one the control passed in. The type goes
  // through unchanged, which keeps the requested buttons and icon.
  int r = MessageBox(windows.Foreground(), message.c_str(), caption.c_str(), type);
  if (plResult) *plResult = r;
  // MessageBox answers 0 when it could not show the box. S_FALSE then tells the control that the
  // host displayed nothing, so it can show the message itself.
  return r != 0 ? S_OK : S_FALSE;
}

HRESULT VXOWebBrowser::ShowHelp(HWND, LPOLESTR, UINT, DWORD, POINT, IDispatch*) {
  TraceMethod(__PRETTY_FUNCTION__);
  return E_NOTIMPL;
}

// ------------------------------------------------------------------ IDocHostUIHandler
HRESULT VXOWebBrowser::ShowContextMenu(DWORD id, POINT* ppt, IUnknown* target, IDispatch* element) {
  TraceMethod(__PRETTY_FUNCTION__);
  switch (DecideContextMenu(id, DialogStyle, AllowBrowserUI, SuppressContextMenu, OwnerContextMenu,
                            static_cast<bool>(OnContextMenu))) {
    // S_OK means the host has dealt with the menu, so none appears; the E_NOTIMPL at the end lets
    // the control show its own.
    case ContextMenuAction::Suppress: return S_OK;
    // The callback's result goes back as it is, so the owner decides whether the control's menu
    // still follows.
    case ContextMenuAction::Owner: return OnContextMenu(id, ppt, target, element);
    case ContextMenuAction::Standard: break;
  }
  return E_NOTIMPL;
}

HRESULT VXOWebBrowser::GetHostInfo(DOCHOSTUIINFO* info) {
  TraceMethod(__PRETTY_FUNCTION__);
  if (!info) return E_POINTER;
  info->cbSize = 20;
  info->dwFlags = HostInfoFlags(DialogStyle, Show3DBorder);
  static const char16_t kNamespace[] = u"DOCBOOK";
  // The control releases this string with CoTaskMemFree, so it must come from the task allocator
  // and not be the static array. The size is in bytes and includes the terminator: 8 characters of
  // 2 bytes make 16.
  auto* ns = static_cast<OLECHAR*>(CoTaskMemAlloc(sizeof kNamespace));
  if (ns) std::memcpy(ns, kNamespace, sizeof kNamespace);
  info->pchHostNS = ns;
  return S_OK;
}

HRESULT VXOWebBrowser::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                              IOleInPlaceUIWindow*) {
  TraceMethod(__PRETTY_FUNCTION__);
  // S_OK tells the control that the host supplies the user interface, so it does not put up its
  // own menus and toolbars.
  return S_OK;
}
HRESULT VXOWebBrowser::HideUI() { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::UpdateUI() { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::OnDocWindowActivate(BOOL) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::OnFrameWindowActivate(BOOL) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }

HRESULT VXOWebBrowser::TranslateAccelerator(LPMSG msg, const GUID*, DWORD) {
  TraceMethod(__PRETTY_FUNCTION__);
  if (!msg) return E_NOTIMPL;
  // Down now, or down as of the message being handled: a key released
  // before its message is processed (a quick tap on a loaded machine) still
  // counts for its own message.
  auto down = [](int vk) { return KeyDown(GetAsyncKeyState(vk)) || KeyDown(GetKeyState(vk)); };
  // Ctrl is read as of the message being handled, so letting go of it early does not turn a queued
  // Ctrl+P into a plain P.
  bool ctrl = KeyDown(GetKeyState(VK_CONTROL));
  switch (FilterKey(*msg, AllowBrowserUI, down, ctrl)) {
    case KeyAction::ToControl: return E_NOTIMPL;
    case KeyAction::Consume: return S_OK;
    case KeyAction::CallCanEscAndConsume: {
      VARIANT answer;
      VariantInit(&answer);
      // Only a real boolean true closes the window. A page without CanESC, a failed call or a
      // numeric 1 leaves it open.
      bool close = CallPageFunction("CanESC", &answer) && answer.vt == VT_BOOL && answer.boolVal != VARIANT_FALSE;
      VariantClear(&answer);
      if (close && OnEscapeClose) OnEscapeClose();
      // Escape is consumed whatever the page answered, so the control does not act on it as well.
      return S_OK;
    }
  }
  return E_NOTIMPL;
}

HRESULT VXOWebBrowser::GetOptionKeyPath(LPOLESTR*, DWORD) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::GetDropTarget(IDropTarget*, IDropTarget**) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::GetExternal(IDispatch** pp) {
  TraceMethod(__PRETTY_FUNCTION__);
  if (!pp) return E_POINTER;
  *pp = static_cast<IDispatch*>(this);
  // The caller releases the pointer it receives, so the reference has to be added here; otherwise
  // that release would take away somebody else's.
  AddRef();
  return S_OK;
}
HRESULT VXOWebBrowser::TranslateUrl(DWORD, LPOLESTR, LPOLESTR*) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::FilterDataObject(IDataObject*, IDataObject**) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }

// ------------------------------------------------------------------ IOleCommandTarget
HRESULT VXOWebBrowser::QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) {
  TraceMethod(__PRETTY_FUNCTION__);
  return OLECMDERR_E_UNKNOWNGROUP;
}

namespace {
// One property of the current event, read by name.
bool ReadEventProperty(IDispatch* event, const char* name, VARIANT* out) {
  std::u16string wide = Utf8ToUtf16(name);
  LPOLESTR names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  // An unknown name returns before the output is touched, so the caller's variant keeps its
  // earlier state.
  if (FAILED(event->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id))) return false;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return SUCCEEDED(event->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &none, out, nullptr, nullptr));
}
}  // namespace

HRESULT VXOWebBrowser::Exec(const GUID* group, DWORD command, DWORD, VARIANT* in, VARIANT* out) {
  TraceMethod(__PRETTY_FUNCTION__);
  if (!group || !(*group == CGID_DocHostCommandHandler)) return OLECMDERR_E_UNKNOWNGROUP;
  if (command != OLECMDID_SHOWSCRIPTERROR) return OLECMDERR_E_NOTSUPPORTED;

  // Without a document, its window or its event the report cannot be built;
  // the dialog is suppressed all the same.
  IUnknown* source = in && in->vt == VT_UNKNOWN ? in->punkVal : in && in->vt == VT_DISPATCH ? in->pdispVal : nullptr;
  if (auto event = CurrentEvent(source)) {
    vxo::com::Variant line, character, code, message, url;
    ReadEventProperty(event.Get(), "errorLine", &line);
    ReadEventProperty(event.Get(), "errorCharacter", &character);
    ReadEventProperty(event.Get(), "errorCode", &code);
    ReadEventProperty(event.Get(), "errorMessage", &message);
    ReadEventProperty(event.Get(), "errorUrl", &url);
    // Missing values stand in as line 0 and empty texts.
    vxo::com::Variant lineI4, urlText, messageText;
    LONG lineValue = SUCCEEDED(VariantChangeType(&lineI4, &line.get(), 0, VT_I4)) ? lineI4.get().lVal : 0;
    std::string urlValue = SUCCEEDED(VariantChangeType(&urlText, &url.get(), 0, VT_BSTR)) ? BstrToUtf8(urlText.get().bstrVal) : "";
    std::string msgValue =
        SUCCEEDED(VariantChangeType(&messageText, &message.get(), 0, VT_BSTR)) ? BstrToUtf8(messageText.get().bstrVal) : "";
    // The line is cut to its low 16 bits: 70000 is reported as 4464. The callback's result is
    // ignored here, so the dialog stays suppressed even when the owner fails.
    ReportScriptError(static_cast<WORD>(lineValue & 0xFFFF), urlValue, msgValue);
  }
  if (out) {
    VariantClear(out);
    out->vt = VT_BOOL;
    // False tells the control not to go on running scripts on the page; S_OK keeps its own error
    // dialog from appearing.
    out->boolVal = VARIANT_FALSE;
  }
  return S_OK;
}

HRESULT VXOWebBrowser::ReportScriptError(WORD line, const std::string& url, const std::string& message) {
  if (!OnExternalCall) return S_OK;
  VARIANT args[4];
  // Filled from the back because automation stores the last argument first: the callback sees the
  // call (6, line, url, message), just as if the page had made it.
  args[3] = MakeI4(6);
  args[2] = MakeI4(line);
  args[1] = MakeBstr(url);
  args[0] = MakeBstr(message);
  DISPPARAMS params{args, nullptr, 4, 0};
  HRESULT hr = OnExternalCall(&params, nullptr);
  // Frees the two strings. The arguments live only for the duration of the call, so a callback
  // that wants to keep a text must copy it.
  for (auto& a : args) VariantClear(&a);
  return hr;
}

}  // namespace VXOLIB
