// The shell's open action through GIO's default handlers.
#include "platform/win/shell.h"

#include "platform/win/child_environment.h"

#include <gio/gio.h>

#include <cstdio>

namespace vxo::platform {
namespace {

// ShellExecute screens the verb and file name, then passes the target to the installed service, or
// to the GIO one when none is set, which launches the user's default handler for its URI.
class GioShell final : public ShellService {
 public:
  bool Open(const std::string& target) override {
    std::string uri;
    if (!target.empty() && target[0] == '/') {
      g_autoptr(GError) error = nullptr;
      g_autofree char* fileUri = g_filename_to_uri(target.c_str(), nullptr, &error);
      if (!fileUri) return false;
      uri = fileUri;
    } else {
      g_autofree char* scheme = g_uri_parse_scheme(target.c_str());
      if (!scheme) return false;  // not an address: nothing to open
      uri = target;
    }
    g_autoptr(GError) error = nullptr;
    // The program opened gets the user's environment, not the engine's.
    g_autoptr(GAppLaunchContext) context = UserLaunchContext();
    if (!g_app_info_launch_default_for_uri(uri.c_str(), context, &error)) {
      std::fprintf(stderr, "velmora: cannot open %s: %s\n", uri.c_str(), error ? error->message : "?");
      return false;
    }
    return true;
  }
};

GioShell g_gio;
// Borrowed, so an installed service must stay alive until it is replaced or reset to null.
ShellService* g_service = nullptr;

}  // namespace

void SetShellService(ShellService* service) { g_service = service; }
ShellService& CurrentShellService() { return g_service ? *g_service : g_gio; }

}  // namespace vxo::platform

std::intptr_t ShellExecute(HWND, const char* verb, const char* file, const char*, const char*, int) {
  // The verb is checked first: "print" gives 31 even when the file is empty.
  if (verb && *verb && g_ascii_strcasecmp(verb, "open") != 0) return SE_ERR_NOASSOC;
  if (!file || !*file) return SE_ERR_FNF;
  // The reason for a failed open is lost here; each one returns 31.
  return vxo::platform::CurrentShellService().Open(file) ? 42 : SE_ERR_NOASSOC;
}
