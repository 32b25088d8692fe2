#pragma once
// Path text helpers of the application controller that other subsystems use too.

#include <algorithm>
#include <string>
#include <string_view>

// The text with every '\' replaced by '/'.
inline std::u16string ToForwardSlashes(std::u16string_view text) {
  std::u16string out(text);
  std::replace(out.begin(), out.end(), u'\\', u'/');
  return out;
}
