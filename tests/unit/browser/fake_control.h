// A stand-in for the browser control and its document, for testing the
// container's COM behaviour without a display, and a desktop of fakes.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "browser/VXOWebBrowser.h"

namespace vxo::testing {

// Counts references; never deletes (the tests own the objects).
template <class... Faces>
struct Counted : Faces... {
  // One counter serves every face, since a single AddRef and Release override the ones of all
  // bases. It starts at 0, so a test that has let go of everything should read 0 again.
  LONG refs = 0;
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  // A release too many leaves refs at -1, where a test can see it, while the returned ULONG wraps
  // to a huge number.
  ULONG Release() override { return static_cast<ULONG>(--refs); }
};

// The event object, whose properties are reached by name: GetIDsOfNames turns a name into an id,
// and Invoke turns that id back into the name and looks it up in props.
struct FakeEvent : Counted<IHTMLEventObj> {
  // Invoke hands out copies, so the values in the map stay with whoever put them there.
  std::map<std::string, VARIANT> props;
  // Each lookup as "name@lcid", misses included; asking for "button" with locale 0 adds
  // "button@0".
  std::vector<std::string> asked;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IHTMLEventObj) {
      *ppv = static_cast<IHTMLEventObj*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Names that were found, in the order asked. An id is a 1-based position in this list, so
  // entries must stay in place while ids are in use. A name asked twice gets two ids for the same
  // property.
  std::vector<std::string> names;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* n, UINT, LCID lcid, DISPID* id) override {
    std::string name = Utf16ToUtf8(n[0]);
    asked.push_back(name + "@" + std::to_string(lcid));
    if (!props.count(name)) return DISP_E_UNKNOWNNAME;
    names.push_back(name);
    *id = static_cast<DISPID>(names.size());
    return S_OK;
  }
  // The id must be one that GetIDsOfNames of this event gave out; id 1 reads names[0].
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* r, EXCEPINFO*, UINT*) override {
    // The flags are compared whole, so a property get combined with DISPATCH_METHOD is refused as
    // well.
    if (flags != DISPATCH_PROPERTYGET) return E_INVALIDARG;
    return VariantCopy(r, &props[names[static_cast<std::size_t>(id - 1)]]);
  }
  // Success with a null element: a caller has to test the pointer, not just the result.
  HRESULT get_srcElement(IHTMLElement** p) override { *p = nullptr; return S_OK; }
  HRESULT get_toElement(IHTMLElement** p) override { *p = nullptr; return S_OK; }
  HRESULT get_type(BSTR* p) override { *p = nullptr; return S_OK; }
};

// The page's script window: records calls of its functions.
struct FakeScript : Counted<IDispatch> {
  // The DISPID is the position plus one, so adding at the end keeps ids already given out valid,
  // while inserting or removing shifts them. Of two equal names the first is found.
  std::vector<std::string> functions;  // what the page defines
  struct Call {
    std::string name;
    std::vector<VARIANT> args;  // copies, DISPPARAMS order
    WORD flags;
    LCID lcid;
  };
  std::vector<Call> calls;
  // Makes Invoke throw once the call is recorded, to see how the caller copes with a C++ exception
  // out of a COM call.
  bool throwCpp = false;
  // Copied into the caller's result on each call; the script keeps its own value and frees it on
  // destruction.
  VARIANT answer{};
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* n, UINT, LCID, DISPID* id) override {
    std::string name = Utf16ToUtf8(n[0]);
    for (std::size_t k = 0; k < functions.size(); ++k)
      if (functions[k] == name) return *id = static_cast<DISPID>(k + 1), S_OK;
    *id = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* p, VARIANT* r, EXCEPINFO*, UINT*) override {
    Call c{functions[static_cast<std::size_t>(id - 1)], {}, flags, lcid};
    for (UINT k = 0; k < p->cArgs; ++k) {
      // The caller may free its arguments once Invoke returns, so each is copied. VariantInit
      // comes first because VariantCopy clears its destination, which must not be stack garbage.
      VARIANT v;
      VariantInit(&v);
      VariantCopy(&v, &p->rgvarg[k]);
      c.args.push_back(v);
    }
    // Recorded before the throw, so a test can still inspect a call that threw. The plain struct
    // copy hands the argument values over to the list; the local c frees nothing.
    calls.push_back(c);
    // An int is no std::exception, so only a catch-all or a handler for int stops it.
    if (throwCpp) throw 42;
    // A caller that wants no result passes null.
    if (r) VariantCopy(r, &answer);
    return S_OK;
  }
  // Frees the recorded strings and releases recorded objects, so any object passed as an argument
  // must outlive this script.
  ~FakeScript() {
    for (auto& c : calls)
      for (auto& v : c.args) VariantClear(&v);
    VariantClear(&answer);
  }
};

