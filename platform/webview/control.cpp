#include "platform/webview/control.h"

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/object.h"
#include "platform/win/loop.h"
#include "platform/win/msgbox.h"
#include "platform/win/window.h"
#include "platform/webview/webview.h"

namespace vxo::webview {

namespace {

using vxo::com::ComObject;
using vxo::com::ComPtr;
using vxo::com::DispatchObject;
using vxo::com::Make;

// ------------------------------------------------------------------ values <-> variants
VARIANT ToVariant(const Value& v) {
  VARIANT r;
  VariantInit(&r);
  switch (v.type) {
    case Value::Type::Empty: break;
    case Value::Type::Null: r.vt = VT_NULL; break;
    case Value::Type::Boolean: r = MakeBool(v.b); break;
    case Value::Type::Int:
      if (v.i >= INT32_MIN && v.i <= INT32_MAX) {
        r = MakeI4(static_cast<LONG>(v.i));
      } else {
        r.vt = VT_R8;
        r.dblVal = static_cast<double>(v.i);
      }
      break;
    case Value::Type::Double: r.vt = VT_R8; r.dblVal = v.d; break;
    case Value::Type::Text: r = MakeBstr(v.s); break;
  }
  return r;
}

Value FromVariant(const VARIANT& in) {
  const VARIANT* v = &in;
  if (v->vt == (VT_VARIANT | VT_BYREF) && v->pvarVal) v = v->pvarVal;
  VARTYPE base = v->vt & VT_TYPEMASK;
  bool ref = (v->vt & VT_BYREF) != 0;
  switch (base) {
    case VT_EMPTY: return Value::Empty();
    case VT_NULL: return Value::Null();
    case VT_I2: return Value::Int(ref ? *static_cast<std::int16_t*>(v->byref) : v->iVal);
    case VT_I4: return Value::Int(ref ? *v->plVal : v->lVal);
    case VT_R8: return Value::Double(ref ? *static_cast<double*>(v->byref) : v->dblVal);
    case VT_BOOL: return Value::Boolean((ref ? *v->pboolVal : v->boolVal) != 0);
    case VT_BSTR: return Value::Text(BstrToUtf8(ref ? *v->pbstrVal : v->bstrVal));
    default: return Value::Empty();
  }
}

class WebBrowserControl;

// An element, described by the page ("TAG#id") or measured (the body).
class Element final : public DispatchObject<IHTMLElement> {
 public:
  Element(std::string tag, std::string id, LONG w, LONG h) : tag_(std::move(tag)), id_(std::move(id)), w_(w), h_(h) {}
  static ComPtr<Element> FromDescription(const std::string& d) {
    if (d.empty()) return nullptr;
    auto hash = d.find('#');
    return Make<Element>(d.substr(0, hash), hash == std::string::npos ? "" : d.substr(hash + 1), 0, 0);
  }
  HRESULT get_tagName(BSTR* p) override { return p ? (*p = BstrFromUtf8(tag_), S_OK) : E_POINTER; }
  HRESULT get_id(BSTR* p) override { return p ? (*p = BstrFromUtf8(id_), S_OK) : E_POINTER; }
  HRESULT get_offsetWidth(LONG* p) override { return p ? (*p = w_, S_OK) : E_POINTER; }
  HRESULT get_offsetHeight(LONG* p) override { return p ? (*p = h_, S_OK) : E_POINTER; }

