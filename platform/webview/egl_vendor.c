/* The program's own EGL vendor for libglvnd, loaded into the web processes
   only (the program names it to them in __EGL_VENDOR_LIBRARY_FILENAMES).

   WebKit's web process makes an EGL display for its default context when it
   starts and aborts when it gets none. Given a GL driver, that display loads
   Mesa's software renderer and LLVM (tens of megabytes) into every web
   process, though the program never draws with GL: hardware acceleration is
   off in every view. This vendor gives the web process a display that
   initialises and has nothing: no configs, no surfaces, no contexts, no
   images, no syncs. WebKit then paints with its CPU path, as it does with
   acceleration off on any machine.

   Everything but making, initialising, querying and ending that one display
   is refused with an EGL error. The vendor depends on nothing but the C
   library and libglvnd's vendor interface. */
#include <glvnd/libeglabi.h>

#include <string.h>

#define VXO_EXPORT __attribute__((visibility("default")))

/* The one display: its address is the handle. */
static int g_displayObject;
#define THE_DISPLAY ((EGLDisplay)&g_displayObject)

static __thread EGLint t_error = EGL_SUCCESS;

static EGLBoolean Fail(EGLint error) {
  t_error = error;
  return EGL_FALSE;
}

static EGLBoolean Succeed(void) {
  t_error = EGL_SUCCESS;
  return EGL_TRUE;
}

/* EGL_BAD_DISPLAY for any handle but ours. */
static EGLBoolean Ours(EGLDisplay display) {
  return display == THE_DISPLAY ? Succeed() : Fail(EGL_BAD_DISPLAY);
}

/* ---------------------------------------------------------------- the display */

static EGLDisplay GetPlatformDisplay(EGLenum platform, void* native, const EGLAttrib* attributes) {
  (void)attributes;
  /* Only the display without a window system: the one WebKit asks for when
     it has no hardware. A native display of any other kind stays with
     whatever other vendor takes it. */
  if (platform == EGL_PLATFORM_SURFACELESS_MESA && native == EGL_DEFAULT_DISPLAY) return THE_DISPLAY;
  return EGL_NO_DISPLAY;
}

static EGLBoolean GetSupportsApi(EGLenum api) { return api == EGL_OPENGL_ES_API || api == EGL_OPENGL_API; }

static const char* GetVendorString(int name) {
  if (name == __EGL_VENDOR_STRING_PLATFORM_EXTENSIONS) return "EGL_EXT_platform_base EGL_MESA_platform_surfaceless";
  return NULL;
}

static EGLBoolean Initialize(EGLDisplay display, EGLint* major, EGLint* minor) {
  if (!Ours(display)) return EGL_FALSE;
  if (major) *major = 1;
  if (minor) *minor = 5;
  return EGL_TRUE;
}

static EGLBoolean Terminate(EGLDisplay display) { return Ours(display); }

static const char* QueryString(EGLDisplay display, EGLint name) {
  if (display == EGL_NO_DISPLAY) {
    /* libglvnd answers the client extensions itself. */
    Fail(EGL_BAD_DISPLAY);
    return NULL;
  }
  if (!Ours(display)) return NULL;
  switch (name) {
    case EGL_VENDOR:
      return "Velmora (no GL)";
    case EGL_VERSION:
      return "1.5 Velmora";
    case EGL_CLIENT_APIS:
      return "OpenGL_ES OpenGL";
    case EGL_EXTENSIONS:
      return "";
    default:
      Fail(EGL_BAD_PARAMETER);
      return NULL;
  }
}

static EGLint GetError(void) {
  EGLint error = t_error;
  t_error = EGL_SUCCESS;
  return error;
}

/* ---------------------------------------------------------------- configs: none */

static EGLBoolean GetConfigs(EGLDisplay display, EGLConfig* configs, EGLint size, EGLint* count) {
  (void)configs;
  (void)size;
  if (!Ours(display)) return EGL_FALSE;
  if (!count) return Fail(EGL_BAD_PARAMETER);
  *count = 0;
  return EGL_TRUE;
}

