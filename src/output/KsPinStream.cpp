/*
 * Opens a render pin for DSD bytes and keeps it fed, either through a mapped WaveRT ring or
 * through stream writes. TryOpenNativeKsPin turns the pin's data ranges into candidate formats and
 * creates the first one the device accepts; StartKsStream then maps the ring and runs the pin,
 * after which KsStreamWrite and KsStreamDrain can be used. A null state.ringAddress selects stream
 * writes. With a ring, all arithmetic rests on state.writeCursor and the play position taken
 * modulo ringSize, where equal values mean a full ring. Write and drain hold state.streamLock for
 * their whole run, and state.abort is what ends their waiting early.
 */
#include "output/KsPinStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <fmt/format.h>

#include "foundation/DopDiagLog.h"
#include "foundation/Failure.h"
#include "output/IAudioOutput.h"
#include "output/KsBitReverse.h"
#include "output/KsDataRange.h"
#include "output/KsFilterDiscovery.h"
#include "output/ProAudio.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"

namespace {

constexpr uint32_t kMinRingBytes = 65536;
// Used when the rate or the frame size is unknown and no duration can be worked out.
constexpr uint32_t kDefaultRingRequest = 262144;
constexpr int32_t kRingRequestDivisor = 25;  // 40 ms of audio
constexpr int32_t kMarginDivisor = 100;      // 10 ms of audio
constexpr uint32_t kMarginFallback = 4096;
constexpr uint32_t kMarginMinFrames = 32;
constexpr uint32_t kMarginUnitFallback = 8;
constexpr int kNotificationWaitMs = 2;
constexpr int kPlainWaitMs = 1;
// With the 2 ms sleep this bounds a drain to about one second. A 65536-byte ring at 705600 bytes
// per second holds about 93 ms, so a running device finishes well within it.
constexpr int kDrainPasses = 500;
constexpr int kDrainSleepMs = 2;
// The byte rate is the bit rate divided by eight: 2822400 / 8 = 352800. Both serve when the caller
// gives no bit rate.
constexpr int32_t kDefaultDsd64ByteRate = 352800;
constexpr int32_t kDefaultDsd64BitRate = 2822400;
// Speaker position bits: 4 is front centre, and 3 is front left plus front right.
constexpr uint32_t kChannelMaskMono = 4;
constexpr uint32_t kChannelMaskStereo = 3;
constexpr char kRingBufferFailed[] = "error.output.ks_ring_buffer_failed";

// A full fence, issued after ring writes when the mapping asks for one, so that the stores are
// ordered before what follows.
void Barrier() { std::atomic_thread_fence(std::memory_order_seq_cst); }

bool InWindow(int32_t rate, uint32_t lo, uint32_t hi) {
  const uint32_t r = static_cast<uint32_t>(rate);
  // A bound of 0 means no limit on that side, so a range without audio fields accepts any rate.
  // The rate must be positive, since a negative one would turn into a huge unsigned value;
  // NativePinCandidates checks that first.
  return (lo == 0 || r >= lo) && (hi == 0 || r <= hi);
}

}  // namespace

