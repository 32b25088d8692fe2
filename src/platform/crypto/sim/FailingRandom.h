#pragma once
// Test double: every request fails. Counts calls.

#include <atomic>

#include "platform/crypto/Random.h"

namespace zcrypto {

class FailingRandom final : public RandomSource {
 public:
  bool Fill(uint8_t*, size_t) override {
    ++calls_;
    return false;
  }
  int Calls() const { return calls_.load(); }

 private:
  std::atomic<int> calls_{0};
};

// Installs a source for the lifetime of a scope.
class ScopedRandomSource {
 public:
  explicit ScopedRandomSource(RandomSource& source) { RandomSource::SetInstance(&source); }
  ~ScopedRandomSource() { RandomSource::SetInstance(nullptr); }
  ScopedRandomSource(const ScopedRandomSource&) = delete;
  ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;
};

}  // namespace zcrypto
