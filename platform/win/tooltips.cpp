// Tooltips and the program's windows: a tooltip belongs to what the pointer
// hovered. When a window of the program comes or goes (a dialog, a box, a
// popup, the bar minimised or restored), the tooltip on show goes, and a
// view shows the next one only after the pointer has moved again.
#include <gtk/gtk.h>

#include "platform/win/window.h"
#include "platform/win/window_internal.h"

namespace vxo::platform {
namespace {

std::uint32_t g_changes = 0;
POINT g_pointerAtChange;

// Asks GTK's side only: the X window may be gone already (an unmap as it
// is destroyed).
bool IsTooltipWindow(GdkWindow* window) {
  gpointer widget = nullptr;
  gdk_window_get_user_data(window, &widget);
  return widget && GTK_IS_WINDOW(widget) &&
         gtk_window_get_type_hint(GTK_WINDOW(widget)) == GDK_WINDOW_TYPE_HINT_TOOLTIP;
}

}  // namespace

namespace detail {

void NoteWindowMapChange(GdkWindow* window) {
  if (!window || gdk_window_is_destroyed(window) ||
      gdk_window_get_window_type(window) == GDK_WINDOW_CHILD || gdk_window_get_window_type(window) == GDK_WINDOW_ROOT)
    return;
  if (IsTooltipWindow(window)) return;
  ++g_changes;
  PointerPosition(&g_pointerAtChange);
  // GTK keeps one tooltip window a display; hiding it is what GTK itself
  // does when a tooltip goes.
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* top = GTK_WIDGET(l->data);
    if (gtk_widget_get_visible(top) && gtk_window_get_type_hint(GTK_WINDOW(top)) == GDK_WINDOW_TYPE_HINT_TOOLTIP)
      gtk_widget_hide(top);
  }
  g_list_free(tops);
}

}  // namespace detail

std::uint32_t WindowChangeCount() { return g_changes; }
POINT PointerAtWindowChange() { return g_pointerAtChange; }

}  // namespace vxo::platform