bool CreateKsPin(zaudio::NativeDsdFilter* filter, uint32_t pinId, int32_t rate, int32_t channels,
                 int32_t containerBits, int32_t validBits, const zaudio::KsGuid& subFormat,
                 std::unique_ptr<zaudio::NativeDsdPin>& pin, std::string* error) {
  DopDiagLog& log = DopDiagLog::Instance();
  zaudio::KsPinConnect c;
  c.pinId = pinId;
  c.subFormat = subFormat;
  c.rate = rate;
  c.channels = channels;
  c.containerBits = containerBits;
  c.validBits = validBits > 0 ? validBits : containerBits;
  // The container size in bytes is at least 1, because a 1-bit container would otherwise give 1 /
  // 8 = 0. Two channels of 8 bits give 2, and two of 32 bits give 8.
  c.blockAlign = channels * std::max(1, containerBits / 8);
  c.channelMask = channels == 1 ? kChannelMaskMono : kChannelMaskStereo;
  c.interfaceId = zaudio::kKsInterfaceLoopedStreaming;
  const std::string sub = KsGuidName(subFormat);
  log.Printf("KS KsCreatePin try LOOPED pin=%lu rate=%d ch=%d bits=%d valid=%d sub=%s",
             static_cast<unsigned long>(pinId), rate, channels, containerBits, validBits,
             sub.c_str());
  uint32_t status = 0, gle = 0;
  // Destroys a pin left from an earlier attempt before the device is asked for a new one.
  pin.reset();
  if (filter) pin = filter->CreatePin(c, status, gle);
  log.Printf("KS KsCreatePin LOOPED status=%lu gle=%lu pin=%p", static_cast<unsigned long>(status),
             static_cast<unsigned long>(gle), static_cast<void*>(pin.get()));
  // The looped interface, which goes with a mapped ring, is tried first, and plain streaming is
  // the second try with the same format. A non-zero status counts as failure even if a pin came
  // back. With no filter both tries are skipped and the missing pin makes the call fail.
  if (status != 0 || !pin) {
    pin.reset();
    c.interfaceId = zaudio::kKsInterfaceStreaming;
    if (filter) pin = filter->CreatePin(c, status, gle);
    log.Printf("KS KsCreatePin STREAMING status=%lu gle=%lu pin=%p",
               static_cast<unsigned long>(status), static_cast<unsigned long>(gle),
               static_cast<void*>(pin.get()));
    if (status != 0 || !pin) {
      pin.reset();
      if (error)
        *error =
            MakeFailure("error.output.ks_create_pin_failed", {Win32Text(status), Win32Text(gle)});
      return false;
    }
  }
  return true;
}

std::vector<NativePinCandidate> NativePinCandidates(const std::vector<uint8_t>& buffer,
                                                    size_t returned, int32_t bitRate,
                                                    bool& sawDsdRange) {
  std::vector<NativePinCandidate> out;
  sawDsdRange = false;
  const KsDataRangeWalk walk = WalkKsDataRanges(buffer.data(), buffer.size(), returned);
  for (const KsDataRange& r : walk.ranges) {
    if (!IsDsdCapableRange(r)) continue;
    sawDsdRange = true;
    NativePinCandidate base;
    // A null subformat in a range is a wildcard, but a pin has to be created with a concrete type,
    // so PCM stands in for it.
    base.subFormat = r.subFormat.IsNull() ? zaudio::kKsSubtypePcm : r.subFormat;
    uint32_t lo = 0, hi = 0;
    if (r.hasAudio) {
      lo = r.minFrequency;
      hi = r.maxFrequency;
      // A maximum of 0 or 1 bit gives no usable container size, so the candidate keeps its default
      // sizes.
      if (r.maxBits != 0 && r.maxBits != 1)
        base.containerBits = base.validBits = static_cast<int32_t>(r.maxBits);
    }
    if (bitRate <= 0) continue;
    // The byte rate is tried before the bit rate, as drivers may count either. For a bit rate of
    // 2822400 and a range of 44100 to 384000, 352800 is kept and 2822400 is dropped.
    for (int32_t rate : {bitRate / 8, bitRate}) {
      if (rate <= 0 || !InWindow(rate, lo, hi)) continue;
      NativePinCandidate c = base;
      c.rate = rate;
      out.push_back(c);
    }
  }
  // Without any DSD range the rate limits say nothing about DSD, so both rates are offered as PCM
  // without a window test. If a DSD range was seen but no rate fitted, the list stays empty, and
  // sawDsdRange tells the two cases apart.
  if (!sawDsdRange) {
    NativePinCandidate c;
    c.subFormat = zaudio::kKsSubtypePcm;
    c.rate = bitRate > 0 ? bitRate / 8 : kDefaultDsd64ByteRate;
    out.push_back(c);
    c.rate = bitRate > 0 ? bitRate : kDefaultDsd64BitRate;
    out.push_back(c);
  }
  return out;
}

