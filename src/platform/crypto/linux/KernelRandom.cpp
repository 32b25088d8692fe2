/*
 * Fills a buffer from getrandom, asking again for the rest after a short result.
 */
#include "platform/crypto/linux/KernelRandom.h"

#include <errno.h>
#include <sys/random.h>

namespace zcrypto {

bool KernelRandom::Fill(uint8_t* out, size_t size) {
  if (size == 0) return true;
  if (!out) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t got = getrandom(out + done, size - done, 0);
    // Interrupted by a signal: nothing was delivered, so done stays put.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace zcrypto
