/*
 * Checks that two fills from the shared random source give different bytes, and that a failing
 * double takes its place only while the scoped override lives, the real source answering again
 * afterwards.
 */
#include "platform/crypto/Random.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/crypto/sim/FailingRandom.h"

namespace {

TEST(RandomSource, FillsFreshBytesAndTheDoubleFails) {
  std::array<uint8_t, 16> a{};
  std::array<uint8_t, 16> b{};
  ASSERT_TRUE(zcrypto::RandomSource::Instance().Fill(a.data(), a.size()));
  ASSERT_TRUE(zcrypto::RandomSource::Instance().Fill(b.data(), b.size()));
  EXPECT_NE(a, b);  // 128 random bits never repeat in practice
  {
    zcrypto::FailingRandom failing;
    zcrypto::ScopedRandomSource scoped(failing);
    EXPECT_FALSE(zcrypto::RandomSource::Instance().Fill(a.data(), a.size()));
    EXPECT_EQ(failing.Calls(), 1);
  }
  EXPECT_TRUE(zcrypto::RandomSource::Instance().Fill(a.data(), a.size()));
}

}  // namespace
