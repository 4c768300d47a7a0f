// VXOWebBrowser and the control's events: connecting its sink, the
// container's default handlers, and the document's mouse and unload events.
// (The sink itself: event_sink.cpp.)
#include "browser/VXOWebBrowser.h"

namespace VXOLIB {

namespace {

// The codes OnElementHover gets for the document's mouseover and mouseout.
constexpr LONG kMouseOverEvent = static_cast<LONG>(0x80010008u);
constexpr LONG kMouseOutEvent = static_cast<LONG>(0x80010009u);

}  // namespace

// Looks the point up afresh on each call. The result is null when there is no control, when it
// offers no connection points, or when it has none for this event set.
vxo::com::ComPtr<IConnectionPoint> VXOWebBrowser::EventsPoint() const {
  vxo::com::ComPtr<IConnectionPoint> point;
  if (auto container = FControl.As<IConnectionPointContainer>())
    container->FindConnectionPoint(DIID_DWebBrowserEvents2, point.Put());
  return point;
}

// FEventSink must exist before this runs. The slots assigned here replace whatever they held, so
// an owner wanting its own handlers sets them afterwards. The handlers capture a plain `this` and
// do not keep the container alive.
void VXOWebBrowser::ConnectEvents() {
  auto point = EventsPoint();
  if (!point) return;
  // The cookie identifies this connection and is what DisconnectEvents hands back to end it.
  point->Advise(static_cast<IDispatch*>(FEventSink.Get()), &FEventCookie);
  FEventSink->OnBeforeNavigate2 = [this](VARIANT* url, VARIANT_BOOL* cancel) { DefaultBeforeNavigate2(url, cancel); };
  FEventSink->OnWindowClosing = [this](VARIANT_BOOL child, VARIANT_BOOL* cancel) { DefaultWindowClosing(child, cancel); };
  FEventSink->OnNewWindow2 = [this](IDispatch** pp, VARIANT_BOOL* cancel) { DefaultNewWindow2(pp, cancel); };
  FEventSink->OnDocumentComplete = [this](IDispatch* browser, VARIANT* url) { DefaultDocumentComplete(browser, url); };
}

// Has to run while FControl is still held, because the point is found through it. If none is
// found, sink and cookie stay as they were; after success the sink is null, and a second call does
// nothing.
void VXOWebBrowser::DisconnectEvents() {
  if (!FEventSink) return;
  auto point = EventsPoint();
  if (!point) return;
  point->Unadvise(FEventCookie);
  FEventSink.Reset();
}

// When navigation is allowed the flag is left alone instead of being set to false, which keeps a
// value already in it.
void VXOWebBrowser::DefaultBeforeNavigate2(VARIANT*, VARIANT_BOOL* cancel) {
  if (!AllowNavigate && cancel) *cancel = VARIANT_TRUE;
}

// Closing is refused whatever the window: a page's own script must not close the control inside
// the owner's window.
void VXOWebBrowser::DefaultWindowClosing(VARIANT_BOOL, VARIANT_BOOL* cancel) {
  if (cancel) *cancel = VARIANT_TRUE;
}

void VXOWebBrowser::DefaultNewWindow2(IDispatch**, VARIANT_BOOL* cancel) {
  if (!AllowNewWindow && cancel) *cancel = VARIANT_TRUE;
}

// The event comes once for each frame as well as for the whole page. Only the browser object that
// the control itself names as its application marks the top-level document.
void VXOWebBrowser::DefaultDocumentComplete(IDispatch* browser, VARIANT* url) {
  bool topLevel = false;
  if (FBrowser && browser) {
    vxo::com::ComPtr<IDispatch> application;
    if (SUCCEEDED(FBrowser->get_Application(application.Put())) && application) topLevel = application.Get() == browser;
  }
  if (topLevel) {
    // Looked at when the page completes: a hover callback assigned later takes effect from the
    // next top-level document on.
    if (OnElementHover) HookDocumentEvents();
    vxo::com::Variant text;
    // If the address cannot be turned into text, FCompletedUrl keeps its previous value.
    if (url && SUCCEEDED(VariantChangeType(&text.get(), url, 0, VT_BSTR))) FCompletedUrl = BstrToUtf8(text.get().bstrVal);
  }
  // Called for frames too, and last, so that for the top-level page the callback already finds the
  // new FCompletedUrl and the hooks in place.
  if (OnDocumentLoaded) OnDocumentLoaded(browser, url);
}

void VXOWebBrowser::HookDocumentEvents() {
  auto document = HtmlDocument();
  if (!document) return;
  using Fn = VXOWebFunctionObject<VXOWebBrowser>;
  // Each handler is held by the document alone once set.
  auto handler = [this](void (VXOWebBrowser::*member)(LONG, VARIANT*), LONG code) {
    // The function object keeps a plain pointer to this container, so the hooks must be gone
    // before the container is.
    return vxo::com::Variant(MakeDispatch(vxo::com::Make<Fn>(this, member, code).Get()));
  };
  document->put_onmouseover(handler(&VXOWebBrowser::OnElementEvent, kMouseOverEvent).get());
  document->put_onmouseout(handler(&VXOWebBrowser::OnElementEvent, kMouseOutEvent).get());
  vxo::com::ComPtr<IHTMLWindow2> window;
  if (!UnloadHooked && SUCCEEDED(document->get_parentWindow(window.Put())) && window) {
    window->put_onbeforeunload(handler(&VXOWebBrowser::UnhookDocumentEventsFromUnload, 0).get());
    UnloadHooked = true;
  }
}

// Gives UnhookDocumentEvents the signature a function object needs. The result is left untouched,
// as a value returned from onbeforeunload would make the browser ask whether to leave the page.
void VXOWebBrowser::UnhookDocumentEventsFromUnload(LONG, VARIANT*) { UnhookDocumentEvents(); }

void VXOWebBrowser::UnhookDocumentEvents() {
  auto document = HtmlDocument();
  if (!document) return;
  // A null variant clears an event property, and with it the document's hold on the handler
  // object.
  VARIANT null;
  VariantInit(&null);
  null.vt = VT_NULL;
  document->put_onmouseover(null);
  document->put_onmouseout(null);
  vxo::com::ComPtr<IHTMLWindow2> window;
  if (SUCCEEDED(document->get_parentWindow(window.Put())) && window) window->put_onbeforeunload(null);
}

// Goes from document to window to event, and any missing step ends in null. The window has an
// event object only while one is being handled, so this is of use only inside a handler.
vxo::com::ComPtr<IHTMLEventObj> VXOWebBrowser::CurrentEvent(IUnknown* document) {
  vxo::com::ComPtr<IHTMLDocument2> html;
  vxo::com::ComPtr<IHTMLWindow2> window;
  vxo::com::ComPtr<IHTMLEventObj> event;
  if (document && SUCCEEDED(document->QueryInterface(IID_IHTMLDocument2, html.PutVoid())) && html &&
      SUCCEEDED(html->get_parentWindow(window.Put())) && window && SUCCEEDED(window->get_event(event.Put())))
    return event;
  return nullptr;
}

// Either element may be null, for example the related one when the pointer leaves the document.
// Both are released on return, so a callback that keeps one needs its own reference.
void VXOWebBrowser::OnElementEvent(LONG code, VARIANT*) {
  if (!OnElementHover) return;
  auto event = CurrentEvent(FDocument.Get());
  if (!event) return;
  vxo::com::ComPtr<IHTMLElement> source, related;
  event->get_srcElement(source.Put());
  event->get_toElement(related.Put());
  OnElementHover(code, source.Get(), related.Get());
}

}  // namespace VXOLIB
