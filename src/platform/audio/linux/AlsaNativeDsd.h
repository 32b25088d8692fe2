#pragma once
// ALSA backend of the native DSD device. A filter is a sound card; its pins are the card's
// playback PCM devices. A pin reports a DSD data range (our own DSD subtype) when its hw PCM takes
// SND_PCM_FORMAT_DSD_U8 (or DSD_U16/U32, repacked on write), with the window in DSD_U8 rates
// (bytes per second per channel). Pin instances stream with snd_pcm_writei; the cyclic ring is
// not offered, so the output uses its standard streaming road. USB identity comes from sysfs.

#include "platform/audio/NativeDsdDevice.h"

namespace zaudio {

class AlsaNativeDsdSystem final : public NativeDsdSystem {
 public:
  std::vector<KsInterfaceEntry> EnumerateInterfaces(KsInterfaceClass cls) override;
  std::vector<std::u16string> TopologyAdapterPaths(const std::u16string& endpointId) override;
  std::unique_ptr<NativeDsdFilter> OpenFilter(const std::u16string& path, uint32_t& error) override;
};

}  // namespace zaudio
