#pragma once
// The library-view icons and the pane bar icons as shapes: each icon is a set of filled regions on
// a 32 x 32 canvas, rasterised with 4 x 4 samples per pixel. The view icons are 32 x 32 in one
// light glyph colour; the bar icons are 96 x 96 alpha masks (white, tinted when drawn).

#include <cstdint>
#include <string>
#include <vector>

namespace iconart {

inline constexpr int32_t kIconSide = 32;
inline constexpr int32_t kBarIconSide = 96;

struct Icon {
  std::string name;           // resource name, "LIBVIEW_" + the view in upper case, or "200".."207"
  int32_t side = kIconSide;
  std::vector<uint8_t> bgra;  // premultiplied, side x side, stride side x 4
};

// The sixteen icons in name order.
std::vector<Icon> DrawLibraryViewIcons();
// The eight pane bar icons, "200" to "207": magnifier, four squares, bulleted list, funnel,
// funnel with a tick, up and down arrows, tortoise, notebook.
std::vector<Icon> DrawBarIcons();

}  // namespace iconart
