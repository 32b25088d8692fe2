#pragma once
// The device tree above an ALSA card, read from sysfs. Nodes carry instance ids and hardware ids
// in the "BUS\ID\INSTANCE" form (USB\VID_xxxx&PID_xxxx..., PCI\VEN_xxxx&DEV_xxxx...), so the
// USB identification above the layer reads them like any other device tree.

#include <string>
#include <vector>

#include "platform/audio/AudioEndpoint.h"

namespace zaudio {

// Maximum nodes walked upwards from a device.
constexpr int kSysfsMaxChainNodes = 16;

// The sysfs device folder of ALSA card `card` below sysRoot ("/sys"), symlinks resolved; empty
// when there is none.
std::string SysfsCardDevicePath(int card, const std::string& sysRoot = "/sys");

// The node of a sysfs device folder and its ancestors, nearest first, up to the "devices" folder.
// A node's driver version is the "version" of its driver's module. Empty when the folder does not
// exist.
std::vector<DevNode> SysfsDevNodeChain(const std::string& devicePath);

}  // namespace zaudio
