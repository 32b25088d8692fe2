/*
 * Narrows an ASCII label to a key for Localize and falls back to the label itself when the lookup
 * gives null or an empty text.
 */
#include "render/painters/LocalizeIfKey.h"

#include <algorithm>

#include "foundation/Localization.h"

const std::u16string& LocalizeIfKey(const std::u16string& text) {
  // Kept between calls, so that a steady frame's labels need no allocation.
  thread_local std::string key;
  thread_local std::u16string result;
  result.clear();
  if (text.empty()) return result;
  // Codes up to 127 keep their value in the narrowing to char below.
  if (!std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 127; })) return text;
  key.resize(text.size());
  std::transform(text.begin(), text.end(), key.begin(), [](char16_t c) { return char(c); });
  const char16_t* localized = Localize(key.c_str());
  if (localized && *localized) {
    result.assign(localized);
    return result;
  }
  return text;
}
