#pragma once
// The one audio format record shared by decoders (requested and reported output format) and
// outputs (negotiated device format). Plain value, copied whole.

#include <cstdint>

// Values of AudioOutputFormat::sampleFormat; samples little-endian and interleaved.
enum PcmSampleFormat : int32_t {
  kPcmUnknown = 0,  // raw DSD bytes, one byte per channel per frame
  kPcmS16 = 1,
  kPcmS24 = 2,  // packed in three bytes
  kPcmS32 = 3,  // also 24-bit in a 32-bit container
  kPcmFloat = 4,
  kPcmDouble = 5,
};

struct AudioOutputFormat {
  int32_t sampleRate = 0;  // Hz; for raw DSD the DSD bit rate / 8
  int32_t channels = 0;
  int32_t frameBytes = 0;  // block alignment of one frame of all channels
  int32_t sampleFormat = kPcmUnknown;
  uint64_t channelMask = 0;  // extensible wave format speaker mask; 0 when none

  // Usable only when rate, channels and frame bytes are all at least 1.
  bool IsUsable() const { return sampleRate >= 1 && channels >= 1 && frameBytes >= 1; }
  bool IsZero() const {
    return sampleRate == 0 && channels == 0 && frameBytes == 0 && sampleFormat == 0 &&
           channelMask == 0;
  }
  friend bool operator==(const AudioOutputFormat&, const AudioOutputFormat&) = default;
};

// "s16", "s24", "s32", "flt", "dbl"; "unknown" for 0 and any other value.
const char* PcmSampleFormatName(int32_t format);
// Bytes of one sample: 2, 3, 4, 4, 8; 1 for raw DSD (0) and for unknown values.
int32_t PcmBytesPerSample(int32_t format);
