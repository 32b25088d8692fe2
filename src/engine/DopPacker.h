#pragma once
// Packs raw DSD bytes into DSD-over-PCM frames: each PCM sample carries two DSD bytes of one
// channel below a marker byte that alternates 0x05 / 0xFA from frame to frame. An odd DSD frame and
// the marker phase carry over between calls, so blocks of any length join seamlessly.

#include <cstdint>

#include "foundation/PoolBuf.h"

class DopPacker {
 public:
  static constexpr uint8_t kMarkerA = 0x05;
  static constexpr uint8_t kMarkerB = 0xFA;
  static constexpr int32_t kContainer24 = 0;
  static constexpr int32_t kContainer32 = 1;

  DopPacker();

  // channels below 1 become 1; container 1 packs into 32-bit samples, anything else into 24-bit.
  void Init(int32_t channels, bool lsbFirst, int32_t container);
  // Next frame starts with 0x05; a carried DSD frame is dropped.
  void Reset();
  // Packs frames DSD frames (after a carried one) into out; returns the DoP frames written
  // (out.size is that count x FrameBytes()). 0 when nothing could be written.
  int32_t Pack(const uint8_t* src, int32_t frames, PoolBuf& out);

  int32_t Channels() const { return channels_; }
  int32_t Container() const { return container_; }
  int32_t FrameBytes() const { return frameBytes_; }
  bool HasPending() const { return hasPending_; }

  // false: the next DoP frame carries 0x05; true: 0xFA. Public so the engine can continue the
  // alternation of the silence the output wrote by itself.
  bool markerPhase = false;

 private:
  int32_t channels_ = 2;
  bool lsbFirst_ = false;
  int32_t container_ = kContainer24;
  int32_t bytesPerSample_ = 3;
  int32_t frameBytes_ = 6;
  PoolBuf pending_;  // one carried DSD frame (channels bytes)
  PoolBuf work_;     // carried frame followed by this call's frames
  PoolBuf pair_;     // the two DSD bytes of each channel of one DoP frame
  bool hasPending_ = false;
};
