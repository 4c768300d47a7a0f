// End requests as GLib unix signal sources on the default main context.
#include "platform/win/end_request.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <utility>

namespace vxo::platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

auto& g_handler = *new EndRequestHandler;
guint g_sources[std::size(kSignals)] = {};

// Removing the last GLib source of a signal gives it its default action back.
void StopWatching() {
  for (guint& source : g_sources) {
    if (source) g_source_remove(source);
    source = 0;
  }
}

gboolean OnSignal(gpointer data) {
  const int signal = GPOINTER_TO_INT(data);
  // Unhook before the handler runs: the sources must not outlive this
  // dispatch, and a second signal during the quit takes its default action.
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] != signal && g_sources[i]) g_source_remove(g_sources[i]);
    g_sources[i] = 0;
  }
  EndRequestHandler handler = std::exchange(g_handler, nullptr);
  if (handler) handler(signal);
  return G_SOURCE_REMOVE;
}

}  // namespace

void SetEndRequestHandler(EndRequestHandler handler) {
  StopWatching();
  g_handler = std::move(handler);
  if (!g_handler) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    g_sources[i] = g_unix_signal_add(kSignals[i], OnSignal, GINT_TO_POINTER(kSignals[i]));
  }
}

}  // namespace vxo::platform
