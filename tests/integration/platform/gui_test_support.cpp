/*
 * Asks the X server directly about windows and grabs, and pumps the platform loop while tests
 * wait. Grabs are probed or held over separate connections, because the server tells clients apart
 * by connection.
 */
#include "gui_test_support.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

namespace vxo::testing {

std::string XidOf(HWND window) {
  GtkWidget* widget = vxo::platform::GetWindowWidget(window);
  if (!widget) return "0";
  // Realizing creates the GdkWindow, so a window not yet shown has an id too.
  gtk_widget_realize(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  return gdk ? std::to_string(gdk_x11_window_get_xid(gdk)) : "0";
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  // The callback does nothing; its wake-ups make an idle loop recheck the condition.
  const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  const bool reached = vxo::platform::RunLoopUntil(condition, timeoutMs);
  g_source_remove(tick);
  return reached;
}

bool PointerGrabbedElsewhere() {
  static Display* probe = XOpenDisplay(nullptr);
  if (!probe) return false;
  const int result = XGrabPointer(probe, DefaultRootWindow(probe), False, 0, GrabModeAsync, GrabModeAsync, 0L, 0L,
                                  CurrentTime);
  if (result == GrabSuccess) XUngrabPointer(probe, CurrentTime);
  // Flushes the ungrab, which would otherwise sit in Xlib's buffer while the probe kept the
  // pointer.
  XSync(probe, False);
  return result == AlreadyGrabbed;
}

struct OtherClient {
  Display* display;
};

OtherClient* GrabKeyAsAnotherClient(const char* keySymbol, bool ctrl, bool shift) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keySymbol));
  const unsigned mask = (ctrl ? ControlMask : 0u) | (shift ? ShiftMask : 0u);
  XGrabKey(display, code, mask, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  // Waits until the server has handled the grab, so a later registration meets it.
  XSync(display, False);
  return new OtherClient{display};
}

void Disconnect(OtherClient* client) {
  if (!client) return;
  XCloseDisplay(client->display);
  delete client;
}

}  // namespace vxo::testing
