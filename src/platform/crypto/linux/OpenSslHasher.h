#pragma once
// Hasher over OpenSSL's EVP digests; libcrypto is loaded with the first digest, and a library
// that cannot be loaded fails every digest.

#include "platform/crypto/Hasher.h"

namespace zcrypto {

class OpenSslHasher final : public Hasher {
 public:
  bool Digest(HashAlgorithm algorithm, std::string_view bytes,
              std::vector<uint8_t>& digest) override;
  std::unique_ptr<DigestStream> Begin(HashAlgorithm algorithm) override;
};

}  // namespace zcrypto
