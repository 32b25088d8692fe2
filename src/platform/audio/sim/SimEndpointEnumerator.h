#pragma once
// A device enumerator over SimEndpoints and a scripted device tree, for tests.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioEndpoint.h"
#include "platform/audio/sim/SimEndpoint.h"

namespace zaudio {

class SimEndpointEnumerator final : public DeviceEnumerator {
 public:
  // Adds an endpoint; the first one added is the default until SetDefault says otherwise.
  void Add(std::shared_ptr<SimEndpoint> endpoint);
  void Remove(const std::u16string& id);
  // Empty id: no default endpoint.
  void SetDefault(const std::u16string& id);
  // The device-tree chain LocateDevNodeChain answers for an instance id (nearest node first).
  void AddDevNodeChain(const std::u16string& instanceId, std::vector<DevNode> chain);

  std::vector<std::shared_ptr<Endpoint>> EnumerateActiveRenderEndpoints() override;
  Result GetDefaultEndpoint(std::shared_ptr<Endpoint>* out) override;
  Result GetDevice(const std::u16string& id, std::shared_ptr<Endpoint>* out) override;
  std::vector<DevNode> LocateDevNodeChain(const std::u16string& instanceId) override;

 private:
  std::mutex mutex_;  // guards every field below
  std::vector<std::shared_ptr<SimEndpoint>> endpoints_;
  std::u16string defaultId_;
  bool defaultSet_ = false;
  std::map<std::u16string, std::vector<DevNode>> nodes_;
};

}  // namespace zaudio
