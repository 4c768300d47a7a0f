// Where a page-made popup goes on the screen: where the page asks, kept on
// the screen's work area. A popup that opens below an element of its page
// (a menu under its button, a drop-down list under its input) and finds no
// room there opens above that element instead; whatever still does not fit
// is moved inside the work area, sideways and up or down.
#pragma once

#include <algorithm>

namespace vxo::webview {

struct PopupArea {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

struct PopupSpot {
  int x = 0, y = 0;
};

// `x`, `y`, `width`, `height`: the popup as the page asks for it, in screen
// pixels. `anchored`: it was asked relative to an element whose top edge is
// at `anchorTop`. An empty work area leaves the place as asked.
inline PopupSpot PlacePopup(const PopupArea& work, int x, int y, int width, int height, bool anchored,
                            int anchorTop) {
  if (work.right <= work.left || work.bottom <= work.top) return {x, y};
  if (anchored && y >= anchorTop && y + height > work.bottom && anchorTop - height >= work.top) y = anchorTop - height;
  // Then inside the area; a popup larger than the area keeps its top-left
  // corner on it.
  x = std::max(work.left, std::min(x, work.right - width));
  y = std::max(work.top, std::min(y, work.bottom - height));
  return {x, y};
}

}  // namespace vxo::webview
