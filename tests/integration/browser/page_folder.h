// A temporary folder of test pages, removed with the fixture.
#pragma once

#include <glib.h>
#include <glib/gstdio.h>

#include <string>
#include <vector>

namespace vxo::testing {

class PageFolder {
 public:
  PageFolder() {
    char* dir = g_dir_make_tmp("velmora-pages-XXXXXX", nullptr);
    path_ = dir ? dir : "";
    g_free(dir);
  }
  ~PageFolder() {
    for (const auto& f : files_) g_unlink(f.c_str());
    g_rmdir(path_.c_str());
  }
  PageFolder(const PageFolder&) = delete;
  PageFolder& operator=(const PageFolder&) = delete;

  // Writes `name` with `html`; returns its full path.
  std::string Add(const std::string& name, const std::string& html) {
    std::string file = path_ + "/" + name;
    g_file_set_contents(file.c_str(), html.c_str(), static_cast<gssize>(html.size()), nullptr);
    files_.push_back(file);
    return file;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// Runs a shell command (xdotool, for instance) and waits for it.
inline int Run(const std::string& command) {
  int status = 0;
  g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr);
  return status;
}

}  // namespace vxo::testing
