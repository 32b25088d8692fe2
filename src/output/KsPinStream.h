#pragma once
// Creating a native DSD pin instance, mapping its cyclic ring, starting it, and feeding it: the
// ring writer keeps a safety margin behind the play position and bit-reverses LSB-first sources;
// without a ring the pin takes standard streaming writes. Logs go to dop-diag.log ("KS ...").

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/AudioOutputFormat.h"
#include "output/DSDNativeOutputImpl.h"
#include "platform/audio/NativeDsdDevice.h"

// One pin format to try.
struct NativePinCandidate {
  zaudio::KsGuid subFormat;
  int32_t rate = 0;
  int32_t containerBits = 8;
  int32_t validBits = 1;
};

// DSD idle pattern (silence) of the ring prefill.
inline constexpr uint8_t kKsDsdIdleByte = 0x69;
// A ring whose play position stands still this long while the writer waits for room (and the pin
// is not paused) ends the write with failure class 1.
inline constexpr int64_t kKsRingStallTimeoutMs = 2000;

bool CreateKsPin(zaudio::NativeDsdFilter* filter, uint32_t pinId, int32_t rate, int32_t channels,
                 int32_t containerBits, int32_t validBits, const zaudio::KsGuid& subFormat,
                 std::unique_ptr<zaudio::NativeDsdPin>& pin, std::string* error);
// The candidates TryOpenNativeKsPin tries for a pin's ranges (empty with sawDsdRange set: the
// DSD rate is outside every DSD range).
std::vector<NativePinCandidate> NativePinCandidates(const std::vector<uint8_t>& buffer,
                                                    size_t returned, int32_t bitRate,
                                                    bool& sawDsdRange);
bool TryOpenNativeKsPin(zaudio::NativeDsdFilter* filter, uint32_t pinId, int32_t bitRate,
                        int32_t channels, std::unique_ptr<zaudio::NativeDsdPin>& pin,
                        AudioOutputFormat* format, std::string* error);
bool MapWaveRtBuffer(zaudio::NativeDsdPin* pin, uint32_t requestedBytes, zaudio::KsRingBuffer& ring,
                     bool& hasNotification, std::string* error);
// Maps the ring (or leaves it unmapped for standard streaming), prefills it with idle bytes and
// runs the pin. On a failed state change returns false with that change's error number.
bool StartKsStream(DSDNativeOutput::Impl& state, uint32_t& stateError);
uint64_t ReadPlayPosition(DSDNativeOutput::Impl& state);
void ResyncWriteCursor(DSDNativeOutput::Impl& state);
void CopyToRing(DSDNativeOutput::Impl& state, uint32_t offset, const uint8_t* data, uint32_t count);
// The margin the writer keeps behind the play position (ring bytes, frame bytes, frame rate).
uint32_t KsSafetyMargin(uint32_t ringBytes, int32_t frameBytes, int32_t rate);

// The streaming parts of DSDNativeOutput::Write and Drain (the output is open; Write's data and
// count are valid). Both hold the stream lock for their whole run.
bool KsStreamWrite(DSDNativeOutput::Impl& state, const uint8_t* data, int32_t bytes);
void KsStreamDrain(DSDNativeOutput::Impl& state);