 private:
  std::string tag_, id_;
  LONG w_, h_;
};

// The current event: script errors (errorLine, errorCharacter, errorCode,
// errorMessage, errorUrl, read by name) and hooked element events.
class EventObject final : public DispatchObject<IHTMLEventObj> {
 public:
  std::vector<std::pair<std::string, VARIANT>> props;
  std::string type;
  ComPtr<IHTMLElement> source, related;
  ~EventObject() override {
    for (auto& p : props) VariantClear(&p.second);
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) override {
    if (!names || !ids || n == 0) return E_INVALIDARG;
    std::string name = names[0] ? Utf16ToUtf8(names[0]) : "";
    for (std::size_t k = 0; k < props.size(); ++k)
      if (props[k].first == name) {
        ids[0] = static_cast<DISPID>(k + 1);
        return S_OK;
      }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id < 1 || static_cast<std::size_t>(id) > props.size()) return DISP_E_MEMBERNOTFOUND;
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (result) VariantCopy(result, &props[static_cast<std::size_t>(id - 1)].second);
    return S_OK;
  }
  HRESULT get_srcElement(IHTMLElement** p) override { return source.CopyTo(p); }
  HRESULT get_toElement(IHTMLElement** p) override { return related.CopyTo(p); }
  HRESULT get_type(BSTR* p) override { return p ? (*p = BstrFromUtf8(type), S_OK) : E_POINTER; }
};

// ------------------------------------------------------------------ the control
class ConnectionPoint;
class Document;

// IUnknown answers the object face; IOleWindow the in-place object's;
// IDispatch the browser's, which has no members by name.
class WebBrowserControl final : public DispatchObject<IOleObject, IOleInPlaceObject, IOleInPlaceActiveObject,
                                                      IPersistStreamInit, IWebBrowser2, IConnectionPointContainer>,
                                public WebViewClient {
 public:
  WebBrowserControl();

  // IOleObject
  HRESULT SetClientSite(IOleClientSite* site) override;
  HRESULT GetClientSite(IOleClientSite** pp) override { return site_.CopyTo(pp); }
  HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT Close(DWORD) override {
    InPlaceDeactivate();
    return S_OK;
  }
  HRESULT DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT rect) override;
  // IOleWindow (in-place object and active object)
  HRESULT GetWindow(HWND* p) override {
    if (!p) return E_POINTER;
    *p = outer_;
    return outer_ ? S_OK : E_FAIL;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // IOleInPlaceObject
  HRESULT InPlaceDeactivate() override;
  HRESULT UIDeactivate() override { return S_OK; }
  HRESULT SetObjectRects(LPCRECT pos, LPCRECT clip) override;
  HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }
  // IOleInPlaceActiveObject
  HRESULT TranslateAccelerator(LPMSG msg) override;
  HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }
  HRESULT OnDocWindowActivate(BOOL) override { return S_OK; }
  HRESULT ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  HRESULT EnableModeless(BOOL) override { return S_OK; }
  // IPersistStreamInit
  HRESULT GetClassID(CLSID* p) override { return p ? (*p = CLSID_WebBrowser_V1, S_OK) : E_POINTER; }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream*) override { return E_NOTIMPL; }
  HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT InitNew() override { return S_OK; }
  // IWebBrowser2
  HRESULT Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
    if (!view_) return E_FAIL;
    view_->Navigate(BstrToUtf8(url));
    return S_OK;
  }
  HRESULT Stop() override {
    if (view_) view_->Stop();
    return S_OK;
  }
  HRESULT get_ReadyState(READYSTATE* p) override {
    if (!p) return E_POINTER;
    *p = view_ ? static_cast<READYSTATE>(view_->readyState()) : READYSTATE_UNINITIALIZED;
    return S_OK;
  }
  HRESULT get_Document(IDispatch** p) override;
  HRESULT get_LocationURL(BSTR* p) override {
    if (!p) return E_POINTER;
    *p = BstrFromUtf8(view_ ? view_->LocationUrl() : "");
    return S_OK;
  }
  HRESULT get_Application(IDispatch** p) override {
    if (!p) return E_POINTER;
    *p = Self();
    AddRef();
    return S_OK;
  }
  HRESULT get_RegisterAsDropTarget(VARIANT_BOOL* p) override {
    return p ? (*p = dropTarget_ ? VARIANT_TRUE : VARIANT_FALSE, S_OK) : E_POINTER;
  }
  HRESULT put_RegisterAsDropTarget(VARIANT_BOOL on) override {
    dropTarget_ = on != VARIANT_FALSE;
    if (view_) view_->SetDropTarget(dropTarget_);
    return S_OK;
  }
  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** pp) override;

  // WebViewClient
  bool OnBeforeNavigate(const std::string& url, bool requested) override;
  void OnNavigateComplete(const std::string& url) override;
  void OnDocumentComplete(const std::string& url) override;
  bool OnNavigateError(const std::string& url, std::int32_t status) override;
  void OnTitleChange(const std::string& title) override;
  void OnStatusTextChange(const std::string& text) override;
  void OnProgressChange(int progress, int progressMax) override;
  void OnDownloadBegin() override { Fire(DISPID_DOWNLOADBEGIN, {}); }
  void OnDownloadComplete() override { Fire(DISPID_DOWNLOADCOMPLETE, {}); }
  void OnCommandStateChange(int command, bool enable) override;
  bool OnNewWindow(const std::string& url) override;
  void OnWindowClosing() override;
  bool OnFileDownload() override;
  std::int32_t OnExternalCall(const std::string& name, const std::vector<Value>& args, Value* result) override;
  bool OnScriptError(int line, int column, const std::string& message, const std::string& url) override;
  bool OnScriptMessage(const std::string& text, bool confirm, bool* ok) override;
  bool OnContextMenu(int kind, int x, int y) override;
  void OnElementEvent(const std::string& type, const std::string& source, const std::string& related) override;

  // For the document objects.
  WebView* view() const { return view_.get(); }
  ComPtr<IHTMLEventObj> currentEvent;
  std::map<std::string, ComPtr<IDispatch>> handlers;  // onmouseover, onmouseout, onbeforeunload
  IDispatch* Self() { return static_cast<IDispatch*>(static_cast<IWebBrowser2*>(this)); }
  std::vector<std::pair<DWORD, ComPtr<IDispatch>>> sinks;
  DWORD nextCookie = 1;

 private:
  ~WebBrowserControl() override;
  void Activate(HWND parent, const RECT& rect);
  void Place(const RECT& rect);
  // Fires an event: `args` in the event's order; they go out reversed.
  void Fire(DISPID id, std::vector<VARIANT> args);
  LRESULT DocumentWindowProc(HWND, UINT, WPARAM, LPARAM);
  template <class I>
  ComPtr<I> Site() const {
    return site_.As<I>();
  }

  ComPtr<IOleClientSite> site_;
  std::unique_ptr<WebView> view_;
  HWND parent_ = nullptr, outer_ = nullptr, docView_ = nullptr, inner_ = nullptr;
  bool dropTarget_ = true;
  ComPtr<ConnectionPoint> point_;
  ComPtr<Document> document_;
  MSG lastOffered_{};
  bool inPlace_ = false;
};

