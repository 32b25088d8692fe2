/*
 * Finds the display name of a DSD rate by converting it to a bit rate and matching that exactly
 * against a table of both clock families.
 */
#include "engine/DsdRateName.h"

#include <array>

#include "output/DsdRates.h"

namespace {

struct DsdRateEntry {
  int32_t rate44k;  // 44.1 kHz family
  int32_t rate48k;  // 48 kHz family
  const char* name;
};

constexpr std::array<DsdRateEntry, 5> kDsdRates = {{
    {2822400, 3072000, "DSD64"},
    {5644800, 6144000, "DSD128"},
    {11289600, 12288000, "DSD256"},
    {22579200, 24576000, "DSD512"},
    {45158400, 49152000, "DSD1024"},
}};

}  // namespace

int32_t DsdBitRateOf(int32_t rate) {
  // Returned before the unsigned cast, which would turn a negative rate into a huge one.
  if (rate <= 0) return rate;
  return static_cast<int32_t>(DsdRateFromCarrierRate(static_cast<uint32_t>(rate)));
}

const char* DsdRateName(int32_t rate) {
  const int32_t bits = DsdBitRateOf(rate);
  for (const auto& e : kDsdRates) {
    if (bits == e.rate44k || bits == e.rate48k) return e.name;
  }
  return "";
}
