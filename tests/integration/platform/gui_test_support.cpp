#include "gui_test_support.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace vxo::testing {

std::string XidOf(HWND window) {
  GtkWidget* widget = vxo::platform::GetWindowWidget(window);
  if (!widget) return "0";
  gtk_widget_realize(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  return gdk ? std::to_string(gdk_x11_window_get_xid(gdk)) : "0";
}

}  // namespace vxo::testing
