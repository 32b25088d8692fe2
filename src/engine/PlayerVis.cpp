// The visualisation feed: a mono ring of the samples written to the output, stamped with the
// time of each write, so readers see what plays now rather than what was decoded last.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/PlayerImpl.h"
#include "platform/sys/Clock.h"

namespace {

constexpr uint64_t kVisEntries = Player::Impl::kVisEntries;
// Wrapping with this mask works only while kVisEntries is a power of two; any other length would
// send positions to the wrong slots.
constexpr uint64_t kVisMask = kVisEntries - 1;
constexpr double kNsPerSecond = 1e9;

template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// Takes no lock itself, so callers hold visLock. visEntries is set last and only on success, which
// makes it the mark of a usable ring: the feeds compare it with kVisEntries and try again after a
// failed reservation.
bool Player::Impl::AllocateVisRing() {
  if (!visRing.Reserve(kVisEntries * sizeof(float))) return false;
  std::memset(visRing.data, 0, visRing.size);
  visEntries = static_cast<int32_t>(kVisEntries);
  return true;
}

void Player::Impl::ClearVis() {
  std::lock_guard<std::mutex> g(visLock);
  if (visEntries != static_cast<int32_t>(kVisEntries)) {
    // A failed allocation can be ignored here: with visFill at zero ReadVisSamples gives silence,
    // and the next feed tries again.
    AllocateVisRing();
  } else {
    std::memset(visRing.data, 0, visRing.size);
  }
  visWrite = 0;
  visFill = 0;
  visPending = 0;
  visRate = 0;
  visTimeNs = 0;
}

// Re-estimates how many written frames are still unheard, then restarts the timing at this write.
// Callers hold visLock and update visFill first, since it caps the result. With 4800 frames
// pending at 48000 Hz and 50 ms gone, 2400 were heard; a further 4800 make 7200 pending.
void Player::Impl::NoteVisWrite(int32_t frames, int32_t rate) {
  if (frames < 1) return;
  const int64_t now = zsys::Clock::Instance().NowNs();
  uint64_t remaining = 0;
  if (visPending > 0) {
    // The time since the last write is counted at the rate of the frames then pending, so visRate
    // must not take the new rate before this.
    const int32_t r = visRate >= 1 ? visRate : rate;
    if (r > 0 && visTimeNs > 0 && now >= visTimeNs) {
      const auto heard =
          static_cast<uint64_t>(static_cast<double>(now - visTimeNs) / kNsPerSecond * r + 0.5);
      remaining = visPending - std::min(visPending, heard);
    }
  }
  if (rate > 0) visRate = rate;
  visPending = std::min<uint64_t>(std::min<uint64_t>(remaining + frames, visFill), kVisEntries);
  visTimeNs = now;
}

namespace {

// Writes the channel mean of each frame into the ring; one loop per sample type, in runs up to the
// ring's end so that the stereo loop vectorises.
template <typename T>
void MixIntoRing(const uint8_t* block, int32_t frames, int32_t channels, float scale, float* ring,
                 uint64_t& write) {
  // Sample scaling and channel averaging share one factor: for 16-bit stereo it is 1/65536, so two
  // samples of 16384 give 0.5.
  const float k = scale / static_cast<float>(channels);
  const T* in = reinterpret_cast<const T*>(block);
  // Frames older than the ring's length would be overwritten within this block.
  if (static_cast<uint64_t>(frames) > kVisEntries) {
    in += (static_cast<uint64_t>(frames) - kVisEntries) * static_cast<uint64_t>(channels);
    frames = static_cast<int32_t>(kVisEntries);
  }
  while (frames > 0) {
    // A run stops at the ring's end: with 100 slots left, 300 frames go in as 100 and then 200
    // from slot 0.
    const int32_t run = static_cast<int32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(frames), kVisEntries - write));
    float* out = ring + write;
    if (channels == 2) {
      for (int32_t i = 0; i < run; ++i)
        out[i] = (static_cast<float>(in[2 * i]) + static_cast<float>(in[2 * i + 1])) * k;
    } else {
      for (int32_t i = 0; i < run; ++i) {
        float sum = 0.0f;
        for (int32_t c = 0; c < channels; ++c) sum += static_cast<float>(in[i * channels + c]);
        out[i] = sum * k;
      }
    }
    in += static_cast<size_t>(run) * static_cast<size_t>(channels);
    write = (write + static_cast<uint64_t>(run)) & kVisMask;
    frames -= run;
  }
}

}  // namespace

void Player::Impl::FeedVisPcm(const uint8_t* block, int32_t frames,
                              const AudioOutputFormat& format) {
  if (!block || frames < 1 || format.channels < 1) return;
  const int32_t sf = format.sampleFormat;
  if (sf != kPcmS16 && sf != kPcmS32 && sf != kPcmFloat && sf != kPcmDouble) return;
  std::lock_guard<std::mutex> g(visLock);
  if (visEntries != static_cast<int32_t>(kVisEntries) && !AllocateVisRing()) return;
  auto* ring = reinterpret_cast<float*>(visRing.data);
  const int32_t ch = format.channels;
  switch (sf) {
    case kPcmS16:
      MixIntoRing<int16_t>(block, frames, ch, 1.0f / 32768.0f, ring, visWrite);
      break;
    case kPcmS32:
      MixIntoRing<int32_t>(block, frames, ch, 1.0f / 2147483648.0f, ring, visWrite);
      break;
    case kPcmFloat:
      MixIntoRing<float>(block, frames, ch, 1.0f, ring, visWrite);
      break;
    default:
      MixIntoRing<double>(block, frames, ch, 1.0f, ring, visWrite);
      break;
  }
  // Has to come before NoteVisWrite, which limits the pending count to visFill; with the old value
  // the first block after ClearVis would leave nothing pending.
  visFill = std::min<uint64_t>(visFill + static_cast<uint64_t>(frames), kVisEntries);
  NoteVisWrite(frames, format.sampleRate);
}