class ConnectionPoint final : public ComObject<IConnectionPoint> {
 public:
  explicit ConnectionPoint(WebBrowserControl* c) : control_(c) {}
  void Disconnect() { control_ = nullptr; }
  HRESULT GetConnectionInterface(IID* p) override { return p ? (*p = DIID_DWebBrowserEvents2, S_OK) : E_POINTER; }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** pp) override {
    if (!pp) return E_POINTER;
    *pp = control_;
    if (!control_) return E_UNEXPECTED;
    control_->AddRef();
    return S_OK;
  }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    if (!sink || !cookie || !control_) return E_POINTER;
    ComPtr<IDispatch> d;
    if (FAILED(sink->QueryInterface(IID_IDispatch, d.PutVoid())) || !d) return CONNECT_E_CANNOTCONNECT;
    *cookie = control_->nextCookie++;
    control_->sinks.emplace_back(*cookie, d);
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    if (!control_) return CONNECT_E_NOCONNECTION;
    auto& s = control_->sinks;
    for (auto it = s.begin(); it != s.end(); ++it)
      if (it->first == cookie) {
        ComPtr<IDispatch> keep = it->second;  // released after leaving the list
        s.erase(it);
        return S_OK;
      }
    return CONNECT_E_NOCONNECTION;
  }
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

 private:
  WebBrowserControl* control_;  // not counted: the control owns this
};

