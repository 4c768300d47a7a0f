// Page-made popups: window.createPopup() of a bundle page opens a script
// window the view makes here, a related view (same web process) in a
// borderless popup window. The page fills its document, then shows it at
// screen pixels or relative to one of its elements.
#include <algorithm>

#include "platform/com/com.h"
#include "platform/win/loop.h"
#include "platform/win/system.h"
#include "platform/win/window.h"
#include "platform/webview/popup_place.h"
#include "platform/webview/webview_impl.h"

namespace vxo::webview {

namespace {

// A press anywhere while a popup is shown: outside it, the popup goes. A
// bar's popup (a menu) keeps the press; a popup of another window lets a
// press on one of the program's windows go on to it, as if the popup had
// not been there.
gboolean OnPopupButton(GtkWidget* window, GdkEventButton* e, gpointer data) {
  auto* impl = static_cast<WebView::Impl*>(data);
  GdkWindow* own = gtk_widget_get_window(window);
  bool inside = false;
  for (GdkWindow* w = e->window; w; w = gdk_window_get_parent(w))
    if (w == own) {
      inside = true;
      break;
    }
  GdkDevice* pointer = e->device ? e->device : gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(own)));
  int wx = 0, wy = 0;
  GdkWindow* under = gdk_device_get_window_at_position(pointer, &wx, &wy);
  // On Wayland the grab hands the popup a press made on another of the
  // program's surfaces (the bar, which the compositor may keep above the
  // surface that catches the clicks outside) in that surface's coordinates:
  // the surface under the pointer says where it was.
  if (inside && under && gdk_window_get_toplevel(under) != own) inside = false;
  if (inside) {
    int ww = gtk_widget_get_allocated_width(window), wh = gtk_widget_get_allocated_height(window);
    int rx, ry;
    gdk_window_get_origin(own, &rx, &ry);
    int px = static_cast<int>(e->x_root) - rx, py = static_cast<int>(e->y_root) - ry;
    inside = px >= 0 && py >= 0 && px < ww && py < wh;
  }
  if (inside) return FALSE;
  bool passOn = false;
  for (auto& [id, p] : impl->popups)
    if (p.window == window) {
      passOn = p.grabbed && !p.modal;
      impl->HidePopup(p);
    }
  if (passOn && e->type == GDK_BUTTON_PRESS) {
    // The popup's grab is gone: the window under the pointer, if it is
    // one of the program's, gets the press.
    if (under && under != own) {
      GdkEvent* press = gdk_event_copy(reinterpret_cast<GdkEvent*>(e));
      g_clear_object(&press->button.window);
      press->button.window = GDK_WINDOW(g_object_ref(under));
      press->button.x = wx;
      press->button.y = wy;
      vxo::platform::DispatchInputEvent(press);
      gdk_event_free(press);
    }
  }
  return TRUE;  // this press is done with
}

// A press in the page's own view while a popup of another window is shown
// (delivered there past the popup's grab): the popups go, the press goes on.
gboolean OnOwnerButton(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto* impl = static_cast<WebView::Impl*>(data);
  if (e->type != GDK_BUTTON_PRESS) return FALSE;
  for (auto& [id, p] : impl->popups)
    if (p.grabbed && !p.modal && gtk_widget_get_visible(p.window)) impl->HidePopup(p);
  return FALSE;
}

// The popup's page view is in a window that stays on top (the bar): its
// popups are menus and hold the input while shown.
bool OwnerStaysOnTop(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  HWND window = top ? vxo::platform::WindowFromWidget(top) : nullptr;
  if (!window) return true;
  return (GetWindowLong(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

gboolean OnPopupGrabBroken(GtkWidget* window, GdkEvent*, gpointer data) {
  auto* impl = static_cast<WebView::Impl*>(data);
  for (auto& [id, p] : impl->popups)
    if (p.window == window) {
      p.grabbed = false;
      if (p.modal) gtk_grab_remove(window);
      p.modal = false;
      gtk_widget_hide(window);
    }
  return FALSE;
}

// A popup's navigations follow its page's policy: the document the page
// wrote into it speaks for the page; anything it navigated to does not.
gboolean OnPopupDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                             gpointer data) {
  auto* impl = static_cast<WebView::Impl*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(rd));
    // A popup shares its page's file rights: no other local page in it.
    if (webkit_response_policy_decision_is_main_frame_main_resource(rd) && uri && g_str_has_prefix(uri, "file:") &&
        !IsTrustedLocation(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    impl->AskForNewWindow(target ? target : "");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  bool written = true;
  for (auto& [id, p] : impl->popups)
    if (p.view == view) written = !p.navigated;
  if (written && target && g_str_has_prefix(target, bridge::kPopupAddressStart)) return FALSE;  // its own first document
  return impl->DecideNavigation(decision, written, false);
}

void OnPopupLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<WebView::Impl*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (event != WEBKIT_LOAD_COMMITTED || (uri && g_str_has_prefix(uri, "about:blank"))) return;
  for (auto& [id, p] : impl->popups)
    if (p.view == view) p.navigated = true;
}

gboolean RefuseContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  return !webkit_hit_test_result_context_is_editable(hit) && !webkit_hit_test_result_context_is_selection(hit);
}

}  // namespace

