#pragma once
// Listing, naming and probing render endpoints: the device list of the settings dialog with the
// system default first, friendly names, the default endpoint, a capability probe of one endpoint
// and the standard PCM rate list. An empty endpoint id means the system default endpoint.
// Nothing here fails loudly: missing endpoints or properties give empty results.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/AudioEndpoint.h"

// Head entry of the device list: the system default endpoint, named in the interface language.
// UI thread.
std::u16string SystemDefaultDeviceName();
// An endpoint's name as the window shows it: the silent null device in the interface language.
std::u16string EndpointShownName(const zaudio::Endpoint& ep);

struct RenderDeviceEntry {
  std::u16string id;  // empty = follow the system default
  std::u16string name;
};

struct AudioDeviceCaps {
  std::u16string name;
  std::u16string id;
  int32_t mixRate = 0;
  int32_t mixChannels = 0;
  int32_t mixBits = 0;
  std::vector<int32_t> sharedRates;
  std::vector<int32_t> exclusiveRates;
};

// The system default first (id empty, "System default" or "System default (<name>)" in the
// interface language), then every active
// render endpoint in enumeration order (name = friendly name, or the id when it has none).
std::vector<RenderDeviceEntry> EnumerateRenderDevices();
std::u16string GetRenderDeviceFriendlyName(const std::u16string& id);
std::u16string GetDefaultRenderDeviceId();
std::u16string GetDefaultRenderDeviceName();
AudioDeviceCaps ProbeRenderDeviceCaps(const std::u16string& id);
// 1536000 ... 44100, eleven rates descending; built once.
const std::vector<int32_t>& StandardPcmRates();
// True for the texts drivers use to say no device is connected (ASCII case-insensitive). Only a
// driver's own message is tested so: the output packs the case as kOutputDeviceNotConnected.
bool IsDeviceNotConnectedText(std::string_view text);

// The endpoint with this id, or the default endpoint for an empty id or when the id is unknown
// (used by the USB identification and the endpoint-volume routines). Null when there is none.
std::shared_ptr<zaudio::Endpoint> OpenRenderEndpointOrDefault(const std::u16string& id);
