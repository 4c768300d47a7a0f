/*
 * Runs the browser control's life inside a container: a verb from the host activates it, which
 * reads the host's preferences, builds the web view and stacks three nested windows around it.
 * Until then, and again after deactivation, there is no view, so calls that need one fail or give
 * empty answers. Deactivation undoes all of this and also runs from the destructor. Keys reach the
 * document window last, after the host's filter has had one chance to take them. The connection
 * point and the document can outlive the control, so it cuts their uncounted pointers to it when
 * it dies.
 */
#include "platform/webview/control.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/webview/control_document.h"
#include "platform/win/loop.h"
#include "platform/win/keyboard.h"
#include "platform/win/window.h"

namespace vxo::webview {

namespace detail {

// ------------------------------------------------------------------ connection point
HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** pp) {
  if (!pp) return E_POINTER;
  *pp = container_;
  // After Disconnect the caller gets a null pointer along with the error.
  if (!container_) return E_UNEXPECTED;
  container_->AddRef();
  return S_OK;
}

// Only the sink's IDispatch face is kept, as events go out through it. Cookies start at 1 and are
// not handed out again after Unadvise: with 1 and 2 given and 1 removed, the next is 3.
HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!sink || !cookie || !container_) return E_POINTER;
  ComPtr<IDispatch> d;
  if (FAILED(sink->QueryInterface(IID_IDispatch, d.PutVoid())) || !d) return CONNECT_E_CANNOTCONNECT;
  *cookie = nextCookie_++;
  sinks_.emplace_back(*cookie, d);
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  if (!container_) return CONNECT_E_NOCONNECTION;
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
    if (it->first == cookie) {
      ComPtr<IDispatch> keep = it->second;  // released after leaving the list
      sinks_.erase(it);
      return S_OK;
    }
  return CONNECT_E_NOCONNECTION;
}

// ------------------------------------------------------------------ the control
WebBrowserControl::WebBrowserControl() : point_(Make<ConnectionPoint>(this)), document_(Make<Document>(this)) {}

// Deactivation comes first because it still calls the site and tears down the view, whose client
// is this object.
WebBrowserControl::~WebBrowserControl() {
  InPlaceDeactivate();
  // Whoever still holds these finds the control gone.
  point_->Disconnect();
  document_->Disconnect();
}

HRESULT WebBrowserControl::Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) {
  if (!view_) return E_FAIL;
  view_->Navigate(BstrToUtf8(url));
  return S_OK;
}

HRESULT WebBrowserControl::Stop() {
  if (view_) view_->Stop();
  return S_OK;
}

HRESULT WebBrowserControl::get_ReadyState(READYSTATE* p) {
  // static_cast below carries the view's state over by number, so ReadyState must keep the values
  // of READYSTATE.
  if (!p) return E_POINTER;
  *p = view_ ? static_cast<READYSTATE>(view_->readyState()) : READYSTATE_UNINITIALIZED;
  return S_OK;
}

HRESULT WebBrowserControl::get_LocationURL(BSTR* p) { return AnswerText(p, view_ ? view_->LocationUrl() : ""); }

HRESULT WebBrowserControl::get_Application(IDispatch** p) {
  if (!p) return E_POINTER;
  *p = Self();
  AddRef();
  return S_OK;
}

HRESULT WebBrowserControl::get_RegisterAsDropTarget(VARIANT_BOOL* p) {
  return p ? (*p = dropTarget_ ? VARIANT_TRUE : VARIANT_FALSE, S_OK) : E_POINTER;
}

// Kept even without a view; Activate hands the stored choice to the next one.
HRESULT WebBrowserControl::put_RegisterAsDropTarget(VARIANT_BOOL on) {
  dropTarget_ = on != VARIANT_FALSE;
  if (view_) view_->SetDropTarget(dropTarget_);
  return S_OK;
}

HRESULT WebBrowserControl::SetClientSite(IOleClientSite* site) {
  site_ = ComPtr<IOleClientSite>(site);
  return S_OK;
}

HRESULT WebBrowserControl::FindConnectionPoint(REFIID riid, IConnectionPoint** pp) {
  if (!pp) return E_POINTER;
  *pp = nullptr;
  if (!(riid == DIID_DWebBrowserEvents2)) return CONNECT_E_NOCONNECTION;
  return point_.CopyTo(pp);
}

