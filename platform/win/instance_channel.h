// The single-instance channel: reaching a window of another copy of the
// program by its window class.
//
// A window that serves its class listens on a Unix-domain socket
// "<folder>/vxo-window-<class>.sock" in the user's temporary folder
// (GetUserTempFolder). Another process connects, sends one message and waits
// for the answer; the serving window's procedure handles it on the UI thread
// as a sent message. Only processes of the same user are answered (checked
// with SO_PEERCRED), and only the messages the serving window names pass:
// another process of the user must not be able to drive the window with its
// other messages (some carry pointers of the receiving process).
//
// FindWindow and SendMessage use this channel by themselves; forms serve
// their class when their window is created. The functions below are for
// code that needs to serve or query a class explicitly.
//
// Library: vxo_win (needs VELMORA_WITH_GUI; the wire format is display-less).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/windef.h"

namespace vxo::platform {

// The socket path for `className` (unusual characters are hex-escaped so any
// class name gives one file name). Empty when there is no usable folder.
std::string InstanceChannelPath(const std::string& className);

// Starts serving `className` for `window` on the main loop: `messages` are
// the messages another process may send it (none: the window can be found
// but not sent anything). False when the socket cannot be made or a live
// process serves that class already (a stale socket left by a dead process
// is replaced). Serving stops when the window is destroyed or with
// StopServingWindowClass.
bool ServeWindowClass(HWND window, const std::string& className, const std::vector<UINT>& messages = {});
void StopServingWindowClass(HWND window);

// Whether some other process serves `className` now.
bool IsWindowClassServed(const std::string& className);

// Sends a message to the window serving `className` in another process and
// waits for its answer up to `timeoutMs`. False when nobody serves it, the
// message is refused, or no answer came in time; `result` is then untouched.
bool SendToWindowClass(const std::string& className, UINT message, WPARAM wParam, LPARAM lParam,
                       LRESULT* result, int timeoutMs = 10000);

// The wire format (host byte order; both ends run on the same machine): one
// request of 24 bytes, answered by one reply of 16 bytes.
struct ChannelRequest {
  std::uint32_t message = 0;
  std::uint32_t reserved = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
};
struct ChannelReply {
  std::uint32_t status = 0;  // 0 handled, 1 refused
  std::uint32_t reserved = 0;
  std::int64_t result = 0;
};
static_assert(sizeof(ChannelRequest) == 24 && sizeof(ChannelReply) == 16);

}  // namespace vxo::platform