bool TryOpenNativeKsPin(zaudio::NativeDsdFilter* filter, uint32_t pinId, int32_t bitRate,
                        int32_t channels, std::unique_ptr<zaudio::NativeDsdPin>& pin,
                        AudioOutputFormat* format, std::string* error) {
  DopDiagLog& log = DopDiagLog::Instance();
  pin.reset();
  if (!filter || !format) {
    if (error) *error = MakeFailure("error.output.ks_pin_bad_arguments");
    return false;
  }
  std::vector<uint8_t> buffer;
  size_t returned = 0;
  uint32_t gle = 0;
  if (!ReadPinDataRanges(*filter, pinId, buffer, returned, gle)) {
    if (error) *error = MakeFailure("error.output.ks_data_ranges_failed", {Win32Text(gle)});
    return false;
  }
  bool sawDsd = false;
  const std::vector<NativePinCandidate> candidates =
      NativePinCandidates(buffer, returned, bitRate, sawDsd);
  // Empty only when a DSD range exists and none of them admits the rate, or the bit rate was not
  // positive. That is reported as an unsupported rate, not as a pin failure.
  if (candidates.empty()) {
    log.Printf("KS Native no DSD pin rate in range for bitRate=%d", bitRate);
    if (error) *error = MakeFailure(kDsdRateUnsupported);
    return false;
  }
  std::string last;
  for (const NativePinCandidate& c : candidates) {
    std::string text;
    const std::string sub = KsGuidName(c.subFormat);
    if (CreateKsPin(filter, pinId, c.rate, channels, c.containerBits, c.validBits, c.subFormat, pin,
                    &text)) {
      // A device that settled near the requested rate reports where it runs.
      format->sampleRate = pin->ActualRate() > 0 ? pin->ActualRate() : c.rate;
      format->channels = channels;
      // One frame is one byte per channel, whatever container the pin was created with. The ring
      // code uses this as its unit for rounding and margins.
      format->frameBytes = channels;
      format->sampleFormat = kPcmUnknown;
      log.Printf("KS Native pin OK rate=%d ch=%d frame=%d bits=%d valid=%d sub=%s",
                 format->sampleRate, channels, channels, c.containerBits, c.validBits, sub.c_str());
      return true;
    }
    log.Printf("KS Native pin failed rate=%d ch=%d bits=%d valid=%d sub=%s: %s", c.rate, channels,
               c.containerBits, c.validBits, sub.c_str(), FailureText(text).c_str());
    // Only the last candidate's error survives to the caller; earlier ones are in the log. The pin
    // is empty after a failure, since CreateKsPin resets it.
    last = text;
  }
  if (error) *error = last.empty() ? MakeFailure("error.output.ks_pin_failed") : last;
  return false;
}

bool MapWaveRtBuffer(zaudio::NativeDsdPin* pin, uint32_t requestedBytes, zaudio::KsRingBuffer& ring,
                     bool& hasNotification, std::string* error) {
  DopDiagLog& log = DopDiagLog::Instance();
  hasNotification = false;
  // Cleared up front so that a caller does not see an old mapping after a failure.
  ring = {};
  if (!pin) {
    if (error) *error = MakeFailure(kRingBufferFailed, {Win32Text(zaudio::kKsErrInvalidParameter)});
    return false;
  }
  const uint32_t request = std::max(requestedBytes, kMinRingBytes);
  uint32_t gle = 0;
  // A mapping counts only with an address and a non-zero size, because later code divides by the
  // size. The request is a wish: callers must work with ring.size, which the driver decides.
  bool mapped = pin->MapRing(request, true, ring, gle) && ring.address && ring.size != 0;
  if (!mapped) {
    // Drops whatever the first attempt may have filled in before the plain buffer is requested.
    ring = {};
    mapped = pin->MapRing(request, false, ring, gle) && ring.address && ring.size != 0;
    log.Printf("KS WaveRT BUFFER_WITH_NOTIFICATION miss, plain BUFFER mapped=%d", mapped ? 1 : 0);
  }
  if (!mapped) {
    ring = {};
    if (error) *error = MakeFailure(kRingBufferFailed, {Win32Text(gle)});
    return false;
  }
  log.Printf("KS WaveRT map OK addr=%p size=%lu callMem=%d", static_cast<void*>(ring.address),
             static_cast<unsigned long>(ring.size), ring.callMemoryBarrier ? 1 : 0);
  // A failed registration does not fail the mapping. hasNotification then stays false and
  // KsStreamWrite sleeps between position reads instead of waiting for the device.
  if (pin->RegisterNotification(gle)) {
    hasNotification = true;
  } else {
    log.Printf("KS RTAudio notify register fail gle=%lu", static_cast<unsigned long>(gle));
  }
  return true;
}

