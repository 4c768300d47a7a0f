// The X window id of a window of the platform layer (kept apart: the X
// headers' macros clash with the automation names).
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/win/window.h"

namespace vxo::testing {

unsigned long XWindowOf(HWND window) {
  GtkWidget* w = vxo::platform::GetWindowWidget(window);
  GdkWindow* g = w ? gtk_widget_get_window(gtk_widget_get_toplevel(w)) : nullptr;
  return g && GDK_IS_X11_WINDOW(g) ? gdk_x11_window_get_xid(g) : 0;
}

}  // namespace vxo::testing
