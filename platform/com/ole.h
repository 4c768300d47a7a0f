// The embedding interfaces between a container and a control: client site,
// in-place site and frame, control site, the control's object, in-place and
// persistence faces, connection points and command targets.
#pragma once

#include "platform/com/com.h"

using LPMSG = MSG*;

struct SIZE {
  LONG cx = 0;
  LONG cy = 0;
};
using HMENU = struct HMENU__*;
using HACCEL = struct HACCEL__*;
using HOLEMENU = void*;
using LPCRECT = const RECT*;
using LPRECT = RECT*;
using BORDERWIDTHS = RECT;

class IMoniker;
class IStream;
class IOleContainer;
class IEnumOLEVERB;
class IEnumConnections;
class IEnumConnectionPoints;
class IDataObject;
class IAdviseSink;
class IEnumSTATDATA;
struct OLEMENUGROUPWIDTHS {
  LONG width[6];
};
struct OLEINPLACEFRAMEINFO {
  UINT cb;
  BOOL fMDIApp;
  HWND hwndFrame;
  HACCEL haccel;
  UINT cAccelEntries;
};
struct CONTROLINFO;
struct POINTF {
  float x, y;
};

// inline gives one object per IID however many files include this header. Each class below takes
// its IID as a template argument and ComObject's QueryInterface compares with it, so a wrong digit
// shows up as E_NOINTERFACE at run time, not as a compile error.
inline constexpr IID IID_IOleWindow = {0x00000114, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleInPlaceUIWindow = {0x00000115, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleInPlaceFrame = {0x00000116, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleInPlaceActiveObject = {0x00000117, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleClientSite = {0x00000118, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleInPlaceSite = {0x00000119, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleObject = {0x00000112, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleInPlaceObject = {0x00000113, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IOleControlSite = {0xB196B289, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPointContainer = {0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint = {0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IPersistStreamInit = {0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
inline constexpr IID IID_IOleCommandTarget = {0xB722BCCB, 0x4E68, 0x101B, {0xA2, 0xBC, 0x00, 0xAA, 0x00, 0x40, 0x47, 0x70}};

// An object that lists several faces built on this one holds an IOleWindow in each. One GetWindow
// override serves them all, and QueryInterface gives the first listed: ComObject<IOleInPlaceSite,
// IOleInPlaceFrame> asked for IID_IOleWindow returns the site's.
class IOleWindow : public InterfaceOf<IID_IOleWindow, IUnknown> {
 public:
  virtual HRESULT GetWindow(HWND* phwnd) = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL fEnterMode) = 0;

 protected:
  // Protected, here and in the other interfaces, so that deleting through an interface pointer
  // does not compile: a holder can only Release, and ComObject deletes the object when the count
  // reaches zero.
  ~IOleWindow() = default;
};

class IOleClientSite : public InterfaceOf<IID_IOleClientSite, IUnknown> {
 public:
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
  virtual HRESULT GetContainer(IOleContainer** ppContainer) = 0;
  virtual HRESULT ShowObject() = 0;
  virtual HRESULT OnShowWindow(BOOL fShow) = 0;
  virtual HRESULT RequestNewObjectLayout() = 0;

 protected:
  ~IOleClientSite() = default;
};

// Declared ahead because the two classes refer to each other: SetActiveObject takes this one,
// whose ResizeBorder takes an IOleInPlaceUIWindow.
class IOleInPlaceActiveObject;

class IOleInPlaceUIWindow : public InterfaceOf<IID_IOleInPlaceUIWindow, IOleWindow> {
 public:
  virtual HRESULT GetBorder(LPRECT lprectBorder) = 0;
  // The RECT holds a width for each edge here, not corner coordinates. The control asks with this
  // call before it claims the space with SetBorderSpace.
  virtual HRESULT RequestBorderSpace(const BORDERWIDTHS* pborderwidths) = 0;
  virtual HRESULT SetBorderSpace(const BORDERWIDTHS* pborderwidths) = 0;
  virtual HRESULT SetActiveObject(IOleInPlaceActiveObject* pActiveObject, LPCOLESTR pszObjName) = 0;

 protected:
  ~IOleInPlaceUIWindow() = default;
};

// Three levels deep: detail::Answer tries 0x116, then 0x115, then 0x114, and stops there because
// IOleWindow's base is IUnknown.
class IOleInPlaceFrame : public InterfaceOf<IID_IOleInPlaceFrame, IOleInPlaceUIWindow> {
 public:
  virtual HRESULT InsertMenus(HMENU hmenuShared, OLEMENUGROUPWIDTHS* lpMenuWidths) = 0;
  virtual HRESULT SetMenu(HMENU hmenuShared, HOLEMENU holemenu, HWND hwndActiveObject) = 0;
  virtual HRESULT RemoveMenus(HMENU hmenuShared) = 0;
  virtual HRESULT SetStatusText(LPCOLESTR pszStatusText) = 0;
  virtual HRESULT EnableModeless(BOOL fEnable) = 0;
  // The parameters differ from IOleControlSite's method of the same name (a WORD command here,
  // DWORD modifiers there), so an object with both faces must override each.
  virtual HRESULT TranslateAccelerator(LPMSG lpmsg, WORD wID) = 0;

 protected:
  ~IOleInPlaceFrame() = default;
};

// Activation is nested: CanInPlaceActivate, OnInPlaceActivate, GetWindowContext, OnUIActivate, and
// on the way out OnUIDeactivate before OnInPlaceDeactivate.
class IOleInPlaceSite : public InterfaceOf<IID_IOleInPlaceSite, IOleWindow> {
 public:
  // S_FALSE refuses, yet it is a success code, so the answer must be compared with S_OK.
  virtual HRESULT CanInPlaceActivate() = 0;
  virtual HRESULT OnInPlaceActivate() = 0;
  virtual HRESULT OnUIActivate() = 0;
  // Both interface pointers come back with a reference that the caller releases. ppDoc receives
  // null when the document window is the frame window itself.
  virtual HRESULT GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT lprcPosRect,
                                   LPRECT lprcClipRect, OLEINPLACEFRAMEINFO* lpFrameInfo) = 0;
  virtual HRESULT Scroll(SIZE scrollExtant) = 0;
  virtual HRESULT OnUIDeactivate(BOOL fUndoable) = 0;
  virtual HRESULT OnInPlaceDeactivate() = 0;
  virtual HRESULT DiscardUndoState() = 0;
  virtual HRESULT DeactivateAndUndo() = 0;
  // Only a request: the control moves when the container answers with
  // IOleInPlaceObject::SetObjectRects.
  virtual HRESULT OnPosRectChange(LPCRECT lprcPosRect) = 0;

 protected:
  ~IOleInPlaceSite() = default;
};

class IOleControlSite : public InterfaceOf<IID_IOleControlSite, IUnknown> {
 public:
  virtual HRESULT OnControlInfoChanged() = 0;
  virtual HRESULT LockInPlaceActive(BOOL fLock) = 0;
  virtual HRESULT GetExtendedControl(IDispatch** ppDisp) = 0;
  virtual HRESULT TransformCoords(POINT* pPtlHimetric, POINTF* pPtfContainer, DWORD dwFlags) = 0;
  virtual HRESULT TranslateAccelerator(MSG* pMsg, DWORD grfModifiers) = 0;
  virtual HRESULT OnFocus(BOOL fGotFocus) = 0;
  virtual HRESULT ShowPropertyFrame() = 0;

 protected:
  ~IOleControlSite() = default;
};

// Verbs from zero up are the control's own to define; the negative ones have a meaning common to
// OLE objects.
constexpr LONG OLEIVERB_PRIMARY = 0;
constexpr LONG OLEIVERB_SHOW = -1;
constexpr LONG OLEIVERB_OPEN = -2;
constexpr LONG OLEIVERB_HIDE = -3;
constexpr LONG OLEIVERB_UIACTIVATE = -4;
constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
constexpr DWORD OLECLOSE_NOSAVE = 1;

// The control's object face: only what a container calls.
class IOleObject : public InterfaceOf<IID_IOleObject, IUnknown> {
 public:
  // Site and control usually hold references to each other. Passing null here breaks that ring;
  // otherwise neither count can reach zero.
  virtual HRESULT SetClientSite(IOleClientSite* pClientSite) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** ppClientSite) = 0;
  virtual HRESULT SetHostNames(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) = 0;
  virtual HRESULT Close(DWORD dwSaveOption) = 0;
  virtual HRESULT DoVerb(LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                         LPCRECT lprcPosRect) = 0;

 protected:
  ~IOleObject() = default;
};

class IOleInPlaceObject : public InterfaceOf<IID_IOleInPlaceObject, IOleWindow> {
 public:
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT UIDeactivate() = 0;
  virtual HRESULT SetObjectRects(LPCRECT lprcPosRect, LPCRECT lprcClipRect) = 0;
  virtual HRESULT ReactivateAndUndo() = 0;

 protected:
  ~IOleInPlaceObject() = default;
};

class IOleInPlaceActiveObject : public InterfaceOf<IID_IOleInPlaceActiveObject, IOleWindow> {
 public:
  virtual HRESULT TranslateAccelerator(LPMSG lpmsg) = 0;
  virtual HRESULT OnFrameWindowActivate(BOOL fActivate) = 0;
  virtual HRESULT OnDocWindowActivate(BOOL fActivate) = 0;
  virtual HRESULT ResizeBorder(LPCRECT prcBorder, IOleInPlaceUIWindow* pUIWindow, BOOL fFrameWindow) = 0;
  // Same signature as in IOleInPlaceFrame and IDocHostUIHandler, so an object with more than one
  // of these faces answers them with a single override.
  virtual HRESULT EnableModeless(BOOL fEnable) = 0;

 protected:
  ~IOleInPlaceActiveObject() = default;
};

// A new control is initialised by either Load or InitNew, not both, before it is used.
class IPersistStreamInit : public InterfaceOf<IID_IPersistStreamInit, IUnknown> {
 public:
  virtual HRESULT GetClassID(CLSID* pClassID) = 0;
  // S_OK means changed and S_FALSE unchanged; both pass SUCCEEDED.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* pStm) = 0;
  virtual HRESULT Save(IStream* pStm, BOOL fClearDirty) = 0;
  virtual HRESULT InitNew() = 0;

 protected:
  ~IPersistStreamInit() = default;
};

class IConnectionPointContainer;

class IConnectionPoint : public InterfaceOf<IID_IConnectionPoint, IUnknown> {
 public:
  virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
  // Asks the sink for the interface named by GetConnectionInterface and keeps a reference to it,
  // so the sink stays alive until Unadvise is called with the cookie written here.
  virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
  virtual HRESULT Unadvise(DWORD dwCookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;

 protected:
  ~IConnectionPoint() = default;
};

class IConnectionPointContainer : public InterfaceOf<IID_IConnectionPointContainer, IUnknown> {
 public:
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
  virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

struct OLECMD {
  ULONG cmdID;
  DWORD cmdf;
};
struct OLECMDTEXT;
constexpr DWORD OLECMDID_SHOWSCRIPTERROR = 40;
constexpr DWORD OLECMDID_SHOWMESSAGE = 41;

class IOleCommandTarget : public InterfaceOf<IID_IOleCommandTarget, IUnknown> {
 public:
  virtual HRESULT QueryStatus(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD* prgCmds, OLECMDTEXT* pCmdText) = 0;
  // A command is the pair of group and number, so 40 means OLECMDID_SHOWSCRIPTERROR only together
  // with the right group. pguidCmdGroup is null for the standard commands: test that before
  // comparing GUIDs.
  virtual HRESULT Exec(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn,
                       VARIANT* pvaOut) = 0;

 protected:
  ~IOleCommandTarget() = default;
};
