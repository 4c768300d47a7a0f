// Top-level windows as layer surfaces (zwlr_layer_shell_v1, through
// gtk-layer-shell): on the top layer, anchored to the top-left corner of the
// screen's output, the margins being the position. Nothing else moves them,
// so a position set is a position had.
#include <gtk-layer-shell.h>
#include <gtk/gtk.h>

#include "platform/win/loop.h"
#include "platform/win/surface.h"

namespace vxo::platform::detail {
namespace {

constexpr const char* kNamespace = "velmora";

GdkRectangle OutputArea() {
  GdkRectangle area{};
  if (GdkMonitor* monitor = PrimaryMonitor()) gdk_monitor_get_geometry(monitor, &area);
  return area;
}

constexpr const char* kKeepAboveKey = "vxo-keep-above";

// Windows shown with the keyboard hold it until they hide or another
// window takes it. (wlroots compositors take the focus from a surface that
// turns to "on demand", so it cannot be handed back earlier.) The bar, which
// stays above all day, has it only when clicked.
GtkWindow* g_taking = nullptr;

void ForgetTaking(gpointer, GObject* gone) {
  if (reinterpret_cast<GObject*>(g_taking) == gone) g_taking = nullptr;
}

void ReleaseKeyboard() {
  if (!g_taking) return;
  gtk_layer_set_keyboard_mode(g_taking, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
  g_object_weak_unref(G_OBJECT(g_taking), ForgetTaking, nullptr);
  g_taking = nullptr;
}

void OnTakerHidden(GtkWidget* widget, gpointer) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(OnTakerHidden), nullptr);
  if (GTK_WINDOW(widget) == g_taking) ReleaseKeyboard();
}

// The window that stays above gets the keyboard when clicked, until another
// window takes it (wlroots compositors would give an "on demand" surface the
// keyboard when any surface maps).
GtkWindow* g_clicked = nullptr;

void ForgetClicked(gpointer, GObject* gone) {
  if (reinterpret_cast<GObject*>(g_clicked) == gone) g_clicked = nullptr;
}

void DropClicked() {
  if (!g_clicked) return;
  gtk_layer_set_keyboard_mode(g_clicked, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  g_object_weak_unref(G_OBJECT(g_clicked), ForgetClicked, nullptr);
  g_clicked = nullptr;
}

gboolean OnPress(GtkWidget* widget, GdkEvent*, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  if (!g_object_get_data(G_OBJECT(window), kKeepAboveKey) || g_clicked == window) return FALSE;
  DropClicked();
  g_clicked = window;
  g_object_weak_ref(G_OBJECT(window), ForgetClicked, nullptr);
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
  return FALSE;
}

void TakeKeyboard(GtkWindow* window) {
  if (g_object_get_data(G_OBJECT(window), kKeepAboveKey)) {
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    return;
  }
  if (g_taking == window) return;
  DropClicked();
  ReleaseKeyboard();
  g_taking = window;
  g_object_weak_ref(G_OBJECT(window), ForgetTaking, nullptr);
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
  g_signal_connect(window, "unmap", G_CALLBACK(OnTakerHidden), nullptr);
}

// The pointer's place on the output: the surface's margins and the
// pointer's place on the surface.
bool PointerOnOutput(GtkWindow* window, int* x, int* y) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = display ? gdk_seat_get_pointer(gdk_display_get_default_seat(display)) : nullptr;
  if (!gdk || !pointer) return false;
  int local_x = 0, local_y = 0;
  gdk_window_get_device_position(gdk, pointer, &local_x, &local_y, nullptr);
  const GdkRectangle output = OutputArea();
  *x = output.x + gtk_layer_get_margin(window, GTK_LAYER_SHELL_EDGE_LEFT) + local_x;
  *y = output.y + gtk_layer_get_margin(window, GTK_LAYER_SHELL_EDGE_TOP) + local_y;
  return true;
}

class LayerSurfaces final : public SurfaceService {
 public:
  bool PlacesDirectly() const override { return true; }

  void Prepare(GtkWindow* window) override {
    gtk_layer_init_for_window(window);
    gtk_layer_set_namespace(window, kNamespace);
    gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_TOP);
    if (GdkMonitor* monitor = PrimaryMonitor()) gtk_layer_set_monitor(window, monitor);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
    gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
    g_signal_connect(window, "button-press-event", G_CALLBACK(OnPress), nullptr);
    // A layer surface has no window manager frame, and a frame drawn by
    // GTK would only shift the page.
    gtk_window_set_decorated(window, FALSE);
  }

