// The program draws nothing with GL: hardware acceleration is off in every
// view, so pages are painted in the web process and handed over as
// pictures. Left alone, GDK and WebKit's side of the program still open
// GL at start (GDK probes GLX for its visuals; WebKit opens an EGL display
// when it makes its context), and on a desktop without a GPU that loads
// Mesa's software renderer and LLVM, about 55 MB resident, into the
// program's process.
#include "platform/webview/engine_environment.h"

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace vxo::webview {

namespace {

// libglvnd's list of EGL vendor files: a file that names no vendor leaves
// this process without EGL.
constexpr const char kEglVendors[] = "__EGL_VENDOR_LIBRARY_FILENAMES";

bool g_prepared = false;
bool g_eglHidden = false;
std::optional<std::string> g_userEglVendors;

}  // namespace

void PrepareEngineEnvironment() {
  if (g_prepared) return;
  g_prepared = true;
  // GDK leaves GLX alone; the bar has no GL widget.
  g_setenv("GDK_GL", "disable", FALSE);
  // WebKit's side of the program finds no EGL (its context then never asks
  // for accelerated compositing). The web processes do need an EGL display
  // (they end without one): EngineContext puts the variable back before the
  // first of them starts.
  if (const char* user = g_getenv(kEglVendors)) g_userEglVendors = user;
  g_setenv(kEglVendors, "/dev/null", TRUE);
  g_eglHidden = true;
  // The web processes run many threads: few malloc arenas, since each keeps
  // its own free memory resident.
  g_setenv("MALLOC_ARENA_MAX", "2", FALSE);
}

WebKitWebContext* EngineContext() {
  // Programs that show a view without the bar's main (tests, benchmarks)
  // get the same engine; only GDK has already looked at GL then.
  PrepareEngineEnvironment();
  WebKitWebContext* context = webkit_web_context_get_default();
  if (g_eglHidden) {
    // libglvnd read its vendor list once, while the context was made; the
    // web processes start with the user's own setting.
    g_eglHidden = false;
    if (g_userEglVendors)
      g_setenv(kEglVendors, g_userEglVendors->c_str(), TRUE);
    else
      g_unsetenv(kEglVendors);
  }
  return context;
}

}  // namespace vxo::webview
