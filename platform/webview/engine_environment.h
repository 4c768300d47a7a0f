// The environment the program's process and its web processes start from,
// set in one place: PrepareEngineEnvironment first thing in main, before GTK
// opens the display or WebKit starts; EngineContext makes WebKit's context.
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace vxo::webview {

// Before GTK and WebKit start (once; EngineContext calls it too, for programs
// that did not). Variables the user set are kept.
void PrepareEngineEnvironment();

// WebKit's (default) context. The first call makes it and then gives the
// web processes, which start later from this environment, what they need.
WebKitWebContext* EngineContext();

}  // namespace vxo::webview
