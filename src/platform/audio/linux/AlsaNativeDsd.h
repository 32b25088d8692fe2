#pragma once
// ALSA backend of the native DSD device. A filter is a sound card; its pins are the card's
// playback PCM devices (pin i = the i-th playback device). A pin reports a DSD data range (our own
// DSD subtype) for each SND_PCM_FORMAT_DSD_* its hw PCM takes, with the window in DSD_U8 rates
// (bytes per second per channel), and one PCM range. A pin instance opens hw:CARD,DEV in the first
// DSD format that runs at the requested byte rate (DSD_U8, else DSD_U32/DSD_U16 with the bytes
// repacked) and takes standard streaming writes through snd_pcm_writei; no cyclic ring is offered.
// Filter paths carry the card's device-tree instance id ("USB#VID_xxxx&PID_xxxx..."), so the
// discovery matches them against the endpoint's USB identity.

#include <string>
#include <vector>

#include "platform/audio/NativeDsdDevice.h"

namespace zaudio {

class AlsaNativeDsdSystem final : public NativeDsdSystem {
 public:
  std::vector<KsInterfaceEntry> EnumerateInterfaces(KsInterfaceClass cls) override;
  std::vector<std::u16string> TopologyAdapterPaths(const std::u16string& endpointId) override;
  std::unique_ptr<NativeDsdFilter> OpenFilter(const std::u16string& path, uint32_t& error) override;
};

// The filter path of a card from its device-tree instance id; and the card number back from a
// path (-1 when the path is not one of ours).
std::u16string AlsaFilterPath(const std::u16string& instanceId, int card);
int AlsaCardOfFilterPath(const std::u16string& path);

// Repacks interleaved DSD bytes (one byte per channel per frame, oldest first) into frames of a
// DSD format holding bytesPerSample bytes per channel (2 or 4), big- or little-endian. frames
// must be a multiple of bytesPerSample.
void RepackDsd(const uint8_t* in, size_t frames, int channels, int bytesPerSample, bool bigEndian,
               uint8_t* out);

}  // namespace zaudio