// The page's script window: members are the page's global functions. The
// document keeps one for its life; a name's id stays the same, and a name
// the page answered once as a function is not looked up again (the view
// forgets its names with each new page), so a call is one round trip.
class ScriptObject final : public DispatchObject<IDispatch> {
 public:
  explicit ScriptObject(WebBrowserControl* c) : control_(c) {}
  void Disconnect() { control_ = nullptr; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) override {
    if (!names || !ids || n == 0) return E_INVALIDARG;
    std::string name = names[0] ? Utf16ToUtf8(names[0]) : "";
    WebView* v = control_ ? control_->view() : nullptr;
    if (!v || !v->Lookup(name).ok()) {
      ids[0] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    auto it = ids_.find(name);
    if (it == ids_.end()) {
      names_.push_back(name);
      it = ids_.emplace(name, static_cast<DISPID>(names_.size())).first;
    }
    ids[0] = it->second;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info, UINT*) override {
    if (id < 1 || static_cast<std::size_t>(id) > names_.size()) return DISP_E_MEMBERNOTFOUND;
    if (!control_) return E_FAIL;
    // The page may call the program back, which may let the control go.
    ComPtr<WebBrowserControl> keep(control_);
    WebView* v = control_->view();
    if (!v) return E_FAIL;
    std::vector<Value> args;
    if (params)
      for (UINT k = params->cArgs; k-- > 0;) args.push_back(FromVariant(params->rgvarg[k]));
    CallResult r = v->CallFunction(names_[static_cast<std::size_t>(id - 1)], args);
    if (r.status == bridge::CallStatus::TimedOut) return E_ABORT;
    if (r.status == bridge::CallStatus::Exception) {
      if (info) {
        *info = EXCEPINFO{};
        info->bstrDescription = BstrFromUtf8(r.value.s);
        info->scode = DISP_E_EXCEPTION;
      }
      return DISP_E_EXCEPTION;
    }
    if (!r.ok()) return DISP_E_MEMBERNOTFOUND;
    if (result) {
      VariantClear(result);
      *result = ToVariant(r.value);
    }
    return S_OK;
  }

 private:
  WebBrowserControl* control_;  // not counted: the control owns the document that owns this
  std::vector<std::string> names_;
  std::map<std::string, DISPID> ids_;
};

class Document;

class HtmlWindow final : public DispatchObject<IHTMLWindow2> {
 public:
  HtmlWindow(WebBrowserControl* c, IHTMLDocument2* d) : control_(c), doc_(d) {}
  HRESULT get_document(IHTMLDocument2** p) override { return doc_.CopyTo(p); }
  HRESULT get_event(IHTMLEventObj** p) override {
    if (!p) return E_POINTER;
    control_->currentEvent.CopyTo(p);
    return *p ? S_OK : E_FAIL;
  }
  HRESULT put_onbeforeunload(VARIANT v) override;
  HRESULT get_onbeforeunload(VARIANT* p) override {
    if (!p) return E_POINTER;
    auto it = control_->handlers.find("beforeunload");
    *p = MakeDispatch(it == control_->handlers.end() ? nullptr : it->second.Get());
    if (!p->pdispVal) p->vt = VT_NULL;
    return S_OK;
  }

