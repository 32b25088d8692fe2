#include "platform/fs/Volumes.h"

#include <atomic>

#include "platform/fs/linux/VolumesLinux.h"

namespace zfs {
namespace {

std::atomic<Volumes*> gInstalled{nullptr};

}  // namespace

Volumes& Volumes::Instance() {
  static VolumesLinux backend;
  Volumes* v = gInstalled.load(std::memory_order_acquire);
  return v ? *v : backend;
}

void Volumes::SetInstance(Volumes* volumes) {
  gInstalled.store(volumes, std::memory_order_release);
}

}  // namespace zfs
