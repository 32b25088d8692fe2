#include "browser/TextMatching.h"

#include "foundation/Text.h"

std::u16string SortKeyOf(std::u16string_view name) { return std::u16string(name); }

bool MatchesSearchText(std::u16string_view text, std::u16string_view findText) {
  if (findText.empty()) return true;
  return ToLowerWide(text).find(ToLowerWide(findText)) != std::u16string::npos;
}
