// Top-level windows as layer surfaces (zwlr_layer_shell_v1, through
// gtk-layer-shell): on the top layer, anchored to the top-left corner of the
// screen's output, the margins being the position. Nothing else moves them,
// so a position set is a position had.
#include <gtk-layer-shell.h>
#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>
#include <wayland-client.h>

#include "platform/win/loop.h"
#include "platform/win/surface.h"

namespace vxo::platform::detail {
namespace {

constexpr const char* kNamespace = "velmora";
constexpr unsigned kAnyButton =
    GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;

GdkRectangle OutputArea() {
  GdkRectangle area{};
  if (GdkMonitor* monitor = PrimaryMonitor()) gdk_monitor_get_geometry(monitor, &area);
  return area;
}

constexpr const char* kKeepAboveKey = "vxo-keep-above";

// "On demand" keyboard interactivity came with version 4 of the protocol;
// before it (KWin 5.27 offers version 3) a surface has the keyboard
// exclusively or not at all. Only the modes the compositor offers are asked
// for: "on demand" is "none" there (what gtk-layer-shell would make of it
// too, with a warning at every call).
void SetKeyboardMode(GtkWindow* window, GtkLayerShellKeyboardMode mode) {
  static const bool onDemand = gtk_layer_get_protocol_version() >= 4;
  if (mode == GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND && !onDemand) mode = GTK_LAYER_SHELL_KEYBOARD_MODE_NONE;
  gtk_layer_set_keyboard_mode(window, mode);
}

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
  SetKeyboardMode(g_taking, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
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
  SetKeyboardMode(g_clicked, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  g_object_weak_unref(G_OBJECT(g_clicked), ForgetClicked, nullptr);
  g_clicked = nullptr;
}

gboolean OnPress(GtkWidget* widget, GdkEvent*, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  if (!g_object_get_data(G_OBJECT(window), kKeepAboveKey) || g_clicked == window) return FALSE;
  DropClicked();
  g_clicked = window;
  g_object_weak_ref(G_OBJECT(window), ForgetClicked, nullptr);
  SetKeyboardMode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
  return FALSE;
}

void TakeKeyboard(GtkWindow* window) {
  if (g_object_get_data(G_OBJECT(window), kKeepAboveKey)) {
    SetKeyboardMode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    return;
  }
  if (g_taking == window) return;
  DropClicked();
  ReleaseKeyboard();
  g_taking = window;
  g_object_weak_ref(G_OBJECT(window), ForgetTaking, nullptr);
  SetKeyboardMode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
  g_signal_connect(window, "unmap", G_CALLBACK(OnTakerHidden), nullptr);
}

// The clear surface under a shown popup (one at a time, as menus are):
// GTK hands its click to the popup holding the pointer, which closes for a
// click outside itself; without that hold the click closes the popup here.
GtkWidget* g_catcher = nullptr;
GtkWidget* g_catching = nullptr;

gboolean OnCatcherDraw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

gboolean OnCatcherPress(GtkWidget*, GdkEvent*, gpointer) {
  if (g_catching) gtk_widget_hide(g_catching);
  return TRUE;
}

void ShowClickCatcher(GtkWidget* popup, gpointer) {
  if (!g_catcher) {
    GtkWindow* catcher = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_layer_init_for_window(catcher);
    gtk_layer_set_namespace(catcher, kNamespace);
    gtk_layer_set_layer(catcher, GTK_LAYER_SHELL_LAYER_TOP);  // popups are on the overlay layer
    if (GdkMonitor* monitor = PrimaryMonitor()) gtk_layer_set_monitor(catcher, monitor);
    for (auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP,
                      GTK_LAYER_SHELL_EDGE_BOTTOM})
      gtk_layer_set_anchor(catcher, edge, TRUE);
    gtk_layer_set_exclusive_zone(catcher, -1);  // over panels too
    SetKeyboardMode(catcher, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    gtk_window_set_decorated(catcher, FALSE);
    if (GdkVisual* clear = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(catcher))))
      gtk_widget_set_visual(GTK_WIDGET(catcher), clear);
    gtk_widget_set_app_paintable(GTK_WIDGET(catcher), TRUE);
    gtk_widget_add_events(GTK_WIDGET(catcher), GDK_BUTTON_PRESS_MASK);
    g_signal_connect(catcher, "draw", G_CALLBACK(OnCatcherDraw), nullptr);
    g_signal_connect(catcher, "button-press-event", G_CALLBACK(OnCatcherPress), nullptr);
    g_catcher = GTK_WIDGET(catcher);
  }
  g_catching = popup;
  // Mapped anew each time, to be the top one of its layer where the
  // compositor stacks the last surface mapped there on top. Others keep the
  // older ones above (sway 1.7: the bar stays above it): a press on one of
  // the program's windows reaches the popup through its hold on the pointer
  // all the same.
  gtk_widget_hide(g_catcher);
  gtk_widget_show(g_catcher);
}

void HideClickCatcher(GtkWidget* popup, gpointer) {
  if (g_catching != popup) return;
  g_catching = nullptr;
  if (g_catcher) gtk_widget_hide(g_catcher);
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
    SetKeyboardMode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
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
    if (above) SetKeyboardMode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  }

