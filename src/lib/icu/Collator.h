#pragma once
// Locale-aware comparison of UTF-16 texts through an ICU collator at secondary strength: letter
// case is ignored, accents and other secondary differences still count. The collator of a locale
// is opened once per thread and kept.

#include <optional>
#include <string>
#include <string_view>

namespace zicu {

// a before b: negative; equal: 0; after: positive. Empty when ICU has no collator for the locale
// (an empty locale name is ICU's root collation).
std::optional<int> CollateIgnoringCase(std::u16string_view a, std::u16string_view b,
                                       const std::string& locale);
// The text's sort key under the same collation: comparing two keys bytewise orders their texts as
// CollateIgnoringCase does (for sorting many texts, each key made once). Empty without a collator.
std::optional<std::string> CollationKeyIgnoringCase(std::u16string_view text,
                                                    const std::string& locale);

}  // namespace zicu
