// The container as the control's site: client site, in-place site and
// frame, control site.
#include "browser/VXOWebBrowser.h"

namespace VXOLIB {

// ------------------------------------------------------------------ IOleClientSite
HRESULT VXOWebBrowser::SaveObject() { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::GetMoniker(DWORD, DWORD, IMoniker**) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::GetContainer(IOleContainer** pp) {
  TraceMethod(__PRETTY_FUNCTION__);
  // An out pointer is set to null along with the failure code, so a caller that looks only at the
  // pointer does not use a stale value.
  if (pp) *pp = nullptr;
  return E_NOINTERFACE;
}
HRESULT VXOWebBrowser::ShowObject() { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::OnShowWindow(BOOL) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::RequestNewObjectLayout() { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }

// ------------------------------------------------------------------ IOleWindow
HRESULT VXOWebBrowser::GetWindow(HWND* phwnd) {
  TraceMethod(__PRETTY_FUNCTION__);
  if (!phwnd) return E_POINTER;
  // The handle is checked again on each call because a parent window can be destroyed while this
  // object still holds its handle. The control asks here for the window to put its own into.
  if (FParentWindow && CurrentHostWindows().IsWindow(FParentWindow)) {
    *phwnd = FParentWindow;
    return S_OK;
  }
  *phwnd = nullptr;
  // S_FALSE still passes the SUCCEEDED macro, so a caller has to look at the handle or compare
  // with S_OK.
  return S_FALSE;
}
HRESULT VXOWebBrowser::ContextSensitiveHelp(BOOL) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }

// ------------------------------------------------------------------ IOleInPlaceSite
HRESULT VXOWebBrowser::CanInPlaceActivate() { TraceMethod(__PRETTY_FUNCTION__); return S_OK; }
// Activation notices are accepted without keeping any state, here and in the UI activation below;
// a failure code could make the control give up activating.
HRESULT VXOWebBrowser::OnInPlaceActivate() { TraceMethod(__PRETTY_FUNCTION__); return S_OK; }
HRESULT VXOWebBrowser::OnUIActivate() { TraceMethod(__PRETTY_FUNCTION__); return S_OK; }

HRESULT VXOWebBrowser::GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT pos,
                                        LPRECT clip, OLEINPLACEFRAMEINFO* info) {
  TraceMethod(__PRETTY_FUNCTION__);
  if (ppFrame) {
    *ppFrame = static_cast<IOleInPlaceFrame*>(this);
    // One object plays both site and frame, so the control's later frame calls land on the methods
    // further down. It holds this pointer as a counted reference and releases it when done.
    AddRef();
  }
  // By OLE's convention null means that the document window is the frame window itself, so the
  // control has no second window to negotiate with.
  if (ppDoc) *ppDoc = nullptr;
  // Starts as zeros, so without a parent window both rectangles below come out empty rather than
  // undefined.
  RECT client{};
  if (FParentWindow) CurrentHostWindows().ClientRect(FParentWindow, &client);
  // Only the size of the client area is used, placed at the origin: a client area of 800 by 600
  // gives 0, 0, 800, 600.
  RECT whole{0, 0, client.right - client.left, client.bottom - client.top};
  if (pos) *pos = whole;
  // The clip equals the position, so no part of the control is cut off inside the parent.
  if (clip) *clip = whole;
  if (info) {
    info->cb = 20;
    info->fMDIApp = FALSE;
    info->hwndFrame = FParentWindow;
    // No table and a count of zero: the frame has no accelerators of its own for the control to
    // look out for.
    info->haccel = nullptr;
    info->cAccelEntries = 0;
  }
  return S_OK;
}

HRESULT VXOWebBrowser::Scroll(SIZE) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::OnUIDeactivate(BOOL) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::OnInPlaceDeactivate() { TraceMethod(__PRETTY_FUNCTION__); return S_OK; }
HRESULT VXOWebBrowser::DiscardUndoState() { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::DeactivateAndUndo() { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
// The wish for a new position is acknowledged, but the rectangle is not used and nothing moves as
// a result.
HRESULT VXOWebBrowser::OnPosRectChange(LPCRECT) { TraceMethod(__PRETTY_FUNCTION__); return S_OK; }

// ------------------------------------------------------------------ IOleInPlaceUIWindow / Frame
HRESULT VXOWebBrowser::GetBorder(LPRECT) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
// The frame gives away no border space, and the menu and status methods below decline too, so the
// control cannot place toolbars or menus in the parent window through it.
HRESULT VXOWebBrowser::RequestBorderSpace(const BORDERWIDTHS*) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::SetBorderSpace(const BORDERWIDTHS*) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::InsertMenus(HMENU, OLEMENUGROUPWIDTHS*) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::SetMenu(HMENU, HOLEMENU, HWND) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::RemoveMenus(HMENU) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::SetStatusText(LPCOLESTR) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::EnableModeless(BOOL) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }

// Three methods share this name and differ in their parameters. This one serves the frame and
// applies no key filter; the one with the GUID decides by FilterKey, and the control site's
// declines.
HRESULT VXOWebBrowser::TranslateAccelerator(LPMSG lpmsg, WORD) {
  TraceMethod(__PRETTY_FUNCTION__);
  auto active = FControl.As<IOleInPlaceActiveObject>();
  // A control without the active-object interface leaves the key reported as not handled.
  return active ? active->TranslateAccelerator(lpmsg) : E_NOTIMPL;
}

// ------------------------------------------------------------------ IOleControlSite
HRESULT VXOWebBrowser::OnControlInfoChanged() { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::LockInPlaceActive(BOOL) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::GetExtendedControl(IDispatch** ppDisp) {
  TraceMethod(__PRETTY_FUNCTION__);
  // The extended control is this same object, handed out through the same IDispatch that
  // GetExternal gives to the page.
  if (!ppDisp) return E_INVALIDARG;
  *ppDisp = static_cast<IDispatch*>(this);
  // The caller owns the reference it receives, as with the frame pointer in GetWindowContext.
  AddRef();
  return S_OK;
}
HRESULT VXOWebBrowser::TransformCoords(POINT*, POINTF*, DWORD) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
// Declined, so the site takes no keys away from the control at this point.
HRESULT VXOWebBrowser::TranslateAccelerator(MSG*, DWORD) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::OnFocus(BOOL) { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }
HRESULT VXOWebBrowser::ShowPropertyFrame() { TraceMethod(__PRETTY_FUNCTION__); return E_NOTIMPL; }

}  // namespace VXOLIB
