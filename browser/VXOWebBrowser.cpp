// The container's lifetime, its faces, and the operations the owning
// window uses.
#include "browser/VXOWebBrowser.h"

#include "platform/win/loop.h"
#include "platform/win/messages.h"
#include "platform/win/system.h"

namespace VXOLIB {

namespace {

constexpr DWORD kWaitLimitMs = 10000;

HostWindows* g_installed = nullptr;
std::function<void(const char*)> g_trace;

}  // namespace

// The installed pointer is borrowed, not owned, so it must stay valid while installed. Setting
// null brings the desktop implementation back.
HostWindows& CurrentHostWindows() { return g_installed ? *g_installed : DesktopHostWindows(); }
void SetHostWindows(HostWindows* windows) { g_installed = windows; }
void SetHostTrace(std::function<void(const char*)> sink) { g_trace = std::move(sink); }

// ------------------------------------------------------------------ lifetime
VXOWebBrowser::VXOWebBrowser(HWND captionWindow)
    : FCaptionWindow(captionWindow), FEventSink(vxo::com::Make<CEventSink>()) {}

namespace {
// Releases may call back into arbitrary code; nothing may escape.
template <class T>
void ReleaseQuietly(vxo::com::ComPtr<T>& held) {
  // Used from the destructor, where an escaping exception would end the program.
  try {
    held.Reset();
  } catch (...) {
  }
}
}  // namespace

VXOWebBrowser::~VXOWebBrowser() {
  ReleaseQuietly(FControl);
  ReleaseQuietly(FBrowser);
  ReleaseQuietly(FDocument);
  // The sink goes with the container when DisconnectEvents never ran.
}

void VXOWebBrowser::TraceMethod(const char* prettyFunction) {
  if (g_trace) g_trace(vxo::com::MethodName(prettyFunction).c_str());
}

vxo::com::ComPtr<IHTMLDocument2> VXOWebBrowser::HtmlDocument() const {
  return FDocument.As<IHTMLDocument2>();
}

// ------------------------------------------------------------------ operations
void VXOWebBrowser::CreateBrowser(HWND parent) {
  FParentWindow = parent;
  if (FAILED(CoCreateInstance(CLSID_WebBrowser_V1, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                              FControl.PutVoid())) ||
      !FControl) {
    // Leaves FControl null, which is how the later operations recognise that there is no control.
    FControl.Reset();
    return;
  }
  auto object = FControl.As<IOleObject>();
  if (!object) return;
  // The site is set before initialisation and activation, because the control calls back into it
  // while it activates, for instance to learn its parent window and frame.
  object->SetClientSite(static_cast<IOleClientSite*>(this));
  if (auto persist = FControl.As<IPersistStreamInit>()) persist->InitNew();
  // FBounds is used as it stands, so a SetBounds call made earlier already decides the first size;
  // otherwise it is the 10 by 10 default.
  object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(this), 0, parent, &FBounds);
  object->DoVerb(OLEIVERB_SHOW, nullptr, static_cast<IOleClientSite*>(this), 0, parent, &FBounds);

  if (!FBrowser) FBrowser = FControl.As<IWebBrowser2>();
  ConnectEvents();

  if (auto window = FBrowser.As<IOleWindow>()) {
    window->GetWindow(&FOuterWindow);
    if (FOuterWindow) CurrentHostWindows().SetText(FOuterWindow, "VEXO Shell Embedding");
  }
}

void VXOWebBrowser::Navigate(const std::string& url) {
  // Recorded even without a control, so RequestedUrl reports the last address asked for, not one
  // that was reached.
  FRequestedUrl = url;
  if (!FBrowser) return;
  vxo::com::Bstr address(url);
  // The optional parameters are passed as "missing" VARIANTs, which tells the control to use its
  // defaults.
  VARIANT flags = MakeMissing(), target = MakeMissing(), post = MakeMissing(), headers = MakeMissing();
  FBrowser->Navigate(address.get(), &flags, &target, &post, &headers);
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
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // gives 0x200, or 512 ms. After the limit the wait ends without an error, and the code below
    // takes whatever document exists.
    if (static_cast<DWORD>(GetTickCount() - start) > kWaitLimitMs) break;
  }
  vxo::com::ComPtr<IDispatch> document;
  // FDocument is refreshed here, after the wait. Title reads and event hooks work on this stored
  // document, not on the control's current one.
  if (FBrowser) FBrowser->get_Document(document.Put());
  FDocument = document;
}

