/*
 * Decomposes the transcription so that accents become separate code units, then keeps the plain
 * letters in lower case.
 */
#include "pinyin-table/PinyinReading.h"

#include "lib/icu/Transliterator.h"

namespace {

constexpr char16_t kCombiningDiaeresis = u'\u0308';

bool IsCombiningMark(char16_t c) { return c >= u'\u0300' && c <= u'\u036F'; }

}  // namespace

std::string TonelessSyllable(std::u16string_view transcription) {
  const std::u16string decomposed = zicu::DecomposeCanonical(transcription);
  std::string out;
  for (size_t i = 0; i < decomposed.size(); ++i) {
    char16_t c = decomposed[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    // Tested before marks are dropped, otherwise the diaeresis would vanish and the letter would
    // read as a plain u.
    if (c == u'u' && i + 1 < decomposed.size() && decomposed[i + 1] == kCombiningDiaeresis) {
      out += 'v';
      ++i;
      continue;
    }
    if (IsCombiningMark(c)) continue;
    // One foreign character, even a space, voids the whole result.
    if (c < u'a' || c > u'z') return {};
    out += static_cast<char>(c);
  }
  return out;
}
