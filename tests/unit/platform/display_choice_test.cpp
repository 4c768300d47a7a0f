// The display system chosen for what a session offers.
#include "platform/win/display_choice.h"

#include <gtest/gtest.h>

namespace {

using vxo::platform::ChooseDisplay;
using vxo::platform::DisplaySession;
using vxo::platform::DisplaySystem;

// The session values are, in order: the Wayland display name, whether it answers, whether it
// offers layer surfaces, the X display name, and optionally the display system asked for.
struct Case {
  const char* name;
  DisplaySession session;
  DisplaySystem system;
  const char* reasonPart;  // "" for no reason
};

TEST(DisplayChoiceTest, FollowsWhatTheSessionOffers) {
  // Wayland is taken only when it answers and has layer surfaces. "wayland-0" without them goes to
  // X11 on ":0" and gives a reason; with an empty X display the same session ends in NoDisplay.
  // Asking for "x11" is a wish: without an X display the usable Wayland session is still chosen.
  const Case cases[] = {
      {"x11 session", {"", false, false, ":0"}, DisplaySystem::X11, ""},
      {"wlroots with xwayland", {"wayland-1", true, true, ":0"}, DisplaySystem::WaylandLayerShell, ""},
      {"wlroots without xwayland", {"wayland-1", true, true, ""}, DisplaySystem::WaylandLayerShell, ""},
      {"gnome", {"wayland-0", true, false, ":0"}, DisplaySystem::X11, "no layer surfaces"},
      {"gnome says xwayland", {"wayland-0", true, false, ":0"}, DisplaySystem::X11, "XWayland"},
      {"stale wayland name", {"wayland-9", false, false, ":0"}, DisplaySystem::X11, "\"wayland-9\" does not answer"},
      {"x11 asked for", {"wayland-1", true, true, ":0", "x11"}, DisplaySystem::X11, ""},
      {"x11 asked for, no x", {"wayland-1", true, true, "", "x11"}, DisplaySystem::WaylandLayerShell, ""},
      {"wayland asked for", {"wayland-1", true, true, ":0", "wayland,x11"}, DisplaySystem::WaylandLayerShell, ""},
      {"nothing", {"", false, false, ""}, DisplaySystem::NoDisplay, "neither WAYLAND_DISPLAY nor DISPLAY"},
      {"no layer shell, no x", {"wayland-0", true, false, ""}, DisplaySystem::NoDisplay, "no X display"},
      {"dead wayland, no x", {"wayland-0", false, false, ""}, DisplaySystem::NoDisplay, "does not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto choice = ChooseDisplay(c.session);
    EXPECT_EQ(choice.system, c.system);
    // Searching for an empty text would succeed in any reason, so a case without one needs its own
    // check that the reason is really empty.
    if (*c.reasonPart) {
      EXPECT_NE(choice.reason.find(c.reasonPart), std::string::npos) << choice.reason;
    } else {
      EXPECT_TRUE(choice.reason.empty()) << choice.reason;
    }
  }
}

}  // namespace