static EGLBoolean ChooseConfig(EGLDisplay display, const EGLint* attributes, EGLConfig* configs, EGLint size,
                               EGLint* count) {
  (void)attributes;
  return GetConfigs(display, configs, size, count);
}

static EGLBoolean GetConfigAttrib(EGLDisplay display, EGLConfig config, EGLint attribute, EGLint* value) {
  (void)config;
  (void)attribute;
  (void)value;
  return Ours(display) ? Fail(EGL_BAD_CONFIG) : EGL_FALSE;
}

/* ---------------------------------------------------------------- contexts and surfaces: refused */

static EGLContext CreateContext(EGLDisplay display, EGLConfig config, EGLContext share, const EGLint* attributes) {
  (void)config;
  (void)share;
  (void)attributes;
  if (Ours(display)) Fail(EGL_BAD_CONFIG);
  return EGL_NO_CONTEXT;
}

static EGLSurface NoSurface(EGLDisplay display) {
  if (Ours(display)) Fail(EGL_BAD_CONFIG);
  return EGL_NO_SURFACE;
}

static EGLSurface CreateWindowSurface(EGLDisplay display, EGLConfig config, EGLNativeWindowType window,
                                      const EGLint* attributes) {
  (void)config;
  (void)window;
  (void)attributes;
  return NoSurface(display);
}

static EGLSurface CreatePixmapSurface(EGLDisplay display, EGLConfig config, EGLNativePixmapType pixmap,
                                      const EGLint* attributes) {
  (void)config;
  (void)pixmap;
  (void)attributes;
  return NoSurface(display);
}

static EGLSurface CreatePbufferSurface(EGLDisplay display, EGLConfig config, const EGLint* attributes) {
  (void)config;
  (void)attributes;
  return NoSurface(display);
}

static EGLSurface CreatePbufferFromClientBuffer(EGLDisplay display, EGLenum type, EGLClientBuffer buffer,
                                                EGLConfig config, const EGLint* attributes) {
  (void)type;
  (void)buffer;
  (void)config;
  (void)attributes;
  return NoSurface(display);
}

static EGLSurface CreatePlatformWindowSurface(EGLDisplay display, EGLConfig config, void* window,
                                              const EGLAttrib* attributes) {
  (void)config;
  (void)window;
  (void)attributes;
  return NoSurface(display);
}

static EGLSurface CreatePlatformPixmapSurface(EGLDisplay display, EGLConfig config, void* pixmap,
                                              const EGLAttrib* attributes) {
  (void)config;
  (void)pixmap;
  (void)attributes;
  return NoSurface(display);
}

/* A handle this display never made. */
static EGLBoolean DestroyContext(EGLDisplay display, EGLContext context) {
  (void)context;
  return Ours(display) ? Fail(EGL_BAD_CONTEXT) : EGL_FALSE;
}

static EGLBoolean BadSurface(EGLDisplay display) { return Ours(display) ? Fail(EGL_BAD_SURFACE) : EGL_FALSE; }

static EGLBoolean DestroySurface(EGLDisplay display, EGLSurface surface) {
  (void)surface;
  return BadSurface(display);
}

static EGLBoolean QuerySurface(EGLDisplay display, EGLSurface surface, EGLint attribute, EGLint* value) {
  (void)surface;
  (void)attribute;
  (void)value;
  return BadSurface(display);
}

static EGLBoolean SurfaceAttrib(EGLDisplay display, EGLSurface surface, EGLint attribute, EGLint value) {
  (void)surface;
  (void)attribute;
  (void)value;
  return BadSurface(display);
}

static EGLBoolean BindTexImage(EGLDisplay display, EGLSurface surface, EGLint buffer) {
  (void)surface;
  (void)buffer;
  return BadSurface(display);
}

static EGLBoolean ReleaseTexImage(EGLDisplay display, EGLSurface surface, EGLint buffer) {
  (void)surface;
  (void)buffer;
  return BadSurface(display);
}

