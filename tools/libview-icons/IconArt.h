#pragma once
// The library-view icons as shapes: each icon is a set of filled regions on a 32 x 32 canvas,
// rasterised with 4 x 4 samples per pixel into one light glyph colour on transparency.

#include <cstdint>
#include <string>
#include <vector>

namespace iconart {

inline constexpr int32_t kIconSide = 32;

struct Icon {
  std::string name;           // resource name, "LIBVIEW_" + the view in upper case
  std::vector<uint8_t> bgra;  // premultiplied, kIconSide x kIconSide, stride kIconSide x 4
};

// The sixteen icons in name order.
std::vector<Icon> DrawLibraryViewIcons();

}  // namespace iconart
