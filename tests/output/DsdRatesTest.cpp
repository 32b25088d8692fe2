/*
 * Pins DsdRateFromCarrierRate by table: values up to 999999 and also 1411200 come back times
 * eight, while 1000000, 2822400 and the uint32_t maximum come back unchanged.
 */
#include "output/DsdRates.h"

#include <gtest/gtest.h>

TEST(DsdRates, CarrierRatesMapToDsdRates) {
  struct Case {
    uint32_t in;
    uint32_t out;
  };
  const Case kCases[] = {
      {352800, 2822400},
      {384000, 3072000},
      {705600, 5644800},
      {768000, 6144000},
      {1411200, 11289600},
      {44100, 352800},
      {1, 8},
      {999999, 7999992},
      {0, 0},
      {1000000, 1000000},
      {2822400, 2822400},
      {4294967295u, 4294967295u},
  };
  for (const auto& c : kCases) EXPECT_EQ(DsdRateFromCarrierRate(c.in), c.out) << c.in;
}