static EGLBoolean SwapBuffers(EGLDisplay display, EGLSurface surface) {
  (void)surface;
  return BadSurface(display);
}

static EGLBoolean CopyBuffers(EGLDisplay display, EGLSurface surface, EGLNativePixmapType target) {
  (void)surface;
  (void)target;
  return BadSurface(display);
}

static EGLBoolean QueryContext(EGLDisplay display, EGLContext context, EGLint attribute, EGLint* value) {
  (void)context;
  (void)attribute;
  (void)value;
  return Ours(display) ? Fail(EGL_BAD_CONTEXT) : EGL_FALSE;
}

/* Releasing (no context, no surfaces) is all that can be made current. */
static EGLBoolean MakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read, EGLContext context) {
  if (context == EGL_NO_CONTEXT && draw == EGL_NO_SURFACE && read == EGL_NO_SURFACE) return Succeed();
  return Ours(display) ? Fail(EGL_BAD_CONTEXT) : EGL_FALSE;
}

static EGLBoolean SwapInterval(EGLDisplay display, EGLint interval) {
  (void)interval;
  /* Only with a surface current, and none ever is. */
  return Ours(display) ? Fail(EGL_BAD_SURFACE) : EGL_FALSE;
}

/* Nothing is ever current: there is nothing to wait for or release. */
static EGLBoolean BindApi(EGLenum api) { return GetSupportsApi(api) ? Succeed() : Fail(EGL_BAD_PARAMETER); }
static EGLBoolean ReleaseThread(void) { return Succeed(); }
static EGLBoolean WaitClient(void) { return Succeed(); }
static EGLBoolean WaitGL(void) { return Succeed(); }
static EGLBoolean WaitNative(EGLint engine) {
  (void)engine;
  return Succeed();
}

/* ---------------------------------------------------------------- images and syncs: refused */

static EGLImage CreateImage(EGLDisplay display, EGLContext context, EGLenum target, EGLClientBuffer buffer,
                            const EGLAttrib* attributes) {
  (void)context;
  (void)target;
  (void)buffer;
  (void)attributes;
  if (Ours(display)) Fail(EGL_BAD_PARAMETER);
  return EGL_NO_IMAGE;
}

static EGLBoolean DestroyImage(EGLDisplay display, EGLImage image) {
  (void)image;
  return Ours(display) ? Fail(EGL_BAD_PARAMETER) : EGL_FALSE;
}

static EGLSync CreateSync(EGLDisplay display, EGLenum type, const EGLAttrib* attributes) {
  (void)type;
  (void)attributes;
  /* A fence needs a current context. */
  if (Ours(display)) Fail(EGL_BAD_MATCH);
  return EGL_NO_SYNC;
}

static EGLBoolean BadSync(EGLDisplay display) { return Ours(display) ? Fail(EGL_BAD_PARAMETER) : EGL_FALSE; }

static EGLBoolean DestroySync(EGLDisplay display, EGLSync sync) {
  (void)sync;
  return BadSync(display);
}

static EGLint ClientWaitSync(EGLDisplay display, EGLSync sync, EGLint flags, EGLTime timeout) {
  (void)sync;
  (void)flags;
  (void)timeout;
  BadSync(display);
  return EGL_FALSE;
}

static EGLBoolean WaitSync(EGLDisplay display, EGLSync sync, EGLint flags) {
  (void)sync;
  (void)flags;
  return BadSync(display);
}

static EGLBoolean GetSyncAttrib(EGLDisplay display, EGLSync sync, EGLint attribute, EGLAttrib* value) {
  (void)sync;
  (void)attribute;
  (void)value;
  return BadSync(display);
}

/* ---------------------------------------------------------------- the vendor interface */

typedef void (*Function)(void);

