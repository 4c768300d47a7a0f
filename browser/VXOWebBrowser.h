// The browser host: the container that embeds the web browser control in a
// window, customises it (no context menus, no script error dialogs, filtered
// keys) and bridges page script and program. One per window that shows a page.
//
// Lifetime: reference-counted through its COM faces (vxo::com::ComObject),
// starting at 0. The owning window keeps a plain pointer: it constructs the
// container, calls CreateBrowser, uses it, calls DestroyBrowser and forgets
// it; the control's last Release destroys the container.
#pragma once

#include <functional>
#include <string>

#include "browser/host_windows.h"
#include "platform/com/com.h"
#include "platform/com/object.h"
#include "platform/com/ole.h"
#include "platform/com/webbrowser.h"

namespace VXOLIB {

// The external object's one member: the pages' event call.
constexpr char kCustomEventMember[] = "VXO_HTMLCUSTIOMEVENT";
constexpr DISPID DISPID_VXO_HTMLCUSTIOMEVENT = 9904;

// An owner callback: a callable bound to an owner object, unset until assigned.
template <class Signature>
using OwnerCallback = std::function<Signature>;

class CEventSink;
template <class T>
class VXOWebFunctionObject;

// Its faces, in the order QueryInterface looks for them; IUnknown is the
// client site's.
using HostFaces = vxo::com::ComObject<IOleClientSite, IOleInPlaceSite, IOleInPlaceFrame, IOleControlSite, IDispatch,
                                      IDocHostShowUI, IDocHostUIHandler, IOleCommandTarget>;

class VXOWebBrowser final : public HostFaces {
 public:
  explicit VXOWebBrowser(HWND captionWindow);

  // ---- flags
  bool DialogStyle = true;
  bool AllowBrowserUI = false;
  bool AllowNavigate = true;
  bool Show3DBorder = false;
  bool AllowNewWindow = false;
  bool KeyRoutingRegistered = false;
  bool SuppressContextMenu = false;
  bool UnloadHooked = false;
  bool OwnerContextMenu = false;

  // ---- owner callbacks
  OwnerCallback<HRESULT(DISPPARAMS* params, UINT* argErr)> OnExternalCall;
  OwnerCallback<void(LONG code, IHTMLElement* source, IHTMLElement* related)> OnElementHover;
  OwnerCallback<HRESULT(DWORD id, POINT* point, IUnknown* commandTarget, IDispatch* element)> OnContextMenu;
  OwnerCallback<void(IDispatch* browser, VARIANT* url)> OnDocumentLoaded;
  // Escape reached the page and its CanESC answered true: the window may go.
  OwnerCallback<void()> OnEscapeClose;

  // ---- operations for the owning window
  void CreateBrowser(HWND parent);
  void Navigate(const std::string& url);
  void WaitUntilReady();
  void SetBounds(LONG left, LONG top, LONG width, LONG height);
  void SetDropTarget(bool on);
  std::string GetTitle();
  HRESULT TranslateKey(const MSG& message);
  HWND GetInnerWindow();
  void DestroyBrowser();

  // ---- events, external object, page calls
  void ConnectEvents();
  void DisconnectEvents();
  void HookDocumentEvents();
  void UnhookDocumentEvents();
  void OnElementEvent(LONG code, VARIANT* result);
  void UnhookDocumentEventsFromUnload(LONG code, VARIANT* result);
  bool CallPageFunction(const std::string& name, VARIANT* result);

