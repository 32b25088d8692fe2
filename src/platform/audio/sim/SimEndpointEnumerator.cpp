/*
 * Answers device lookups from a scripted list of endpoints and a map of device-node chains, each
 * method holding the one mutex so that setup and lookups may come from different threads.
 */
#include "platform/audio/sim/SimEndpointEnumerator.h"

#include <algorithm>

namespace zaudio {

void SimEndpointEnumerator::Add(std::shared_ptr<SimEndpoint> endpoint) {
  std::lock_guard<std::mutex> g(mutex_);
  endpoints_.push_back(std::move(endpoint));
}

void SimEndpointEnumerator::Remove(const std::u16string& id) {
  std::lock_guard<std::mutex> g(mutex_);
  // Drops every endpoint with this id; an unknown id changes nothing. A default set to that id
  // stays set, so GetDefaultEndpoint then finds nothing.
  endpoints_.erase(std::remove_if(endpoints_.begin(), endpoints_.end(),
                                  [&](const auto& e) { return e->Id() == id; }),
                   endpoints_.end());
}

void SimEndpointEnumerator::SetDefault(const std::u16string& id) {
  std::lock_guard<std::mutex> g(mutex_);
  defaultId_ = id;
  defaultSet_ = true;
}

void SimEndpointEnumerator::AddDevNodeChain(const std::u16string& instanceId,
                                            std::vector<DevNode> chain) {
  std::lock_guard<std::mutex> g(mutex_);
  nodes_[instanceId] = std::move(chain);
}

std::vector<std::shared_ptr<Endpoint>> SimEndpointEnumerator::EnumerateActiveRenderEndpoints() {
  std::lock_guard<std::mutex> g(mutex_);
  std::vector<std::shared_ptr<Endpoint>> out;
  for (const auto& e : endpoints_)
    if (e->State() & kDeviceActive) out.push_back(e);
  return out;
}

Result SimEndpointEnumerator::GetDefaultEndpoint(std::shared_ptr<Endpoint>* out) {
  std::lock_guard<std::mutex> g(mutex_);
  for (const auto& e : endpoints_) {
    if (!(e->State() & kDeviceActive)) continue;
    // Without a set default the first active endpoint answers: with A inactive and B active, B is
    // returned. A set default that is inactive gives kNotFound, with no fall back to another.
    if (!defaultSet_ || e->Id() == defaultId_) {
      *out = e;
      return Result::kOk;
    }
  }
  return Result::kNotFound;
}

Result SimEndpointEnumerator::GetDevice(const std::u16string& id, std::shared_ptr<Endpoint>* out) {
  std::lock_guard<std::mutex> g(mutex_);
  for (const auto& e : endpoints_) {
    if (e->Id() == id) {
      *out = e;
      return Result::kOk;
    }
  }
  return Result::kNotFound;
}

std::vector<DevNode> SimEndpointEnumerator::LocateDevNodeChain(const std::u16string& instanceId) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = nodes_.find(instanceId);
  // Using find keeps a lookup of an unknown id from adding an empty chain to the map.
  return it == nodes_.end() ? std::vector<DevNode>{} : it->second;
}

}  // namespace zaudio
