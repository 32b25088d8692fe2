/*
 * Turns interleaved DSD bytes into little-endian DoP samples, two DSD frames to each DoP frame.
 * Pack joins the frame carried from the last call with the new ones in work_, packs the pairs and
 * carries an odd last frame on. Init must set the layout first, and Init and Reset both drop the
 * carry and restart the marker.
 */
#include "engine/DopPacker.h"

#include <cstring>

namespace {

constexpr int32_t kBytesPerSample24 = 3;
constexpr int32_t kBytesPerSample32 = 4;

// Swaps nibbles, then bit pairs, then single bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
uint8_t ReverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  b = static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
  return b;
}

}  // namespace

DopPacker::DopPacker()
    : pending_(MemCategory::AudioBuf, "DopPacker.pending"),
      work_(MemCategory::AudioBuf, "DopPacker.work"),
      pair_(MemCategory::AudioBuf, "DopPacker.pair") {}

void DopPacker::Init(int32_t channels, bool lsbFirst, int32_t container) {
  channels_ = channels < 1 ? 1 : channels;
  lsbFirst_ = lsbFirst;
  container_ = container;
  bytesPerSample_ = container == kContainer32 ? kBytesPerSample32 : kBytesPerSample24;
  frameBytes_ = channels_ * bytesPerSample_;
  markerPhase = false;
  if (pending_.Reserve(static_cast<uint64_t>(channels_)))
    std::memset(pending_.data, 0, pending_.size);
  hasPending_ = false;
}

void DopPacker::Reset() {
  markerPhase = false;
  const int32_t ch = channels_ < 1 ? 1 : channels_;
  if (pending_.Reserve(static_cast<uint64_t>(ch))) std::memset(pending_.data, 0, pending_.size);
  hasPending_ = false;
}

int32_t DopPacker::Pack(const uint8_t* src, int32_t frames, PoolBuf& out) {
  out.size = 0;
  if (!src || channels_ <= 0 || frameBytes_ <= 0 || frames < 0) return 0;
  const int64_t total = static_cast<int64_t>(frames) + (hasPending_ ? 1 : 0);
  const uint64_t ch = static_cast<uint64_t>(channels_);
  if (total == 0) return 0;
  if (total == 1) {
    if (hasPending_) return 0;  // no new frame: the carried one waits
    if (!pending_.Reserve(ch)) return 0;
    std::memcpy(pending_.data, src, ch);
    hasPending_ = true;
    return 0;
  }
  // Still before the carried frame is consumed, so it survives when this allocation fails.
  if (!work_.Reserve(ch * static_cast<uint64_t>(total))) return 0;
  uint8_t* w = work_.data;
  if (hasPending_) {
    std::memcpy(w, pending_.data, ch);
    w += ch;
    hasPending_ = false;
  }
  if (frames > 0) std::memcpy(w, src, ch * static_cast<uint64_t>(frames));

  const int64_t n = total / 2;
  if (!out.Reserve(static_cast<uint64_t>(n) * static_cast<uint64_t>(frameBytes_)) ||
      !pair_.Reserve(2 * ch)) {
    out.size = 0;
    return 0;
  }
  const uint8_t* in = work_.data;
  for (int64_t i = 0; i < n; ++i) {
    // One marker serves all channels of a frame; it flips per frame, not per sample.
    const uint8_t marker = markerPhase ? kMarkerB : kMarkerA;
    markerPhase = !markerPhase;
    uint8_t* frame = out.data + i * frameBytes_;
    for (int32_t j = 0; j < channels_; ++j) {
      uint8_t first = in[(2 * i) * channels_ + j];
      uint8_t second = in[(2 * i + 1) * channels_ + j];
      if (lsbFirst_) {
        first = ReverseBits(first);
        second = ReverseBits(second);
      }
      // The earlier DSD byte takes the higher place: 0x11 then 0x22 under marker 0x05 is stored as
      // 00 22 11 05 in 32 bits, or 22 11 05 in 24.
      uint8_t* s = frame + j * bytesPerSample_;
      if (bytesPerSample_ == kBytesPerSample32) {
        s[0] = 0;
        s[1] = second;
        s[2] = first;
        s[3] = marker;
      } else {
        s[0] = second;
        s[1] = first;
        s[2] = marker;
      }
    }
  }
  // With 5 frames, n is 2 and the frame at index 4 is carried. It is kept in source bit order,
  // since reversal happens when it is packed.
  if (total % 2 != 0) {
    if (pending_.Reserve(ch)) {
      std::memcpy(pending_.data, work_.data + 2 * n * channels_, ch);
      hasPending_ = true;
    }
  }
  return static_cast<int32_t>(n);
}
