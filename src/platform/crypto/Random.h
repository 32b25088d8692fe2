#pragma once
// Cryptographically strong random bytes (identifiers that must not repeat). The process-wide
// source is the kernel's generator; tests install a failing double to reach the callers' fallbacks.

#include <cstddef>
#include <cstdint>

namespace zcrypto {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills size bytes. False (bytes unspecified) when the generator could not supply them.
  virtual bool Fill(uint8_t* out, size_t size) = 0;

  // The process-wide source: OpenSSL unless a test installed another.
  static RandomSource& Instance();
  // Installs a source (nullptr restores OpenSSL). The caller keeps ownership.
  static void SetInstance(RandomSource* source);
};

}  // namespace zcrypto