  void SetDecorated(GtkWindow*, bool) override {}
  bool ButtonHeld() const override { return AnyButtonDown(); }

  void Move(GtkWindow* window, int x, int y) override {
    const GdkRectangle output = OutputArea();
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, x - output.x);
    gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, y - output.y);
    // GDK keeps the position it is given, and the pages' views report it
    // (window.screenLeft): Wayland itself tells no client where it is.
    gtk_window_move(window, x, y);
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_move(gdk, x, y);
  }

  void Resize(GtkWindow* window, int width, int height) override {
    // The surface's size is what the window asks for: a resize alone is
    // never committed to a layer surface (nor drawn) when the content asks
    // for less, as a client area does.
    gtk_widget_set_size_request(GTK_WIDGET(window), width, height);
    gtk_window_resize(window, width, height);
  }

  void SetKeepAbove(GtkWindow* window, bool above) override {
    // Every window is on the top layer; the mark decides the keyboard.
    g_object_set_data(G_OBJECT(window), kKeepAboveKey, above ? GINT_TO_POINTER(1) : nullptr);
    if (above && g_taking == window) ReleaseKeyboard();
    if (above) gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  }

  void PrepareMessageBox(GtkWindow* box) override {
    // Centred on the output above every window, the keyboard its own until
    // it is answered.
    gtk_window_set_transient_for(box, nullptr);
    gtk_layer_init_for_window(box);
    gtk_layer_set_namespace(box, kNamespace);
    gtk_layer_set_layer(box, GTK_LAYER_SHELL_LAYER_OVERLAY);
    if (GdkMonitor* monitor = PrimaryMonitor()) gtk_layer_set_monitor(box, monitor);
    gtk_layer_set_keyboard_mode(box, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
  }

  GtkWindow* NewPopup() override {
    GtkWindow* popup = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_layer_init_for_window(popup);
    gtk_layer_set_namespace(popup, kNamespace);
    gtk_layer_set_layer(popup, GTK_LAYER_SHELL_LAYER_OVERLAY);
    if (GdkMonitor* monitor = PrimaryMonitor()) gtk_layer_set_monitor(popup, monitor);
    gtk_layer_set_anchor(popup, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
    gtk_layer_set_anchor(popup, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
    gtk_window_set_decorated(popup, FALSE);
    return popup;
  }

  void MovePopup(GtkWindow* popup, int x, int y) override { Move(popup, x, y); }

  void PrepareMap(GtkWindow* window, int x, int y, bool activate) override {
    Move(window, x, y);
    if (activate) {
      TakeKeyboard(window);
    } else if (g_taking != window) {
      gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
    }
  }

  void Activate(GtkWindow* window) override {
    if (gtk_widget_get_mapped(GTK_WIDGET(window))) TakeKeyboard(window);
  }

  void RunDrag(GtkWindow* window, int, POINT, unsigned, bool, int,
               const std::function<void(int, int)>& step) override {
    // The compositor moves nothing: the program follows the pointer itself.
    // Nor does it hold the pointer for a layer surface while the button is
    // down: once the pointer outruns the surface, its events go elsewhere,
    // and the drag ends there, as at the button's release.
    int last_x = 0, last_y = 0;
    if (!PointerOnOutput(window, &last_x, &last_y)) return;
    GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window));
    bool over = false;
    SetPointerEventFilter([&](GdkEvent* event) {
      switch (event->type) {
        case GDK_BUTTON_RELEASE:
          over = true;
          return true;
        case GDK_LEAVE_NOTIFY:
          // Leaving the surface, not moving between its inner windows.
          if (gdk_window_get_toplevel(event->crossing.window) == own && event->crossing.detail != GDK_NOTIFY_INFERIOR)
            over = true;
          return false;
        case GDK_MOTION_NOTIFY: {
          int x = 0, y = 0;
          if (PointerOnOutput(window, &x, &y) && (x != last_x || y != last_y)) {
            const int dx = x - last_x, dy = y - last_y;
            last_x = x;
            last_y = y;
            step(dx, dy);
          }
          return true;
        }
        default:
          return false;
      }
    });
    RunLoopUntil([&] { return over; }, 120000);
    SetPointerEventFilter(nullptr);
  }
};

}  // namespace

void InstallLayerSurfaces() {
  static auto* layers = new LayerSurfaces;  // outlives static destructors
  SetSurfaceService(layers);
}

}  // namespace vxo::platform::detail