uint32_t KsSafetyMargin(uint32_t ringBytes, int32_t frameBytes, int32_t rate) {
  uint64_t m = (frameBytes > 0 && rate > 0) ? static_cast<uint64_t>(frameBytes) *
                                                  static_cast<uint64_t>(rate) / kMarginDivisor
                                            : kMarginFallback;
  // The margin is the larger of 10 ms and an eighth of the ring, cut to a quarter if it would take
  // half or more. With a 65536-byte ring and 2-byte frames, rate 352800 gives 7056, raised to
  // 8192; rate 2822400 gives 56448, cut to 16384.
  m = std::max<uint64_t>(m, ringBytes / 8);
  if (2 * m >= ringBytes) m = ringBytes / 4;
  const uint64_t unit = frameBytes > 0 ? static_cast<uint64_t>(frameBytes) : kMarginUnitFallback;
  // Whole frames only. The lower limit of 32 frames comes last, so it also holds after the cut and
  // the rounding.
  m -= m % unit;
  m = std::max<uint64_t>(m, kMarginMinFrames * unit);
  return static_cast<uint32_t>(m);
}

bool StartKsStream(DSDNativeOutput::Impl& state, uint32_t& stateError) {
  DopDiagLog& log = DopDiagLog::Instance();
  stateError = 0;
  const int32_t rate = state.format.sampleRate;
  const int32_t frame = state.format.frameBytes;
  // Asks for 40 ms but not less than the minimum. At 352800 frames of 2 bytes that is 705600 / 25
  // = 28224, raised to 65536. The product is formed in 64 bits so that it cannot overflow before
  // the division.
  const uint32_t request =
      (rate <= 0 || frame <= 0)
          ? kDefaultRingRequest
          : std::max<uint32_t>(static_cast<uint32_t>(int64_t{rate} * frame / kRingRequestDivisor),
                               kMinRingBytes);
  zaudio::KsRingBuffer ring;
  std::string mapError;
  bool notification = false;
  // A failed mapping is not an error here: the ring fields are left untouched, the pin is still
  // run, and writes go through WriteStream as long as the address is null.
  if (MapWaveRtBuffer(state.pin.get(), request, ring, notification, &mapError)) {
    state.ringAddress = ring.address;
    state.ringSize = ring.size;
    state.memoryBarrier = ring.callMemoryBarrier;
    state.hasNotification = notification;
    uint32_t width = 0;
    // Without the register, ReadPlayPosition asks the pin by other means. The width is kept
    // because KsStreamDrain needs it to handle a counter that wraps.
    if (state.pin->PositionRegister(width)) {
      state.positionRegister = true;
      state.registerWidth = width;
      log.Printf("KS POSITIONREGISTER ok width=%lu num=%llu den=%llu",
                 static_cast<unsigned long>(width), 1ull, 1ull);
    } else {
      log.Printf("KS POSITIONREGISTER fail gle=%lu",
                 static_cast<unsigned long>(zaudio::kKsErrNotSupported));
    }
    // The device plays whatever the ring holds once it runs, so the ring must contain idle bytes
    // before the state changes below.
    std::memset(state.ringAddress, kKsDsdIdleByte, state.ringSize);
    if (state.memoryBarrier) Barrier();
    state.writeCursor = 0;
    log.Printf("KS WaveRT prefill %lu bytes", static_cast<unsigned long>(state.ringSize));
  } else {
    log.Printf("KS WaveRT map fail: %s", FailureText(mapError).c_str());
  }
  // The states have to be passed in this order, and the first refusal ends the start without
  // stepping back. stateError then carries a general code; the pin's own error is in the log line
  // of SetPinState.
  for (zaudio::KsPinState s :
       {zaudio::KsPinState::kAcquire, zaudio::KsPinState::kPause, zaudio::KsPinState::kRun}) {
    if (!SetPinState(state.pin.get(), s)) {
      stateError = zaudio::kKsErrGenFailure;
      return false;
    }
  }
  state.writeCursor = 0;
  state.paused = false;
  return true;
}

