#include "platform/win/resource/resource.h"

#include <vector>

#include "platform/text/text.h"

namespace {

struct Entry {
  const char* name;
  const char* type;
  const void* data;
  std::size_t size;
};

// Filled by static initialisers before main and only read afterwards.
std::vector<Entry>& Table() {
  static std::vector<Entry> table;
  return table;
}

bool SameId(const char* a, const char* b) {
  if (!a || !b) return false;
  if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b)) return a == b;
  return vxo::platform::text::AsciiEqualIgnoringCase(a, b);
}

const Entry* AsEntry(const void* p) { return static_cast<const Entry*>(p); }

}  // namespace

HRSRC FindResource(HMODULE, const char* name, const char* type) {
  for (const Entry& e : Table()) {
    if (SameId(e.name, name) && SameId(e.type, type)) return reinterpret_cast<HRSRC>(const_cast<Entry*>(&e));
  }
  return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  return resource ? static_cast<DWORD>(AsEntry(resource)->size) : 0;
}

void* LockResource(HGLOBAL loaded) { return loaded ? const_cast<void*>(AsEntry(loaded)->data) : nullptr; }

BOOL FreeResource(HGLOBAL) { return FALSE; }

namespace vxo::platform {

bool RegisterModuleResource(const char* name, const char* type, const void* data, std::size_t size) {
  if (FindResource(nullptr, name, type)) return false;
  // Entries are handed out by address: reserve so that registrations made
  // before main never move the ones handed out later. (All registrations
  // happen before any lookup; the reserve only keeps that cheap.)
  Table().reserve(16);
  Table().push_back({name, type, data, size});
  return true;
}

}  // namespace vxo::platform
