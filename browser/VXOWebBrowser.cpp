#include "browser/VXOWebBrowser.h"

#include <cstring>
#include <vector>

#include "platform/win/keyboard.h"
#include "platform/win/loop.h"
#include "platform/win/messages.h"
#include "platform/win/msgbox.h"
#include "platform/win/system.h"

namespace VXOLIB {

namespace {

constexpr DWORD kWaitLimitMs = 10000;
// The codes OnElementHover gets for the document's mouseover and mouseout.
constexpr LONG kMouseOverEvent = static_cast<LONG>(0x80010008u);
constexpr LONG kMouseOutEvent = static_cast<LONG>(0x80010009u);

HostWindows* g_installed = nullptr;
std::function<void(const char*)> g_trace;

std::string BstrText(BSTR s) { return BstrToUtf8(s); }

bool KeyDown(SHORT state) { return (state & 0x8000) != 0; }

}  // namespace

HostWindows& CurrentHostWindows() { return g_installed ? *g_installed : DesktopHostWindows(); }
void SetHostWindows(HostWindows* windows) { g_installed = windows; }
void SetHostTrace(std::function<void(const char*)> sink) { g_trace = std::move(sink); }

// ------------------------------------------------------------------ decisions
DWORD HostInfoFlags(bool dialogStyle, bool show3DBorder) {
  DWORD flags = DOCHOSTUIFLAG_THEME | DOCHOSTUIFLAG_ENABLE_INPLACE_NAVIGATION | DOCHOSTUIFLAG_ENABLE_FORMS_AUTOCOMPLETE;
  if (!show3DBorder) flags |= DOCHOSTUIFLAG_NO3DBORDER;
  if (dialogStyle) flags |= DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO;
  return flags;
}

ContextMenuAction DecideContextMenu(DWORD menuId, bool dialogStyle, bool allowBrowserUI, bool suppress, bool ownerMenu,
                                    bool ownerCallbackSet) {
  if (menuId == CONTEXT_MENU_TEXTSELECT || menuId == CONTEXT_MENU_CONTROL) return ContextMenuAction::Standard;
  if (dialogStyle || !allowBrowserUI || suppress) return ContextMenuAction::Suppress;
  if (ownerMenu && ownerCallbackSet) return ContextMenuAction::Owner;
  return ContextMenuAction::Standard;
}

KeyAction FilterKey(const MSG& message, bool allowBrowserUI, const std::function<bool(int)>& asyncDown,
                    bool ctrlDown) {
  if (allowBrowserUI || message.wParam == VK_TAB) return KeyAction::ToControl;
  bool keyDown = message.message == WM_KEYDOWN;
  if (keyDown && asyncDown(VK_F5)) return KeyAction::Consume;
  if (keyDown && asyncDown(VK_ESCAPE)) return KeyAction::CallCanEscAndConsume;
  if (ctrlDown && keyDown) {
    for (int letter : {'O', 'P', 'N', 'F'})
      if (asyncDown(letter)) return KeyAction::Consume;
  }
  return KeyAction::ToControl;
}

// ------------------------------------------------------------------ lifetime
VXOWebBrowser::VXOWebBrowser(HWND captionWindow) : FCaptionWindow(captionWindow), FEventSink(new CEventSink()) {}

VXOWebBrowser::~VXOWebBrowser() {
  // Releases may call back into arbitrary code; nothing may escape.
  try {
    if (FControl) FControl->Release();
  } catch (...) {
  }
  try {
    if (FBrowser) FBrowser->Release();
  } catch (...) {
  }
  try {
    if (FDocument) FDocument->Release();
  } catch (...) {
  }
  if (FEventSink) FEventSink->Release();  // only when DisconnectEvents never ran
}

void VXOWebBrowser::TraceMethod(const char* name) {
  if (g_trace) g_trace(name);
}

HRESULT VXOWebBrowser::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  void* face = nullptr;
  if (riid == IID_IOleClientSite)
    face = static_cast<IOleClientSite*>(this);
  else if (riid == IID_IOleInPlaceSite)
    face = static_cast<IOleInPlaceSite*>(this);
  else if (riid == IID_IOleInPlaceFrame || riid == IID_IOleInPlaceUIWindow)
    face = static_cast<IOleInPlaceFrame*>(this);
  else if (riid == IID_IOleControlSite)
    face = static_cast<IOleControlSite*>(this);
  else if (riid == IID_IDocHostUIHandler)
    face = static_cast<IDocHostUIHandler*>(this);
  else if (riid == IID_IOleWindow)
    face = static_cast<IOleWindow*>(static_cast<IOleInPlaceSite*>(this));
  else if (riid == IID_IDocHostShowUI)
    face = static_cast<IDocHostShowUI*>(this);
  else if (riid == IID_IOleCommandTarget)
    face = static_cast<IOleCommandTarget*>(this);
  else if (riid == IID_IDispatch)
    face = static_cast<IDispatch*>(this);
  else if (riid == IID_IUnknown)
    face = static_cast<IUnknown*>(static_cast<IOleClientSite*>(this));
  if (!face) {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  *ppv = face;
  AddRef();
  return S_OK;
}

ULONG VXOWebBrowser::AddRef() { return static_cast<ULONG>(++FRefCount); }

ULONG VXOWebBrowser::Release() {
  LONG n = --FRefCount;
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}

// ------------------------------------------------------------------ operations
void VXOWebBrowser::CreateBrowser(HWND parent) {
  FParentWindow = parent;
  if (FAILED(CoCreateInstance(CLSID_WebBrowser_V1, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&FControl))) ||
      !FControl) {
    FControl = nullptr;
    return;
  }
  IOleObject* object = nullptr;
  if (FAILED(FControl->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object))) || !object) return;
  object->SetClientSite(static_cast<IOleClientSite*>(this));
  object->Release();

  IPersistStreamInit* persist = nullptr;
  if (SUCCEEDED(FControl->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist))) && persist) {
    persist->InitNew();
    persist->Release();
  }

  if (SUCCEEDED(FControl->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object))) && object) {
    object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(this), 0, parent, &FBounds);
    object->DoVerb(OLEIVERB_SHOW, nullptr, static_cast<IOleClientSite*>(this), 0, parent, &FBounds);
    object->Release();
  }

  if (!FBrowser) FControl->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&FBrowser));
  ConnectEvents();

  IOleWindow* window = nullptr;
  if (FBrowser && SUCCEEDED(FBrowser->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window))) && window) {
    window->GetWindow(&FOuterWindow);
    window->Release();
    if (FOuterWindow) CurrentHostWindows().SetText(FOuterWindow, "VEXO Shell Embedding");
  }
}