  // One argument of CallPageFunctionWithArgs, of the kinds a caller may pass
  // (a Float is refused, the call is not made).
  struct PageArg {
    enum class Kind { Integer, Boolean, Text, WideText, Character, WideCharacter, Float };
    Kind kind = Kind::Integer;
    LONG i = 0;
    bool b = false;
    std::string text;
    std::u16string wide;
    double f = 0;
    static PageArg Int(LONG v) { PageArg a; a.kind = Kind::Integer; a.i = v; return a; }
    static PageArg Bool(bool v) { PageArg a; a.kind = Kind::Boolean; a.b = v; return a; }
    static PageArg Str(std::string v) { PageArg a; a.kind = Kind::Text; a.text = std::move(v); return a; }
    static PageArg WStr(std::u16string v) { PageArg a; a.kind = Kind::WideText; a.wide = std::move(v); return a; }
    static PageArg Char(char c) { PageArg a; a.kind = Kind::Character; a.text = std::string(1, c); return a; }
    static PageArg WChar(char16_t c) { PageArg a; a.kind = Kind::WideCharacter; a.wide = std::u16string(1, c); return a; }
    static PageArg Float(double v) { PageArg a; a.kind = Kind::Float; a.f = v; return a; }
  };
  bool CallPageFunctionWithArgs(const std::string& name, const PageArg* args, int count, VARIANT* result);

  // Hands a script error to OnExternalCall as event 6 would carry it.
  HRESULT ReportScriptError(WORD line, const std::string& url, const std::string& message);

  CEventSink* EventSink() const { return FEventSink.Get(); }
  HWND OuterWindow() const { return FOuterWindow; }
  const std::string& RequestedUrl() const { return FRequestedUrl; }
  const std::string& CompletedUrl() const { return FCompletedUrl; }
  IDispatch* Document() const { return FDocument.Get(); }
  IUnknown* Control() const { return FControl.Get(); }
  RECT Bounds() const { return FBounds; }

