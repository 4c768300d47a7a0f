// Virtual-key codes from X key symbols, the key state of the message being
// processed, and the live key state from the X server.
#include "platform/win/keyboard.h"

#include <X11/Xlib.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>
#include <utility>

#include "platform/win/window_internal.h"

namespace vxo::platform {
namespace {

// Translates between X key symbols and virtual-key codes and answers key-state questions from two
// sources. g_state holds the keys as of the event being handled: UpdateKeyState and
// UpdateButtonState take the modifiers from the event, apply the event's own key or button, then
// derive the side-neutral Shift, Control and Alt entries, and GetKeyState reads the result.
// GetAsyncKeyState bypasses g_state and asks the X server. ResyncKeyState joins the two by
// clearing entries whose key the server no longer reports as down.
struct KeyPair {
  unsigned int symbol;
  UINT vk;
};

// Keys other than letters, digits, F-keys and the keypad digits.
constexpr KeyPair kKeys[] = {
    {GDK_KEY_BackSpace, VK_BACK},     {GDK_KEY_Tab, VK_TAB},          {GDK_KEY_ISO_Left_Tab, VK_TAB},
    {GDK_KEY_Clear, VK_CLEAR},        {GDK_KEY_Return, VK_RETURN},    {GDK_KEY_KP_Enter, VK_RETURN},
    {GDK_KEY_Shift_L, VK_LSHIFT},     {GDK_KEY_Shift_R, VK_RSHIFT},   {GDK_KEY_Control_L, VK_LCONTROL},
    {GDK_KEY_Control_R, VK_RCONTROL}, {GDK_KEY_Alt_L, VK_LMENU},      {GDK_KEY_Alt_R, VK_RMENU},
    {GDK_KEY_Meta_L, VK_LMENU},       {GDK_KEY_Meta_R, VK_RMENU},     {GDK_KEY_Pause, VK_PAUSE},
    {GDK_KEY_Caps_Lock, VK_CAPITAL},  {GDK_KEY_Escape, VK_ESCAPE},    {GDK_KEY_space, VK_SPACE},
    {GDK_KEY_Page_Up, VK_PRIOR},      {GDK_KEY_Page_Down, VK_NEXT},   {GDK_KEY_End, VK_END},
    {GDK_KEY_Home, VK_HOME},          {GDK_KEY_Left, VK_LEFT},        {GDK_KEY_Up, VK_UP},
    {GDK_KEY_Right, VK_RIGHT},        {GDK_KEY_Down, VK_DOWN},        {GDK_KEY_Print, VK_SNAPSHOT},
    {GDK_KEY_Insert, VK_INSERT},      {GDK_KEY_Delete, VK_DELETE},    {GDK_KEY_Super_L, VK_LWIN},
    {GDK_KEY_Super_R, VK_RWIN},       {GDK_KEY_Menu, VK_APPS},        {GDK_KEY_KP_Multiply, VK_MULTIPLY},
    {GDK_KEY_KP_Add, VK_ADD},         {GDK_KEY_KP_Separator, VK_SEPARATOR}, {GDK_KEY_KP_Subtract, VK_SUBTRACT},
    {GDK_KEY_KP_Decimal, VK_DECIMAL}, {GDK_KEY_KP_Divide, VK_DIVIDE}, {GDK_KEY_Num_Lock, VK_NUMLOCK},
    {GDK_KEY_Scroll_Lock, VK_SCROLL}, {GDK_KEY_semicolon, VK_OEM_1},  {GDK_KEY_equal, VK_OEM_PLUS},
    {GDK_KEY_comma, VK_OEM_COMMA},    {GDK_KEY_minus, VK_OEM_MINUS},  {GDK_KEY_period, VK_OEM_PERIOD},
    {GDK_KEY_slash, VK_OEM_2},        {GDK_KEY_grave, VK_OEM_3},      {GDK_KEY_bracketleft, VK_OEM_4},
    {GDK_KEY_backslash, VK_OEM_5},    {GDK_KEY_bracketright, VK_OEM_6}, {GDK_KEY_apostrophe, VK_OEM_7},
    {GDK_KEY_KP_Home, VK_HOME},       {GDK_KEY_KP_End, VK_END},       {GDK_KEY_KP_Left, VK_LEFT},
    {GDK_KEY_KP_Right, VK_RIGHT},     {GDK_KEY_KP_Up, VK_UP},         {GDK_KEY_KP_Down, VK_DOWN},
    {GDK_KEY_KP_Page_Up, VK_PRIOR},   {GDK_KEY_KP_Page_Down, VK_NEXT}, {GDK_KEY_KP_Insert, VK_INSERT},
    {GDK_KEY_KP_Delete, VK_DELETE},
};

// The key state as of the message being processed: 0x80 down, 0x01 toggled.
std::array<BYTE, 256> g_state{};

// Touches only the top bit, so a toggle survives the release: Caps Lock at 0x81 becomes 0x01.
// Codes above 255 are ignored.
void SetDown(UINT vk, bool down) {
  if (vk < g_state.size()) g_state[vk] = static_cast<BYTE>(down ? (g_state[vk] | 0x80) : (g_state[vk] & ~0x80));
}
// Leaves the top bit alone, so a lock key that is being held stays down while its toggle changes.
void SetToggled(UINT vk, bool on) {
  if (vk < g_state.size()) g_state[vk] = static_cast<BYTE>(on ? (g_state[vk] | 0x01) : (g_state[vk] & ~0x01));
}

// Refreshes the modifiers from an event's state (the state before the event).
void TakeModifiers(unsigned state) {
  // The masks tell that a Shift is down but not which. If Right Shift is already recorded, it
  // stays the only one; if neither is, as when Shift was pressed while another program had the
  // focus, the left one is set. A clear mask releases both sides.
  const bool shift = state & GDK_SHIFT_MASK, ctrl = state & GDK_CONTROL_MASK, alt = state & GDK_MOD1_MASK;
  // Keep a known side; otherwise say the left one is down.
  if (!shift) SetDown(VK_LSHIFT, false), SetDown(VK_RSHIFT, false);
  else if (!(g_state[VK_LSHIFT] & 0x80) && !(g_state[VK_RSHIFT] & 0x80)) SetDown(VK_LSHIFT, true);
  if (!ctrl) SetDown(VK_LCONTROL, false), SetDown(VK_RCONTROL, false);
  else if (!(g_state[VK_LCONTROL] & 0x80) && !(g_state[VK_RCONTROL] & 0x80)) SetDown(VK_LCONTROL, true);
  if (!alt) SetDown(VK_LMENU, false), SetDown(VK_RMENU, false);
  else if (!(g_state[VK_LMENU] & 0x80) && !(g_state[VK_RMENU] & 0x80)) SetDown(VK_LMENU, true);
  // Buttons have no left or right to preserve, so the mask simply overwrites them.
  SetDown(VK_LBUTTON, state & GDK_BUTTON1_MASK);
  SetDown(VK_MBUTTON, state & GDK_BUTTON2_MASK);
  SetDown(VK_RBUTTON, state & GDK_BUTTON3_MASK);
  // These masks report that the lock is on, not that its key is held, so they go to the toggle
  // bit. Mod2 is taken to be Num Lock, its usual X assignment.
  SetToggled(VK_CAPITAL, state & GDK_LOCK_MASK);
  SetToggled(VK_NUMLOCK, state & GDK_MOD2_MASK);
}

// Has to follow each change to the sided entries, or VK_SHIFT, VK_CONTROL and VK_MENU go stale.
// Because the sides are OR-ed, releasing one Shift while the other is held leaves VK_SHIFT down.
void SyncGeneric() {
  SetDown(VK_SHIFT, (g_state[VK_LSHIFT] | g_state[VK_RSHIFT]) & 0x80);
  SetDown(VK_CONTROL, (g_state[VK_LCONTROL] | g_state[VK_RCONTROL]) & 0x80);
  SetDown(VK_MENU, (g_state[VK_LMENU] | g_state[VK_RMENU]) & 0x80);
}

}  // namespace

// Both cases of a letter give one code: a and A both yield 0x41. Zero means the symbol has no
// virtual key here.
UINT VirtualKeyFromKeySymbol(unsigned int symbol) {
  if (symbol >= GDK_KEY_a && symbol <= GDK_KEY_z) return 'A' + (symbol - GDK_KEY_a);
  if (symbol >= GDK_KEY_A && symbol <= GDK_KEY_Z) return 'A' + (symbol - GDK_KEY_A);
  if (symbol >= GDK_KEY_0 && symbol <= GDK_KEY_9) return '0' + (symbol - GDK_KEY_0);
  if (symbol >= GDK_KEY_F1 && symbol <= GDK_KEY_F24) return VK_F1 + (symbol - GDK_KEY_F1);
  if (symbol >= GDK_KEY_KP_0 && symbol <= GDK_KEY_KP_9) return VK_NUMPAD0 + (symbol - GDK_KEY_KP_0);
  for (const KeyPair& k : kKeys) {
    if (k.symbol == symbol) return k.vk;
  }
  return 0;
}

// Not an exact inverse: letters come back in lower case, and the side-neutral modifiers come back
// as their left key.
unsigned int KeySymbolFromVirtualKey(UINT vk) {
  if (vk >= 'A' && vk <= 'Z') return GDK_KEY_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return GDK_KEY_0 + (vk - '0');
  if (vk >= VK_F1 && vk <= VK_F1 + 23) return GDK_KEY_F1 + (vk - VK_F1);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return GDK_KEY_KP_0 + (vk - VK_NUMPAD0);
  if (vk == VK_SHIFT) return GDK_KEY_Shift_L;
  if (vk == VK_CONTROL) return GDK_KEY_Control_L;
  if (vk == VK_MENU) return GDK_KEY_Alt_L;
  // The first match wins, so table order matters: VK_HOME gives Home and not KP_Home, and
  // VK_RETURN gives Return and not KP_Enter, because the main keys are listed before their keypad
  // twins.
  for (const KeyPair& k : kKeys) {
    if (k.vk == vk) return k.symbol;
  }
  return 0;
}

namespace detail {

UINT VirtualKeyFromEvent(const GdkEventKey* event) {
  // The key's unshifted symbol names it (Shift+1 is still the key '1').
  guint base = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  // No modifiers are passed, but the event's group is, so the name still follows the active
  // keyboard layout.
  if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, GdkModifierType(0), event->group, &base,
                                          nullptr, nullptr, nullptr)) {
    if (UINT vk = VirtualKeyFromKeySymbol(base)) return vk;
  }
  // Reached when the key has no unshifted symbol or that symbol has no virtual key; the symbol as
  // typed gets a second chance.
  return VirtualKeyFromKeySymbol(event->keyval);
}

