/*
 * Fills a buffer with one RAND_bytes call, whose int length is why sizes above INT_MAX are
 * refused.
 */
#include "platform/crypto/linux/OpenSslRandom.h"

#include <climits>

#include "lib/openssl/OpenSsl.h"

namespace zcrypto {

bool OpenSslRandom::Fill(uint8_t* out, size_t size) {
  if (size == 0) return true;
  if (!out || size > static_cast<size_t>(INT_MAX) || !zossl::Load()) return false;
  return RAND_bytes(out, static_cast<int>(size)) == 1;
}

}  // namespace zcrypto
