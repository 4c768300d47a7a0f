// System facts and settings the program asks for.
//
// All of it is in vxo_win_sys (display-less): the clock, the temporary
// folder, the working set, the drag setting, and the screen and cursor
// through the screen service, whose desktop implementation vxo_win installs
// when it opens the display (VELMORA_WITH_GUI).
#pragma once

#include <string>

#include "platform/win/windef.h"

// ---- clock, folders, process ---------------------------------------------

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
//  SPI_GETWORKAREA: *(RECT*)param = the work area (fails without a display).
// Other actions fail (FALSE).
constexpr UINT SPI_GETWORKAREA = 0x0030;
constexpr UINT SPI_GETDRAGFULLWINDOWS = 0x0026;
constexpr UINT SPI_SETDRAGFULLWINDOWS = 0x0025;
BOOL SystemParametersInfo(UINT action, UINT uiParam, void* param, UINT winIni);

// ---- the screen and the cursor --------------------------------------------

// GetSystemMetrics: SM_CXSCREEN, SM_CYSCREEN (the primary monitor's size in
// pixels); 0 for anything else, and without a display.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
int GetSystemMetrics(int index);

// The screen position of the mouse cursor; FALSE without a display.
BOOL GetCursorPos(POINT* point);

namespace vxo::platform {

// The work area of the primary monitor (the screen without panels and docks,
// as the window manager reports it; the whole screen without one); empty
// without a display.
RECT GetWorkArea();

// The screen and the cursor behind the functions above: a narrow interface.
// The desktop's (the primary monitor, GDK's pointer) is installed when the
// display opens (InitializeDesktop, loop.h); until then there is no screen
// and no cursor. Tests install their own.
class ScreenService {
 public:
  virtual ~ScreenService() = default;
  // The primary monitor's size in pixels (0 without one).
  virtual int Width() = 0;
  virtual int Height() = 0;
  // False when there is no display to ask.
  virtual bool WorkArea(RECT* area) = 0;
  virtual bool CursorPosition(POINT* point) = 0;
};

// Installs the service the functions above use; null restores the
// desktop's. The caller keeps ownership.
void SetScreenService(ScreenService* service);
ScreenService& CurrentScreenService();
// The desktop's service, set when the display opens (vxo_win).
void SetDesktopScreenService(ScreenService* service);

}  // namespace vxo::platform
