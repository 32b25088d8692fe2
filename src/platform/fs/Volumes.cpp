/*
 * Hands out the process-wide volumes object and counts, per thread, the nested holds of the mount
 * table that backends consult.
 */
#include "platform/fs/Volumes.h"

#include <atomic>
#include <utility>

#include "platform/fs/linux/VolumesLinux.h"

namespace zfs {
namespace {

std::atomic<Volumes*> gInstalled{nullptr};

thread_local int tHolds = 0;
thread_local bool tLooked = false;
thread_local uint64_t tHoldNumber = 0;

}  // namespace

Volumes& Volumes::Instance() {
  static VolumesLinux backend;
  Volumes* v = gInstalled.load(std::memory_order_acquire);
  return v ? *v : backend;
}

void Volumes::SetInstance(Volumes* volumes) {
  gInstalled.store(volumes, std::memory_order_release);
}

// Only the outermost hold, entered at count 0, clears the flag and takes a new number; inner holds
// share both.
MountTableHold::MountTableHold() {
  if (tHolds++ == 0) {
    tLooked = false;
    ++tHoldNumber;
  }
}

MountTableHold::~MountTableHold() { --tHolds; }

bool MountTableHold::LookedSinceHeld() {
  if (tHolds == 0) return false;
  return std::exchange(tLooked, true);
}

uint64_t MountTableHold::Current() { return tHolds == 0 ? 0 : tHoldNumber; }

}  // namespace zfs
