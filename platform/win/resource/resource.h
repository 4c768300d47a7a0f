// Module resources: data the build links into the program under a name and a
// type, found and loaded the way the windowing API's resource functions do.
// The build registers each resource (vxo_embed_resource in this folder's
// CMakeLists.txt); the data lives in the executable's read-only image, so
// loading and locking never copy and never fail once a resource is found.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/windef.h"

// A loaded module. The program is one module: every handle, null included,
// names the executable's own resources.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
// A found resource, and a loaded one.
struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;

// Integer resource names and types travel as pointers whose value is below
// 0x10000, as in the windowing API.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<const char*>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(p) ((reinterpret_cast<std::uintptr_t>(p) >> 16) == 0)
#define RT_RCDATA MAKEINTRESOURCE(10)

// Finds the resource `name` of `type` (strings compare without regard to the
// case of ASCII letters; integer names and types compare as numbers). Null
// when there is none.
HRSRC FindResource(HMODULE module, const char* name, const char* type);
// The resource's data handle; null for a null resource.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// The resource's size in bytes; 0 for a null resource.
DWORD SizeofResource(HMODULE module, HRSRC resource);
// The first byte of a loaded resource; valid for the program's lifetime.
void* LockResource(HGLOBAL loaded);
// Resources stay mapped for the program's lifetime; nothing to release.
BOOL FreeResource(HGLOBAL loaded);

namespace vxo::platform {

// Registers a resource; called by the objects the build generates, before
// main. Name and type are kept by pointer (string literals or integer values).
// False when the same name and type are registered already (the first stays).
bool RegisterModuleResource(const char* name, const char* type, const void* data, std::size_t size);

}  // namespace vxo::platform
