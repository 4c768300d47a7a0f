// Times a start of a bar-like program: starts it, waits until a window of the
// given X11 class is viewable (the bar with its page loaded), then until its
// message line (a 200 x 20 rectangle from x 120, y 2 of the window) shows
// text, that is more than eight colours. Prints both times in milliseconds
// from the start, then ends the program.
//
//   start_probe CLASS TIMEOUT_S PROGRAM [ARGS...]
// Output: "visible_ms=N post_ms=N" (-1 for what did not happen in time).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

void Sleep(int ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

bool HasClass(Display* d, Window w, const char* cls) {
  XClassHint hint{};
  if (!XGetClassHint(d, w, &hint)) return false;
  bool match = (hint.res_class && !std::strcmp(hint.res_class, cls)) || (hint.res_name && !std::strcmp(hint.res_name, cls));
  if (hint.res_class) XFree(hint.res_class);
  if (hint.res_name) XFree(hint.res_name);
  return match;
}

// Windows of the class among the root's children and their children (a
// window manager's frames hold the clients one level down).
std::vector<Window> Find(Display* d, const char* cls) {
  std::vector<Window> found;
  Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, root, &root, &parent, &kids, &n)) return found;
  for (unsigned k = 0; k < n; ++k) {
    if (HasClass(d, kids[k], cls)) {
      found.push_back(kids[k]);
      continue;
    }
    Window r2, p2, *inner = nullptr;
    unsigned m = 0;
    if (XQueryTree(d, kids[k], &r2, &p2, &inner, &m)) {
      for (unsigned j = 0; j < m; ++j)
        if (HasClass(d, inner[j], cls)) found.push_back(inner[j]);
      if (inner) XFree(inner);
    }
  }
  if (kids) XFree(kids);
  return found;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

int Colours(Display* d, Window w) {
  XImage* image = XGetImage(d, w, 120, 2, 200, 20, AllPlanes, ZPixmap);
  if (!image) return 0;
  std::set<unsigned long> colours;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 200; ++x) colours.insert(XGetPixel(image, x, y));
  XDestroyImage(image);
  return static_cast<int>(colours.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: start_probe CLASS TIMEOUT_S PROGRAM [ARGS...]\n");
    return 2;
  }
  const char* cls = argv[1];
  double timeout = std::atof(argv[2]) * 1000.0;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "start_probe: no display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreErrors);
  double t0 = NowMs();
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  double visible = -1, post = -1;
  Window bar = 0;
  while (NowMs() - t0 < timeout && visible < 0) {
    for (Window w : Find(d, cls)) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width >= 300) {
        bar = w;
        visible = NowMs() - t0;
        break;
      }
    }
    if (visible < 0) Sleep(4);
  }
  while (bar && NowMs() - t0 < timeout && post < 0) {
    if (Colours(d, bar) > 8)
      post = NowMs() - t0;
    else
      Sleep(8);
  }
  std::printf("visible_ms=%.0f post_ms=%.0f\n", visible, post);
  std::fflush(stdout);
  kill(-child, SIGTERM);
  kill(child, SIGTERM);
  for (int k = 0; k < 500; ++k) {
    if (waitpid(child, nullptr, WNOHANG) == child) {
      child = 0;
      break;
    }
    Sleep(10);
  }
  if (child) {
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  XCloseDisplay(d);
  return 0;
}
