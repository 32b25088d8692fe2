#pragma once
// Render endpoints over ALSA: the devices a user can play to, in ALSA's order: "default" (which
// reaches PipeWire or PulseAudio where one runs), a sound server's own PCM ("pulse",
// "pipewire"), each card's hardware device "hw:CARD=<id>,DEV=<n>" and its converting twin
// "plughw:...", and every other PCM given a description (a Bluetooth device, a dmix of the
// user's own). ALSA's stock plugin PCMs (null, the rate converters, jack, oss, speex, upmix,
// vdownmix) pass audio on rather than play it and are not listed; ALSA's other per-card aliases
// ("sysdefault", "front", "surround51", "iec958", "dmix", ... with a CARD= argument) are left
// out too: the card's hw: device stands for them. "null" stays reachable by its id and is the
// default device of a machine without "default" and without a card.
// Exclusive streams open the endpoint's own PCM with the exact format (hw:, default and null
// only); shared streams open its shared PCM ("default" for the default endpoint; ALSA's software
// mixer over a hardware device, else "plughw:..."; the PCM itself otherwise) at the PCM's
// preferred format. The device tree is read from sysfs, the card's names from ALSA.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioEndpoint.h"

namespace zaudio {

// What the backend knows of one ALSA playback PCM.
struct AlsaPcmDescription {
  std::string id;            // endpoint id: the PCM name ("hw:CARD=PCH,DEV=0", "default", "null")
  std::string name;          // friendly name (first line of the ALSA description)
  std::string exclusivePcm;  // empty: the endpoint takes no exclusive stream
  std::string sharedPcm;
  std::string sharedFallbackPcm;  // tried when sharedPcm cannot be opened for a reason but busy
  int card = -1;                  // card index, -1 when the PCM is not a hardware device
};

class AlsaDeviceEnumerator final : public DeviceEnumerator {
 public:
  // The process-wide instance behind DeviceEnumerator::Instance.
  static AlsaDeviceEnumerator& Shared();

  std::vector<std::shared_ptr<Endpoint>> EnumerateActiveRenderEndpoints() override;
  Result GetDefaultEndpoint(std::shared_ptr<Endpoint>* out) override;
  Result GetDevice(const std::u16string& id, std::shared_ptr<Endpoint>* out) override;
  // Accepts a sysfs device path ("/sys/devices/...") or an instance id that names one.
  std::vector<DevNode> LocateDevNodeChain(const std::u16string& instanceId) override;

  // The playback devices listed now, in ALSA's order.
  static std::vector<AlsaPcmDescription> ListPlaybackPcms();
};

// One playback hint as ALSA lists it (NAME, DESC, IOID; IOID empty for both directions).
struct AlsaPcmHint {
  std::string name;
  std::string description;
  std::string ioid;
};

// The listed endpoints of a hint list, in its order.
std::vector<AlsaPcmDescription> DescribePlaybackHints(const std::vector<AlsaPcmHint>& hints);
// The default endpoint of a hint list: "default", else the first hw: device, else "null".
AlsaPcmDescription DefaultPlaybackPcm(const std::vector<AlsaPcmHint>& hints);

// An endpoint for a described PCM.
std::shared_ptr<Endpoint> MakeAlsaEndpoint(const AlsaPcmDescription& description);

}  // namespace zaudio
