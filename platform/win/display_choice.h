// Which display system the program uses, decided once at start from what the
// session offers. Display-less, so that the rule is tested without a display.
//
// - A Wayland compositor that offers layer surfaces (zwlr_layer_shell_v1:
//   sway and the other wlroots compositors, KDE Plasma): GDK's Wayland
//   backend, top-level windows as layer surfaces.
// - Otherwise an X display (an X11 session, or XWayland under a compositor
//   without layer surfaces, such as GNOME's): GDK's X11 backend.
// - Neither: no display the program can use; `reason` says why.
// A user's GDK_BACKEND that names x11 first is followed where there is an X
// display.
#pragma once

#include <string>

namespace vxo::platform {

enum class DisplaySystem { NoDisplay, X11, WaylandLayerShell };

struct DisplaySession {
  std::string waylandDisplay;  // $WAYLAND_DISPLAY
  bool waylandReachable = false;  // a compositor answered on it
  bool layerShell = false;        // and it offers zwlr_layer_shell_v1
  std::string xDisplay;           // $DISPLAY
  std::string gdkBackend;         // $GDK_BACKEND: "x11" first asks for X11
};

struct DisplayChoice {
  DisplaySystem system = DisplaySystem::NoDisplay;
  // For X11 under a Wayland compositor: why the native path is not taken
  // (logged once). For NoDisplay: why nothing can be used (standard error).
  std::string reason;
};

DisplayChoice ChooseDisplay(const DisplaySession& session);

}  // namespace vxo::platform