uint64_t ReadPlayPosition(DSDNativeOutput::Impl& state) {
  if (!state.pin) return 0;
  if (state.positionRegister) return state.pin->ReadPositionRegister();
  uint64_t value = 0;
  // This position counts frames, so it is scaled to bytes to match the other two sources. If all
  // of them fail the result is 0, which a waiting writer sees as a device that does not move.
  if (state.format.frameBytes > 0 && state.pin->ReadPresentationPosition(value))
    return value * static_cast<uint64_t>(state.format.frameBytes);
  return state.pin->ReadAudioPosition(value) ? value : 0;
}

namespace {

// Fills the part of the ring the device has played and the writer has not refilled (from the
// write cursor forward to the play offset) with idle bytes.
void IdleFillPlayed(DSDNativeOutput::Impl& state, uint32_t playOffset) {
  const uint32_t size = state.ringSize;
  uint32_t at = state.writeCursor;
  // Zero when the cursor is already at the play offset, so nothing is filled. With size 100,
  // cursor 90 and play offset 10 it is 20: ten bytes go to offset 90 and, after the wrap, ten to
  // offset 0. The play offset must be below the ring size.
  uint32_t left = (playOffset + size - at) % size;
  while (left > 0) {
    const uint32_t run = std::min(left, size - at);
    std::memset(state.ringAddress + at, kKsDsdIdleByte, run);
    at = (at + run) % size;
    left -= run;
  }
  if (state.memoryBarrier) Barrier();
}

}  // namespace

// The played region is idled first: moving the cursor onto the play position would otherwise
// leave a whole ring of old audio ahead of the device after Resume.
void ResyncWriteCursor(DSDNativeOutput::Impl& state) {
  // Also keeps the modulo below from dividing by zero when no ring is mapped.
  if (!state.ringAddress || state.ringSize == 0 || state.format.frameBytes < 1 || !state.pin)
    return;
  const uint32_t playOffset = static_cast<uint32_t>(ReadPlayPosition(state) % state.ringSize);
  IdleFillPlayed(state, playOffset);
  // Equal cursor and play offset make KsStreamWrite treat the ring as full, so new data goes in
  // only after the device has moved on by more than the margin. Audio that was queued and not yet
  // played is left in place. The stream lock is not taken here.
  state.writeCursor = playOffset;
}

void CopyToRing(DSDNativeOutput::Impl& state, uint32_t offset, const uint8_t* data,
                uint32_t count) {
  if (!data || count == 0 || !state.ringAddress) return;
  if (!state.bitReverse) {
    // The range must not cross the end of the ring; KsStreamWrite splits a block at the wrap and
    // calls twice.
    std::memcpy(state.ringAddress + offset, data, count);
    return;
  }
  // The scratch buffer only grows, so steady writing soon stops allocating.
  if (state.scratch.size() < count) state.scratch.resize(count);
  DsdReverseBitsCopy(state.scratch.data(), data, count);
  std::memcpy(state.ringAddress + offset, state.scratch.data(), count);
}

