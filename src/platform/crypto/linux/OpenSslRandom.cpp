#include "platform/crypto/linux/OpenSslRandom.h"

#include <openssl/rand.h>

#include <climits>

namespace zcrypto {

bool OpenSslRandom::Fill(uint8_t* out, size_t size) {
  if (size == 0) return true;
  if (!out || size > static_cast<size_t>(INT_MAX)) return false;
  return RAND_bytes(out, static_cast<int>(size)) == 1;
}

}  // namespace zcrypto
