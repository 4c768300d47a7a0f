#include "platform/webview/private_folder.h"

#include <glib.h>

namespace vxo::webview {

namespace {

bool Holds(const char* dir, const char* probe) {
  g_autofree char* path = g_build_filename(dir, probe, nullptr);
  return g_file_test(path, G_FILE_TEST_EXISTS);
}

}  // namespace

std::string FindPrivateFolder(const PrivateFolderPlaces& places) {
  const char* env = g_getenv(places.environment);
  if (env && *env) return env;
  if (places.besideProgram) {
    g_autofree char* exe = g_file_read_link("/proc/self/exe", nullptr);
    if (exe) {
      g_autofree char* bin = g_path_get_dirname(exe);
      g_autofree char* dir = g_build_filename(bin, places.besideProgram, nullptr);
      g_autofree char* canon = g_canonicalize_filename(dir, "/");
      if (Holds(canon, places.probe)) return canon;
    }
  }
  if (places.buildTree && Holds(places.buildTree, places.probe)) return places.buildTree;
  return places.installed ? places.installed : "";
}

}  // namespace vxo::webview
