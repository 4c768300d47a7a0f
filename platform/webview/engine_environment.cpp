// The program draws nothing with GL: hardware acceleration is off in every
// view, so pages are painted in the web process and handed over as
// pictures. Left alone, GDK and WebKit's side of the program still open
// GL at start (GDK probes GLX for its visuals; WebKit opens an EGL display
// when it makes its context), and on a desktop without a GPU that loads
// Mesa's software renderer and LLVM, about 55 MB resident, into the
// program's process.
//
// Both read their variable once, so the variables are set before GTK and
// WebKit start and given back as the user had them once WebKit's context
// exists: the web processes, which start later and abort without an EGL
// display, and the programs the bar opens get the user's environment.
#include "platform/webview/engine_environment.h"

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace vxo::webview {

namespace {

// A variable set for GTK and WebKit only, and what the user had.
struct Borrowed {
  const char* name;
  std::optional<std::string> user;
  bool set = false;

  void Set(const char* value) {
    if (const char* had = g_getenv(name)) user = had;
    g_setenv(name, value, TRUE);
    set = true;
  }
  void GiveBack() {
    if (!set) return;
    set = false;
    if (user)
      g_setenv(name, user->c_str(), TRUE);
    else
      g_unsetenv(name);
  }
};

// GDK's GL switch: "disable" keeps it from probing GLX at display open.
Borrowed g_gdkGl{"GDK_GL", {}};
// libglvnd's list of EGL vendor files: a file that names no vendor leaves
// the process without EGL, and WebKit's side then never asks for it.
Borrowed g_eglVendors{"__EGL_VENDOR_LIBRARY_FILENAMES", {}};
bool g_prepared = false;

}  // namespace

void PrepareEngineEnvironment() {
  if (g_prepared) return;
  g_prepared = true;
  // A user's own GDK_GL (say, to debug GL) wins.
  if (!g_getenv("GDK_GL")) g_gdkGl.Set("disable");
  g_eglVendors.Set("/dev/null");
  // The web processes run many threads: few malloc arenas, since each keeps
  // its own free memory resident.
  g_setenv("MALLOC_ARENA_MAX", "2", FALSE);
}

WebKitWebContext* EngineContext() {
  // Programs that show a view without the bar's main (tests, benchmarks)
  // get the same engine; only GDK has already looked at GL then.
  PrepareEngineEnvironment();
  WebKitWebContext* context = webkit_web_context_get_default();
  // GDK read its switch when the display opened, libglvnd its vendor list
  // while the context was made.
  g_gdkGl.GiveBack();
  g_eglVendors.GiveBack();
  return context;
}

}  // namespace vxo::webview