 private:
  ComPtr<WebBrowserControl> control_;
  ComPtr<IHTMLDocument2> doc_;
};

HRESULT SetHandler(WebBrowserControl* control, const std::string& type, const VARIANT& v) {
  WebView* view = control->view();
  if (v.vt == VT_DISPATCH && v.pdispVal) {
    control->handlers[type] = ComPtr<IDispatch>(v.pdispVal);
    if (view) view->Hook(type, true);
  } else {
    control->handlers.erase(type);
    if (view) view->Hook(type, false);
  }
  return S_OK;
}

HRESULT HtmlWindow::put_onbeforeunload(VARIANT v) { return SetHandler(control_.Get(), "beforeunload", v); }

class Document final : public DispatchObject<IHTMLDocument2> {
 public:
  explicit Document(WebBrowserControl* c) : control_(c) {}
  void Disconnect() {
    if (script_) script_->Disconnect();
    control_ = nullptr;
  }
  HRESULT get_Script(IDispatch** p) override {
    if (!p) return E_POINTER;
    *p = nullptr;
    if (!control_) return E_FAIL;
    // One script object for the document's life, with its names and ids.
    if (!script_) script_ = Make<ScriptObject>(control_);
    return script_.CopyTo(p);
  }
  HRESULT get_body(IHTMLElement** p) override {
    if (!p) return E_POINTER;
    *p = nullptr;
    WebView* v = control_ ? control_->view() : nullptr;
    if (!v || !v->bridged()) return E_FAIL;
    auto size = v->BodySize();
    if (!size) return S_OK;
    *p = Make<Element>("BODY", "", static_cast<LONG>(size->width), static_cast<LONG>(size->height)).Detach();
    return S_OK;
  }
  HRESULT get_title(BSTR* p) override {
    if (!p) return E_POINTER;
    *p = BstrFromUtf8(control_ && control_->view() ? control_->view()->Title() : "");
    return S_OK;
  }
  HRESULT get_URL(BSTR* p) override {
    if (!p) return E_POINTER;
    *p = BstrFromUtf8(control_ && control_->view() ? control_->view()->LocationUrl() : "");
    return S_OK;
  }
  HRESULT get_parentWindow(IHTMLWindow2** p) override {
    if (!p) return E_POINTER;
    *p = control_ ? Make<HtmlWindow>(control_, this).Detach() : nullptr;
    return *p ? S_OK : E_FAIL;
  }
  HRESULT put_onmouseover(VARIANT v) override { return control_ ? SetHandler(control_, "mouseover", v) : E_FAIL; }
  HRESULT get_onmouseover(VARIANT* p) override { return Get("mouseover", p); }
  HRESULT put_onmouseout(VARIANT v) override { return control_ ? SetHandler(control_, "mouseout", v) : E_FAIL; }
  HRESULT get_onmouseout(VARIANT* p) override { return Get("mouseout", p); }

 private:
  HRESULT Get(const std::string& type, VARIANT* p) {
    if (!p) return E_POINTER;
    VariantInit(p);
    p->vt = VT_NULL;
    if (!control_) return S_OK;
    auto it = control_->handlers.find(type);
    if (it != control_->handlers.end()) *p = MakeDispatch(it->second.Get());
    return S_OK;
  }
  WebBrowserControl* control_;
  ComPtr<ScriptObject> script_;
};

// ------------------------------------------------------------------ control methods
WebBrowserControl::WebBrowserControl() : point_(Make<ConnectionPoint>(this)), document_(Make<Document>(this)) {}

WebBrowserControl::~WebBrowserControl() {
  InPlaceDeactivate();
  // Whoever still holds these finds the control gone.
  point_->Disconnect();
  document_->Disconnect();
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
  if (!view_ || view_->readyState() == ReadyState::Uninitialized) return S_OK;
  return document_.CopyTo(p);
}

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
  parent_ = parent;
  if (auto ip = Site<IOleInPlaceSite>()) {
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
  inPlace_ = false;
  handlers.clear();
  currentEvent.Reset();
  HWND outer = outer_;
  outer_ = docView_ = inner_ = nullptr;
  std::unique_ptr<WebView> view = std::move(view_);
  if (outer && IsWindow(outer)) DestroyWindow(outer);
  view.reset();
  if (auto ip = Site<IOleInPlaceSite>()) ip->OnInPlaceDeactivate();
  return S_OK;
}

HRESULT WebBrowserControl::TranslateAccelerator(LPMSG msg) {
  if (!msg) return E_INVALIDARG;
  lastOffered_ = *msg;
  auto ui = Site<IDocHostUIHandler>();
  if (!ui) return S_FALSE;
  ComPtr<WebBrowserControl> keep(this);
  return ui->TranslateAccelerator(msg, nullptr, 0) == S_OK ? S_OK : S_FALSE;
}

LRESULT WebBrowserControl::DocumentWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP) {
    // A key the message hook did not already offer goes through the host's
    // filter before the page sees it.
    MSG msg{w, m, wp, lp, static_cast<DWORD>(GetMessageTime()), vxo::platform::CurrentMessagePoint()};
    bool offered = lastOffered_.hwnd == w && lastOffered_.message == m && lastOffered_.wParam == wp &&
                   lastOffered_.time == msg.time && lastOffered_.lParam == lp;
    lastOffered_ = MSG{};
    if (!offered && TranslateAccelerator(&msg) == S_OK) return 0;
  }
  return DefWindowProc(w, m, wp, lp);
}

