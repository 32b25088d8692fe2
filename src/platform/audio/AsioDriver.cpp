#include "platform/audio/AsioDriver.h"

#include <atomic>

namespace zaudio {

namespace {

// REGDB_E_CLASSNOTREG: what creating an unknown class answers.
constexpr uint32_t kClassNotRegistered = 0x80040154;

// Linux has no in-process vendor audio drivers: the list is empty.
class EmptyAsioRegistry final : public AsioDriverRegistry {
 public:
  std::vector<AsioDriverEntry> Enumerate() override { return {}; }
  std::unique_ptr<AsioDriver> Create(const KsGuid&, uint32_t& hr) override {
    hr = kClassNotRegistered;
    return nullptr;
  }
};

std::atomic<AsioDriverRegistry*> g_registry{nullptr};

}  // namespace

AsioDriverRegistry& AsioDriverRegistry::Instance() {
  AsioDriverRegistry* r = g_registry.load(std::memory_order_acquire);
  if (r) return *r;
  static EmptyAsioRegistry empty;
  return empty;
}

void AsioDriverRegistry::SetInstance(AsioDriverRegistry* registry) {
  g_registry.store(registry, std::memory_order_release);
}

}  // namespace zaudio
