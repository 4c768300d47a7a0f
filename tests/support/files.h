// Whole files for tests: read (bytes as they are, empty when missing) and
// written (folders made, any old content replaced).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vxo::testing {

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace vxo::testing