bool KsStreamWrite(DSDNativeOutput::Impl& state, const uint8_t* data, int32_t bytes) {
  DopDiagLog& log = DopDiagLog::Instance();
  zsys::Clock& clock = zsys::Clock::Instance();
  // Held through all waiting below, so a drain or a second write has to wait until this one
  // returns. An abort is therefore signalled through state.abort and not through the lock.
  std::lock_guard<std::mutex> streamLock(state.streamLock);
  int32_t remain = bytes;
  const uint8_t* p = data;
  uint64_t lastPos = 0;
  bool havePos = false;
  int64_t lastMoveMs = clock.NowMs();
  while (remain > 0) {
    if (state.abort) {
      state.lastError = MakeFailure("error.output.ks_write_aborted");
      log.Printf("KS Write abort remain=%d", remain);
      return false;
    }
    if (!state.ringAddress) {
      // Standard streaming: the whole rest in one write.
      const uint8_t* src = p;
      if (state.bitReverse) {
        if (state.scratch.size() < static_cast<size_t>(remain)) state.scratch.resize(remain);
        DsdReverseBitsCopy(state.scratch.data(), p, static_cast<size_t>(remain));
        src = state.scratch.data();
      }
      uint32_t gle = 0;
      if (!state.pin ||
          !state.pin->WriteStream(src, static_cast<uint32_t>(remain), state.abort, gle)) {
        // An abort also makes WriteStream fail, so the flag is checked first to keep it from being
        // reported as a device error.
        if (state.abort) {
          state.lastError = MakeFailure("error.output.ks_write_aborted");
          log.Printf("KS Write abort remain=%d", remain);
          return false;
        }
        state.lastError = MakeFailure("error.output.ks_write_failed", {Win32Text(gle)});
        state.lastErrorCode = 1;
        log.Printf("KS WRITE_STREAM fail gle=%lu", static_cast<unsigned long>(gle));
        return false;
      }
      if (!state.firstWriteLogged) {
        state.firstWriteLogged = true;
        log.Printf("KS Write first WRITE_STREAM bytes=%d", bytes);
      }
      return true;
    }
    const uint32_t size = state.ringSize;
    const int32_t frame = state.format.frameBytes;
    if (frame < 1 || remain < frame) return true;  // a part-frame is not queued
    JoinProAudio(state.proAudio, "KS");
    const uint64_t pos = ReadPlayPosition(state);
    // Bytes the device has played since they were written. With size 65536, cursor 0 and position
    // 10000, 10000 are free; a margin of 8192 leaves 1808 writable. Cursor and position at the
    // same offset give 0, so a freshly started ring counts as full of idle bytes.
    const uint32_t freeBytes =
        static_cast<uint32_t>((size - state.writeCursor + pos % size) % size);
    const uint32_t margin = KsSafetyMargin(size, frame, state.format.sampleRate);
    const uint32_t writable = freeBytes > margin ? freeBytes - margin : 0;
    if (writable < static_cast<uint32_t>(frame)) {
      const int64_t now = clock.NowMs();
      // The stall timer restarts when the position moves, on the first wait after a copy, and
      // throughout a pause. Only an unbroken standstill of kKsRingStallTimeoutMs while playing
      // fails the write.
      if (!havePos || pos != lastPos || state.paused) {
        havePos = true;
        lastPos = pos;
        lastMoveMs = now;
      } else if (now - lastMoveMs >= kKsRingStallTimeoutMs) {
        state.lastError = MakeFailure("error.output.ks_position_stalled");
        state.lastErrorCode = 1;
        log.Printf("KS Write stall pos=%llu stalledMs=%lld remain=%d",
                   static_cast<unsigned long long>(pos), static_cast<long long>(now - lastMoveMs),
                   remain);
        return false;
      }
      // Both waits are short, so the abort flag and the play position are looked at again within a
      // few milliseconds.
      if (state.hasNotification) {
        state.pin->WaitNotification(kNotificationWaitMs);
      } else {
        clock.SleepForMs(kPlainWaitMs);
      }
      continue;
    }
    uint32_t n = std::min<uint32_t>(writable, static_cast<uint32_t>(remain));
    // Whole frames keep the channels aligned in the ring. Both writable and remain hold at least
    // one frame at this point, so n cannot become 0 and each copy makes progress.
    n -= n % static_cast<uint32_t>(frame);
    // Splits the block at the end of the ring. With size 65536, cursor 65000 and n 1000, 536 bytes
    // go to the end and 464 to the start, and the cursor becomes 464.
    const uint32_t first = std::min(size - state.writeCursor, n);
    CopyToRing(state, state.writeCursor, p, first);
    if (n > first) CopyToRing(state, 0, p + first, n - first);
    if (state.memoryBarrier) Barrier();
    state.writeCursor = (state.writeCursor + n) % size;
    p += n;
    remain -= static_cast<int32_t>(n);
    havePos = false;
    if (!state.firstWriteLogged) {
      state.firstWriteLogged = true;
      uint8_t head[4] = {};
      // Shows the caller's bytes before any bit reversal, and stops early for a write shorter than
      // four bytes.
      for (int i = 0; i < 4 && i < bytes; ++i) head[i] = data[i];
      log.Printf(
          "KS Write first WaveRT bytes=%d playOff=%llu writePos=%lu rtBuf=%lu safety=%lu "
          "head=[%02X %02X %02X %02X]",
          bytes, static_cast<unsigned long long>(pos),
          static_cast<unsigned long>(state.writeCursor), static_cast<unsigned long>(size),
          static_cast<unsigned long>(margin), head[0], head[1], head[2], head[3]);
    }
  }
  return true;
}