void VXOWebBrowser::SetBounds(LONG left, LONG top, LONG width, LONG height) {
  // Turns a size into edges: left 10, top 20, width 300, height 200 becomes {10, 20, 310, 220}.
  // The result is kept even when there is no control yet.
  FBounds = RECT{left, top, left + width, top + height};
  if (auto inPlace = FControl.As<IOleInPlaceObject>()) {
    inPlace->SetObjectRects(&FBounds, &FBounds);
    RegisterKeyRouting();
  }
}

void VXOWebBrowser::RegisterKeyRouting() {
  if (KeyRoutingRegistered) return;
  HWND inner = GetInnerWindow();
  HostWindows& windows = CurrentHostWindows();
  LRESULT r = windows.Send(windows.MainForm(), WM_BROWSER_ATTACH, reinterpret_cast<WPARAM>(inner),
                           reinterpret_cast<LPARAM>(this));
  // Only the answer 1 counts as registered. After any other answer the next SetBounds tries again,
  // which matters because the inner window may not exist at the first attempt.
  KeyRoutingRegistered = r == 1;
}

void VXOWebBrowser::SetDropTarget(bool on) {
  if (FBrowser) FBrowser->put_RegisterAsDropTarget(on ? VARIANT_TRUE : VARIANT_FALSE);
}

std::string VXOWebBrowser::GetTitle() {
  auto document = HtmlDocument();
  if (!document) return {};
  vxo::com::Bstr title;
  return SUCCEEDED(document->get_title(title.Put())) ? BstrToUtf8(title.get()) : std::string();
}

HRESULT VXOWebBrowser::TranslateKey(const MSG& message) {
  if (!FControl) return E_NOTIMPL;
  vxo::com::ComPtr<IOleInPlaceActiveObject> active;
  HRESULT hr = FControl->QueryInterface(IID_IOleInPlaceActiveObject, active.PutVoid());
  // A successful query that yields no pointer still has to be reported as a failure, hence
  // E_NOINTERFACE.
  if (FAILED(hr) || !active) return FAILED(hr) ? hr : E_NOINTERFACE;
  // TranslateAccelerator takes a writable MSG, so it works on a copy and the caller's message
  // stays unchanged.
  MSG copy = message;
  return active->TranslateAccelerator(&copy);
}

HWND VXOWebBrowser::GetInnerWindow() {
  // Looks two levels down, from the outer window to its first child to that one's first child. A
  // found handle is cached; a miss is not, so a later call searches again once the page has made
  // its windows.
  if (!FInnerWindow && FOuterWindow) {
    HostWindows& windows = CurrentHostWindows();
    HWND view = windows.FirstChild(FOuterWindow);
    FInnerWindow = view ? windows.FirstChild(view) : nullptr;
  }
  return FInnerWindow;
}

void VXOWebBrowser::DestroyBrowser() {
  if (!FControl) return;
  vxo::com::ComPtr<VXOWebBrowser> self(this);  // the control's releases below must not end this call
  HostWindows& windows = CurrentHostWindows();
  // Sent first, while the inner window handle can still identify the routing entry.
  windows.Send(windows.MainForm(), WM_BROWSER_DETACH, reinterpret_cast<WPARAM>(FInnerWindow), 0);
  // Must precede the release of the control: the document's handler objects hold a bare pointer to
  // this container.
  UnhookDocumentEvents();
  DisconnectEvents();
  if (auto inPlace = FControl.As<IOleInPlaceObject>()) {
    inPlace->UIDeactivate();
    inPlace->InPlaceDeactivate();
  }
  if (auto object = FControl.As<IOleObject>()) {
    object->Close(OLECLOSE_NOSAVE);
    // Makes the control drop its reference to this site. `self` may then hold the last one, so the
    // object can be deleted as this function returns, and nothing may use a member after that.
    object->SetClientSite(nullptr);
  }
}

}  // namespace VXOLIB
