#pragma once
// Random source over OpenSSL's RAND_bytes; libcrypto is loaded with the first request, and a
// library that cannot be loaded fails every request.

#include "platform/crypto/Random.h"

namespace zcrypto {

class OpenSslRandom final : public RandomSource {
 public:
  bool Fill(uint8_t* out, size_t size) override;
};

}  // namespace zcrypto
