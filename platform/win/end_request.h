// Requests from outside to end the program, as a desktop program on Linux
// gets them:
//
//   SIGTERM  the session ends (systemd stops the session's scope at logout
//            and shutdown), or someone runs `kill`;
//   SIGINT   Ctrl+C in the terminal it was started from;
//   SIGHUP   its terminal or login session went away.
//
// The handler runs from the main loop (GLib's unix signal sources), never
// inside the signal itself, so it may do anything a menu command may do.
// It runs for the first request only: from then on these signals have their
// default action again, so a second Ctrl+C ends a quit that hangs.
//
// Library: vxo_win_sys (display-less; needs the GLib main loop to run).
#pragma once

#include <functional>

namespace vxo::platform {

// The signal number (SIGTERM, SIGINT or SIGHUP) that asked.
using EndRequestHandler = std::function<void(int signal)>;

// Starts watching with `handler`, replacing an earlier one; an empty
// function stops watching and gives the signals their default action back.
void SetEndRequestHandler(EndRequestHandler handler);

}  // namespace vxo::platform
