#include "output/DsdRates.h"

#include <array>
#include <utility>

namespace {

// Carrier rates whose DSD rate is not simply eight times the number.
constexpr std::array<std::pair<uint32_t, uint32_t>, 5> kCarrierToDsd = {{
    {352800u, 2822400u},
    {384000u, 3072000u},
    {705600u, 5644800u},
    {768000u, 6144000u},
    {1411200u, 11289600u},
}};
constexpr uint32_t kBitsPerDsdByte = 8;
constexpr uint32_t kFirstDsdRate = 1000000u;  // from here on the value already is a DSD bit rate

}  // namespace

uint32_t DsdRateFromCarrierRate(uint32_t rate) {
  for (const auto& [carrier, dsd] : kCarrierToDsd) {
    if (rate == carrier) return dsd;
  }
  if (rate == 0 || rate >= kFirstDsdRate) return rate;
  return rate * kBitsPerDsdByte;
}