  void PrepareMessageBox(GtkWindow* box) override {
    // Centred on the output above every window, the keyboard its own until
    // it is answered.
    gtk_window_set_transient_for(box, nullptr);
    gtk_layer_init_for_window(box);
    gtk_layer_set_namespace(box, kNamespace);
    gtk_layer_set_layer(box, GTK_LAYER_SHELL_LAYER_OVERLAY);
    if (GdkMonitor* monitor = PrimaryMonitor()) gtk_layer_set_monitor(box, monitor);
    SetKeyboardMode(box, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
  }

  GtkWindow* NewPopup() override {
    GtkWindow* popup = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // Wayland tells a program nothing of a click on another program or the
    // desktop: while a popup is shown, a clear surface over the whole
    // output, below the popup and above everything else, takes the click
    // that closes it, as the pointer grab of the popup does on X11.
    g_signal_connect(popup, "map", G_CALLBACK(ShowClickCatcher), nullptr);
    g_signal_connect(popup, "unmap", G_CALLBACK(HideClickCatcher), nullptr);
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
      SetKeyboardMode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
    }
  }

  void Activate(GtkWindow* window) override {
    if (gtk_widget_get_mapped(GTK_WIDGET(window))) TakeKeyboard(window);
  }

  void RunDrag(GtkWindow* window, int, POINT, unsigned, bool move, int,
               const std::function<void(int, int)>& step) override {
    // The compositor moves nothing: the program follows the pointer itself.
    // While the button is held the compositor sends the pointer's motion to
    // the pressed surface wherever the pointer goes, in that surface's
    // coordinates: the drag goes on until the button is released.
    GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window));
    GdkDisplay* display = gdk_display_get_default();
    if (!own || !display || !GDK_IS_WAYLAND_DISPLAY(display)) return;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    DragState drag;
    drag.window = window;
    drag.display = gdk_wayland_display_get_wl_display(display);
    drag.surface = gdk_wayland_window_get_wl_surface(own);
    drag.step = &step;
    drag.move = move;
    drag.start = drag.base = Margins(window);
    // The page asks for the move a little after the press, when the pointer
    // may have gone on: the point pressed stays under the pointer.
    const MousePress press = LastButtonPress();
    drag.grip = {press.inTopLevel.x, press.inTopLevel.y};
    drag.Follow(LocalPointer(own, pointer));
    // The page gave up its hold on the pointer before asking for the move
    // (ReleaseCapture), and without one GDK drops the motion outside the
    // window's rectangle: the window holds the pointer for the drag.
    GdkSeat* seat = gdk_display_get_default_seat(display);
    const bool held =
        gdk_seat_grab(seat, own, GDK_SEAT_CAPABILITY_POINTER, FALSE, nullptr, nullptr, nullptr, nullptr) ==
        GDK_GRAB_SUCCESS;
    bool released = false;
    SetPointerEventFilter([&](GdkEvent* event) {
      switch (event->type) {
        case GDK_BUTTON_RELEASE:
          released = true;
          return true;
        case GDK_MOTION_NOTIFY:
          // Motion without the button: a compositor that keeps no hold on
          // the pointer for the pressed surface let it go elsewhere, where
          // the button was released.
          if (!(event->motion.state & kAnyButton)) released = true;
          else drag.Follow(LocalPointer(own, pointer));
          return true;
        default:
          return false;
      }
    });
    // The last move is waited for: the drop is where the pointer was.
    RunLoopUntil([&] { return released && !drag.settling; }, 120000);
    SetPointerEventFilter(nullptr);
    if (held) gdk_seat_ungrab(seat);
    if (drag.sync) wl_callback_destroy(drag.sync);
  }

 private:
  // A drag in margins (output coordinates). The coordinates the compositor
  // gives during the press are either the surface's place at the press plus
  // the pointer's travel (sway) or the surface's current place: which one
  // shows after the first move, as a jump of the coordinates by the move or
  // none. Each move is committed and followed by a sync, answered once the
  // compositor has placed the surface anew: motion received before the
  // answer is in the old place's coordinates. One move is in flight at a
  // time; the pointer's last place waits and is followed after it.
  struct DragState {
    enum class Frame { Unknown, PressPlace, CurrentPlace };
    GtkWindow* window = nullptr;
    wl_display* display = nullptr;
    wl_surface* surface = nullptr;
    const std::function<void(int, int)>* step = nullptr;
    bool move = true;    // else the size follows the pointer's travel
    GdkPoint applied{};  // the travel the size has followed
    GdkPoint start{};  // the margins at the press
    GdkPoint base{};   // the margins the compositor has applied
    GdkPoint grip{};   // the pressed point of the surface
    Frame frame = Frame::Unknown;
    bool hasLast = false;
    GdkPoint last{};        // the previous motion's coordinates
    GdkPoint movedSince{};  // how far the surface moved since then
    bool settling = false;
    bool waiting = false;  // a pointer place to follow once settled
    GdkPoint wanted{};     // the margins that put the grip under the pointer
    wl_callback* sync = nullptr;

    void Follow(GdkPoint local) {
      if (frame == Frame::Unknown && hasLast && (movedSince.x || movedSince.y)) {
        const int jumpX = local.x - last.x, jumpY = local.y - last.y;
        const int followX = jumpX + movedSince.x, followY = jumpY + movedSince.y;
        frame = followX * followX + followY * followY < jumpX * jumpX + jumpY * jumpY ? Frame::CurrentPlace
                                                                                      : Frame::PressPlace;
      }
      hasLast = true;
      last = local;
      movedSince = {0, 0};
      const GdkPoint origin = frame == Frame::CurrentPlace ? base : start;
      wanted = {origin.x + local.x - grip.x, origin.y + local.y - grip.y};
      waiting = true;
      if (!settling) MoveToWanted();
    }

    void MoveToWanted() {
      waiting = false;
      const GdkPoint now = Margins(window);
      GdkPoint by{wanted.x - now.x, wanted.y - now.y};  // the place rules may hold a move back
      if (!move) {
        by = {wanted.x - start.x - applied.x, wanted.y - start.y - applied.y};
        applied = {wanted.x - start.x, wanted.y - start.y};
      }
      if (by.x == 0 && by.y == 0) return;
      (*step)(by.x, by.y);
      const GdkPoint moved = Margins(window);
      if (moved.x == now.x && moved.y == now.y) return;
      wl_surface_commit(surface);
      settling = true;
      sync = wl_display_sync(display);
      static const wl_callback_listener kSettled = {[](void* data, wl_callback* callback, uint32_t) {
        auto* drag = static_cast<DragState*>(data);
        wl_callback_destroy(callback);
        drag->sync = nullptr;
        drag->settling = false;
        const GdkPoint placed = Margins(drag->window);
        drag->movedSince.x += placed.x - drag->base.x;
        drag->movedSince.y += placed.y - drag->base.y;
        drag->base = placed;
        if (drag->waiting) drag->MoveToWanted();
      }};
      wl_callback_add_listener(sync, &kSettled, this);
      wl_display_flush(display);
    }
  };

  static GdkPoint Margins(GtkWindow* window) {
    return {gtk_layer_get_margin(window, GTK_LAYER_SHELL_EDGE_LEFT),
            gtk_layer_get_margin(window, GTK_LAYER_SHELL_EDGE_TOP)};
  }

  static GdkPoint LocalPointer(GdkWindow* own, GdkDevice* pointer) {
    GdkPoint local{};
    gdk_window_get_device_position(own, pointer, &local.x, &local.y, nullptr);
    return local;
  }
};

}  // namespace

void InstallLayerSurfaces() {
  static auto* layers = new LayerSurfaces;  // outlives static destructors
  SetSurfaceService(layers);
}

}  // namespace vxo::platform::detail
