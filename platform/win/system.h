// System facts and settings the program asks for.
//
// Two libraries provide these: the display-less part (clock, temporary
// folder, working set, the drag setting) is in vxo_win_sys; the screen and
// cursor part needs the display and is in vxo_win (VELMORA_WITH_GUI).
#pragma once

#include <string>

#include "platform/win/windef.h"

// ---- display-less (vxo_win_sys) -------------------------------------------

// Milliseconds since an arbitrary start (a monotonic clock), wrapping at
// 2^32 as on Windows: compare with unsigned differences.
DWORD GetTickCount();

// The current user's temporary folder, ending with "/": $XDG_RUNTIME_DIR
// when it is set and is a folder owned by the user with mode 0700; otherwise
// a folder "vexo-<uid>" under $TMPDIR (or /tmp) that this function creates
// with mode 0700 or accepts only when it is owned by the user, is not a
// symbolic link and has no group or other access. Empty when no such folder
// can be had (the caller must then not write anything).
std::string GetUserTempFolder();

// GetTempPath: copies the temporary folder (above) with its final "/" into
// `buffer` when it fits with its terminating zero. Returns the length
// without the zero, or the size needed (zero included) when `size` is too
// small, or 0 on failure.
DWORD GetTempPath(DWORD size, char* buffer);
// GetTempFileName: creates a new empty file "<folder>/<prefix up to 3
// characters><hex number>.tmp" with mode 0600 (never an existing one) and
// writes its full name into `buffer` (at least 4096 bytes). Returns the
// number used, 0 on failure. `unique` must be 0.
UINT GetTempFileName(const char* folder, const char* prefix, UINT unique, char* buffer);

// The working-set trim of the process: gives freed heap memory back to the
// system (malloc_trim). Any other process handle than GetCurrentProcess()
// fails. The sizes must both be (SIZE_T)-1, as the program passes them.
HANDLE GetCurrentProcess();
BOOL SetProcessWorkingSetSize(HANDLE process, std::uintptr_t minimum, std::uintptr_t maximum);

// SystemParametersInfo, for the actions the program uses:
//  SPI_GETDRAGFULLWINDOWS: *(BOOL*)param = whether windows are dragged in
//     full (a value this layer keeps; TRUE at start);
//  SPI_SETDRAGFULLWINDOWS: uiParam is the new value;
//  SPI_GETWORKAREA: *(RECT*)param = the work area (needs the display: in
//     vxo_win; in a display-less program it fails).
// Other actions fail (FALSE).
constexpr UINT SPI_GETWORKAREA = 0x0030;
constexpr UINT SPI_GETDRAGFULLWINDOWS = 0x0026;
constexpr UINT SPI_SETDRAGFULLWINDOWS = 0x0025;
BOOL SystemParametersInfo(UINT action, UINT uiParam, void* param, UINT winIni);

// ---- with the display (vxo_win) -------------------------------------------

// GetSystemMetrics: SM_CXSCREEN, SM_CYSCREEN (the primary monitor's size in
// pixels); 0 for anything else.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
int GetSystemMetrics(int index);

// The screen position of the mouse cursor.
BOOL GetCursorPos(POINT* point);

namespace vxo::platform {

// The work area of the primary monitor (the screen without panels and docks,
// as the window manager reports it; the whole screen without one).
RECT GetWorkArea();

// Hook for the display part of SystemParametersInfo (set by vxo_win).
using WorkAreaProvider = RECT (*)();
void SetWorkAreaProvider(WorkAreaProvider provider);

}  // namespace vxo::platform
