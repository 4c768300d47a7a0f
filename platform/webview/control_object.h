// The browser control object over a WebView: its faces for the container
// (object, in-place object and active object, persistence, IWebBrowser2,
// the connection point container) and the view's client, which turns the
// view's reports into DWebBrowserEvents2 events and calls on the site.
// Internal to the control: control.cpp holds the object and its windows,
// control_events.cpp what it reports, control_document.cpp the document.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/object.h"
#include "platform/com/webbrowser.h"
#include "platform/webview/webview.h"

namespace vxo::webview::detail {

using vxo::com::ComObject;
using vxo::com::ComPtr;
using vxo::com::DispatchObject;
using vxo::com::Make;

class Document;

// Answers a text out-parameter with a new BSTR.
inline HRESULT AnswerText(BSTR* p, const std::string& utf8) {
  if (!p) return E_POINTER;
  *p = BstrFromUtf8(utf8);
  return S_OK;
}

// The DWebBrowserEvents2 connection point: the sinks events go to.
class ConnectionPoint final : public ComObject<IConnectionPoint> {
 public:
  using Sinks = std::vector<std::pair<DWORD, ComPtr<IDispatch>>>;
  explicit ConnectionPoint(IConnectionPointContainer* container) : container_(container) {}
  // The control is gone: nothing connects any more.
  void Disconnect() { container_ = nullptr; }
  const Sinks& sinks() const { return sinks_; }

  HRESULT GetConnectionInterface(IID* p) override { return p ? (*p = DIID_DWebBrowserEvents2, S_OK) : E_POINTER; }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** pp) override;
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

 private:
  IConnectionPointContainer* container_;  // not counted: the control owns this
  Sinks sinks_;
  DWORD nextCookie_ = 1;
};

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
  HRESULT Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override;
  HRESULT Stop() override;
  HRESULT get_ReadyState(READYSTATE* p) override;
  HRESULT get_Document(IDispatch** p) override;
  HRESULT get_LocationURL(BSTR* p) override;
  HRESULT get_Application(IDispatch** p) override;
  HRESULT get_RegisterAsDropTarget(VARIANT_BOOL* p) override;
  HRESULT put_RegisterAsDropTarget(VARIANT_BOOL on) override;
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
  IDispatch* Self() { return static_cast<IDispatch*>(static_cast<IWebBrowser2*>(this)); }
  const ComPtr<IHTMLEventObj>& currentEvent() const { return currentEvent_; }
  // The handler of a document event (mouseover, mouseout, beforeunload): a
  // dispatch object, or VT_NULL when none is set.
  VARIANT Handler(const std::string& type) const;
  // Sets the handler (a dispatch object) or clears it (anything else).
  void SetHandler(const std::string& type, const VARIANT& handler);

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
  HWND outer_ = nullptr, docView_ = nullptr, inner_ = nullptr;
  bool dropTarget_ = true;
  ComPtr<ConnectionPoint> point_;
  ComPtr<Document> document_;
  ComPtr<IHTMLEventObj> currentEvent_;
  std::map<std::string, ComPtr<IDispatch>> handlers_;
  MSG lastOffered_{};
  bool inPlace_ = false;
};

}  // namespace vxo::webview::detail
