#pragma once
// Random source over OpenSSL's RAND_bytes.

#include "platform/crypto/Random.h"

namespace zcrypto {

class OpenSslRandom final : public RandomSource {
 public:
  bool Fill(uint8_t* out, size_t size) override;
};

}  // namespace zcrypto
