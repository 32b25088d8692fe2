#pragma once
// Reading back what a device received as DoP: the marker of every frame and the two DSD bytes of
// every channel, split into the exclusive streams of a simulated endpoint.

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/audio/sim/SimEndpoint.h"

namespace ztest {

inline constexpr uint8_t kDsdIdle = 0x69;

struct DopFrames {
  std::vector<uint8_t> markers;               // per frame
  std::vector<std::vector<uint8_t>> payload;  // per channel: the earlier, then the later DSD byte
  bool markerInEverySample = true;            // every sample of a frame carries its marker
  size_t idleLead = 0;                        // leading frames of DSD idle (the output's prefill)
};

// Little-endian DoP samples: 24-bit [later, earlier, marker], 32-bit [0, later, earlier, marker].
inline DopFrames SplitDop(const uint8_t* data, size_t bytes, int channels, int sampleBytes) {
  DopFrames f;
  f.payload.resize(static_cast<size_t>(channels));
  const size_t frameBytes = static_cast<size_t>(channels) * sampleBytes;
  const size_t frames = bytes / frameBytes;
  bool lead = true;
  for (size_t i = 0; i < frames; ++i) {
    const uint8_t* frame = data + i * frameBytes;
    const uint8_t marker = frame[sampleBytes - 1];
    f.markers.push_back(marker);
    bool idle = true;
    for (int c = 0; c < channels; ++c) {
      const uint8_t* s = frame + c * sampleBytes;
      f.markerInEverySample = f.markerInEverySample && s[sampleBytes - 1] == marker;
      const uint8_t earlier = s[sampleBytes - 2];
      const uint8_t later = s[sampleBytes - 3];
      idle = idle && earlier == kDsdIdle && later == kDsdIdle;
      f.payload[c].push_back(earlier);
      f.payload[c].push_back(later);
    }
    if (lead && idle) {
      ++f.idleLead;
    } else {
      lead = false;
    }
  }
  return f;
}

// Index of the first frame whose marker is not 0x05 or 0xFA or equals the one before; -1 when
// the markers alternate throughout.
inline int64_t FirstMarkerFault(const DopFrames& f) {
  for (size_t i = 0; i < f.markers.size(); ++i) {
    const uint8_t m = f.markers[i];
    if ((m != 0x05 && m != 0xFA) || (i > 0 && m == f.markers[i - 1]))
      return static_cast<int64_t>(i);
  }
  return -1;
}

// The byte ranges [begin, end) of the captured exclusive streams, in order.
inline std::vector<std::pair<size_t, size_t>> ExclusiveStreams(const zaudio::SimEndpoint& ep) {
  std::vector<std::pair<size_t, size_t>> out;
  const auto calls = ep.InitializeCalls();
  const size_t total = ep.Captured().size();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].result != zaudio::Result::kOk) continue;
    size_t end = total;
    for (size_t j = i + 1; j < calls.size(); ++j) {
      if (calls[j].result == zaudio::Result::kOk) {
        end = calls[j].capturedBefore;
        break;
      }
    }
    if (calls[i].mode == zaudio::ShareMode::kExclusive)
      out.emplace_back(static_cast<size_t>(calls[i].capturedBefore), end);
  }
  return out;
}

}  // namespace ztest
