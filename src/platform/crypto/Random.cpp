/*
 * Hands out the process's random source: the kernel's generator unless another is installed.
 */
#include "platform/crypto/Random.h"

#include <atomic>

#include "platform/crypto/linux/KernelRandom.h"

namespace zcrypto {
namespace {

std::atomic<RandomSource*> gInstalled{nullptr};

}  // namespace

RandomSource& RandomSource::Instance() {
  static KernelRandom kernel;
  // Acquire pairs with the release in SetInstance, making the source's construction visible here.
  RandomSource* s = gInstalled.load(std::memory_order_acquire);
  return s ? *s : kernel;
}

void RandomSource::SetInstance(RandomSource* source) {
  gInstalled.store(source, std::memory_order_release);
}

}  // namespace zcrypto
