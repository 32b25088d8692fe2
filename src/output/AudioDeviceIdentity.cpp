/*
 * Looks up the hardware path behind an output endpoint and the driver version its device tree
 * states; the path from EndpointInstanceId is the argument DeviceTreeDriverVersion expects, and an
 * empty path gives an empty version without a lookup.
 */
#include "output/AudioDeviceIdentity.h"

#include <memory>
#include <vector>

#include "platform/audio/AudioEndpoint.h"

namespace {

constexpr size_t kMaxWalkNodes = 16;

}  // namespace

std::u16string EndpointInstanceId(const std::u16string& endpointId) {
  zaudio::DeviceEnumerator& devices = zaudio::DeviceEnumerator::Instance();
  std::shared_ptr<zaudio::Endpoint> endpoint;
  const zaudio::Result r = endpointId.empty() ? devices.GetDefaultEndpoint(&endpoint)
                                              : devices.GetDevice(endpointId, &endpoint);
  if (zaudio::Failed(r) || !endpoint) return {};
  for (const std::u16string& path : endpoint->IdentityPaths()) {
    if (!path.empty()) return path;
  }
  return {};
}

std::u16string DeviceTreeDriverVersion(const std::u16string& instanceId) {
  if (instanceId.empty()) return {};
  const std::vector<zaudio::DevNode> chain =
      zaudio::DeviceEnumerator::Instance().LocateDevNodeChain(instanceId);
  // In a chain of 20 nodes the last four are not looked at.
  for (size_t i = 0; i < chain.size() && i < kMaxWalkNodes; ++i) {
    if (!chain[i].driverVersion.empty()) return chain[i].driverVersion;
  }
  return {};
}
