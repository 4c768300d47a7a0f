// How top-level windows meet the display system: one interface, a backend per
// display system, chosen once when the display opens (loop.cpp).
//
// - X11 (also XWayland): the window manager places, stacks and focuses
//   windows; the program asks and waits for its answer.
// - Wayland with layer surfaces: every top-level window is a layer surface
//   on the top layer, anchored to the top-left corner of an output; its
//   margins are its position in that output's coordinates, so the program
//   places it itself and nobody moves it. The keyboard is given on demand
//   (a click), or at once to a window that is shown or brought to the front.
//
// Internal to vxo_win: the windows code (window.cpp) calls it; nothing above
// the platform layer knows which backend runs.
#pragma once

#include <functional>

#include "platform/win/windef.h"

typedef struct _GtkWindow GtkWindow;
typedef union _GdkEvent GdkEvent;

namespace vxo::platform::detail {

class SurfaceService {
 public:
  virtual ~SurfaceService() = default;
  // True when a window is at once where the program puts it: no window
  // manager confirms or changes positions.
  virtual bool PlacesDirectly() const = 0;
  // A new top-level window, before it is realized.
  virtual void Prepare(GtkWindow* window) = 0;
  virtual void SetDecorated(GtkWindow* window, bool decorated) = 0;
  // The outer top-left corner, in screen (output) coordinates.
  virtual void Move(GtkWindow* window, int x, int y) = 0;
  // The client size.
  virtual void Resize(GtkWindow* window, int width, int height) = 0;
  // Right before the window maps: at its place, with the keyboard or not.
  virtual void PrepareMap(GtkWindow* window, int x, int y, bool activate) = 0;
  // Stays above other windows (the bar): with layer surfaces also never
  // takes the keyboard unasked, as it lives all day.
  virtual void SetKeepAbove(GtkWindow* window, bool above) = 0;
  // A message box, before it is shown: above everything, with the keyboard.
  virtual void PrepareMessageBox(GtkWindow* box) = 0;
  // A window for a page-made popup, and its place (screen pixels).
  virtual GtkWindow* NewPopup() = 0;
  virtual void MovePopup(GtkWindow* popup, int x, int y) = 0;
  // Brings the window to the front with the keyboard.
  virtual void Activate(GtkWindow* window) = 0;
  // A mouse button is down: a drag may start.
  virtual bool ButtonHeld() const = 0;
  // The user drags the window (move) or its right edge (size). `step` gets
  // the pointer's travel since the press, in pixels; returns when the
  // button is released.
  virtual void RunDrag(GtkWindow* window, int button, POINT cursor, unsigned time, bool move, int edge,
                       const std::function<void(int dx, int dy)>& step) = 0;
};

SurfaceService& Surfaces();
// Null restores the X11 backend.
void SetSurfaceService(SurfaceService* service);
// The monitor whose geometry is the screen (GetSystemMetrics).
typedef struct _GdkMonitor GdkMonitor;
GdkMonitor* PrimaryMonitor();
// Whether a mouse button is down, as GDK's pointer knows it.
bool AnyButtonDown();
// Installs the layer-surface backend (the X11 one is the default).
void InstallLayerSurfaces();

// Pointer events seen before GTK gets them; the filter returns true to keep
// an event from GTK. One at a time; an empty function removes it.
void SetPointerEventFilter(std::function<bool(GdkEvent*)> filter);

// Whether the compositor on `display` (null: $WAYLAND_DISPLAY) answers and
// offers zwlr_layer_shell_v1; asks the compositor's registry directly, as
// GTK cannot be opened twice.
struct WaylandProbe {
  bool reachable = false;
  bool layerShell = false;
};
WaylandProbe ProbeWaylandDisplay(const char* display);

}  // namespace vxo::platform::detail
