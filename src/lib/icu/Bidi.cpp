#include "lib/icu/Bidi.h"

#include <unicode/ubidi.h>

#include <memory>

namespace zicu {

namespace {

// Below the Hebrew block no character is right-to-left, nor is any explicit direction mark.
constexpr char16_t kFirstRightToLeft = 0x0590;

struct BidiClose {
  void operator()(UBiDi* bidi) const noexcept { ubidi_close(bidi); }
};

}  // namespace

void VisualRuns(std::u16string_view text, std::vector<BidiRun>& out) {
  out.clear();
  if (text.empty()) return;
  const BidiRun whole{0, static_cast<uint32_t>(text.size()), false};
  bool mayTurn = false;
  for (const char16_t c : text) mayTurn = mayTurn || c >= kFirstRightToLeft;
  if (!mayTurn) {
    out.push_back(whole);
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, BidiClose> bidi(
      ubidi_openSized(static_cast<int32_t>(text.size()), 0, &status));
  if (bidi && U_SUCCESS(status)) {
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.data()),
                  static_cast<int32_t>(text.size()), UBIDI_LTR, nullptr, &status);
  }
  const int32_t count = bidi && U_SUCCESS(status) ? ubidi_countRuns(bidi.get(), &status) : 0;
  if (U_FAILURE(status) || count <= 0) {
    out.push_back(whole);
    return;
  }
  out.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t start = 0;
    int32_t length = 0;
    const UBiDiDirection direction = ubidi_getVisualRun(bidi.get(), i, &start, &length);
    if (length <= 0) continue;
    out.push_back(
        {static_cast<uint32_t>(start), static_cast<uint32_t>(length), direction == UBIDI_RTL});
  }
  if (out.empty()) out.push_back(whole);
}

}  // namespace zicu