void UpdateKeyState(const GdkEventKey* event, UINT vk) {
  // The event's state predates the event, so it has to be taken first. The other way round,
  // pressing Left Shift would be undone at once by a mask that does not show it yet.
  TakeModifiers(event->state);
  const bool down = event->type == GDK_KEY_PRESS;
  if (vk) {
    SetDown(vk, down);
    // The mask just put back the toggle from before this press, so it is flipped by hand: Caps
    // Lock at 0x00 becomes 0x80, then 0x81. Scroll Lock has no mask in TakeModifiers, so its
    // toggle comes from this flip alone.
    if (down && (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL)) g_state[vk] ^= 0x01;
  }
  SyncGeneric();
}

void UpdateButtonState(const GdkEventButton* event) {
  TakeModifiers(event->state);
  const UINT vk = event->button == 1 ? VK_LBUTTON : event->button == 2 ? VK_MBUTTON : event->button == 3 ? VK_RBUTTON : 0;
  if (vk) SetDown(vk, event->type == GDK_BUTTON_PRESS);
  SyncGeneric();
}

bool KeyStateDown(UINT vk) { return vk < g_state.size() && (g_state[vk] & 0x80); }

void ResyncKeyState() {
  // A key released while none of the program's windows had the focus sends
  // its release elsewhere; without this it would stay down here for good.
  for (UINT vk = 1; vk < g_state.size(); ++vk) {
    // Buttons are left to the masks of the next key or button event.
    if (vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON) continue;
    // Only clears: a key pressed elsewhere and still held is not added. Without an X11 display
    // GetAsyncKeyState returns 0, so held keys are all cleared.
    if ((g_state[vk] & 0x80) && !(GetAsyncKeyState(static_cast<int>(vk)) & 0x8000)) SetDown(vk, false);
  }
  SyncGeneric();
}

}  // namespace detail
}  // namespace vxo::platform