static const struct {
  const char* name;
  Function function;
} kFunctions[] = {
    {"eglBindAPI", (Function)BindApi},
    {"eglBindTexImage", (Function)BindTexImage},
    {"eglChooseConfig", (Function)ChooseConfig},
    {"eglClientWaitSync", (Function)ClientWaitSync},
    {"eglCopyBuffers", (Function)CopyBuffers},
    {"eglCreateContext", (Function)CreateContext},
    {"eglCreateImage", (Function)CreateImage},
    {"eglCreatePbufferFromClientBuffer", (Function)CreatePbufferFromClientBuffer},
    {"eglCreatePbufferSurface", (Function)CreatePbufferSurface},
    {"eglCreatePixmapSurface", (Function)CreatePixmapSurface},
    {"eglCreatePlatformPixmapSurface", (Function)CreatePlatformPixmapSurface},
    {"eglCreatePlatformWindowSurface", (Function)CreatePlatformWindowSurface},
    {"eglCreateSync", (Function)CreateSync},
    {"eglCreateWindowSurface", (Function)CreateWindowSurface},
    {"eglDestroyContext", (Function)DestroyContext},
    {"eglDestroyImage", (Function)DestroyImage},
    {"eglDestroySurface", (Function)DestroySurface},
    {"eglDestroySync", (Function)DestroySync},
    {"eglGetConfigAttrib", (Function)GetConfigAttrib},
    {"eglGetConfigs", (Function)GetConfigs},
    {"eglGetError", (Function)GetError},
    {"eglGetSyncAttrib", (Function)GetSyncAttrib},
    {"eglInitialize", (Function)Initialize},
    {"eglMakeCurrent", (Function)MakeCurrent},
    {"eglQueryContext", (Function)QueryContext},
    {"eglQueryString", (Function)QueryString},
    {"eglQuerySurface", (Function)QuerySurface},
    {"eglReleaseTexImage", (Function)ReleaseTexImage},
    {"eglReleaseThread", (Function)ReleaseThread},
    {"eglSurfaceAttrib", (Function)SurfaceAttrib},
    {"eglSwapBuffers", (Function)SwapBuffers},
    {"eglSwapInterval", (Function)SwapInterval},
    {"eglTerminate", (Function)Terminate},
    {"eglWaitClient", (Function)WaitClient},
    {"eglWaitGL", (Function)WaitGL},
    {"eglWaitNative", (Function)WaitNative},
    {"eglWaitSync", (Function)WaitSync},
};

/* The core functions above; no extension and no GL function exists here. */
static void* GetProcAddress(const char* name) {
  for (size_t i = 0; i < sizeof kFunctions / sizeof kFunctions[0]; i++) {
    if (strcmp(kFunctions[i].name, name) == 0) {
      /* The interface hands functions over as object pointers. */
      void* address;
      memcpy(&address, &kFunctions[i].function, sizeof address);
      return address;
    }
  }
  return NULL;
}

static void* GetDispatchAddress(const char* name) {
  (void)name;
  return NULL;
}

static void SetDispatchIndex(const char* name, int index) {
  (void)name;
  (void)index;
}

VXO_EXPORT EGLBoolean __egl_Main(uint32_t version, const __EGLapiExports* exports, __EGLvendorInfo* vendor,
                                 __EGLapiImports* imports);

EGLBoolean __egl_Main(uint32_t version, const __EGLapiExports* exports, __EGLvendorInfo* vendor,
                      __EGLapiImports* imports) {
  (void)vendor;
  if (EGL_VENDOR_ABI_GET_MAJOR_VERSION(version) != EGL_VENDOR_ABI_MAJOR_VERSION) return EGL_FALSE;
  (void)exports;
  memset(imports, 0, sizeof *imports);
  imports->getPlatformDisplay = GetPlatformDisplay;
  imports->getSupportsAPI = GetSupportsApi;
  imports->getVendorString = GetVendorString;
  imports->getProcAddress = GetProcAddress;
  imports->getDispatchAddress = GetDispatchAddress;
  imports->setDispatchIndex = SetDispatchIndex;
  return EGL_TRUE;
}
