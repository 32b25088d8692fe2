/*
 * Wraps ICU's C transform handle in a move-only owner and adds three helpers built on ICU's shared
 * NFD normaliser. Open yields an owner only for a handle that ICU opened without error, so Apply
 * can use it unchecked. When ICU reports a failure, Apply and the helpers hand back their input,
 * so callers get no error signal.
 */
#include "lib/icu/Transliterator.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utrans.h>

#include <vector>

namespace zicu {

void Transliterator::Closer::operator()(void* t) const noexcept {
  utrans_close(static_cast<UTransliterator*>(t));
}

std::optional<Transliterator> Transliterator::Open(std::string_view id) {
  // Each char becomes one UTF-16 unit, which suits ids in ASCII.
  const std::u16string wide(id.begin(), id.end());
  UErrorCode status = U_ZERO_ERROR;
  UTransliterator* t = utrans_openU(wide.data(), static_cast<int32_t>(wide.size()), UTRANS_FORWARD,
                                    nullptr, 0, nullptr, &status);
  if (U_FAILURE(status) || !t) {
    if (t) utrans_close(t);
    return std::nullopt;
  }
  return Transliterator(t);
}

std::u16string Transliterator::Apply(std::u16string_view text) const {
  // The transform works in place in a buffer that it may grow: retry once with the size it asks.
  int32_t length = static_cast<int32_t>(text.size());
  std::vector<UChar> buffer(text.begin(), text.end());
  // Room for growth, as one character can become several letters: 10 units of text get a buffer of
  // 96.
  buffer.resize(text.size() * 8 + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Copied afresh on each attempt, since a failed one may have overwritten the buffer.
    std::copy(text.begin(), text.end(), buffer.begin());
    length = static_cast<int32_t>(text.size());
    int32_t limit = length;
    UErrorCode status = U_ZERO_ERROR;
    utrans_transUChars(static_cast<UTransliterator*>(handle_.get()), buffer.data(), &length,
                       static_cast<int32_t>(buffer.size()), 0, &limit, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU has set length to the full size of the result, so the second attempt fits.
      buffer.resize(static_cast<size_t>(length) + 16);
      continue;
    }
    if (U_FAILURE(status)) return std::u16string(text);
    return std::u16string(buffer.data(), static_cast<size_t>(length));
  }
  return std::u16string(text);
}

std::u16string DecomposeCanonical(std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || !nfd) return std::u16string(text);
  // The false makes this a read-only alias of the caller's text, which needs no terminator.
  const icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
  const icu::UnicodeString result = nfd->normalize(source, status);
  if (U_FAILURE(status)) return std::u16string(text);
  return std::u16string(result.getBuffer(), static_cast<size_t>(result.length()));
}

char32_t CanonicalBaseOf(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || !nfd) return c;
  icu::UnicodeString decomposition;
  if (!nfd->getDecomposition(static_cast<UChar32>(c), decomposition) || decomposition.isEmpty())
    return c;
  return static_cast<char32_t>(decomposition.char32At(0));
}

char32_t WithoutMarks(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || !nfd) return c;
  icu::UnicodeString decomposition;
  if (!nfd->getDecomposition(static_cast<UChar32>(c), decomposition) || decomposition.isEmpty())
    return c;
  const UChar32 base = decomposition.char32At(0);
  // Starts after the base, so a one-character decomposition passes: the ohm sign U+2126 gives
  // U+03A9. For 가 the second code point is a vowel, not a mark, and the syllable is returned
  // whole.
  for (int32_t i = U16_LENGTH(base); i < decomposition.length();) {
    const UChar32 mark = decomposition.char32At(i);
    if ((U_GET_GC_MASK(mark) & U_GC_M_MASK) == 0) return c;
    i += U16_LENGTH(mark);
  }
  return static_cast<char32_t>(base);
}

}  // namespace zicu
