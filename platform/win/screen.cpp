// Screen size, work area and cursor position from GDK.
#include <gtk/gtk.h>

#include "platform/win/system.h"

namespace {

GdkMonitor* PrimaryMonitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

}  // namespace

int GetSystemMetrics(int index) {
  GdkMonitor* monitor = PrimaryMonitor();
  if (!monitor) return 0;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  if (index == SM_CXSCREEN) return area.width;
  if (index == SM_CYSCREEN) return area.height;
  return 0;
}

BOOL GetCursorPos(POINT* point) {
  GdkDisplay* display = gdk_display_get_default();
  if (!point || !display) return FALSE;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return FALSE;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  point->x = x;
  point->y = y;
  return TRUE;
}

namespace vxo::platform {

RECT GetWorkArea() {
  GdkMonitor* monitor = PrimaryMonitor();
  if (!monitor) return RECT{};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return RECT{area.x, area.y, area.x + area.width, area.y + area.height};
}

}  // namespace vxo::platform
