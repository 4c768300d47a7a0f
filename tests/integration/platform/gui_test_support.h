// Helpers for the platform's desktop tests: waiting for conditions while the
// loop runs, running X tools, reading window properties.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/win/loop.h"
#include "platform/win/window.h"

namespace vxo::testing {

// Runs the loop until `condition` holds or `timeoutMs` passes (generous:
// the machine may be loaded). Returns the condition's final value.
// The condition is looked at after every event and at least every 20 ms,
// so it may watch things outside the loop (another process, the X server).
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 15000);

// Runs a shell command and returns its standard output (trailing newline
// removed); `status` receives the exit status.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 512> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  const int rc = pclose(pipe);
  if (status) *status = rc;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The X11 window id of a top-level window of ours.
std::string XidOf(HWND window);

// xprop's answer for one property of a window.
inline std::string Property(HWND window, const std::string& name) {
  return RunCommand("xprop -id " + XidOf(window) + " " + name + " 2>&1");
}

// Another client of the X display (its own connection) that grabs a key on
// the root window, as another program holding a hot key does. Null when it
// cannot connect. Disconnect releases the grab.
struct OtherClient;
OtherClient* GrabKeyAsAnotherClient(const char* keySymbol, bool ctrl, bool shift);
void Disconnect(OtherClient* client);

// Whether some client (the window manager during a move or size loop)
// holds the pointer grabbed now, asked over a connection of its own.
bool PointerGrabbedElsewhere();

// Gives a private runtime folder to this test process (and its children).
inline std::string UsePrivateRuntimeFolder() {
  char pattern[] = "/tmp/vxo-gui-run-XXXXXX";
  const char* folder = mkdtemp(pattern);
  if (!folder) return {};
  setenv("XDG_RUNTIME_DIR", folder, 1);
  return folder;
}

}  // namespace vxo::testing