// The document and its window are one object with one count: get_parentWindow and get_document
// both return this with a reference added. The script and the event are separate objects with
// counts of their own.
struct FakeDocument : Counted<IHTMLDocument2, IHTMLWindow2> {
  FakeScript script;
  FakeEvent event;
  // When false, get_event fails with E_FAIL and a null pointer, as if no event were being handled.
  bool hasEvent = true;
  std::string title = "标题";
  // The handlers last put on the page. VariantCopy takes a reference on a handler object, which is
  // held until another value replaces it or Clear runs.
  VARIANT over{}, out{}, unload{};
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // Both bases lead to IDispatch, so the general ids are always answered through IHTMLDocument2;
    // a caller comparing IUnknown pointers then sees one object.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IHTMLDocument2) {
      *ppv = static_cast<IHTMLDocument2*>(this);
    } else if (riid == IID_IHTMLWindow2) {
      *ppv = static_cast<IHTMLWindow2*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT get_Script(IDispatch** p) override { *p = &script; script.AddRef(); return S_OK; }
  HRESULT get_body(IHTMLElement** p) override { *p = nullptr; return S_OK; }
  HRESULT get_title(BSTR* p) override { *p = BstrFromUtf8(title); return S_OK; }
  HRESULT get_URL(BSTR* p) override { *p = nullptr; return S_OK; }
  HRESULT get_parentWindow(IHTMLWindow2** p) override { *p = this; AddRef(); return S_OK; }
  HRESULT put_onmouseover(VARIANT v) override { return VariantCopy(&over, &v); }
  HRESULT get_onmouseover(VARIANT* p) override { return VariantCopy(p, &over); }
  HRESULT put_onmouseout(VARIANT v) override { return VariantCopy(&out, &v); }
  HRESULT get_onmouseout(VARIANT* p) override { return VariantCopy(p, &out); }
  HRESULT get_document(IHTMLDocument2** p) override { *p = this; AddRef(); return S_OK; }
  HRESULT get_event(IHTMLEventObj** p) override {
    *p = hasEvent ? &event : nullptr;
    if (*p) event.AddRef();
    return hasEvent ? S_OK : E_FAIL;
  }
  HRESULT put_onbeforeunload(VARIANT v) override { return VariantCopy(&unload, &v); }
  HRESULT get_onbeforeunload(VARIANT* p) override { return VariantCopy(p, &unload); }
  // Lets go of the handler objects, which shows in their counts. VariantClear leaves the values
  // empty, so a second call does nothing.
  void Clear() {
    VariantClear(&over);
    VariantClear(&out);
    VariantClear(&unload);
  }
};

