#include "render/painters/LocalizeIfKey.h"

#include <algorithm>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"

std::u16string LocalizeIfKey(const std::u16string& text) {
  if (text.empty()) return std::u16string();
  if (!std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 127; })) return text;
  const char16_t* localized = Localize(WideToUtf8(text).c_str());
  if (localized && *localized) return localized;
  return text;
}
