/*
 * Wraps a non-blocking eventfd as a wake flag: signals add to a kernel counter and a take reads
 * and zeroes it, so several signals merge into one wake.
 */
#include "platform/sys/WakeEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace zsys {

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeEvent::Signal() {
  if (fd_ < 0) return;
  const uint64_t one = 1;
  // A full counter already wakes.
  [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof(one));
}

bool WakeEvent::Take() {
  if (fd_ < 0) return false;
  uint64_t count = 0;
  // After three signals this reads 3; the next read fails at once, giving false.
  return ::read(fd_, &count, sizeof(count)) == static_cast<ssize_t>(sizeof(count)) && count > 0;
}

}  // namespace zsys
