#include "lib/icu/Graphemes.h"

#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include <memory>

namespace zicu {

namespace {

struct BreakIteratorCloser {
  void operator()(UBreakIterator* it) const noexcept { ubrk_close(it); }
};
using BreakIteratorPtr = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;

// One iterator per thread: opening one loads ICU's rules, which costs far more than a text.
UBreakIterator* ThreadIterator() {
  thread_local BreakIteratorPtr iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    return BreakIteratorPtr(U_SUCCESS(status) ? it : nullptr);
  }();
  return iterator.get();
}

void CodePointBoundaries(std::u16string_view text, std::vector<uint32_t>& out) {
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    out.push_back(static_cast<uint32_t>(i));
    U16_FWD_1(text.data(), i, length);
  }
  out.push_back(static_cast<uint32_t>(length));
}

}  // namespace

void GraphemeBoundaries(std::u16string_view text, std::vector<uint32_t>& out) {
  out.clear();
  UBreakIterator* it = ThreadIterator();
  UErrorCode status = U_ZERO_ERROR;
  if (it) ubrk_setText(it, text.data(), static_cast<int32_t>(text.size()), &status);
  if (!it || U_FAILURE(status)) {
    CodePointBoundaries(text, out);
    return;
  }
  for (int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it)) {
    out.push_back(static_cast<uint32_t>(b));
  }
  static const UChar kEmpty[1] = {0};
  status = U_ZERO_ERROR;
  ubrk_setText(it, kEmpty, 0, &status);  // the text may not outlive this call
}

}  // namespace zicu