void VXOWebBrowser::Navigate(const std::string& url) {
  FRequestedUrl = url;
  if (!FBrowser) return;
  BSTR b = BstrFromUtf8(url);
  VARIANT flags = MakeMissing(), target = MakeMissing(), post = MakeMissing(), headers = MakeMissing();
  FBrowser->Navigate(b, &flags, &target, &post, &headers);
  SysFreeString(b);
}

void VXOWebBrowser::WaitUntilReady() {
  if (!FBrowser) return;
  DWORD start = GetTickCount();
  while (!vxo::platform::QuitRequested()) {
    READYSTATE state = READYSTATE_UNINITIALIZED;
    FBrowser->get_ReadyState(&state);
    if (state == READYSTATE_COMPLETE) break;
    // Waits for the next event instead of spinning: the page's progress
    // arrives as events, and a busy wait would take a whole core for seconds.
    vxo::platform::WaitAndProcessMessages(20);
    if (static_cast<DWORD>(GetTickCount() - start) > kWaitLimitMs) break;
  }
  IDispatch* doc = nullptr;
  if (FBrowser) FBrowser->get_Document(&doc);
  if (FDocument) FDocument->Release();
  FDocument = doc;
}

void VXOWebBrowser::SetBounds(LONG left, LONG top, LONG width, LONG height) {
  FBounds = RECT{left, top, left + width, top + height};
  if (!FControl) return;
  IOleInPlaceObject* inPlace = nullptr;
  if (SUCCEEDED(FControl->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace))) && inPlace) {
    inPlace->SetObjectRects(&FBounds, &FBounds);
    inPlace->Release();
    RegisterKeyRouting();
  }
}

void VXOWebBrowser::RegisterKeyRouting() {
  if (KeyRoutingRegistered) return;
  HWND inner = GetInnerWindow();
  HostWindows& windows = CurrentHostWindows();
  LRESULT r = windows.Send(windows.MainForm(), WM_BROWSER_ATTACH, reinterpret_cast<WPARAM>(inner),
                           reinterpret_cast<LPARAM>(this));
  KeyRoutingRegistered = r == 1;
}

void VXOWebBrowser::SetDropTarget(bool on) {
  if (FBrowser) FBrowser->put_RegisterAsDropTarget(on ? VARIANT_TRUE : VARIANT_FALSE);
}

std::string VXOWebBrowser::GetTitle() {
  if (!FDocument) return {};
  IHTMLDocument2* doc = nullptr;
  if (FAILED(FDocument->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&doc))) || !doc) return {};
  BSTR title = nullptr;
  std::string text;
  if (SUCCEEDED(doc->get_title(&title))) text = BstrText(title);
  SysFreeString(title);
  doc->Release();
  return text;
}

HRESULT VXOWebBrowser::TranslateKey(const MSG& message) {
  if (!FControl) return E_NOTIMPL;
  IOleInPlaceActiveObject* active = nullptr;
  HRESULT hr = FControl->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active));
  if (FAILED(hr) || !active) return FAILED(hr) ? hr : E_NOINTERFACE;
  MSG copy = message;
  hr = active->TranslateAccelerator(&copy);
  active->Release();
  return hr;
}

HWND VXOWebBrowser::GetInnerWindow() {
  if (!FInnerWindow && FOuterWindow) {
    HostWindows& windows = CurrentHostWindows();
    HWND view = windows.FirstChild(FOuterWindow);
    FInnerWindow = view ? windows.FirstChild(view) : nullptr;
  }
  return FInnerWindow;
}

void VXOWebBrowser::DestroyBrowser() {
  if (!FControl) return;
  AddRef();  // the control's releases below must not end this call
  HostWindows& windows = CurrentHostWindows();
  windows.Send(windows.MainForm(), WM_BROWSER_DETACH, reinterpret_cast<WPARAM>(FInnerWindow), 0);
  UnhookDocumentEvents();
  DisconnectEvents();
  IOleInPlaceObject* inPlace = nullptr;
  if (SUCCEEDED(FControl->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace))) && inPlace) {
    inPlace->UIDeactivate();
    inPlace->InPlaceDeactivate();
    inPlace->Release();
  }
  IOleObject* object = nullptr;
  if (SUCCEEDED(FControl->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object))) && object) {
    object->Close(OLECLOSE_NOSAVE);
    object->SetClientSite(nullptr);
    object->Release();
  }
  Release();
}

