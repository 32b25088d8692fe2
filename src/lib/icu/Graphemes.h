#pragma once
// Grapheme cluster boundaries of UTF-16 text through ICU's character break iterator.

#include <cstdint>
#include <string_view>
#include <vector>

namespace zicu {

// Every boundary of the text in ascending order, 0 and the text's length included. A text ICU
// cannot iterate falls back to code point boundaries.
void GraphemeBoundaries(std::u16string_view text, std::vector<uint32_t>& out);

}  // namespace zicu
