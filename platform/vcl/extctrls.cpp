/*
 * Drives each timer with one repeating GLib timeout, which exists only while the timer is enabled
 * and has an interval and a handler. Setters that change one of these go through Restart, which
 * replaces the source. OnTimeout runs the handler and then decides whether its source goes on.
 */
#include "platform/vcl/extctrls.h"

#include <glib.h>

#include <memory>

#include "platform/vcl/forms.h"

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {}

TTimer::~TTimer() {
  if (FSource) g_source_remove(FSource);
  // Tells an OnTimeout still on the stack not to touch the timer again.
  if (FAlive) *FAlive = false;
}

void TTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  Restart();
}

void TTimer::SetInterval(unsigned value) {
  if (value == FInterval) return;
  FInterval = value;
  Restart();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  FOnTimer = std::move(handler);
  Restart();
}

void TTimer::Restart() {
  if (FSource) {
    g_source_remove(FSource);
    FSource = 0;
  }
  if (FEnabled && FInterval > 0 && FOnTimer) FSource = g_timeout_add(FInterval, OnTimeout, this);
}

int TTimer::OnTimeout(void* data) {
  auto* self = static_cast<TTimer*>(data);
  if (self->FRunning) return G_SOURCE_CONTINUE;  // still inside the last one
  const guint source = self->FSource;
  // A copy, because the handler may call SetOnTimer and replace itself.
  TNotifyEvent handler = self->FOnTimer;
  if (!self->FAlive) self->FAlive = std::make_shared<bool>(true);
  std::shared_ptr<bool> alive = self->FAlive;
  self->FRunning = true;
  try {
    if (handler) handler(self);
  } catch (...) {
    Application->HandleException(self);
  }
  if (!*alive) return G_SOURCE_REMOVE;  // the handler destroyed the timer
  self->FRunning = false;
  // A restart inside the handler made a new source; this one is gone then.
  return self->FSource == source ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}