// ------------------------------------------------------------------ IOleClientSite
HRESULT VXOWebBrowser::SaveObject() { TraceMethod("VXOWebBrowser::SaveObject"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::GetMoniker(DWORD, DWORD, IMoniker**) { TraceMethod("VXOWebBrowser::GetMoniker"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::GetContainer(IOleContainer** pp) {
  TraceMethod("VXOWebBrowser::GetContainer");
  if (pp) *pp = nullptr;
  return E_NOINTERFACE;
}
HRESULT VXOWebBrowser::ShowObject() { TraceMethod("VXOWebBrowser::ShowObject"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::OnShowWindow(BOOL) { TraceMethod("VXOWebBrowser::OnShowWindow"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::RequestNewObjectLayout() { TraceMethod("VXOWebBrowser::RequestNewObjectLayout"); return E_NOTIMPL; }

// ------------------------------------------------------------------ IOleWindow
HRESULT VXOWebBrowser::GetWindow(HWND* phwnd) {
  TraceMethod("VXOWebBrowser::GetWindow");
  if (!phwnd) return E_POINTER;
  if (FParentWindow && CurrentHostWindows().IsWindow(FParentWindow)) {
    *phwnd = FParentWindow;
    return S_OK;
  }
  *phwnd = nullptr;
  return S_FALSE;
}
HRESULT VXOWebBrowser::ContextSensitiveHelp(BOOL) { TraceMethod("VXOWebBrowser::ContextSensitiveHelp"); return E_NOTIMPL; }

// ------------------------------------------------------------------ IOleInPlaceSite
HRESULT VXOWebBrowser::CanInPlaceActivate() { TraceMethod("VXOWebBrowser::CanInPlaceActivate"); return S_OK; }
HRESULT VXOWebBrowser::OnInPlaceActivate() { TraceMethod("VXOWebBrowser::OnInPlaceActivate"); return S_OK; }
HRESULT VXOWebBrowser::OnUIActivate() { TraceMethod("VXOWebBrowser::OnUIActivate"); return S_OK; }

HRESULT VXOWebBrowser::GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT pos,
                                        LPRECT clip, OLEINPLACEFRAMEINFO* info) {
  TraceMethod("VXOWebBrowser::GetWindowContext");
  if (ppFrame) {
    *ppFrame = static_cast<IOleInPlaceFrame*>(this);
    AddRef();
  }
  if (ppDoc) *ppDoc = nullptr;
  RECT client{};
  if (FParentWindow) CurrentHostWindows().ClientRect(FParentWindow, &client);
  RECT whole{0, 0, client.right - client.left, client.bottom - client.top};
  if (pos) *pos = whole;
  if (clip) *clip = whole;
  if (info) {
    info->cb = 20;
    info->fMDIApp = FALSE;
    info->hwndFrame = FParentWindow;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
  }
  return S_OK;
}

HRESULT VXOWebBrowser::Scroll(SIZE) { TraceMethod("VXOWebBrowser::Scroll"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::OnUIDeactivate(BOOL) { TraceMethod("VXOWebBrowser::OnUIDeactivate"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::OnInPlaceDeactivate() { TraceMethod("VXOWebBrowser::OnInPlaceDeactivate"); return S_OK; }
HRESULT VXOWebBrowser::DiscardUndoState() { TraceMethod("VXOWebBrowser::DiscardUndoState"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::DeactivateAndUndo() { TraceMethod("VXOWebBrowser::DeactivateAndUndo"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::OnPosRectChange(LPCRECT) { TraceMethod("VXOWebBrowser::OnPosRectChange"); return S_OK; }

// ------------------------------------------------------------------ IOleInPlaceUIWindow / Frame
HRESULT VXOWebBrowser::GetBorder(LPRECT) { TraceMethod("VXOWebBrowser::GetBorder"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::RequestBorderSpace(const BORDERWIDTHS*) { TraceMethod("VXOWebBrowser::RequestBorderSpace"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::SetBorderSpace(const BORDERWIDTHS*) { TraceMethod("VXOWebBrowser::SetBorderSpace"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { TraceMethod("VXOWebBrowser::SetActiveObject"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::InsertMenus(HMENU, OLEMENUGROUPWIDTHS*) { TraceMethod("VXOWebBrowser::InsertMenus"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::SetMenu(HMENU, HOLEMENU, HWND) { TraceMethod("VXOWebBrowser::SetMenu"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::RemoveMenus(HMENU) { TraceMethod("VXOWebBrowser::RemoveMenus"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::SetStatusText(LPCOLESTR) { TraceMethod("VXOWebBrowser::SetStatusText"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::EnableModeless(BOOL) { TraceMethod("VXOWebBrowser::EnableModeless"); return E_NOTIMPL; }

HRESULT VXOWebBrowser::TranslateAccelerator(LPMSG lpmsg, WORD) {
  TraceMethod("VXOWebBrowser::TranslateAcceleratorA");
  if (!FControl) return E_NOTIMPL;
  IOleInPlaceActiveObject* active = nullptr;
  if (FAILED(FControl->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active))) || !active)
    return E_NOTIMPL;
  HRESULT hr = active->TranslateAccelerator(lpmsg);
  active->Release();
  return hr;
}

// ------------------------------------------------------------------ IOleControlSite
HRESULT VXOWebBrowser::OnControlInfoChanged() { TraceMethod("VXOWebBrowser::OnControlInfoChanged"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::LockInPlaceActive(BOOL) { TraceMethod("VXOWebBrowser::LockInPlaceActive"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::GetExtendedControl(IDispatch** ppDisp) {
  TraceMethod("VXOWebBrowser::GetExtendedControl");
  if (!ppDisp) return E_INVALIDARG;
  *ppDisp = static_cast<IDispatch*>(this);
  AddRef();
  return S_OK;
}
HRESULT VXOWebBrowser::TransformCoords(POINT*, POINTF*, DWORD) { TraceMethod("VXOWebBrowser::TransformCoords"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::TranslateAccelerator(MSG*, DWORD) { TraceMethod("VXOWebBrowser::TranslateAcceleratorA"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::OnFocus(BOOL) { TraceMethod("VXOWebBrowser::OnFocus"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::ShowPropertyFrame() { TraceMethod("VXOWebBrowser::ShowPropertyFrame"); return E_NOTIMPL; }

// ------------------------------------------------------------------ IDispatch: external object
HRESULT VXOWebBrowser::GetTypeInfoCount(UINT* pctinfo) {
  TraceMethod("VXOWebBrowser::GetTypeInfoCount");
  if (pctinfo) *pctinfo = 0;
  return S_OK;
}

HRESULT VXOWebBrowser::GetTypeInfo(UINT, LCID, ITypeInfo** pp) {
  TraceMethod("VXOWebBrowser::GetTypeInfo");
  if (pp) *pp = nullptr;
  return E_NOTIMPL;
}

HRESULT VXOWebBrowser::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  TraceMethod("VXOWebBrowser::GetIDsOfNames");
  if (!ids || !names || count == 0) return E_INVALIDARG;
  std::string first = names[0] ? Utf16ToUtf8(names[0]) : std::string();
  if (first == "VXO_HTMLCUSTIOMEVENT") {
    ids[0] = DISPID_VXO_HTMLCUSTIOMEVENT;
    return S_OK;
  }
  ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT VXOWebBrowser::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO*, UINT* argErr) {
  TraceMethod("VXOWebBrowser::Invoke");
  if (flags & 0xFFF0) return E_INVALIDARG;
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  UINT localArgErr = 0;
  VARIANT localResult;
  VariantInit(&localResult);
  if (!argErr) argErr = &localArgErr;
  if (!result) result = &localResult;
  if (id == DISPID_AMBIENT_DLCONTROL) {
    VariantClear(result);
    result->vt = VT_I4;
    result->lVal = DLCTL_DLIMAGES | DLCTL_VIDEOS | DLCTL_BGSOUNDS;
    return S_OK;
  }
  if (id == DISPID_VXO_HTMLCUSTIOMEVENT) {
    if (!OnExternalCall) return S_OK;
    AddRef();  // the owner may shut this container down from inside the call
    HRESULT hr = OnExternalCall(params, argErr);
    Release();
    return hr;
  }
  return S_OK;
}

// ------------------------------------------------------------------ IDocHostShowUI
HRESULT VXOWebBrowser::ShowMessage(HWND, LPOLESTR text, LPOLESTR, DWORD type, LPOLESTR, DWORD, LRESULT* plResult) {
  TraceMethod("VXOWebBrowser::ShowMessage");
  HostWindows& windows = CurrentHostWindows();
  std::string caption = FCaptionWindow ? windows.Text(FCaptionWindow) : std::string();
  std::u16string wide = Utf8ToUtf16(caption);
  if (wide.size() > 511) caption = Utf16ToUtf8(wide.substr(0, 511));  // a 512-character buffer
  if (caption.empty()) caption = windows.Title();
  std::string message = text ? Utf16ToUtf8(text) : std::string();
  int r = MessageBox(windows.Foreground(), message.c_str(), caption.c_str(), type);
  if (plResult) *plResult = r;
  return r != 0 ? S_OK : S_FALSE;
}

HRESULT VXOWebBrowser::ShowHelp(HWND, LPOLESTR, UINT, DWORD, POINT, IDispatch*) {
  TraceMethod("VXOWebBrowser::ShowHelp");
  return E_NOTIMPL;
}

// ------------------------------------------------------------------ IDocHostUIHandler
HRESULT VXOWebBrowser::ShowContextMenu(DWORD id, POINT* ppt, IUnknown* target, IDispatch* element) {
  TraceMethod("VXOWebBrowser::ShowContextMenu");
  switch (DecideContextMenu(id, DialogStyle, AllowBrowserUI, SuppressContextMenu, OwnerContextMenu,
                            static_cast<bool>(OnContextMenu))) {
    case ContextMenuAction::Suppress: return S_OK;
    case ContextMenuAction::Owner: return OnContextMenu(id, ppt, target, element);
    case ContextMenuAction::Standard: break;
  }
  return E_NOTIMPL;
}

HRESULT VXOWebBrowser::GetHostInfo(DOCHOSTUIINFO* info) {
  TraceMethod("VXOWebBrowser::GetHostInfo");
  if (!info) return E_POINTER;
  info->cbSize = 20;
  info->dwFlags = HostInfoFlags(DialogStyle, Show3DBorder);
  static const char16_t kNamespace[] = u"DOCBOOK";
  auto* ns = static_cast<OLECHAR*>(CoTaskMemAlloc(sizeof kNamespace));
  if (ns) std::memcpy(ns, kNamespace, sizeof kNamespace);
  info->pchHostNS = ns;
  return S_OK;
}

HRESULT VXOWebBrowser::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                              IOleInPlaceUIWindow*) {
  TraceMethod("VXOWebBrowser::ShowUI");
  return S_OK;
}
HRESULT VXOWebBrowser::HideUI() { TraceMethod("VXOWebBrowser::HideUI"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::UpdateUI() { TraceMethod("VXOWebBrowser::UpdateUI"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::OnDocWindowActivate(BOOL) { TraceMethod("VXOWebBrowser::OnDocWindowActivate"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::OnFrameWindowActivate(BOOL) { TraceMethod("VXOWebBrowser::OnFrameWindowActivate"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { TraceMethod("VXOWebBrowser::ResizeBorder"); return E_NOTIMPL; }

HRESULT VXOWebBrowser::TranslateAccelerator(LPMSG msg, const GUID*, DWORD) {
  TraceMethod("VXOWebBrowser::TranslateAcceleratorA");
  if (!msg) return E_NOTIMPL;
  // Down now, or down as of the message being handled: a key released
  // before its message is processed (a quick tap on a loaded machine) still
  // counts for its own message.
  auto down = [](int vk) { return KeyDown(GetAsyncKeyState(vk)) || KeyDown(GetKeyState(vk)); };
  bool ctrl = KeyDown(GetKeyState(VK_CONTROL));
  switch (FilterKey(*msg, AllowBrowserUI, down, ctrl)) {
    case KeyAction::ToControl: return E_NOTIMPL;
    case KeyAction::Consume: return S_OK;
    case KeyAction::CallCanEscAndConsume:
      CallPageFunction("CanESC", nullptr);
      return S_OK;
  }
  return E_NOTIMPL;
}

HRESULT VXOWebBrowser::GetOptionKeyPath(LPOLESTR*, DWORD) { TraceMethod("VXOWebBrowser::GetOptionKeyPath"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::GetDropTarget(IDropTarget*, IDropTarget**) { TraceMethod("VXOWebBrowser::GetDropTarget"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::GetExternal(IDispatch** pp) {
  TraceMethod("VXOWebBrowser::GetExternal");
  if (!pp) return E_POINTER;
  *pp = static_cast<IDispatch*>(this);
  AddRef();
  return S_OK;
}
HRESULT VXOWebBrowser::TranslateUrl(DWORD, LPOLESTR, LPOLESTR*) { TraceMethod("VXOWebBrowser::TranslateUrl"); return E_NOTIMPL; }
HRESULT VXOWebBrowser::FilterDataObject(IDataObject*, IDataObject**) { TraceMethod("VXOWebBrowser::FilterDataObject"); return E_NOTIMPL; }

// ------------------------------------------------------------------ IOleCommandTarget
HRESULT VXOWebBrowser::QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) {
  TraceMethod("VXOWebBrowser::QueryStatus");
  return OLECMDERR_E_UNKNOWNGROUP;
}

namespace {
// One property of the current event, read by name.
bool ReadEventProperty(IDispatch* event, const char* name, VARIANT* out) {
  std::u16string wide = Utf8ToUtf16(name);
  LPOLESTR names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(event->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id))) return false;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return SUCCEEDED(event->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &none, out, nullptr, nullptr));
}
}  // namespace

HRESULT VXOWebBrowser::Exec(const GUID* group, DWORD command, DWORD, VARIANT* in, VARIANT* out) {
  TraceMethod("VXOWebBrowser::Exec");
  if (!group || !(*group == CGID_DocHostCommandHandler)) return OLECMDERR_E_UNKNOWNGROUP;
  if (command != OLECMDID_SHOWSCRIPTERROR) return OLECMDERR_E_NOTSUPPORTED;

  // Without a document, its window or its event the report cannot be built;
  // the dialog is suppressed all the same.
  IHTMLDocument2* doc = nullptr;
  IHTMLWindow2* window = nullptr;
  IHTMLEventObj* event = nullptr;
  IUnknown* source = in && in->vt == VT_UNKNOWN ? in->punkVal : in && in->vt == VT_DISPATCH ? in->pdispVal : nullptr;
  if (source && SUCCEEDED(source->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&doc))) && doc &&
      SUCCEEDED(doc->get_parentWindow(&window)) && window && SUCCEEDED(window->get_event(&event)) && event) {
    vxo::com::Variant line, character, code, message, url;
    ReadEventProperty(event, "errorLine", &line);
    ReadEventProperty(event, "errorCharacter", &character);
    ReadEventProperty(event, "errorCode", &code);
    ReadEventProperty(event, "errorMessage", &message);
    ReadEventProperty(event, "errorUrl", &url);
    // Missing values stand in as line 0 and empty texts.
    vxo::com::Variant lineI4, urlText, messageText;
    LONG lineValue = SUCCEEDED(VariantChangeType(&lineI4, &line.get(), 0, VT_I4)) ? lineI4.get().lVal : 0;
    std::string urlValue = SUCCEEDED(VariantChangeType(&urlText, &url.get(), 0, VT_BSTR)) ? BstrText(urlText.get().bstrVal) : "";
    std::string msgValue =
        SUCCEEDED(VariantChangeType(&messageText, &message.get(), 0, VT_BSTR)) ? BstrText(messageText.get().bstrVal) : "";
    ReportScriptError(static_cast<WORD>(lineValue & 0xFFFF), urlValue, msgValue);
  }
  if (event) event->Release();
  if (window) window->Release();
  if (doc) doc->Release();
  if (out) {
    VariantClear(out);
    out->vt = VT_BOOL;
    out->boolVal = VARIANT_FALSE;
  }
  return S_OK;
}

HRESULT VXOWebBrowser::ReportScriptError(WORD line, const std::string& url, const std::string& message) {
  if (!OnExternalCall) return S_OK;
  VARIANT args[4];
  args[3] = MakeI4(6);
  args[2] = MakeI4(line);
  args[1] = MakeBstr(url);
  args[0] = MakeBstr(message);
  DISPPARAMS params{args, nullptr, 4, 0};
  HRESULT hr = OnExternalCall(&params, nullptr);
  for (auto& a : args) VariantClear(&a);
  return hr;
}

// ------------------------------------------------------------------ events
void VXOWebBrowser::ConnectEvents() {
  if (!FControl) return;
  IConnectionPointContainer* container = nullptr;
  if (FAILED(FControl->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) ||
      !container)
    return;
  IConnectionPoint* point = nullptr;
  container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point);
  container->Release();
  if (!point) return;
  point->Advise(static_cast<IDispatch*>(FEventSink), &FEventCookie);
  point->Release();
  FEventSink->OnBeforeNavigate2 = [this](VARIANT* url, VARIANT_BOOL* cancel) { DefaultBeforeNavigate2(url, cancel); };
  FEventSink->OnWindowClosing = [this](VARIANT_BOOL child, VARIANT_BOOL* cancel) { DefaultWindowClosing(child, cancel); };
  FEventSink->OnNewWindow2 = [this](IDispatch** pp, VARIANT_BOOL* cancel) { DefaultNewWindow2(pp, cancel); };
  FEventSink->OnDocumentComplete = [this](IDispatch* browser, VARIANT* url) { DefaultDocumentComplete(browser, url); };
}

void VXOWebBrowser::DisconnectEvents() {
  if (!FControl || !FEventSink) return;
  IConnectionPointContainer* container = nullptr;
  if (FAILED(FControl->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) ||
      !container)
    return;
  IConnectionPoint* point = nullptr;
  container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point);
  container->Release();
  if (!point) return;
  point->Unadvise(FEventCookie);
  point->Release();
  CEventSink* sink = FEventSink;
  FEventSink = nullptr;
  sink->Release();
}

void VXOWebBrowser::DefaultBeforeNavigate2(VARIANT*, VARIANT_BOOL* cancel) {
  if (!AllowNavigate && cancel) *cancel = VARIANT_TRUE;
}

void VXOWebBrowser::DefaultWindowClosing(VARIANT_BOOL, VARIANT_BOOL* cancel) {
  if (cancel) *cancel = VARIANT_TRUE;
}

void VXOWebBrowser::DefaultNewWindow2(IDispatch**, VARIANT_BOOL* cancel) {
  if (!AllowNewWindow && cancel) *cancel = VARIANT_TRUE;
}

void VXOWebBrowser::DefaultDocumentComplete(IDispatch* browser, VARIANT* url) {
  bool topLevel = false;
  if (FBrowser && browser) {
    IDispatch* app = nullptr;
    if (SUCCEEDED(FBrowser->get_Application(&app)) && app) {
      topLevel = app == browser;
      app->Release();
    }
  }
  if (topLevel) {
    if (OnElementHover) HookDocumentEvents();
    VARIANT text;
    VariantInit(&text);
    if (url && SUCCEEDED(VariantChangeType(&text, url, 0, VT_BSTR))) FCompletedUrl = BstrText(text.bstrVal);
    VariantClear(&text);
  }
  if (OnDocumentLoaded) OnDocumentLoaded(browser, url);
}

void VXOWebBrowser::HookDocumentEvents() {
  if (!FDocument) return;
  IHTMLDocument2* doc = nullptr;
  if (FAILED(FDocument->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&doc))) || !doc) return;
  using Fn = VXOWebFunctionObject<VXOWebBrowser>;
  VARIANT over = MakeDispatch(new Fn(this, &VXOWebBrowser::OnElementEvent, kMouseOverEvent));
  doc->put_onmouseover(over);
  VariantClear(&over);
  VARIANT out = MakeDispatch(new Fn(this, &VXOWebBrowser::OnElementEvent, kMouseOutEvent));
  doc->put_onmouseout(out);
  VariantClear(&out);
  IHTMLWindow2* window = nullptr;
  if (!UnloadHooked && SUCCEEDED(doc->get_parentWindow(&window)) && window) {
    VARIANT unload = MakeDispatch(new Fn(this, &VXOWebBrowser::UnhookDocumentEventsFromUnload, 0));
    window->put_onbeforeunload(unload);
    VariantClear(&unload);
    UnloadHooked = true;
    window->Release();
  }
  doc->Release();
}

void VXOWebBrowser::UnhookDocumentEventsFromUnload(LONG, VARIANT*) { UnhookDocumentEvents(); }

void VXOWebBrowser::UnhookDocumentEvents() {
  if (!FDocument) return;
  IHTMLDocument2* doc = nullptr;
  if (FAILED(FDocument->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&doc))) || !doc) return;
  VARIANT null;
  VariantInit(&null);
  null.vt = VT_NULL;
  doc->put_onmouseover(null);
  doc->put_onmouseout(null);
  IHTMLWindow2* window = nullptr;
  if (SUCCEEDED(doc->get_parentWindow(&window)) && window) {
    window->put_onbeforeunload(null);
    window->Release();
  }
  doc->Release();
}

void VXOWebBrowser::OnElementEvent(LONG code, VARIANT*) {
  if (!OnElementHover || !FDocument) return;
  IHTMLDocument2* doc = nullptr;
  IHTMLWindow2* window = nullptr;
  IHTMLEventObj* event = nullptr;
  if (SUCCEEDED(FDocument->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&doc))) && doc &&
      SUCCEEDED(doc->get_parentWindow(&window)) && window && SUCCEEDED(window->get_event(&event)) && event) {
    IHTMLElement* source = nullptr;
    IHTMLElement* related = nullptr;
    event->get_srcElement(&source);
    event->get_toElement(&related);
    OnElementHover(code, source, related);
    if (source) source->Release();
    if (related) related->Release();
  }
  if (event) event->Release();
  if (window) window->Release();
  if (doc) doc->Release();
}

// ------------------------------------------------------------------ page calls
bool VXOWebBrowser::PageScript(const std::string& name, IDispatch** script, DISPID* id) {
  *script = nullptr;
  if (!FDocument) return false;
  IHTMLDocument2* doc = nullptr;
  if (FAILED(FDocument->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&doc))) || !doc) return false;
  HRESULT hr = doc->get_Script(script);
  doc->Release();
  if (FAILED(hr) || !*script) return false;
  std::u16string wide = Utf8ToUtf16(name);
  BSTR b = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  LPOLESTR names[] = {b};
  hr = (*script)->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, id);
  SysFreeString(b);
  if (FAILED(hr)) {
    (*script)->Release();
    *script = nullptr;
    return false;
  }
  return true;
}

bool VXOWebBrowser::CallPageFunction(const std::string& name, VARIANT* result) {
  if (result) VariantInit(result);
  IDispatch* script = nullptr;
  DISPID id = DISPID_UNKNOWN;
  if (!PageScript(name, &script, &id)) return false;
  HRESULT hr = S_OK;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  try {
    hr = script->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, result, nullptr, nullptr);
  } catch (...) {
    // swallowed: the outcome stays the lookup's
  }
  script->Release();
  return SUCCEEDED(hr);
}

bool VXOWebBrowser::CallPageFunctionWithArgs(const std::string& name, const PageArg* args, int count, VARIANT* result) {
  if (result) VariantInit(result);
  if (count < 0 || (count > 0 && !args)) return false;
  std::vector<VARIANT> converted(static_cast<std::size_t>(count));
  for (auto& v : converted) VariantInit(&v);
  auto freeAll = [&] {
    for (auto& v : converted) VariantClear(&v);
  };
  // The last argument goes first: automation's order.
  for (int k = 0; k < count; ++k) {
    const PageArg& a = args[count - 1 - k];
    VARIANT& v = converted[static_cast<std::size_t>(k)];
    switch (a.kind) {
      case PageArg::Kind::Integer: v = MakeI4(a.i); break;
      case PageArg::Kind::Boolean: v = MakeBool(a.b); break;
      case PageArg::Kind::Text:
      case PageArg::Kind::Character: v = MakeBstr(a.text); break;
      case PageArg::Kind::WideText:
      case PageArg::Kind::WideCharacter:
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(a.wide.data(), static_cast<UINT>(a.wide.size()));
        break;
      default:
        freeAll();
        return false;
    }
  }
  IDispatch* script = nullptr;
  DISPID id = DISPID_UNKNOWN;
  if (!PageScript(name, &script, &id)) {
    freeAll();
    return false;
  }
  DISPPARAMS params{converted.empty() ? nullptr : converted.data(), nullptr, static_cast<UINT>(count), 0};
  EXCEPINFO info{};
  UINT argErr = 0xFFFFFFFFu;
  HRESULT hr = S_OK;
  try {
    hr = script->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, &info, &argErr);
  } catch (...) {
  }
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  script->Release();
  freeAll();
  return SUCCEEDED(hr);
}

// ------------------------------------------------------------------ CEventSink
HRESULT CEventSink::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IDispatch || riid == IID_IUnknown) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
ULONG CEventSink::AddRef() { return static_cast<ULONG>(++FRefCount); }
ULONG CEventSink::Release() {
  LONG n = --FRefCount;
  if (n == 0) delete this;
  return static_cast<ULONG>(n);
}
HRESULT CEventSink::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT CEventSink::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT cNames, LCID, DISPID* ids) {
  if (ids && cNames) ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

namespace {
// The argument at reversed position `k` (0 = the event's first).
VARIANT* Arg(DISPPARAMS* p, UINT k) {
  if (!p || !p->rgvarg || k >= p->cArgs) return nullptr;
  return &p->rgvarg[p->cArgs - 1 - k];
}
VARIANT_BOOL* BoolRef(VARIANT* v) { return v && (v->vt & VT_BYREF) ? v->pboolVal : nullptr; }
VARIANT_BOOL BoolVal(VARIANT* v) {
  if (!v) return VARIANT_FALSE;
  if (v->vt == (VT_BOOL | VT_BYREF)) return v->pboolVal ? *v->pboolVal : VARIANT_FALSE;
  return v->vt == VT_BOOL ? v->boolVal : VARIANT_FALSE;
}
LONG LongVal(VARIANT* v) {
  if (!v) return 0;
  if (v->vt == (VT_I4 | VT_BYREF)) return v->plVal ? *v->plVal : 0;
  return v->vt == VT_I4 ? v->lVal : 0;
}
BSTR BstrVal(VARIANT* v) { return v && v->vt == VT_BSTR ? v->bstrVal : nullptr; }
IDispatch* DispVal(VARIANT* v) { return v && v->vt == VT_DISPATCH ? v->pdispVal : nullptr; }
VARIANT* VarRef(VARIANT* v) { return v && v->vt == (VT_VARIANT | VT_BYREF) ? v->pvarVal : v; }
}  // namespace

HRESULT CEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) {
  switch (id) {
    case DISPID_BEFORENAVIGATE2:  // pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel
      if (OnBeforeNavigate2) OnBeforeNavigate2(VarRef(Arg(p, 1)), BoolRef(Arg(p, 6)));
      break;
    case DISPID_WINDOWCLOSING:  // IsChildWindow, Cancel
      if (OnWindowClosing) OnWindowClosing(BoolVal(Arg(p, 0)), BoolRef(Arg(p, 1)));
      break;
    case DISPID_NEWWINDOW2: {  // ppDisp, Cancel
      VARIANT* slot = Arg(p, 0);
      IDispatch** pp = slot && slot->vt == (VT_DISPATCH | VT_BYREF) ? slot->ppdispVal : nullptr;
      if (OnNewWindow2) OnNewWindow2(pp, BoolRef(Arg(p, 1)));
      break;
    }
    case DISPID_STATUSTEXTCHANGE:
      if (OnStatusTextChange) OnStatusTextChange(BstrVal(Arg(p, 0)));
      break;
    case DISPID_PROGRESSCHANGE:
      if (OnProgressChange) OnProgressChange(LongVal(Arg(p, 0)), LongVal(Arg(p, 1)));
      break;
    case DISPID_COMMANDSTATECHANGE:
      if (OnCommandStateChange) OnCommandStateChange(LongVal(Arg(p, 0)), BoolVal(Arg(p, 1)));
      break;
    case DISPID_DOWNLOADBEGIN:
      if (OnDownloadBegin) OnDownloadBegin();
      break;
    case DISPID_DOWNLOADCOMPLETE:
      if (OnDownloadComplete) OnDownloadComplete();
      break;
    case DISPID_TITLECHANGE:
      if (OnTitleChange) OnTitleChange(BstrVal(Arg(p, 0)));
      break;
    case DISPID_PROPERTYCHANGE:
      if (OnPropertyChange) OnPropertyChange(BstrVal(Arg(p, 0)));
      break;
    case DISPID_NAVIGATECOMPLETE2:
      if (OnNavigateComplete2) OnNavigateComplete2(DispVal(Arg(p, 0)), VarRef(Arg(p, 1)));
      break;
    case DISPID_DOCUMENTCOMPLETE:
      if (OnDocumentComplete) OnDocumentComplete(DispVal(Arg(p, 0)), VarRef(Arg(p, 1)));
      break;
    case DISPID_ONQUIT:
      if (OnQuit) OnQuit();
      break;
    case DISPID_ONVISIBLE:
      if (OnVisible) OnVisible(BoolVal(Arg(p, 0)));
      break;
    case DISPID_ONTOOLBAR:
      if (OnToolBar) OnToolBar(BoolVal(Arg(p, 0)));
      break;
    case DISPID_ONMENUBAR:
      if (OnMenuBar) OnMenuBar(BoolVal(Arg(p, 0)));
      break;
    case DISPID_ONSTATUSBAR:
      if (OnStatusBar) OnStatusBar(BoolVal(Arg(p, 0)));
      break;
    case DISPID_ONFULLSCREEN:
      if (OnFullScreen) OnFullScreen(BoolVal(Arg(p, 0)));
      break;
    case DISPID_ONTHEATERMODE:
      if (OnTheaterMode) OnTheaterMode(BoolVal(Arg(p, 0)));
      break;
    case DISPID_SETSECURELOCKICON:
      if (OnSetSecureLockIcon) OnSetSecureLockIcon(LongVal(Arg(p, 0)));
      break;
    case DISPID_PRIVACYIMPACTEDSTATECHANGE:
      if (OnPrivacyImpactedStateChange) OnPrivacyImpactedStateChange(BoolVal(Arg(p, 0)));
      break;
    case DISPID_FILEDOWNLOAD:  // ActiveDocument, Cancel
      if (OnFileDownload) OnFileDownload(BoolVal(Arg(p, 0)), BoolRef(Arg(p, 1)));
      break;
    case DISPID_NAVIGATEERROR:  // pDisp, URL, Frame, StatusCode, Cancel
      if (OnNavigateError)
        OnNavigateError(DispVal(Arg(p, 0)), VarRef(Arg(p, 1)), VarRef(Arg(p, 2)), VarRef(Arg(p, 3)), BoolRef(Arg(p, 4)));
      break;
    default:
      break;
  }
  return S_OK;
}

}  // namespace VXOLIB