HRESULT WebBrowserControl::get_Document(IDispatch** p) {
  if (!p) return E_POINTER;
  *p = nullptr;
  // No page yet is not an error: the caller gets S_OK with a null document and must check the
  // pointer.
  if (!view_ || view_->readyState() == ReadyState::Uninitialized) return S_OK;
  return document_.CopyTo(p);
}

// Activate returns nothing, so its failure shows here as a null outer_ and becomes E_FAIL. A site
// passed in is taken only when SetClientSite has set none.
HRESULT WebBrowserControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT rect) {
  if (site && !site_) site_ = ComPtr<IOleClientSite>(site);
  RECT r = rect ? *rect : RECT{0, 0, 10, 10};
  switch (verb) {
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_SHOW:
    case OLEIVERB_UIACTIVATE:
    case OLEIVERB_PRIMARY:
      if (!inPlace_) Activate(parent, r);
      if (verb == OLEIVERB_SHOW && outer_) ShowWindow(outer_, SW_SHOW);
      return outer_ ? S_OK : E_FAIL;
    case OLEIVERB_HIDE:
      if (outer_) ShowWindow(outer_, SW_HIDE);
      return S_OK;
    default:
      return E_NOTIMPL;
  }
}

void WebBrowserControl::Activate(HWND parent, const RECT& rect) {
  if (auto ip = Site<IOleInPlaceSite>()) {
    // A refusal leaves before anything is built, so a later verb can ask again.
    if (ip->CanInPlaceActivate() != S_OK) return;
    ip->OnInPlaceActivate();
    ComPtr<IOleInPlaceFrame> frame;
    ComPtr<IOleInPlaceUIWindow> doc;
    RECT pos{}, clip{};
    OLEINPLACEFRAMEINFO info{};
    info.cb = sizeof info;
    ip->GetWindowContext(frame.Put(), doc.Put(), &pos, &clip, &info);
  }
  view_ = std::make_unique<WebView>(this);
  ViewOptions options;
  if (auto ui = Site<IDocHostUIHandler>()) {
    DOCHOSTUIINFO info{};
    info.cbSize = 20;
    if (SUCCEEDED(ui->GetHostInfo(&info))) options.scrollBars = !(info.dwFlags & DOCHOSTUIFLAG_SCROLL_NO);
    // The host allocates these strings and the caller of GetHostInfo frees them.
    CoTaskMemFree(info.pchHostNS);
    CoTaskMemFree(info.pchHostCss);
  }
  if (auto ambient = Site<IDispatch>()) {
    VARIANT v;
    VariantInit(&v);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (SUCCEEDED(ambient->Invoke(DISPID_AMBIENT_DLCONTROL, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &v,
                                  nullptr, nullptr)) &&
        v.vt == VT_I4) {
      // The two flags have opposite senses: a value of 0 turns images off but leaves scripts on.
      // If the host gives no VT_I4 answer, the defaults of ViewOptions stand.
      options.loadImages = (v.lVal & DLCTL_DLIMAGES) != 0;
      options.runScripts = (v.lVal & DLCTL_NO_SCRIPTS) == 0;
    }
    VariantClear(&v);
  }
  view_->SetOptions(options);
  view_->SetDropTarget(dropTarget_);

  outer_ = vxo::platform::CreateChildWindow(parent, "VXOWebBrowser", nullptr, nullptr);
  if (!outer_) {
    view_.reset();
    return;
  }
  docView_ = vxo::platform::CreateChildWindow(outer_, "VXOWebDocumentView", nullptr, nullptr);
  g_object_ref(view_->widget());  // the window takes a reference of its own
  inner_ = vxo::platform::CreateChildWindow(docView_, "VXOWebDocument", view_->widget(),
                             [this](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DocumentWindowProc(w, m, wp, lp); });
  inPlace_ = true;
  Place(rect);
  if (auto ip = Site<IOleInPlaceSite>()) ip->OnUIActivate();
}

