// What a container sees of the web browser control: its class, the browser
// interface, the events it fires, the document object model members that the
// host reads, and the document-host interfaces the control asks its site for.
#pragma once

#include "platform/com/com.h"
#include "platform/com/ole.h"

inline constexpr CLSID CLSID_WebBrowser_V1 = {0xEAB22AC3, 0x30C1, 0x11CF, {0xA7, 0xEB, 0x00, 0x00, 0xC0, 0x5B, 0xAE, 0x0B}};
// No interface class in this header carries this IID. A sink built on ComObject that lists plain
// IDispatch does not answer it, and Advise would then fail, unless the sink's class adds the IID
// itself.
inline constexpr IID DIID_DWebBrowserEvents2 = {0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};
inline constexpr IID IID_IWebBrowser2 = {0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
inline constexpr IID IID_IHTMLDocument2 = {0x332C4425, 0x26CB, 0x11D0, {0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19}};
inline constexpr IID IID_IHTMLWindow2 = {0x332C4427, 0x26CB, 0x11D0, {0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19}};
inline constexpr IID IID_IHTMLEventObj = {0x3050F32D, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
inline constexpr IID IID_IHTMLElement = {0x3050F1FF, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
inline constexpr IID IID_IDocHostUIHandler = {0xBD3F23C0, 0xD43E, 0x11CF, {0x89, 0x3B, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x1A}};
inline constexpr IID IID_IDocHostShowUI = {0xC4D244B0, 0xD43E, 0x11CF, {0x89, 0x3B, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x1A}};
// The group under which the control sends OLECMDID_SHOWSCRIPTERROR and OLECMDID_SHOWMESSAGE to its
// site's IOleCommandTarget::Exec.
inline constexpr GUID CGID_DocHostCommandHandler = {0xF38BC242, 0xB950, 0x11D1, {0x89, 0x18, 0x00, 0xC0, 0x4F, 0xC2, 0xC8, 0x36}};

enum READYSTATE : LONG {
  READYSTATE_UNINITIALIZED = 0,
  READYSTATE_LOADING = 1,
  READYSTATE_LOADED = 2,
  READYSTATE_INTERACTIVE = 3,
  READYSTATE_COMPLETE = 4,
};

// The browser interface: the members a container uses.
class IWebBrowser2 : public InterfaceOf<IID_IWebBrowser2, IDispatch> {
 public:
  // Success means only that the navigation was started. How it ended arrives later through the
  // events, such as DISPID_DOCUMENTCOMPLETE or DISPID_NAVIGATEERROR.
  virtual HRESULT Navigate(BSTR URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
                           VARIANT* Headers) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT get_ReadyState(READYSTATE* plReadyState) = 0;
  // Typed as IDispatch because the page need not be HTML: query it for IID_IHTMLDocument2 and be
  // ready for a refusal, or for no document before the first navigation.
  virtual HRESULT get_Document(IDispatch** ppDisp) = 0;
  // The caller owns the string and frees it with SysFreeString; a null BSTR counts as an empty
  // string.
  virtual HRESULT get_LocationURL(BSTR* LocationURL) = 0;
  virtual HRESULT get_Application(IDispatch** ppDisp) = 0;
  // VARIANT_TRUE is -1, not 1, so compare the result with VARIANT_FALSE.
  virtual HRESULT get_RegisterAsDropTarget(VARIANT_BOOL* pbRegister) = 0;
  virtual HRESULT put_RegisterAsDropTarget(VARIANT_BOOL bRegister) = 0;

 protected:
  ~IWebBrowser2() = default;
};

// DWebBrowserEvents2: dispatch identifiers of the events.
constexpr DISPID DISPID_STATUSTEXTCHANGE = 102;
constexpr DISPID DISPID_DOWNLOADCOMPLETE = 104;
constexpr DISPID DISPID_COMMANDSTATECHANGE = 105;
constexpr DISPID DISPID_DOWNLOADBEGIN = 106;
constexpr DISPID DISPID_PROGRESSCHANGE = 108;
constexpr DISPID DISPID_PROPERTYCHANGE = 112;
constexpr DISPID DISPID_TITLECHANGE = 113;
// Invoke receives event arguments last first. This event has seven, so rgvarg[0] is Cancel, the
// last one, and rgvarg[6] is the browser object, the first.
constexpr DISPID DISPID_BEFORENAVIGATE2 = 250;
constexpr DISPID DISPID_NEWWINDOW2 = 251;
constexpr DISPID DISPID_NAVIGATECOMPLETE2 = 252;
constexpr DISPID DISPID_ONQUIT = 253;
constexpr DISPID DISPID_ONVISIBLE = 254;
constexpr DISPID DISPID_ONTOOLBAR = 255;
constexpr DISPID DISPID_ONMENUBAR = 256;
constexpr DISPID DISPID_ONSTATUSBAR = 257;
constexpr DISPID DISPID_ONFULLSCREEN = 258;
// Fires for frames as well as for the page; the whole page is done when the event's browser object
// is the top-level control, compared by IUnknown.
constexpr DISPID DISPID_DOCUMENTCOMPLETE = 259;
constexpr DISPID DISPID_ONTHEATERMODE = 260;
constexpr DISPID DISPID_WINDOWCLOSING = 263;
constexpr DISPID DISPID_SETSECURELOCKICON = 269;
constexpr DISPID DISPID_FILEDOWNLOAD = 270;
constexpr DISPID DISPID_NAVIGATEERROR = 271;
constexpr DISPID DISPID_PRIVACYIMPACTEDSTATECHANGE = 272;
constexpr DISPID DISPID_NEWWINDOW3 = 273;

// Ambient property asked of the site's dispatch face, and its bits.
constexpr DISPID DISPID_AMBIENT_DLCONTROL = -5512;
// The first three bits switch something on, while DLCTL_NO_SCRIPTS switches something off. 0x10 |
// 0x20 | 0x40 = 0x70 loads images, video and sound with scripts running, and adding 0x80 gives
// 0xF0, the same without scripts. Zero blocks the media but not the scripts.
constexpr LONG DLCTL_DLIMAGES = 0x10;
constexpr LONG DLCTL_VIDEOS = 0x20;
constexpr LONG DLCTL_BGSOUNDS = 0x40;
constexpr LONG DLCTL_NO_SCRIPTS = 0x80;

class IHTMLElement;
class IHTMLWindow2;
class IHTMLEventObj;

class IHTMLElement : public InterfaceOf<IID_IHTMLElement, IDispatch> {
 public:
  virtual HRESULT get_tagName(BSTR* p) = 0;
  virtual HRESULT get_id(BSTR* p) = 0;
  virtual HRESULT get_offsetWidth(LONG* p) = 0;
  virtual HRESULT get_offsetHeight(LONG* p) = 0;

 protected:
  ~IHTMLElement() = default;
};

class IHTMLDocument2 : public InterfaceOf<IID_IHTMLDocument2, IDispatch> {
 public:
  virtual HRESULT get_Script(IDispatch** p) = 0;
  virtual HRESULT get_body(IHTMLElement** p) = 0;
  virtual HRESULT get_title(BSTR* p) = 0;
  virtual HRESULT get_URL(BSTR* p) = 0;
  virtual HRESULT get_parentWindow(IHTMLWindow2** p) = 0;
  // The VARIANT carries the handler as an IDispatch, which is called with DISPID 0. The caller
  // still owns what it passes, so an implementation that keeps the handler takes its own
  // reference.
  virtual HRESULT put_onmouseover(VARIANT v) = 0;
  virtual HRESULT get_onmouseover(VARIANT* p) = 0;
  virtual HRESULT put_onmouseout(VARIANT v) = 0;
  virtual HRESULT get_onmouseout(VARIANT* p) = 0;

 protected:
  ~IHTMLDocument2() = default;
};

class IHTMLWindow2 : public InterfaceOf<IID_IHTMLWindow2, IDispatch> {
 public:
  virtual HRESULT get_document(IHTMLDocument2** p) = 0;
  virtual HRESULT get_event(IHTMLEventObj** p) = 0;
  virtual HRESULT put_onbeforeunload(VARIANT v) = 0;
  virtual HRESULT get_onbeforeunload(VARIANT* p) = 0;

 protected:
  ~IHTMLWindow2() = default;
};

// The current event; errorLine, errorCharacter, errorCode, errorMessage and
// errorUrl are read by name through IDispatch.
class IHTMLEventObj : public InterfaceOf<IID_IHTMLEventObj, IDispatch> {
 public:
  virtual HRESULT get_srcElement(IHTMLElement** p) = 0;
  // Null when the mouse moves to something outside the document.
  virtual HRESULT get_toElement(IHTMLElement** p) = 0;
  virtual HRESULT get_type(BSTR* p) = 0;

 protected:
  ~IHTMLEventObj() = default;
};

// ---------------------------------------------------------------- document host
constexpr DWORD DOCHOSTUIFLAG_DIALOG = 0x00000001;
constexpr DWORD DOCHOSTUIFLAG_DISABLE_HELP_MENU = 0x00000002;
constexpr DWORD DOCHOSTUIFLAG_NO3DBORDER = 0x00000004;
constexpr DWORD DOCHOSTUIFLAG_SCROLL_NO = 0x00000008;
constexpr DWORD DOCHOSTUIFLAG_ENABLE_FORMS_AUTOCOMPLETE = 0x00004000;
constexpr DWORD DOCHOSTUIFLAG_ENABLE_INPLACE_NAVIGATION = 0x00010000;
constexpr DWORD DOCHOSTUIFLAG_THEME = 0x00040000;

// Consecutive numbers, not bits like the flags above: 1 | 2 would read as CONTEXT_MENU_TABLE.
// ShowContextMenu receives one of them as dwID.
constexpr DWORD CONTEXT_MENU_DEFAULT = 0;
constexpr DWORD CONTEXT_MENU_IMAGE = 1;
constexpr DWORD CONTEXT_MENU_CONTROL = 2;
constexpr DWORD CONTEXT_MENU_TABLE = 3;
constexpr DWORD CONTEXT_MENU_TEXTSELECT = 4;
constexpr DWORD CONTEXT_MENU_ANCHOR = 5;

struct DOCHOSTUIINFO {
  ULONG cbSize;
  DWORD dwFlags;
  DWORD dwDoubleClick;
  OLECHAR* pchHostCss;
  OLECHAR* pchHostNS;  // CoTaskMemAlloc'ed by the host, freed by the control
};

class IDropTarget;

class IDocHostUIHandler : public InterfaceOf<IID_IDocHostUIHandler, IUnknown> {
 public:
  // S_OK tells the control that the host dealt with the menu; S_FALSE lets it show its own.
  virtual HRESULT ShowContextMenu(DWORD dwID, POINT* ppt, IUnknown* pcmdtReserved, IDispatch* pdispReserved) = 0;
  virtual HRESULT GetHostInfo(DOCHOSTUIINFO* pInfo) = 0;
  virtual HRESULT ShowUI(DWORD dwID, IOleInPlaceActiveObject* pActiveObject, IOleCommandTarget* pCommandTarget,
                         IOleInPlaceFrame* pFrame, IOleInPlaceUIWindow* pDoc) = 0;
  virtual HRESULT HideUI() = 0;
  virtual HRESULT UpdateUI() = 0;
  virtual HRESULT EnableModeless(BOOL fEnable) = 0;
  virtual HRESULT OnDocWindowActivate(BOOL fActivate) = 0;
  virtual HRESULT OnFrameWindowActivate(BOOL fActivate) = 0;
  virtual HRESULT ResizeBorder(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow, BOOL fRameWindow) = 0;
  // S_OK swallows the key and S_FALSE leaves it to the control, so a host with no shortcuts must
  // return S_FALSE.
  virtual HRESULT TranslateAccelerator(LPMSG lpMsg, const GUID* pguidCmdGroup, DWORD nCmdID) = 0;
  virtual HRESULT GetOptionKeyPath(LPOLESTR* pchKey, DWORD dw) = 0;
  virtual HRESULT GetDropTarget(IDropTarget* pDropTarget, IDropTarget** ppDropTarget) = 0;
  virtual HRESULT GetExternal(IDispatch** ppDispatch) = 0;
  // S_FALSE keeps the URL as it is. A replacement is allocated with CoTaskMemAlloc, as the control
  // frees it.
  virtual HRESULT TranslateUrl(DWORD dwTranslate, LPOLESTR pchURLIn, LPOLESTR* ppchURLOut) = 0;
  virtual HRESULT FilterDataObject(IDataObject* pDO, IDataObject** ppDORet) = 0;

 protected:
  ~IDocHostUIHandler() = default;
};

class IDocHostShowUI : public InterfaceOf<IID_IDocHostShowUI, IUnknown> {
 public:
  // With S_OK the host has shown the message and *plResult holds the button chosen, as MessageBox
  // would return it; with S_FALSE the control shows its own box.
  virtual HRESULT ShowMessage(HWND hwnd, LPOLESTR lpstrText, LPOLESTR lpstrCaption, DWORD dwType,
                              LPOLESTR lpstrHelpFile, DWORD dwHelpContext, LRESULT* plResult) = 0;
  virtual HRESULT ShowHelp(HWND hwnd, LPOLESTR pszHelpFile, UINT uCommand, DWORD dwData, POINT ptMouse,
                           IDispatch* pDispatchObjectHit) = 0;

 protected:
  ~IDocHostShowUI() = default;
};
