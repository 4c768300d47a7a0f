// libFuzzer target for the settings hive's text form: any text either is
// refused or gives a hive whose own text form gives the same hive back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/win/registry/hive.h"

namespace reg = vxo::platform::registry;

namespace {

bool Same(const reg::HiveKey& a, const reg::HiveKey& b) {
  if (a.Name() != b.Name() || a.Values() != b.Values() || a.Subkeys().size() != b.Subkeys().size()) return false;
  for (std::size_t k = 0; k < a.Subkeys().size(); ++k)
    if (!Same(*a.Subkeys()[k], *b.Subkeys()[k])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  reg::Hive hive;
  std::string error;
  if (!reg::ParseHive(text, &hive, &error)) return 0;
  std::string written = reg::FormatHive(hive);
  reg::Hive again;
  if (!reg::ParseHive(written, &again, &error)) std::abort();
  if (!Same(hive.Root(), again.Root())) std::abort();
  if (reg::FormatHive(again) != written) std::abort();
  return 0;
}