// ------------------------------------------------------------------ events
void WebBrowserControl::Fire(DISPID id, std::vector<VARIANT> args) {
  ComPtr<WebBrowserControl> keep(this);
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  auto copy = sinks;  // a handler may unadvise
  for (auto& [cookie, sink] : copy) {
    VARIANT result;
    VariantInit(&result);
    sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    VariantClear(&result);
  }
  for (auto& a : args) VariantClear(&a);
}

namespace {
// An argument the handler writes through: `target` is a `vt`.
VARIANT ByRef(VARTYPE vt, void* target) {
  VARIANT r;
  VariantInit(&r);
  r.vt = vt | VT_BYREF;
  r.byref = target;
  return r;
}
VARIANT Ref(VARIANT* target) { return ByRef(VT_VARIANT, target); }
VARIANT BoolRef(VARIANT_BOOL* target) { return ByRef(VT_BOOL, target); }
}  // namespace

bool WebBrowserControl::OnBeforeNavigate(const std::string& url, bool) {
  vxo::com::Variant u(MakeBstr(url)), flags(MakeI4(0)), frame(MakeBstr("")), post, headers(MakeBstr(""));
  VARIANT_BOOL cancel = VARIANT_FALSE;
  Fire(DISPID_BEFORENAVIGATE2, {MakeDispatch(Self()), Ref(&u.get()), Ref(&flags.get()), Ref(&frame.get()), Ref(&post.get()),
                                Ref(&headers.get()), BoolRef(&cancel)});
  return cancel == VARIANT_FALSE;
}

void WebBrowserControl::OnNavigateComplete(const std::string& url) {
  vxo::com::Variant u(MakeBstr(url));
  Fire(DISPID_NAVIGATECOMPLETE2, {MakeDispatch(Self()), Ref(&u.get())});
}

void WebBrowserControl::OnDocumentComplete(const std::string& url) {
  // Handlers set on the previous page's document went with it.
  for (auto& [type, handler] : handlers)
    if (view_) view_->Hook(type, true);
  vxo::com::Variant u(MakeBstr(url));
  Fire(DISPID_DOCUMENTCOMPLETE, {MakeDispatch(Self()), Ref(&u.get())});
}

bool WebBrowserControl::OnNavigateError(const std::string& url, std::int32_t status) {
  vxo::com::Variant u(MakeBstr(url)), frame(MakeBstr("")), code(MakeI4(status));
  VARIANT_BOOL cancel = VARIANT_FALSE;
  Fire(DISPID_NAVIGATEERROR, {MakeDispatch(Self()), Ref(&u.get()), Ref(&frame.get()), Ref(&code.get()), BoolRef(&cancel)});
  return cancel != VARIANT_FALSE;
}

void WebBrowserControl::OnTitleChange(const std::string& title) { Fire(DISPID_TITLECHANGE, {MakeBstr(title)}); }
void WebBrowserControl::OnStatusTextChange(const std::string& text) { Fire(DISPID_STATUSTEXTCHANGE, {MakeBstr(text)}); }
void WebBrowserControl::OnProgressChange(int progress, int progressMax) {
  Fire(DISPID_PROGRESSCHANGE, {MakeI4(progress), MakeI4(progressMax)});
}
void WebBrowserControl::OnCommandStateChange(int command, bool enable) {
  Fire(DISPID_COMMANDSTATECHANGE, {MakeI4(command), MakeBool(enable)});
}

bool WebBrowserControl::OnNewWindow(const std::string&) {
  ComPtr<IDispatch> newWindow;  // no window object is taken from the handler
  VARIANT_BOOL cancel = VARIANT_FALSE;
  Fire(DISPID_NEWWINDOW2, {ByRef(VT_DISPATCH, newWindow.Put()), BoolRef(&cancel)});
  return cancel == VARIANT_FALSE;
}

void WebBrowserControl::OnWindowClosing() {
  VARIANT_BOOL cancel = VARIANT_FALSE;
  Fire(DISPID_WINDOWCLOSING, {MakeBool(false), BoolRef(&cancel)});
}

