#pragma once
// Test double: fails the next N digests or streams (or all of them), then defers to OpenSSL.
// Counts calls.

#include <atomic>

#include "platform/crypto/Hasher.h"
#include "platform/crypto/linux/OpenSslHasher.h"

namespace zcrypto {

class FailingHasher final : public Hasher {
 public:
  // failures < 0: every call fails.
  explicit FailingHasher(int failures = -1) : remaining_(failures) {}

  bool Digest(HashAlgorithm algorithm, std::string_view bytes,
              std::vector<uint8_t>& digest) override {
    if (Fails()) {
      digest.clear();
      return false;
    }
    return real_.Digest(algorithm, bytes, digest);
  }
  // A failing call gives no stream.
  std::unique_ptr<DigestStream> Begin(HashAlgorithm algorithm) override {
    return Fails() ? nullptr : real_.Begin(algorithm);
  }

  int Calls() const { return calls_.load(); }

 private:
  // Counts the call; true when it is to fail.
  bool Fails() {
    ++calls_;
    int r = remaining_.load();
    while (r != 0) {
      if (r < 0 || remaining_.compare_exchange_weak(r, r - 1)) return true;
    }
    return false;
  }

  std::atomic<int> remaining_;
  std::atomic<int> calls_{0};
  OpenSslHasher real_;
};

}  // namespace zcrypto
