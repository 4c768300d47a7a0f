// The desktop's screen service: the primary monitor's size and work area and
// the pointer's position, from GDK.
#include <gtk/gtk.h>

#include "platform/win/surface.h"
#include "platform/win/system.h"
#include "platform/win/window_internal.h"

namespace vxo::platform {

// GDK may name no primary monitor, as on Wayland; the first one then stands in. Null without a
// display or any monitor, which callers must handle.
GdkMonitor* detail::PrimaryMonitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

namespace {

using detail::PrimaryMonitor;

// All zeros when there is no monitor, so Width and Height report 0.
GdkRectangle MonitorGeometry() {
  GdkRectangle area{};
  if (GdkMonitor* monitor = PrimaryMonitor()) gdk_monitor_get_geometry(monitor, &area);
  return area;
}

class DesktopScreen final : public ScreenService {
 public:
  int Width() override { return MonitorGeometry().width; }
  int Height() override { return MonitorGeometry().height; }
  // Turns GDK's origin and size into edges: y 32 and height 1048 give top 32, bottom 1080. Without
  // a monitor the rectangle is all zeros and the result is still true.
  bool WorkArea(RECT* area) override {
    GdkRectangle work{};
    if (GdkMonitor* monitor = PrimaryMonitor()) gdk_monitor_get_workarea(monitor, &work);
    *area = RECT{work.x, work.y, work.x + work.width, work.y + work.height};
    return true;
  }
  bool CursorPosition(POINT* point) override { return detail::PointerPosition(point); }
};

}  // namespace

namespace detail {

// Leaves the point untouched on failure: null point, no display, or a seat without a pointer.
bool PointerPosition(POINT* point) {
  GdkDisplay* display = gdk_display_get_default();
  if (!point || !display) return false;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return false;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  point->x = x;
  point->y = y;
  return true;
}

void InstallGdkScreen() {
  // Static, so the address handed over stays valid after the return, and repeated calls pass the
  // same object.
  static DesktopScreen screen;
  SetDesktopScreenService(&screen);
}

}  // namespace detail
}  // namespace vxo::platform
