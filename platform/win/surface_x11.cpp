// Top-level windows under an X window manager (also through XWayland): the
// window manager places and moves them; the program asks.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/win/loop.h"
#include "platform/win/messages.h"
#include "platform/win/surface.h"
#include "platform/win/system.h"

namespace vxo::platform::detail {

bool AnyButtonDown() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return false;
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &mask);
  return (mask & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0;
}

namespace {

// Every window of the program names its desktop entry (velmora.desktop):
// a desktop that matches windows to applications by their class finds the
// bar's class in the entry, and the other windows (the login window, the
// dialog, message boxes) by this, instead of showing their class name.
void NameApplication(GtkWidget* widget, gpointer) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk && GDK_IS_X11_WINDOW(gdk)) gdk_x11_window_set_utf8_property(gdk, "_GTK_APPLICATION_ID", "velmora");
}

void NameApplicationOnRealize(GtkWindow* window) {
  g_signal_connect(window, "realize", G_CALLBACK(NameApplication), nullptr);
  if (gtk_widget_get_realized(GTK_WIDGET(window))) NameApplication(GTK_WIDGET(window), nullptr);
}

class X11Surfaces final : public SurfaceService {
 public:
  bool PlacesDirectly() const override { return false; }
  bool ButtonHeld() const override { return AnyButtonDown(); }
  void Prepare(GtkWindow* window) override { NameApplicationOnRealize(window); }
  void SetDecorated(GtkWindow* window, bool decorated) override { gtk_window_set_decorated(window, decorated); }
  void Move(GtkWindow* window, int x, int y) override { gtk_window_move(window, x, y); }
  void Resize(GtkWindow* window, int width, int height) override { gtk_window_resize(window, width, height); }
  void SetKeepAbove(GtkWindow* window, bool above) override { gtk_window_set_keep_above(window, above); }
  void PrepareMessageBox(GtkWindow* box) override { NameApplicationOnRealize(box); }

  GtkWindow* NewPopup() override {
    GtkWindow* popup = GTK_WINDOW(gtk_window_new(GTK_WINDOW_POPUP));
    gtk_window_set_type_hint(popup, GDK_WINDOW_TYPE_HINT_POPUP_MENU);
    gtk_window_set_keep_above(popup, TRUE);
    return popup;
  }

  void MovePopup(GtkWindow* popup, int x, int y) override { gtk_window_move(popup, x, y); }

  void PrepareMap(GtkWindow* window, int x, int y, bool activate) override {
    gtk_window_set_focus_on_map(window, activate);
    gtk_window_move(window, x, y);
    if (!gtk_widget_get_mapped(GTK_WIDGET(window))) {
      // The X window itself goes to its place before the map request, so
      // that a window manager deciding where to put it finds it there (a
      // window still at 0,0 with a program position counts as "place it
      // anywhere").
      gtk_widget_realize(GTK_WIDGET(window));
      if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_move(gdk, x, y);
    }
  }

  void Activate(GtkWindow* window) override {
    // The window asks for the focus with the user's activation: the event
    // being handled, else the program's last input event (a click, a key,
    // the hot key) or, before any, the launcher's startup notification
    // (GTK takes those for GDK_CURRENT_TIME). The window manager gives the
    // focus when nothing newer happened elsewhere; the clock's time now
    // would claim an activation the user never made.
    const guint32 time = gtk_get_current_event_time();
    gtk_window_present_with_time(window, time);
  }

  void RunDrag(GtkWindow* window, int button, POINT cursor, unsigned time, bool move, int edge,
               const std::function<void(int, int)>&) override {
    if (move) {
      gtk_window_begin_move_drag(window, button, cursor.x, cursor.y, time);
    } else {
      GdkWindowEdge gdkEdge = GDK_WINDOW_EDGE_EAST;
      switch (edge) {
        case WMSZ_LEFT: gdkEdge = GDK_WINDOW_EDGE_WEST; break;
        case WMSZ_TOP: gdkEdge = GDK_WINDOW_EDGE_NORTH; break;
        case WMSZ_BOTTOM: gdkEdge = GDK_WINDOW_EDGE_SOUTH; break;
        default: break;
      }
      gtk_window_begin_resize_drag(window, gdkEdge, button, cursor.x, cursor.y, time);
    }
    // The window manager holds the pointer now; the button's release ends
    // the loop (polled, as the release goes to the window manager, not to
    // us). Nothing may reach us while the window manager holds the
    // pointer, so look at the button on a tick of our own.
    const guint tick = g_timeout_add(25, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    RunLoopUntil([] { return !AnyButtonDown(); }, 120000);
    g_source_remove(tick);
  }
};

SurfaceService* g_service = nullptr;

}  // namespace

void SetSurfaceService(SurfaceService* service) { g_service = service; }

SurfaceService& Surfaces() {
  static auto* x11 = new X11Surfaces;  // outlives static destructors
  return g_service ? *g_service : *x11;
}

}  // namespace vxo::platform::detail