bool WebBrowserControl::OnFileDownload() {
  VARIANT_BOOL cancel = VARIANT_FALSE;
  Fire(DISPID_FILEDOWNLOAD, {MakeBool(true), BoolRef(&cancel)});
  return true;
}

std::int32_t WebBrowserControl::OnExternalCall(const std::string& name, const std::vector<Value>& args, Value* result) {
  auto ui = Site<IDocHostUIHandler>();
  ComPtr<IDispatch> external;
  if (!ui || FAILED(ui->GetExternal(external.Put())) || !external) return DISP_E_UNKNOWNNAME;
  std::u16string wide = Utf8ToUtf16(name);
  LPOLESTR names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = external->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> reversed;
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(ToVariant(*it));
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  VARIANT out;
  VariantInit(&out);
  EXCEPINFO info{};
  UINT argErr = 0;
  ComPtr<WebBrowserControl> keep(this);
  hr = external->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &out, &info, &argErr);
  *result = FromVariant(out);
  VariantClear(&out);
  for (auto& v : reversed) VariantClear(&v);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  return hr;
}

bool WebBrowserControl::OnScriptError(int line, int column, const std::string& message, const std::string& url) {
  auto target = Site<IOleCommandTarget>();
  if (!target) return false;
  auto event = Make<EventObject>();
  event->type = "error";
  event->props = {{"errorLine", MakeI4(line)},
                  {"errorCharacter", MakeI4(column)},
                  {"errorCode", MakeI4(0)},
                  {"errorMessage", MakeBstr(message)},
                  {"errorUrl", MakeBstr(url)}};
  ComPtr<IHTMLEventObj> previous = currentEvent;
  currentEvent = event;
  vxo::com::Variant in, out;
  in.get().vt = VT_UNKNOWN;
  ComPtr<IHTMLDocument2>(document_).CopyTo(&in.get().punkVal);
  ComPtr<WebBrowserControl> keep(this);
  HRESULT hr = target->Exec(&CGID_DocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, 0, &in, &out);
  currentEvent = previous;
  return hr == S_OK;
}

bool WebBrowserControl::OnScriptMessage(const std::string& text, bool confirm, bool* ok) {
  auto show = Site<IDocHostShowUI>();
  if (!show) return false;
  std::u16string t = Utf8ToUtf16(text);
  std::u16string caption = u"Message from webpage";
  LRESULT r = 0;
  ComPtr<WebBrowserControl> keep(this);
  HRESULT hr = show->ShowMessage(inner_, t.data(), caption.data(),
                                 confirm ? (MB_OKCANCEL | MB_ICONQUESTION) : (MB_OK | MB_ICONWARNING), nullptr, 0, &r);
  if (hr != S_OK) return false;
  *ok = r == IDOK;
  return true;
}

bool WebBrowserControl::OnContextMenu(int kind, int x, int y) {
  auto ui = Site<IDocHostUIHandler>();
  if (!ui) return false;
  POINT pt{x, y};
  return ui->ShowContextMenu(static_cast<DWORD>(kind), &pt, nullptr, nullptr) == S_OK;
}

void WebBrowserControl::OnElementEvent(const std::string& type, const std::string& source, const std::string& related) {
  auto it = handlers.find(type);
  if (it == handlers.end()) return;
  ComPtr<IDispatch> handler = it->second;
  auto event = Make<EventObject>();
  event->type = type;
  event->source = Element::FromDescription(source);
  event->related = Element::FromDescription(related);
  ComPtr<IHTMLEventObj> previous = currentEvent;
  currentEvent = event;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  vxo::com::Variant result;
  ComPtr<WebBrowserControl> keep(this);
  handler->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
  currentEvent = previous;
}

}  // namespace

void RegisterWebBrowserControl() {
  static bool done = false;
  if (done) return;
  done = true;
  CoRegisterClass(CLSID_WebBrowser_V1,
                  [](REFIID riid, void** ppv) { return Make<WebBrowserControl>()->QueryInterface(riid, ppv); });
}

}  // namespace vxo::webview