// The control: sites itself, fires events through its connection point.
struct FakeControl : Counted<IOleObject, IOleInPlaceObject, IOleInPlaceActiveObject, IWebBrowser2,
                             IConnectionPointContainer, IConnectionPoint> {
  // When false, QueryInterface refuses IOleObject but still answers IUnknown: a control that can
  // be created but not embedded.
  bool hasOleObject = true;
  IOleClientSite* site = nullptr;
  // Calls in the order they came, so a test can check the sequence of setup and teardown. Methods
  // that only return a constant mostly leave no entry.
  std::vector<std::string> log;
  IDispatch* sink = nullptr;
  FakeDocument document;
  READYSTATE state = READYSTATE_COMPLETE;
  // Counts down in get_ReadyState. With state set to loading and 2 here, the first poll answers
  // loading and the second complete; 0 leaves state as the test set it.
  int readyAfterPolls = 0;  // complete after this many polls
  // The last message offered to TranslateAccelerator, kept even when there is no site to ask.
  MSG lastKey{};
  // An arbitrary handle value to compare against; no window stands behind it.
  HWND outer = reinterpret_cast<HWND>(0x500);

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // Stays null for an id that is not listed, so a failed query also clears the caller's pointer.
    // IConnectionPoint is not listed: it is reached through FindConnectionPoint. IOleWindow has
    // two paths here, so its cast names one of them.
    void* f = nullptr;
    if (riid == IID_IUnknown) f = static_cast<IOleObject*>(this);
    else if (riid == IID_IOleObject && hasOleObject) f = static_cast<IOleObject*>(this);
    else if (riid == IID_IOleInPlaceObject) f = static_cast<IOleInPlaceObject*>(this);
    else if (riid == IID_IOleInPlaceActiveObject) f = static_cast<IOleInPlaceActiveObject*>(this);
    else if (riid == IID_IOleWindow) f = static_cast<IOleWindow*>(static_cast<IOleInPlaceObject*>(this));
    else if (riid == IID_IWebBrowser2 || riid == IID_IDispatch) f = static_cast<IWebBrowser2*>(this);
    else if (riid == IID_IConnectionPointContainer) f = static_cast<IConnectionPointContainer*>(this);
    *ppv = f;
    if (!f) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // IOleObject
  HRESULT SetClientSite(IOleClientSite* s) override {
    log.push_back(s ? "SetClientSite" : "SetClientSite(null)");
    // The new site is referenced before the old one is released, so setting the same site again
    // cannot drop its last reference.
    if (s) s->AddRef();
    if (site) site->Release();
    site = s;
    return S_OK;
  }
  HRESULT GetClientSite(IOleClientSite**) override { return E_NOTIMPL; }
  HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT Close(DWORD how) override { log.push_back("Close " + std::to_string(how)); return S_OK; }
  HRESULT DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT r) override {
    // Writes right and bottom, which equal the size only for a rectangle starting at 0,0: verb -1
    // with 0,0,800,600 gives "DoVerb -1 800x600".
    log.push_back("DoVerb " + std::to_string(verb) + " " + std::to_string(r->right) + "x" + std::to_string(r->bottom));
    return S_OK;
  }
  // IOleWindow
  HRESULT GetWindow(HWND* p) override { *p = outer; return S_OK; }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // IOleInPlaceObject
  HRESULT InPlaceDeactivate() override { log.push_back("InPlaceDeactivate"); return S_OK; }
  HRESULT UIDeactivate() override { log.push_back("UIDeactivate"); return S_OK; }
  HRESULT SetObjectRects(LPCRECT p, LPCRECT) override {
    // Only the position rectangle is logged; the clip rectangle is ignored.
    log.push_back("SetObjectRects " + std::to_string(p->left) + "," + std::to_string(p->top) + "," +
                  std::to_string(p->right) + "," + std::to_string(p->bottom));
    return S_OK;
  }
  HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }
  // IOleInPlaceActiveObject: the host's filter runs inside
  HRESULT TranslateAccelerator(LPMSG m) override {
    lastKey = *m;
    IDocHostUIHandler* ui = nullptr;
    // Without a site, or with one that offers no IDocHostUIHandler, the key counts as not handled.
    if (!site || FAILED(site->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&ui)))) return S_FALSE;
    HRESULT hr = ui->TranslateAccelerator(m, nullptr, 0);
    ui->Release();
    // S_OK from the host means it took the key. Any other answer, an error included, becomes
    // S_FALSE.
    return hr == S_OK ? S_OK : S_FALSE;
  }
  HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }
  HRESULT OnDocWindowActivate(BOOL) override { return S_OK; }
  HRESULT ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  HRESULT EnableModeless(BOOL) override { return S_OK; }
  // IDispatch
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  // IWebBrowser2
  HRESULT Navigate(BSTR url, VARIANT* a, VARIANT* b, VARIANT* c, VARIANT* d) override {
    bool missing = true;
    // An omitted optional argument is a VT_ERROR variant holding DISP_E_PARAMNOTFOUND. One null
    // pointer or one real value among the four is enough to leave the suffix out of the log.
    for (VARIANT* v : {a, b, c, d}) missing = missing && v && v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND;
    log.push_back("Navigate " + BstrToUtf8(url) + (missing ? " (optional missing)" : ""));
    return S_OK;
  }
  HRESULT Stop() override { return S_OK; }
  HRESULT get_ReadyState(READYSTATE* p) override {
    log.push_back("get_ReadyState");
    // The first test keeps a counter at 0 from going negative; the decrement then happens once per
    // poll.
    if (readyAfterPolls > 0 && --readyAfterPolls == 0) state = READYSTATE_COMPLETE;
    *p = state;
    return S_OK;
  }
  // The cast picks one of the document's two IDispatch bases; without it the conversion would be
  // ambiguous.
  HRESULT get_Document(IDispatch** p) override { *p = static_cast<IHTMLDocument2*>(&document); document.AddRef(); return S_OK; }
  HRESULT get_LocationURL(BSTR* p) override { *p = nullptr; return S_OK; }
  HRESULT get_Application(IDispatch** p) override { *p = static_cast<IWebBrowser2*>(this); AddRef(); return S_OK; }
  HRESULT get_RegisterAsDropTarget(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_RegisterAsDropTarget(VARIANT_BOOL b) override { log.push_back(b ? "drop on" : "drop off"); return S_OK; }
  // IConnectionPointContainer / IConnectionPoint
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** pp) override {
    // Only the browser event interface has a connection point, and that point is the control
    // itself, so the reference added below counts on the control.
    if (!(riid == DIID_DWebBrowserEvents2)) return CONNECT_E_NOCONNECTION;
    *pp = this;
    AddRef();
    return S_OK;
  }
  HRESULT GetConnectionInterface(IID*) override { return E_NOTIMPL; }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
  HRESULT Advise(IUnknown* s, DWORD* cookie) override {
    // Events are delivered through IDispatch, so that face is asked for; the query's reference is
    // the one Unadvise releases.
    s->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&sink));
    *cookie = 77;
    log.push_back("Advise");
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    // The cookie is logged, not checked: "Unadvise 77" shows that the host passed back what Advise
    // gave it.
    log.push_back("Unadvise " + std::to_string(cookie));
    if (sink) sink->Release();
    sink = nullptr;
    return S_OK;
  }
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
};

}  // namespace vxo::testing
