#pragma once
// Random source over the kernel's generator (getrandom): no library to load, so a first request on
// the UI thread (a new playlist's id) costs a system call instead of loading and setting up
// libcrypto, tens of milliseconds.

#include "platform/crypto/Random.h"

namespace zcrypto {

class KernelRandom final : public RandomSource {
 public:
  bool Fill(uint8_t* out, size_t size) override;
};

}  // namespace zcrypto
