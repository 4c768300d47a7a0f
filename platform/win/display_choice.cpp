/*
 * Turns the facts about a session into one display system by trying rules in order, the first
 * match winning; `why` carries the reason Wayland was passed over into the answers that follow.
 */
#include "platform/win/display_choice.h"

namespace vxo::platform {

DisplayChoice ChooseDisplay(const DisplaySession& session) {
  const bool wayland = !session.waylandDisplay.empty();
  const bool x11 = !session.xDisplay.empty();
  // A prefix test: "x11,wayland" matches, "wayland,x11" does not.
  if (x11 && session.gdkBackend.rfind("x11", 0) == 0) return {DisplaySystem::X11, ""};
  if (wayland && session.waylandReachable && session.layerShell) return {DisplaySystem::WaylandLayerShell, ""};
  std::string why;
  if (wayland && !session.waylandReachable) {
    why = "the Wayland display \"" + session.waylandDisplay + "\" does not answer";
  } else if (wayland) {
    why = "the Wayland compositor offers no layer surfaces (zwlr_layer_shell_v1)";
  }
  // `why` is empty here when no Wayland display was named, as in a plain X11 session.
  if (x11) return {DisplaySystem::X11, why.empty() ? "" : why + "; running through XWayland"};
  if (!wayland) return {DisplaySystem::NoDisplay, "no display: neither WAYLAND_DISPLAY nor DISPLAY is set"};
  return {DisplaySystem::NoDisplay, why + ", and there is no X display (DISPLAY) for XWayland"};
}

}  // namespace vxo::platform
