// System-wide hot keys: XGrabKey on the root window, delivered as WM_HOTKEY.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <vector>

#include "platform/win/hotkey.h"
#include "platform/win/keyboard.h"
#include "platform/win/window.h"
#include "platform/win/window_internal.h"

namespace vxo::platform::detail {
namespace {

// `code` and `mask` are what X reports in a key event; `modifiers` and `vk` are kept to fill in
// the WM_HOTKEY message.
struct Registration {
  HWND window;
  int id;
  UINT modifiers;
  UINT vk;
  KeyCode code;
  unsigned mask;
};

// The lock modifiers a grab must also cover: Caps Lock and Num Lock.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// Drops lock and button bits before the comparison: Ctrl+W pressed with Num Lock on has
// ControlMask | Mod2Mask and is matched as ControlMask.
constexpr unsigned kRelevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

class X11HotKeys final : public HotKeyService {
 public:
  bool Register(HWND window, int id, UINT modifiers, UINT vk) override {
    Display* display = XDisplay();
    if (!display || !IsWindow(window)) return false;
    const unsigned symbol = KeySymbolFromVirtualKey(vk);
    // Key code 0 means the keyboard layout has no key for this symbol, and the registration is
    // refused.
    const KeyCode code = symbol ? XKeysymToKeycode(display, symbol) : 0;
    if (!code) return false;
    unsigned mask = 0;
    if (modifiers & MOD_SHIFT) mask |= ShiftMask;
    if (modifiers & MOD_CONTROL) mask |= ControlMask;
    if (modifiers & MOD_ALT) mask |= Mod1Mask;
    if (modifiers & MOD_WIN) mask |= Mod4Mask;
    for (const Registration& r : registrations_) {
      // The identifier is taken for this window, or the key is taken.
      if ((r.window == window && r.id == id) || (r.code == code && r.mask == mask)) return false;
    }
    // Installed before the first grab, so no press of a grabbed key can arrive unheard.
    EnsureFilter();
    // Another client holding the key makes the grab fail with BadAccess,
    // which arrives asynchronously: trap it and sync.
    GdkDisplay* gdk = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk);
    // X compares modifiers exactly, so each lock combination needs its own grab: four for one hot
    // key.
    for (unsigned variant : kLockVariants) {
      XGrabKey(display, code, mask | variant, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    // Some of the four grabs may have succeeded, so a failure releases them all.
    if (gdk_x11_display_error_trap_pop(gdk) != 0) {
      Ungrab(display, code, mask);
      return false;
    }
    registrations_.push_back({window, id, modifiers, vk, code, mask});
    return true;
  }

  bool Unregister(HWND window, int id) override {
    Display* display = XDisplay();
    for (auto it = registrations_.begin(); it != registrations_.end(); ++it) {
      if (it->window != window || it->id != id) continue;
      // Copied because erase() destroys the record. It must be gone before StillGrabbed looks,
      // which would otherwise find this same entry and keep the grab.
      const KeyCode code = it->code;
      const unsigned mask = it->mask;
      registrations_.erase(it);
      if (display && !StillGrabbed(code, mask)) Ungrab(display, code, mask);
      return true;
    }
    return false;
  }

  std::vector<int> IdsOf(HWND window) const override { return IdsOfWindow(registrations_, window); }

 private:
  // Null on any other GDK backend, where the X11 macro must not be applied; Register then refuses.
  static Display* XDisplay() {
    GdkDisplay* gdk = gdk_display_get_default();
    return gdk && GDK_IS_X11_DISPLAY(gdk) ? GDK_DISPLAY_XDISPLAY(gdk) : nullptr;
  }

  bool StillGrabbed(KeyCode code, unsigned mask) const {
    for (const Registration& r : registrations_) {
      if (r.code == code && r.mask == mask) return true;
    }
    return false;
  }

  // Also called after a partly failed Register, so errors are trapped and ignored; the sync makes
  // them arrive while the trap is still in place.
  static void Ungrab(Display* display, KeyCode code, unsigned mask) {
    GdkDisplay* gdk = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk);
    for (unsigned variant : kLockVariants) XUngrabKey(display, code, mask | variant, DefaultRootWindow(display));
    XSync(display, False);
    gdk_x11_display_error_trap_pop_ignored(gdk);
  }

  // Adds the filter once and leaves it in place, with `this` as its data, so the object must live
  // as long as GDK delivers events.
  void EnsureFilter() {
    if (filtering_) return;
    filtering_ = true;
    gdk_window_add_filter(gdk_get_default_root_window(), OnRootEvent, this);
  }

  static void NoteUserTime(HWND window, Time time) {
    auto record = Find(window);
    GtkWidget* widget = record ? gtk_widget_get_toplevel(record->widget) : nullptr;
    GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
    if (gdk && GDK_IS_X11_WINDOW(gdk)) gdk_x11_window_set_user_time(gdk, static_cast<guint32>(time));
  }

  static GdkFilterReturn OnRootEvent(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11HotKeys*>(data);
    auto* event = static_cast<XEvent*>(native);
    if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
    const unsigned state = event->xkey.state & kRelevant;
    for (const Registration& r : self->registrations_) {
      if (r.code == event->xkey.keycode && r.mask == state) {
        // The press is the user's activation of the program: the windows it
        // opens or brings up ask for the focus with its time.
        NoteUserTime(r.window, event->xkey.time);
        // What the user types next is for what the hot key opens.
        BeginHotKeyHold(true);
        PostMessage(r.window, WM_HOTKEY, static_cast<WPARAM>(static_cast<std::intptr_t>(r.id)),
                    MAKELPARAM(static_cast<WORD>(r.modifiers), static_cast<WORD>(r.vk)));
        return GDK_FILTER_REMOVE;
      }
    }
    return GDK_FILTER_CONTINUE;
  }

  std::vector<Registration> registrations_;
  bool filtering_ = false;
};


}  // namespace

// Needs no display yet: Register looks it up on each call. A second call installs the same object.
void InstallX11HotKeys() {
  static auto* hotKeys = new X11HotKeys;  // outlives static destructors
  SetHotKeyService(hotKeys);
}

}  // namespace vxo::platform::detail
