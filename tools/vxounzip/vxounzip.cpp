// vxounzip: lists and extracts archives exactly as the program's extraction
// component does, for inspecting the page bundle and for comparing the
// reader with other tools.
//
//   vxounzip [--private] list ARCHIVE
//   vxounzip [--private] [--password PW] [--junk-paths] [--keep] extract ARCHIVE DIR
//
// --private selects the bundle's record signatures; --junk-paths drops the
// stored folders (FUsePath false); --keep skips files that exist (FOverwrite
// false). `list` prints the header row and one row per entry. Exit status 0
// when the listing or extraction went through, 1 when it did not (the
// component's error texts go to stderr), 2 for a usage error.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win/msgbox.h"
#include "unzip/VXOUnZip.h"

namespace {

class StderrBoxes final : public vxo::platform::MessageBoxService {
 public:
  int Show(HWND, const std::string& text, const std::string&, UINT) override {
    std::fprintf(stderr, "vxounzip: %s\n", text.c_str());
    return IDOK;
  }
};

int Usage() {
  std::fprintf(stderr,
               "usage: vxounzip [--private] list ARCHIVE\n"
               "       vxounzip [--private] [--password PW] [--junk-paths] [--keep] extract ARCHIVE DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool privateSet = false, junkPaths = false, keep = false;
  std::string password;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    if (std::strcmp(argv[i], "--private") == 0) {
      privateSet = true;
    } else if (std::strcmp(argv[i], "--junk-paths") == 0) {
      junkPaths = true;
    } else if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else if (std::strcmp(argv[i], "--password") == 0 && i + 1 < argc) {
      password = argv[++i];
    } else {
      return Usage();
    }
  }
  if (i >= argc) return Usage();
  const std::string command = argv[i++];

  StderrBoxes boxes;
  vxo::platform::SetMessageBoxService(&boxes);
  int status = 1;
  {
    VXOLIB::TVXOUnZip unzip;
    unzip.FShowMessage = true;
    unzip.SetZipFlag(privateSet ? 1 : 0);
    if (command == "list" && argc - i == 1) {
      unzip.SetZipFile(argv[i]);
      unzip.GetFileList();
      for (const std::string& row : unzip.FileList()) std::printf("%s\n", row.c_str());
      status = (!unzip.FileList().empty() && unzip.Result() == ZIP_OK) ? 0 : 1;
    } else if (command == "extract" && argc - i == 2) {
      unzip.SetZipFile(argv[i]);
      unzip.SetPassword(password);
      unzip.FUsePath = !junkPaths;
      unzip.FOverwrite = !keep;
      status = unzip.VXOUnZipToDir(argv[i + 1]) ? 0 : 1;
    } else {
      status = -1;
    }
  }
  vxo::platform::SetMessageBoxService(nullptr);
  if (status < 0) return Usage();
  if (std::fflush(stdout) != 0) return 1;
  return status;
}