  // ---- IOleClientSite
  HRESULT SaveObject() override;
  HRESULT GetMoniker(DWORD, DWORD, IMoniker** ppmk) override;
  HRESULT GetContainer(IOleContainer** ppContainer) override;
  HRESULT ShowObject() override;
  HRESULT OnShowWindow(BOOL) override;
  HRESULT RequestNewObjectLayout() override;
  // ---- IOleWindow (site and frame)
  HRESULT GetWindow(HWND* phwnd) override;
  HRESULT ContextSensitiveHelp(BOOL) override;
  // ---- IOleInPlaceSite
  HRESULT CanInPlaceActivate() override;
  HRESULT OnInPlaceActivate() override;
  HRESULT OnUIActivate() override;
  HRESULT GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT lprcPosRect,
                           LPRECT lprcClipRect, OLEINPLACEFRAMEINFO* lpFrameInfo) override;
  HRESULT Scroll(SIZE) override;
  HRESULT OnUIDeactivate(BOOL) override;
  HRESULT OnInPlaceDeactivate() override;
  HRESULT DiscardUndoState() override;
  HRESULT DeactivateAndUndo() override;
  HRESULT OnPosRectChange(LPCRECT) override;
  // ---- IOleInPlaceUIWindow / IOleInPlaceFrame
  HRESULT GetBorder(LPRECT) override;
  HRESULT RequestBorderSpace(const BORDERWIDTHS*) override;
  HRESULT SetBorderSpace(const BORDERWIDTHS*) override;
  HRESULT SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override;
  HRESULT InsertMenus(HMENU, OLEMENUGROUPWIDTHS*) override;
  HRESULT SetMenu(HMENU, HOLEMENU, HWND) override;
  HRESULT RemoveMenus(HMENU) override;
  HRESULT SetStatusText(LPCOLESTR) override;
  HRESULT EnableModeless(BOOL) override;  // also IDocHostUIHandler's
  HRESULT TranslateAccelerator(LPMSG lpmsg, WORD wID) override;
  // ---- IOleControlSite
  HRESULT OnControlInfoChanged() override;
  HRESULT LockInPlaceActive(BOOL) override;
  HRESULT GetExtendedControl(IDispatch** ppDisp) override;
  HRESULT TransformCoords(POINT*, POINTF*, DWORD) override;
  HRESULT TranslateAccelerator(MSG* pMsg, DWORD grfModifiers) override;
  HRESULT OnFocus(BOOL) override;
  HRESULT ShowPropertyFrame() override;
  // ---- IDispatch (the external object and ambient properties)
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  // ---- IDocHostShowUI
  HRESULT ShowMessage(HWND hwnd, LPOLESTR lpstrText, LPOLESTR lpstrCaption, DWORD dwType, LPOLESTR lpstrHelpFile,
                      DWORD dwHelpContext, LRESULT* plResult) override;
  HRESULT ShowHelp(HWND, LPOLESTR, UINT, DWORD, POINT, IDispatch*) override;
  // ---- IDocHostUIHandler
  HRESULT ShowContextMenu(DWORD dwID, POINT* ppt, IUnknown* pcmdtReserved, IDispatch* pdispReserved) override;
  HRESULT GetHostInfo(DOCHOSTUIINFO* pInfo) override;
  HRESULT ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*, IOleInPlaceUIWindow*) override;
  HRESULT HideUI() override;
  HRESULT UpdateUI() override;
  HRESULT OnDocWindowActivate(BOOL) override;
  HRESULT OnFrameWindowActivate(BOOL) override;
  HRESULT ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override;
  HRESULT TranslateAccelerator(LPMSG lpMsg, const GUID* pguidCmdGroup, DWORD nCmdID) override;
  HRESULT GetOptionKeyPath(LPOLESTR*, DWORD) override;
  HRESULT GetDropTarget(IDropTarget*, IDropTarget**) override;
  HRESULT GetExternal(IDispatch** ppDispatch) override;
  HRESULT TranslateUrl(DWORD, LPOLESTR, LPOLESTR*) override;
  HRESULT FilterDataObject(IDataObject*, IDataObject**) override;
  // ---- IOleCommandTarget
  HRESULT QueryStatus(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD* prgCmds, OLECMDTEXT* pCmdText) override;
  HRESULT Exec(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn, VARIANT* pvaOut) override;

 private:
  ~VXOWebBrowser() override;
  // Reports the method named by the compiler's __PRETTY_FUNCTION__ text.
  static void TraceMethod(const char* prettyFunction);
  void RegisterKeyRouting();
  // The document as an HTML document; null without one.
  vxo::com::ComPtr<IHTMLDocument2> HtmlDocument() const;
  // The event of the window of `document` (any face of an HTML document)
  // being handled now; null without one.
  static vxo::com::ComPtr<IHTMLEventObj> CurrentEvent(IUnknown* document);
  // The control's point for its DWebBrowserEvents2; null without one.
  vxo::com::ComPtr<IConnectionPoint> EventsPoint() const;
  // The page's script object when it has a member `name` (its id in *id).
  vxo::com::ComPtr<IDispatch> PageScript(const std::string& name, DISPID* id);
  // Default event handlers.
  void DefaultBeforeNavigate2(VARIANT* url, VARIANT_BOOL* cancel);
  void DefaultWindowClosing(VARIANT_BOOL isChild, VARIANT_BOOL* cancel);
  void DefaultNewWindow2(IDispatch** ppDisp, VARIANT_BOOL* cancel);
  void DefaultDocumentComplete(IDispatch* browser, VARIANT* url);

  HWND FCaptionWindow = nullptr;
  RECT FBounds{0, 0, 10, 10};
  DWORD FEventCookie = 0;
  HWND FParentWindow = nullptr;
  HWND FInnerWindow = nullptr;
  HWND FOuterWindow = nullptr;
  vxo::com::ComPtr<IUnknown> FControl;
  vxo::com::ComPtr<IWebBrowser2> FBrowser;
  vxo::com::ComPtr<IDispatch> FDocument;
  vxo::com::ComPtr<CEventSink> FEventSink;
  std::string FRequestedUrl;
  std::string FCompletedUrl;
};