// Waits until the device has played everything queued. The played part of the ring is filled
// with idle bytes first, and the whole ring once the queue is played, so the device plays
// silence rather than old audio until the pin stops.
void KsStreamDrain(DSDNativeOutput::Impl& state) {
  std::lock_guard<std::mutex> streamLock(state.streamLock);
  if (!state.open || state.format.frameBytes <= 0) return;
  if (!state.ringAddress || state.ringSize == 0) {
    // Standard streaming: writes may only have queued the bytes.
    if (state.pin && !state.abort) state.pin->DrainStream(state.abort);
    return;
  }
  zsys::Clock& clock = zsys::Clock::Instance();
  const uint32_t size = state.ringSize;
  const uint64_t start = ReadPlayPosition(state);
  const uint32_t startOff = static_cast<uint32_t>(start % size);
  // Distance from the play offset forward to the cursor: with size 65536, cursor 1000 and offset
  // 60000 it is 6536. Zero ends the wait on its first pass.
  const uint32_t queued = (state.writeCursor + size - startOff) % size;
  IdleFillPlayed(state, startOff);
  // Lets the difference survive a register that wraps. For 32 bits, a start of 0xFFFFFF00 and a
  // later reading of 0x100 give 0x200 after masking. A width of 64 is left out because shifting by
  // the full width is undefined.
  const uint64_t mask = (state.positionRegister && state.registerWidth < 64)
                            ? (uint64_t{1} << state.registerWidth) - 1
                            : ~uint64_t{0};
  bool played = false;
  for (int i = 0; i < kDrainPasses; ++i) {
    if (state.abort) return;
    const uint64_t advanced = (ReadPlayPosition(state) - start) & mask;
    if (advanced >= queued) {
      played = true;
      break;
    }
    clock.SleepForMs(kDrainSleepMs);
  }
  // If the device did not get through the queue in time, the ring is left alone so that unplayed
  // audio is not wiped.
  if (!played) return;
  std::memset(state.ringAddress, kKsDsdIdleByte, size);
  if (state.memoryBarrier) Barrier();
  // Puts the cursor back at the device, so the ring counts as full of idle bytes, the same
  // condition a later write finds after a start.
  state.writeCursor = static_cast<uint32_t>(ReadPlayPosition(state) % size);
}
