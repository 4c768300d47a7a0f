// Where page-made popups go: on the work area, above their element when there
// is no room below.
#include "platform/webview/popup_place.h"

#include <gtest/gtest.h>

using vxo::webview::PlacePopup;
using vxo::webview::PopupArea;

namespace {

struct PlaceCase {
  const char* what;
  PopupArea work;
  int x, y, width, height;
  bool anchored;
  int anchorTop;
  int wantX, wantY;
};

const PopupArea kScreen{0, 0, 1280, 800};
const PopupArea kPanels{0, 30, 1280, 770};  // panels above and below

const PlaceCase kCases[] = {
    // A menu under its button on a bar near the top: as asked.
    PlaceCase{"room below", kScreen, 200, 26, 90, 120, true, 1, 200, 26},
    // The bar at the bottom edge (top 775, the button 775..800): the
    // menu opens above the button, its bottom edge on the button's top.
    PlaceCase{"bar at the bottom", kScreen, 300, 800, 90, 120, true, 775, 300, 655},
    PlaceCase{"partly below", kScreen, 300, 700, 90, 120, true, 680, 300, 560},
    // Exactly fitting below stays below.
    PlaceCase{"fits exactly", kScreen, 300, 680, 90, 120, true, 655, 300, 680},
    // Above a panel at the bottom: the work area's edge counts, not the screen's.
    PlaceCase{"panel below", kPanels, 300, 750, 90, 120, true, 725, 300, 605},
    // No room above either: as far up as fits the work area.
    PlaceCase{"no room either way", kScreen, 10, 420, 90, 700, true, 400, 10, 100},
    // Sideways: the right edge of the screen, and the left one.
    PlaceCase{"past the right edge", kScreen, 1250, 26, 90, 120, true, 1, 1190, 26},
    PlaceCase{"past the left edge", kScreen, -40, 26, 90, 120, true, 1, 0, 26},
    PlaceCase{"past the top of the work area", kPanels, 100, 5, 90, 120, false, 0, 100, 30},
    // A popup at a point (a user card, a notice) is moved inside, not turned over.
    PlaceCase{"card past the bottom", kScreen, 500, 760, 232, 150, false, 0, 500, 650},
    PlaceCase{"notice in the corner", kScreen, 1000, 650, 250, 120, false, 0, 1000, 650},
    // A popup wider than the work area keeps its left edge on it.
    PlaceCase{"wider than the screen", kScreen, 100, 100, 1500, 50, false, 0, 0, 100},
    // Nothing known of the screen: as asked.
    PlaceCase{"no work area", PopupArea{}, 5000, 5000, 90, 120, true, 4990, 5000, 5000}};

TEST(PopupPlace, KeepsThePopupOnTheWorkArea) {
  for (const PlaceCase& c : kCases) {
    auto spot = PlacePopup(c.work, c.x, c.y, c.width, c.height, c.anchored, c.anchorTop);
    EXPECT_EQ(spot.x, c.wantX) << c.what;
    EXPECT_EQ(spot.y, c.wantY) << c.what;
  }
}

}  // namespace
