// Timers of the form framework, on GLib timeouts.
//
// Library: vxo_vcl (needs VELMORA_WITH_GUI).
#pragma once

#include <memory>

#include "platform/vcl/classes.h"

// Calls OnTimer every Interval milliseconds while Enabled, an OnTimer is set
// and Interval is above 0, from the UI thread's loop (also from nested
// loops). Changing Interval, OnTimer or Enabled restarts the count. A timer
// event that arrives while the previous OnTimer still runs (a message box
// inside the handler, say) is skipped, never nested.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  unsigned Interval() const { return FInterval; }  // 1000 by default
  void SetInterval(unsigned value);
  const TNotifyEvent& OnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent handler);

 private:
  void Restart();
  static int OnTimeout(void* self);

  bool FEnabled = true;
  unsigned FInterval = 1000;
  TNotifyEvent FOnTimer;
  unsigned FSource = 0;
  bool FRunning = false;
  std::shared_ptr<bool> FAlive;  // false once destroyed (for a handler that deletes its timer)
};