namespace {

// (set bits - clear bits) / 8 of every byte value: the DSD density of its eight samples.
struct DsdDensityTable {
  float value[256];
  constexpr DsdDensityTable() : value() {
    for (int b = 0; b < 256; ++b) {
      int ones = 0;
      for (int bit = 0; bit < 8; ++bit) ones += (b >> bit) & 1;
      // 0xFF gives (16 - 8) / 8 = 1, 0x0F gives 0 and 0x00 gives -1. Only the number of set bits
      // counts, so the bit order within a byte does not matter.
      value[b] = static_cast<float>(2 * ones - 8) * 0.125f;
    }
  }
};
constexpr DsdDensityTable kDsdDensity;

}  // namespace

// A frame is one byte per channel, interleaved, so eight DSD samples of each channel become one
// ring entry, and rate has to count such frames, not bits.
void Player::Impl::FeedVisDsd(const uint8_t* bytes, int32_t frames, int32_t channels,
                              int32_t rate) {
  if (!bytes || frames < 1 || channels < 1) return;
  std::lock_guard<std::mutex> g(visLock);
  if (visEntries != static_cast<int32_t>(kVisEntries) && !AllocateVisRing()) return;
  auto* ring = reinterpret_cast<float*>(visRing.data);
  const float k = 1.0f / static_cast<float>(channels);
  const uint8_t* in = bytes;
  int32_t left = frames;
  // Frames older than the ring's length would be overwritten within this block.
  if (static_cast<uint64_t>(left) > kVisEntries) {
    in += (static_cast<uint64_t>(left) - kVisEntries) * static_cast<uint64_t>(channels);
    left = static_cast<int32_t>(kVisEntries);
  }
  while (left > 0) {
    const auto run = static_cast<int32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(left), kVisEntries - visWrite));
    float* out = ring + visWrite;
    if (channels == 2) {
      for (int32_t i = 0; i < run; ++i)
        out[i] = (kDsdDensity.value[in[2 * i]] + kDsdDensity.value[in[2 * i + 1]]) * k;
    } else {
      for (int32_t i = 0; i < run; ++i) {
        float sum = 0.0f;
        for (int32_t c = 0; c < channels; ++c) sum += kDsdDensity.value[in[i * channels + c]];
        out[i] = sum * k;
      }
    }
    in += static_cast<size_t>(run) * static_cast<size_t>(channels);
    visWrite = (visWrite + static_cast<uint64_t>(run)) & kVisMask;
    left -= run;
  }
  visFill = std::min<uint64_t>(visFill + static_cast<uint64_t>(frames), kVisEntries);
  // A missing rate falls back to dopRate, then positionRate; if neither is positive, NoteVisWrite
  // keeps the last known visRate.
  if (rate < 1) rate = dopRate > 0 ? dopRate : positionRate.load();
  NoteVisWrite(frames, rate);
}

int32_t Player::ReadVisSamples(float* dst, int32_t count) const {
  if (!impl_ || !dst || count < 1) return 0;
  const Impl& e = *impl_;
  std::lock_guard<std::mutex> g(e.visLock);
  const auto n = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(count), e.visFill));
  // Padding goes in front so the newest sample stays last in dst: asking for 1024 with 300 stored
  // gives 724 zeros, then 300 samples.
  std::fill(dst, dst + (count - n), 0.0f);
  if (n <= 0 || e.visEntries != static_cast<int32_t>(kVisEntries)) return 0;
  uint64_t end = e.visWrite;
  if (e.visPending > 0 && e.visRate > 0 && e.visTimeNs > 0) {
    const int64_t now = zsys::Clock::Instance().NowNs();
    const double elapsed = static_cast<double>(now - e.visTimeNs) / kNsPerSecond;
    const auto played =
        static_cast<uint64_t>(std::max<int64_t>(0, std::llround(elapsed * e.visRate)));
    // Playback cannot have got further than what was written, so a late reader counts no more than
    // visPending as heard.
    const uint64_t heard = std::min(e.visPending, played);
    end = static_cast<uint16_t>(static_cast<uint16_t>(end) - static_cast<uint16_t>(e.visPending) +
                                static_cast<uint16_t>(heard));
  }
  const auto* ring = reinterpret_cast<const float*>(e.visRing.data);
  float* out = dst + (count - n);
  // end - n may fall below zero; the unsigned wrap and the mask still find the right slot, so end
  // 10 with n 100 starts 90 slots before the ring's end.
  for (int32_t i = 0; i < n; ++i) out[i] = ring[(end - n + i) & kVisMask];
  return n;
}
