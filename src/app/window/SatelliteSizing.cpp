/*
 * Integer arithmetic turns the skin's design sizes into a satellite's size and a library pane
 * minimum; the two functions share no state and do not call each other.
 */
#include "app/window/SatelliteSizing.h"

#include <algorithm>

#include "skin/SkinPackage.h"
#include "skin/SkinRoleVisual.h"

namespace {

constexpr uint8_t kFollowHeight = 1;
constexpr char kLibraryVisual[] = "playlist.library";
const char* const kLibraryButtons[] = {"playlist.lib_new", "playlist.lib_del"};

}  // namespace

SatelliteSize FollowMainSize(const SkinRoleVisual& visual, int32_t width, int32_t height,
                             int32_t designWidth, int32_t designHeight, int32_t windowMinWidth,
                             int32_t windowMinHeight) {
  // Floors of 1 keep the divisors below from being zero, and 64-bit operands keep the products
  // from overflowing.
  const int64_t w = std::max(1, width);
  const int64_t h = std::max(1, height);
  const int64_t dw = std::max(1, designWidth);
  const int64_t dh = std::max(1, designHeight);
  SatelliteSize size;
  // Multiplying before dividing keeps the precision: a visual 300 wide, with a design width of
  // 1000 shown at 1500, gives 300 * 1500 / 1000 = 450.
  size.width = static_cast<int32_t>(std::max<int64_t>(1, std::max(1, visual.width) * w / dw));
  size.height =
      visual.followMain == kFollowHeight
          ? static_cast<int32_t>(h)
          : static_cast<int32_t>(std::max<int64_t>(1, std::max(1, visual.height) * h / dh));
  if (visual.minWidth > 0) size.width = std::max(size.width, visual.minWidth);
  size.width = std::max(size.width, windowMinWidth);
  if (visual.minHeight > 0) size.height = std::max(size.height, visual.minHeight);
  size.height = std::max(size.height, windowMinHeight);
  return size;
}

int32_t LibraryPaneMinDesignWidth(const SkinPackage* package) {
  const SkinRoleVisual* library =
      package && package->loaded ? package->FindVisual(kLibraryVisual) : nullptr;
  if (!library) return 1;
  int32_t width = library->splitHMin;
  if (width < 1) width = library->minWidth;
  // Half of a width of 1 is 0 in integer division, hence the inner floor.
  if (width < 1) width = library->width < 1 ? 1 : std::max(1, library->width / 2);
  // The pane must reach each button's right edge, measured from its own left: x 180 and width 40
  // in a pane at x 20 need 200.
  for (const char* id : kLibraryButtons) {
    const SkinRoleVisual* button = package->FindVisual(id);
    if (button && button->width > 0)
      width = std::max(width, button->x - library->x + button->width);
  }
  return width;
}
