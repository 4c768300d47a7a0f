// The web browser control, class CLSID_WebBrowser_V1, over the WebKitGTK
// view: IOleObject, IOleInPlaceObject, IOleInPlaceActiveObject,
// IPersistStreamInit, IWebBrowser2 and the DWebBrowserEvents2 connection
// point; its document answers IHTMLDocument2 as far as a container uses it.
//
// Windows: the control's outer window (child of the container's parent),
// its document view window, and below that the document window that wraps
// the web view and receives the keyboard.
//
// Bundle pages (file: pages under the folder given to
// vxo::webview::SetTrustedFolder) get window.external and createPopup.
#pragma once

#include "platform/com/webbrowser.h"

namespace vxo::webview {

// Makes CoCreateInstance(CLSID_WebBrowser_V1) create this control. Idempotent.
void RegisterWebBrowserControl();

}  // namespace vxo::webview
