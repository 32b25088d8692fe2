#pragma once
// Where an output device sits in the device tree, for the audio-device report: the device path of
// the hardware behind an endpoint (on Linux the sound card's sysfs device folder) and the driver
// version found walking up from it. Missing pieces give empty texts.

#include <string>

// The first device-tree path of the endpoint with this id (the default endpoint for an empty id);
// empty for an unknown id or an endpoint without hardware behind it.
std::u16string EndpointInstanceId(const std::u16string& endpointId);

// The version the first driver on the walk from the instance id's node up through its parents
// (at most 16 nodes) states; empty when none does or the node cannot be located.
std::u16string DeviceTreeDriverVersion(const std::u16string& instanceId);
