#include "platform/crypto/Random.h"

#include <atomic>

#include "platform/crypto/linux/OpenSslRandom.h"

namespace zcrypto {
namespace {

std::atomic<RandomSource*> gInstalled{nullptr};

}  // namespace

RandomSource& RandomSource::Instance() {
  static OpenSslRandom openssl;
  RandomSource* s = gInstalled.load(std::memory_order_acquire);
  return s ? *s : openssl;
}

void RandomSource::SetInstance(RandomSource* source) {
  gInstalled.store(source, std::memory_order_release);
}

}  // namespace zcrypto