SHORT GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  const BYTE s = vxo::platform::g_state[static_cast<size_t>(vk)];
  // A held key with its toggle on, 0x81, gives 0x8001. As a SHORT that is negative, so callers may
  // test for a key being down with "< 0".
  return static_cast<SHORT>(((s & 0x80) ? 0x8000 : 0) | (s & 0x01));
}

SHORT GetAsyncKeyState(int vk) {
  using namespace vxo::platform;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display) || vk <= 0 || vk > 255) return 0;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  if (vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON) {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rx, &ry, &wx, &wy, &mask);
    const unsigned bit = vk == VK_LBUTTON ? Button1Mask : vk == VK_MBUTTON ? Button2Mask : Button3Mask;
    return static_cast<SHORT>((mask & bit) ? 0x8000 : 0);
  }
  // The second symbol stays 0 for ordinary keys; the side-neutral modifiers fill both, so either
  // side counts as down.
  std::pair<unsigned, unsigned> symbols{KeySymbolFromVirtualKey(static_cast<UINT>(vk)), 0};
  if (vk == VK_SHIFT) symbols = {GDK_KEY_Shift_L, GDK_KEY_Shift_R};
  if (vk == VK_CONTROL) symbols = {GDK_KEY_Control_L, GDK_KEY_Control_R};
  if (vk == VK_MENU) symbols = {GDK_KEY_Alt_L, GDK_KEY_Alt_R};
  char keys[32] = {};
  XQueryKeymap(x, keys);
  for (unsigned symbol : {symbols.first, symbols.second}) {
    if (!symbol) continue;
    const KeyCode code = XKeysymToKeycode(x, symbol);
    // XQueryKeymap gives one bit per key code: code 38 is bit 6 of byte 4. A code of 0 means the
    // keyboard has no such key. The toggle bit is not reported here.
    if (code && (keys[code / 8] & (1 << (code % 8)))) return static_cast<SHORT>(0x8000);
  }
  return 0;
}
