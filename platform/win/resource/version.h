// The version record the build links into executables and shared objects
// (vxo_add_version_record in this folder's CMakeLists.txt): an ELF note of
// owner "Vexo", type 1, holding four 16-bit numbers. It is read from the
// file, like a version resource, so any program can read another's.
#pragma once

#include <cstdint>
#include <string>

namespace vxo::platform {

struct FileVersion {
  std::uint16_t major = 0, minor = 0, release = 0, build = 0;
};

// Reads the version record linked into the executable or shared object at
// `path` (the program's own record is 1.0.2.0). False when the file cannot be
// read or carries no record; `out` is then untouched.
bool ReadFileVersion(const std::string& path, FileVersion* out);

}  // namespace vxo::platform