// The DWebBrowserEvents2 sink: each event goes to its handler slot.
class CEventSink final : public vxo::com::DispatchObject<IDispatch> {
 public:
  CEventSink() = default;

  OwnerCallback<void(VARIANT* url, VARIANT_BOOL* cancel)> OnBeforeNavigate2;
  OwnerCallback<void(VARIANT_BOOL isChildWindow, VARIANT_BOOL* cancel)> OnWindowClosing;
  OwnerCallback<void(IDispatch** ppDisp, VARIANT_BOOL* cancel)> OnNewWindow2;
  OwnerCallback<void(BSTR text)> OnStatusTextChange;
  OwnerCallback<void(LONG progress, LONG progressMax)> OnProgressChange;
  OwnerCallback<void(LONG command, VARIANT_BOOL enable)> OnCommandStateChange;
  OwnerCallback<void()> OnDownloadBegin;
  OwnerCallback<void()> OnDownloadComplete;
  OwnerCallback<void(BSTR text)> OnTitleChange;
  OwnerCallback<void(BSTR property)> OnPropertyChange;
  OwnerCallback<void(IDispatch* browser, VARIANT* url)> OnNavigateComplete2;
  OwnerCallback<void(IDispatch* browser, VARIANT* url)> OnDocumentComplete;
  OwnerCallback<void()> OnQuit;
  OwnerCallback<void(VARIANT_BOOL)> OnVisible;
  OwnerCallback<void(VARIANT_BOOL)> OnToolBar;
  OwnerCallback<void(VARIANT_BOOL)> OnMenuBar;
  OwnerCallback<void(VARIANT_BOOL)> OnStatusBar;
  OwnerCallback<void(VARIANT_BOOL)> OnFullScreen;
  OwnerCallback<void(VARIANT_BOOL)> OnTheaterMode;
  OwnerCallback<void(LONG state)> OnSetSecureLockIcon;
  OwnerCallback<void(VARIANT_BOOL)> OnPrivacyImpactedStateChange;
  OwnerCallback<void(VARIANT_BOOL activeDocument, VARIANT_BOOL* cancel)> OnFileDownload;
  OwnerCallback<void(IDispatch* browser, VARIANT* url, VARIANT* frame, VARIANT* statusCode, VARIANT_BOOL* cancel)>
      OnNavigateError;

  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

 private:
  ~CEventSink() override = default;
};

// A dispatch object whose default member calls a member function of its
// owner with a fixed code: the document's event properties take these.
template <class T>
class VXOWebFunctionObject final : public vxo::com::DispatchObject<IDispatch> {
 public:
  using Member = void (T::*)(LONG code, VARIANT* result);
  VXOWebFunctionObject(T* owner, Member member, LONG code) : FOwner(owner), FMember(member), FCode(code) {}

  HRESULT Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* pVarResult, EXCEPINFO*,
                 UINT*) override {
    if (dispIdMember == DISPID_VALUE) (FOwner->*FMember)(FCode, pVarResult);
    return S_OK;
  }

 private:
  ~VXOWebFunctionObject() override = default;
  T* FOwner;
  Member FMember;
  LONG FCode;
};

// ---- decisions of the document host, without a display

// GetHostInfo's flags for the two flags that shape them.
DWORD HostInfoFlags(bool dialogStyle, bool show3DBorder);

enum class ContextMenuAction { Standard, Suppress, Owner };
ContextMenuAction DecideContextMenu(DWORD menuId, bool dialogStyle, bool allowBrowserUI, bool suppress,
                                    bool ownerMenu, bool ownerCallbackSet);

enum class KeyAction { ToControl, Consume, CallCanEscAndConsume };
// The key filter: `asyncDown(vk)` is the live state of a key, `ctrlDown` the
// Ctrl key's state for the message being processed.
KeyAction FilterKey(const MSG& message, bool allowBrowserUI, const std::function<bool(int)>& asyncDown,
                    bool ctrlDown);

}  // namespace VXOLIB
