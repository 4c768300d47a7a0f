// The program draws nothing with GL: hardware acceleration is off in every
// view, so pages are painted in the web process and handed over as
// pictures. Left alone, GDK and WebKit still open GL: GDK probes GLX for its
// visuals when a process opens the display, and WebKit opens an EGL display
// for its context (the web process for its default context, and aborts
// without one). On a desktop without a GPU that loads Mesa's software
// renderer and LLVM, about 50 MB resident, into each process.
//
// The program's own process: both variables are set before GTK and WebKit
// start (GDK_GL=disable, and an EGL vendor list that names nothing), and
// both read them once.
//
// The web processes, which start later from this environment: GDK's GL off
// too, and the program's own EGL vendor (egl_vendor.c), which gives them a
// display with nothing on it, so WebKit paints with its CPU path. Where the
// vendor cannot be loaded they get the user's environment, as GDK and
// libglvnd would have it without the program, and the log says so once.
//
// The programs the bar opens always get the user's environment
// (vxo::platform::UserLaunchContext).
#include "platform/webview/engine_environment.h"

#include <dlfcn.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "platform/webview/private_folder.h"
#include "platform/win/child_environment.h"

namespace vxo::webview {

namespace {

constexpr char kGdkGl[] = "GDK_GL";
constexpr char kEglVendors[] = "__EGL_VENDOR_LIBRARY_FILENAMES";
bool g_prepared = false;
bool g_contextMade = false;

// The folder that holds the vendor and its manifest.
std::string VendorDirectory() {
  return FindPrivateFolder({"VELMORA_EGL_VENDOR_DIR", VXO_EGL_VENDOR_RELATIVE_DIR, VXO_EGL_VENDOR_BUILD_DIR,
                            VXO_EGL_VENDOR_INSTALL_DIR, VXO_EGL_VENDOR_MANIFEST});
}

// The manifest's path when the vendor it names is the one in `dir` and
// loads as a vendor; otherwise empty, with `why` said.
std::string UsableManifest(const std::string& dir, std::string& why) {
  if (dir.empty()) {
    why = "no folder for it in this build";
    return {};
  }
  g_autofree char* manifest = g_build_filename(dir.c_str(), VXO_EGL_VENDOR_MANIFEST, nullptr);
  g_autofree char* library = g_build_filename(dir.c_str(), VXO_EGL_VENDOR_FILE, nullptr);
  g_autofree char* text = nullptr;
  if (!g_file_get_contents(manifest, &text, nullptr, nullptr)) {
    why = std::string("cannot read ") + manifest;
    return {};
  }
  // libglvnd loads what the manifest names: it must be this folder's file
  // (a tree moved after installation keeps a manifest for the old place).
  g_autofree char* quoted = g_strdup_printf("\"%s\"", library);
  if (!g_strstr_len(text, -1, quoted)) {
    why = std::string(manifest) + " names another library than " + library;
    return {};
  }
  void* handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    why = error ? error : library;
    return {};
  }
  bool entry = dlsym(handle, "__egl_Main") != nullptr;
  dlclose(handle);
  if (!entry) {
    why = std::string(library) + " is not an EGL vendor";
    return {};
  }
  return manifest;
}

}  // namespace

void PrepareEngineEnvironment() {
  if (g_prepared) return;
  g_prepared = true;
  // A user's own GDK_GL (say, to debug GL) wins in the program's process.
  if (!g_getenv(kGdkGl)) vxo::platform::SetEngineVariable(kGdkGl, "disable");
  // A vendor list that names nothing: the program's side of WebKit finds no
  // EGL and never asks for it.
  vxo::platform::SetEngineVariable(kEglVendors, "/dev/null");
  // The web processes run many threads: few malloc arenas, since each keeps
  // its own free memory resident.
  g_setenv("MALLOC_ARENA_MAX", "2", FALSE);
}

WebKitWebContext* EngineContext() {
  // Programs that show a view without the bar's main (tests, benchmarks)
  // get the same engine; only GDK has already looked at GL then.
  PrepareEngineEnvironment();
  WebKitWebContext* context = webkit_web_context_get_default();
  if (g_contextMade) return context;
  g_contextMade = true;
  // GDK read its switch when the display opened, libglvnd its vendor list
  // while the context was made: from here on the variables are the web
  // processes'.
  std::string why;
  std::string manifest = UsableManifest(VendorDirectory(), why);
  if (manifest.empty()) {
    std::fprintf(stderr, "velmora: the web processes use the desktop's GL (the program's EGL vendor: %s)\n",
                 why.c_str());
    vxo::platform::GiveBackEngineVariable(kGdkGl);
    vxo::platform::GiveBackEngineVariable(kEglVendors);
    return context;
  }
  vxo::platform::SetEngineVariable(kGdkGl, "disable");
  vxo::platform::SetEngineVariable(kEglVendors, manifest.c_str());
  return context;
}

}  // namespace vxo::webview
