/*
 * Compares texts and makes sort keys with an ICU collator that ignores case. Both public functions
 * get their collator from CollatorFor, which keeps one per thread together with its locale name,
 * so no locking is needed. When ICU can't open one, they return an empty optional.
 */
#include "lib/icu/Collator.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <memory>

namespace zicu {

namespace {

struct CollatorCloser {
  void operator()(UCollator* c) const noexcept { ucol_close(c); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

struct ThreadCollator {
  // Set after a failed open too: a null collator with this flag means the locale was tried, and it
  // isn't tried again until another one is asked for.
  bool opened = false;
  std::string locale;
  CollatorPtr collator;
};

// The pointer is borrowed from the thread's single slot: a call with another locale on the same
// thread closes that collator.
UCollator* CollatorFor(const std::string& locale) {
  thread_local ThreadCollator cached;
  if (!cached.opened || cached.locale != locale) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open(locale.c_str(), &status);
    if (U_FAILURE(status)) {
      ucol_close(c);
      c = nullptr;
    } else {
      ucol_setStrength(c, UCOL_SECONDARY);
    }
    cached.collator.reset(c);
    cached.locale = locale;
    cached.opened = true;
  }
  return cached.collator.get();
}

}  // namespace

std::optional<int> CollateIgnoringCase(std::u16string_view a, std::u16string_view b,
                                       const std::string& locale) {
  UCollator* c = CollatorFor(locale);
  if (!c) return std::nullopt;
  const UCollationResult r = ucol_strcoll(c, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                          static_cast<int32_t>(b.size()));
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

std::optional<std::string> CollationKeyIgnoringCase(std::u16string_view text,
                                                    const std::string& locale) {
  UCollator* c = CollatorFor(locale);
  if (!c) return std::nullopt;
  const auto length = static_cast<int32_t>(text.size());
  // A first guess that usually spares a second pass: 10 units get the minimum of 64 bytes, 100
  // units get 400.
  std::string key(std::max<size_t>(64, text.size() * 4), '\0');
  int32_t n = ucol_getSortKey(c, text.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                              static_cast<int32_t>(key.size()));
  // ICU returns the size the key needs even when the buffer is too small, so one retry with
  // exactly that size is enough.
  if (n > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<size_t>(n));
    n = ucol_getSortKey(c, text.data(), length, reinterpret_cast<uint8_t*>(key.data()), n);
  }
  if (n <= 0) return std::nullopt;
  key.resize(static_cast<size_t>(n - 1));  // the key's terminating zero
  return key;
}

}  // namespace zicu
