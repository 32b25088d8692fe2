#include "lib/icu/Graphemes.h"

#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include <memory>
#include <mutex>
#include <vector>

namespace zicu {

namespace {

struct BreakIteratorCloser {
  void operator()(UBreakIterator* it) const noexcept { ubrk_close(it); }
};
using BreakIteratorPtr = std::unique_ptr<UBreakIterator, BreakIteratorCloser>;

// Opening an iterator loads ICU's rules, which costs far more than a text: opened iterators are
// kept for the next call. They are shared rather than one per thread: a thread's own object with
// a destructor, made the first time on a thread, waits for the dynamic loader's lock, and a GPU
// driver's load holds that for hundreds of milliseconds (the first dialog the UI thread draws
// would wait for it).
class IteratorShelf {
 public:
  BreakIteratorPtr Take() {
    {
      std::lock_guard lock(mutex_);
      if (!kept_.empty()) {
        BreakIteratorPtr it = std::move(kept_.back());
        kept_.pop_back();
        return it;
      }
    }
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    return BreakIteratorPtr(U_SUCCESS(status) ? it : nullptr);
  }
  void Give(BreakIteratorPtr it) {
    if (!it) return;
    std::lock_guard lock(mutex_);
    if (kept_.size() < kMaxKept) kept_.push_back(std::move(it));
  }

 private:
  static constexpr size_t kMaxKept = 8;
  std::mutex mutex_;
  std::vector<BreakIteratorPtr> kept_;
};

// Never destroyed: a thread may still measure text while the process exits.
IteratorShelf& Shelf() {
  static IteratorShelf* const shelf = new IteratorShelf();
  return *shelf;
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
  BreakIteratorPtr held = Shelf().Take();
  UBreakIterator* it = held.get();
  UErrorCode status = U_ZERO_ERROR;
  if (it) ubrk_setText(it, text.data(), static_cast<int32_t>(text.size()), &status);
  if (!it || U_FAILURE(status)) {
    CodePointBoundaries(text, out);
    Shelf().Give(std::move(held));
    return;
  }
  for (int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it)) {
    out.push_back(static_cast<uint32_t>(b));
  }
  static const UChar kEmpty[1] = {0};
  status = U_ZERO_ERROR;
  ubrk_setText(it, kEmpty, 0, &status);  // the text may not outlive this call
  Shelf().Give(std::move(held));
}

}  // namespace zicu