// The outer window takes the position, the inner two only the size: (10, 20, 110, 70) puts outer_
// at 10,20 and the others at 0,0, all 100 by 50. An inverted rectangle gives size 0.
void WebBrowserControl::Place(const RECT& r) {
  if (!outer_) return;
  int w = std::max<LONG>(0, r.right - r.left), h = std::max<LONG>(0, r.bottom - r.top);
  MoveWindow(outer_, r.left, r.top, w, h, TRUE);
  if (docView_) MoveWindow(docView_, 0, 0, w, h, TRUE);
  if (inner_) MoveWindow(inner_, 0, 0, w, h, TRUE);
}

HRESULT WebBrowserControl::SetObjectRects(LPCRECT pos, LPCRECT) {
  if (!pos) return E_POINTER;
  Place(*pos);
  return S_OK;
}

HRESULT WebBrowserControl::InPlaceDeactivate() {
  if (!inPlace_) return S_OK;
  // Cleared before any teardown, so a nested call from a window or site callback returns at once.
  inPlace_ = false;
  handlers_.clear();
  currentEvent_.Reset();
  HWND outer = outer_;
  outer_ = docView_ = inner_ = nullptr;
  // The members are emptied first, so code called during teardown finds no view or windows. The
  // view itself is released only after the windows that wrap its widget.
  std::unique_ptr<WebView> view = std::move(view_);
  // The window may already be gone, destroyed along with its parent.
  if (outer && IsWindow(outer)) DestroyWindow(outer);
  view.reset();
  if (auto ip = Site<IOleInPlaceSite>()) ip->OnInPlaceDeactivate();
  return S_OK;
}

VARIANT WebBrowserControl::Handler(const std::string& type) const {
  auto it = handlers_.find(type);
  if (it != handlers_.end()) return MakeDispatch(it->second.Get());
  VARIANT none;
  VariantInit(&none);
  none.vt = VT_NULL;
  return none;
}

void WebBrowserControl::SetHandler(const std::string& type, const VARIANT& v) {
  // A VT_DISPATCH holding null clears the handler too. The page learns only whether to report the
  // event; the handler object stays here.
  bool on = v.vt == VT_DISPATCH && v.pdispVal;
  if (on)
    handlers_[type] = ComPtr<IDispatch>(v.pdispVal);
  else
    handlers_.erase(type);
  if (view_) view_->Hook(type, on);
}

HRESULT WebBrowserControl::TranslateAccelerator(LPMSG msg) {
  if (!msg) return E_INVALIDARG;
  // Noted before any filtering, so DocumentWindowProc can recognise the same message when it is
  // dispatched.
  lastOffered_ = *msg;
  // Escape closes the page's open popups (a card, a list) and nothing else.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE && view_ && view_->HidePopups() > 0) return S_OK;
  auto ui = Site<IDocHostUIHandler>();
  if (!ui) return S_FALSE;
  // The host may drop its last reference inside its filter; this one keeps the control alive until
  // the call returns.
  ComPtr<WebBrowserControl> keep(this);
  return ui->TranslateAccelerator(msg, nullptr, 0) == S_OK ? S_OK : S_FALSE;
}

LRESULT WebBrowserControl::DocumentWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP) {
    // A key the message hook did not already offer goes through the host's
    // filter before the page sees it.
    MSG msg{w, m, wp, lp, static_cast<DWORD>(GetMessageTime()), vxo::platform::CurrentMessagePoint()};
    // Time and lParam must match as well, so a repeat of the same key at a later time counts as a
    // new message.
    bool offered = lastOffered_.hwnd == w && lastOffered_.message == m && lastOffered_.wParam == wp &&
                   lastOffered_.time == msg.time && lastOffered_.lParam == lp;
    // One offer covers one delivery. The record is cleared before TranslateAccelerator, which
    // writes it anew.
    lastOffered_ = MSG{};
    if (!offered && TranslateAccelerator(&msg) == S_OK) return 0;
  }
  return DefWindowProc(w, m, wp, lp);
}


}  // namespace detail

void RegisterWebBrowserControl() {
  static bool done = false;
  if (done) return;
  done = true;
  CoRegisterClass(CLSID_WebBrowser_V1, [](REFIID riid, void** ppv) {
    // The temporary holds the object during QueryInterface; if riid is not supported, its release
    // destroys the new control.
    return detail::Make<detail::WebBrowserControl>()->QueryInterface(riid, ppv);
  });
}

}  // namespace vxo::webview
