#pragma once
// Runs of one writing direction in a line of text, by the Unicode bidirectional algorithm
// through ICU's ubidi.

#include <cstdint>
#include <string_view>
#include <vector>

namespace zicu {

struct BidiRun {
  uint32_t start = 0;   // UTF-16 index of the run's first unit (logical order)
  uint32_t length = 0;  // UTF-16 units
  bool rightToLeft = false;
};

// The line's runs in visual order, left to right, the line taken as a left-to-right paragraph
// (as the interface is laid out): Hebrew or Arabic words form right-to-left runs, Latin words and
// numbers among them left-to-right ones. A text without right-to-left characters, or one ICU
// cannot order, is one left-to-right run; an empty text has none.
void VisualRuns(std::u16string_view text, std::vector<BidiRun>& out);

}  // namespace zicu
