// Pumping the main loop in tests: a step, a moment, or until a condition
// holds.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace vxo::testing {

// Handles whatever is ready on the calling thread's loop, without waiting.
// Tests of components replace it with the program's own loop step, so that
// posted window messages are dispatched as well.
inline std::function<void()>& PumpOnce() {
  static std::function<void()> pump = [] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  };
  return pump;
}

// Runs the loop for a moment (at most `ms` milliseconds).
inline void PumpFor(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    PumpOnce()();
    g_usleep(2000);
  }
}

// Runs the main context until `done` holds or `timeout_ms` pass.
inline bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 20000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    PumpOnce()();
    if (done()) return true;
    g_usleep(5000);
  }
  return done();
}

}  // namespace vxo::testing
