// Variables the program sets in its own environment for the engine's
// processes only (GL switches for WebKit's web processes), and the user's own
// values of them for every program the bar opens.
#pragma once

typedef struct _GAppLaunchContext GAppLaunchContext;

namespace vxo::platform {

// Sets `name` to `value` in the process's environment; the value the user
// had before the first change is kept for UserLaunchContext.
void SetEngineVariable(const char* name, const char* value);

// Puts the user's own value of `name` back (or unsets it); it is no longer
// the engine's.
void GiveBackEngineVariable(const char* name);

// A launch context (unref it) whose children get the user's environment:
// every engine variable as the user had it. Hand it to GIO's launchers.
GAppLaunchContext* UserLaunchContext();

}  // namespace vxo::platform
