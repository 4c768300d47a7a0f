// File primitives of the settings store: atomic replacement, folder
// creation and moving a damaged file aside (reads: platform/win/user_files.h).
// Plain POSIX, no display.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vxo::platform::files {

// Replaces the file at `path` with `content` so that, whatever happens (a
// crash, a kill, a full disk), the file afterwards holds either its old
// content or the new one in full: the content goes into a temporary file in
// the same folder (named `TempPrefix(path)` + random), which is flushed to
// disk, given `mode`, and renamed over `path`; then the folder is flushed.
// The folder must exist. False on any failure, with the temporary file
// removed and `path` untouched; `*error` (when given) receives errno.
bool WriteFileAtomically(const std::string& path, std::string_view content, mode_t mode,
                         int* error = nullptr);

// The name prefix of the temporary files WriteFileAtomically makes for `path`
// (".NAME.tmp-" in the same folder).
std::string TempPrefix(const std::string& path);

// Removes temporary files left in `path`'s folder by writers that were killed
// midway. Call only while no other writer of `path` can be running.
void RemoveStaleTempFiles(const std::string& path);

// Creates `path` and its missing parents with `mode` (like mkdir -p). True
// when the folder exists afterwards.
bool MakeFolders(const std::string& path, mode_t mode);

// Renames `path` to "PATH.damaged-YYYYMMDD-HHMMSS" (with "-N" added until the
// name is free; an existing file is never replaced). Returns the new name, or
// "" when the file could not be moved. Nothing is ever deleted.
std::string MoveAside(const std::string& path);

// Folder part of `path` ("." when there is none) and the last component.
std::string FolderOf(const std::string& path);
std::string BaseName(const std::string& path);

}  // namespace vxo::platform::files