GtkWidget* WebView::Impl::MakePopup(int id) {
  Popup p;
  p.id = id;
  p.window = vxo::platform::NewPopupWindow();
  p.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(owner->view_));
  KeepCssPixelsLogical(p.view);
  gtk_container_add(GTK_CONTAINER(p.window), GTK_WIDGET(p.view));
  gtk_widget_add_events(p.window, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(p.window, "button-press-event", G_CALLBACK(OnPopupButton), this);
  g_signal_connect(p.window, "grab-broken-event", G_CALLBACK(OnPopupGrabBroken), this);
  if (!watchesPresses) {
    watchesPresses = true;
    g_signal_connect(owner->view_, "button-press-event", G_CALLBACK(OnOwnerButton), this);
  }
  g_signal_connect(p.view, "context-menu", G_CALLBACK(RefuseContextMenu), nullptr);
  g_signal_connect(p.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) {}), nullptr);  // a popup never closes itself
  g_signal_connect(p.view, "decide-policy", G_CALLBACK(OnPopupDecidePolicy), this);
  g_signal_connect(p.view, "load-changed", G_CALLBACK(OnPopupLoadChanged), this);
  g_signal_connect(p.view, "authenticate", G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* request,
                                                          gpointer) { return AnswerProxyAuthentication(request); }),
                   nullptr);
  popups[id] = p;
  return GTK_WIDGET(p.view);
}

bool WebView::Impl::IsOwnPopupAddress(const std::string& target) const {
  return ShowsBundlePage() && target.rfind(bridge::kPopupAddressStart + bridge::PopupNamePrefix(PageId()), 0) == 0;
}

// Shows a popup at screen coordinates, or relative to a point of the view.
void WebView::Impl::ShowPopup(Popup& p, const bridge::Popup& where) {
  int x = where.x, y = where.y;
  int w = std::max(1, where.width), h = std::max(1, where.height);
  POINT viewOrigin{0, 0};
  HWND viewWindow = where.relative ? vxo::platform::WindowFromWidget(GTK_WIDGET(owner->view_)) : nullptr;
  if (viewWindow && ClientToScreen(viewWindow, &viewOrigin)) {
    // The view's place as the window layer knows it (the display system
    // may tell the view nothing of it).
    x += viewOrigin.x + where.elementX;
    y += viewOrigin.y + where.elementY;
  } else if (where.relative) {
    GtkWidget* widget = GTK_WIDGET(owner->view_);
    GdkWindow* win = gtk_widget_get_window(widget);
    int ox = 0, oy = 0;
    if (win) gdk_window_get_origin(win, &ox, &oy);
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    if (win && !gtk_widget_get_has_window(widget)) {
      ox += a.x;
      oy += a.y;
    }
    x += ox + where.elementX;
    y += oy + where.elementY;
  }
  // On the work area: a menu under a button of a bar at the screen's bottom
  // edge opens above the button.
  const RECT work = vxo::platform::GetWorkArea();
  const int anchorTop = y - where.y;
  const PopupSpot spot = PlacePopup(PopupArea{work.left, work.top, work.right, work.bottom}, x, y, w, h,
                                    where.relative, anchorTop);
  x = spot.x;
  y = spot.y;
  vxo::platform::MovePopupWindow(p.window, x, y);
  gtk_window_resize(GTK_WINDOW(p.window), w, h);
  gtk_widget_set_size_request(GTK_WIDGET(p.view), w, h);
  gtk_widget_show_all(p.window);
  if (!p.grabbed) {
    GdkWindow* gw = gtk_widget_get_window(p.window);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(p.window));
    if (gw && gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_ALL_POINTING, TRUE, nullptr, nullptr, nullptr, nullptr) ==
                  GDK_GRAB_SUCCESS) {
      p.modal = OwnerStaysOnTop(owner->view_);
      if (p.modal) gtk_grab_add(p.window);
      p.grabbed = true;
    }
  }
}

void WebView::Impl::HidePopup(Popup& p) {
  if (p.grabbed) {
    if (p.modal) gtk_grab_remove(p.window);
    p.modal = false;
    gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(p.window)));
    p.grabbed = false;
  }
  gtk_widget_hide(p.window);
}

int WebView::Impl::HidePopups() {
  int hidden = 0;
  for (auto& [id, p] : popups)
    if (gtk_widget_get_visible(p.window)) {
      HidePopup(p);
      ++hidden;
    }
  return hidden;
}

void WebView::Impl::DestroyPopups() {
  for (auto& [id, p] : popups) {
    HidePopup(p);
    gtk_widget_destroy(p.window);
  }
  popups.clear();
}

bridge::Reply WebView::Impl::OnPopup(const bridge::Popup& call) {
  if (call.op == bridge::Popup::Op::Origin) {
    // Where the view is on the screen, as the window layer knows it (also
    // before its window shows); a view outside the window layer's windows
    // answers its place in its GTK window.
    POINT origin{0, 0};
    if (HWND window = vxo::platform::WindowFromWidget(GTK_WIDGET(owner->view_))) {
      ClientToScreen(window, &origin);
    } else if (GdkWindow* win = gtk_widget_get_window(GTK_WIDGET(owner->view_))) {
      int ox = 0, oy = 0;
      gdk_window_get_origin(win, &ox, &oy);
      origin = POINT{ox, oy};
    }
    return {S_OK, bridge::Value::Int(call.id == 1 ? origin.y : origin.x), {}};
  }
  auto it = popups.find(call.id);
  if (it == popups.end()) return {E_FAIL, {}, {}};
  Popup& p = it->second;
  switch (call.op) {
    case bridge::Popup::Op::Show: ShowPopup(p, call); break;
    case bridge::Popup::Op::Hide: HidePopup(p); break;
    case bridge::Popup::Op::State: return {S_OK, bridge::Value::Boolean(gtk_widget_get_visible(p.window)), {}};
    case bridge::Popup::Op::Origin: break;
  }
  return {};
}

}  // namespace vxo::webview
