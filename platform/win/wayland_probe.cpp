// Asks a Wayland compositor's registry whether it offers layer surfaces,
// before GTK opens any display.
#include <wayland-client.h>

#include <cstring>

#include "platform/win/surface.h"

namespace vxo::platform::detail {
namespace {

// Connects briefly to a compositor, notes in the caller's probe whether the layer shell is among
// the announced globals, and disconnects without binding anything.
void OnGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0) static_cast<WaylandProbe*>(data)->layerShell = true;
}

// libwayland aborts on an event whose listener slot is null, so removals need a handler too.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kListener = {OnGlobal, OnGlobalRemove};

}  // namespace

WaylandProbe ProbeWaylandDisplay(const char* display) {
  WaylandProbe probe;
  wl_display* connection = wl_display_connect(display);
  if (!connection) return probe;
  wl_registry* registry = wl_display_get_registry(connection);
  wl_registry_add_listener(registry, &kListener, &probe);
  // The roundtrip waits until the globals announced so far have passed through OnGlobal; without
  // it layerShell would be read too early.
  probe.reachable = wl_display_roundtrip(connection) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(connection);
  // An announcement may arrive before the connection fails; it doesn't count then.
  if (!probe.reachable) probe.layerShell = false;
  return probe;
}

}  // namespace vxo::platform::detail
