/*
 * Picks the hasher that callers share through one atomic pointer, and holds the digest lengths and
 * hex conversion, which need no hasher.
 */
#include "platform/crypto/Hasher.h"

#include <atomic>

#include "platform/crypto/linux/OpenSslHasher.h"

namespace zcrypto {
namespace {

std::atomic<Hasher*> gInstalled{nullptr};

}  // namespace

size_t DigestSize(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::Md5:
      return 16;
    case HashAlgorithm::Sha1:
      return 20;
    case HashAlgorithm::Sha256:
      return 32;
  }
  return 0;
}

Hasher& Hasher::Instance() {
  // Constructed on the first call even when another hasher is installed, and used whenever the
  // pointer is null.
  static OpenSslHasher openssl;
  Hasher* h = gInstalled.load(std::memory_order_acquire);
  return h ? *h : openssl;
}

void Hasher::SetInstance(Hasher* hasher) { gInstalled.store(hasher, std::memory_order_release); }

std::string ToHex(const std::vector<uint8_t>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // The high nibble goes first: 0x3A gives 3, then 10, so "3a".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace zcrypto
