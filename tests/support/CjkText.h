#pragma once
// Whether a UTF-8 text holds characters of the Chinese, Japanese or Korean scripts (ideographs,
// kana, hangul, CJK punctuation and full-width forms).

#include <string_view>

#include "lib/text/Utf.h"

namespace ztest {

inline bool HasCjk(std::string_view utf8) {
  for (const char16_t c : Utf8ToWide(utf8)) {
    if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF))
      return true;
  }
  return false;
}

}  // namespace ztest
