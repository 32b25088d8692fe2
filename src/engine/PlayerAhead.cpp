// The read-ahead ring between decoder and output, its refill, the input-starvation pause that lets
// the output wait while a slow source refills it, and the silence writers that keep a device fed.
// Playback thread only.
#include <algorithm>
#include <cstring>

#include "engine/EngineLog.h"
#include "engine/GainKernels.h"
#include "engine/PlayerImpl.h"
#include "engine/TrackSource.h"
#include "foundation/Failure.h"
#include "foundation/MemPool.h"
#include "platform/sys/Clock.h"

namespace {

// Fade and buffer lengths in milliseconds. The two minimums of 100 keep a fade audible as a ramp
// on very short tracks, and the ring lengths are floors that RingLengthMs combines by taking the
// largest.
constexpr int32_t kTrackCrossfadeMs = 500;
constexpr int32_t kMinTrackCrossfadeMs = 100;
constexpr int32_t kMinSeekCrossfadeMs = 200;
constexpr int32_t kMaxSeekCrossfadeMs = 500;
constexpr int32_t kMinShortSeekCrossfadeMs = 100;
constexpr int32_t kRingSlackMs = 200;
constexpr int32_t kVideoRingMs = 300;
constexpr int32_t kRemoteRingMs = 100;
constexpr int32_t kDsdRingMs = 300;
constexpr int32_t kStarveNeedDopMs = 70;
constexpr int32_t kStarveNeedRemoteMs = 50;
constexpr int32_t kStarveNeedMs = 80;
constexpr int32_t kDsdChunksPerSecond = 100;  // 10 ms chunks of DSD silence
constexpr int32_t kMinChunkFrames = 64;
constexpr int32_t kDefaultDopRate = 176400;
constexpr int32_t kDefaultNativeByteRate = 352800;
constexpr int32_t kDefaultDsdChannels = 2;
// The byte has four one bits and four zero bits, so a run of it averages to silence in a one-bit
// stream, where a block of zero bytes would not.
constexpr uint8_t kDsdIdle = 0x69;
constexpr uint8_t kDopMarkerA = 0x05;
constexpr uint8_t kDopMarkerB = 0xFA;
constexpr int32_t kDopContainer32Bytes = 4;
constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kDsdChunkNs = 10 * kNsPerMs;
constexpr char kOutputFailed[] = "error.engine.output_failed";
constexpr char kDecodeFailed[] = "error.engine.decode_failed";
constexpr char kDiscGone[] = "error.engine.disc_gone";
constexpr char kFileGone[] = "error.engine.file_gone";

int32_t MsToFrames(int32_t ms, int32_t rate) {
  // The product is formed in 64 bits because 700 ms at 3072000 Hz is already past the int32 range.
  // The division rounds down and can give 0, which is why callers raise the result to at least 1.
  return static_cast<int32_t>(static_cast<int64_t>(ms) * rate / 1000);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lengths

int32_t Player::Impl::TrackCrossfadeMs() const {
  const double dur = duration.load();
  // The duration is in seconds, so times 500 gives half the track in milliseconds: 0.6 s gives a
  // 300 ms fade, and 0.1 s gives 50, raised to 100. An unknown duration of 0 keeps the full 500.
  const double half = dur * 500.0;
  if (dur > 0 && half >= 1 && half <= kTrackCrossfadeMs - 1)
    return std::max(kMinTrackCrossfadeMs, static_cast<int32_t>(half));
  return kTrackCrossfadeMs;
}

int32_t Player::Impl::SeekCrossfadeFadeMs() const {
  // Rounds the setting to the nearest 100 before clamping it to 200..500: 249 becomes 200 and 250
  // becomes 300. A short track can then lower it again, so a 0.3 s track fades over 150 ms.
  int32_t ms = (seekCrossfadeMs.load() + 50) / 100 * 100;
  ms = std::clamp(ms, kMinSeekCrossfadeMs, kMaxSeekCrossfadeMs);
  const double half = duration.load() * 500.0;
  if (duration.load() > 0 && half > 0 && half < ms)
    ms = std::max(kMinShortSeekCrossfadeMs, static_cast<int32_t>(half));
  return ms;
}

bool Player::Impl::TrackCrossfadeApplies() const {
  // A fade scales samples, which would destroy a bit-perfect DSD stream. The answer also depends
  // on running, so the ring length derived from it can change between calls.
  return trackCrossfadeEnabled.load() && !IsBitPerfectDsdActive() && running.load() && !IsCdTrack();
}

bool Player::Impl::RingApplies() const {
  return TrackCrossfadeApplies() || hasVideo.load() || remote.load() || IsBitPerfectDsdActive();
}

int32_t Player::Impl::RingLengthMs() const {
  // The result is the largest need among the active conditions, and 0 means no ring at all. With a
  // 300 ms seek fade and a 500 ms track fade it is 700, which already covers the video, remote and
  // DSD floors.
  int32_t ms = 0;
  if (TrackCrossfadeApplies())
    ms = std::max(SeekCrossfadeFadeMs(), TrackCrossfadeMs()) + kRingSlackMs;
  if (hasVideo.load()) ms = std::max(ms, kVideoRingMs);
  if (remote.load()) ms = std::max(ms, kRemoteRingMs);
  if (IsBitPerfectDsdActive()) ms = std::max(ms, kDsdRingMs);
  return ms;
}

// ---------------------------------------------------------------------------------------------
// The ring

void Player::Impl::ConfigureAheadRing(const AudioOutputFormat& format) {
  const int32_t ms = RingLengthMs();
  ringFormat = format;
  // The length is stored even when no ring is built, because EnsureAheadRing compares it with the
  // current need.
  ringMs = ms;
  if (ms == 0 || format.sampleRate <= 0 || format.frameBytes <= 0) {
    ringFrameBytes = 0;
    ringCapacity = 0;
  } else {
    const int32_t cap = std::max<int32_t>(1, MsToFrames(ms, format.sampleRate));
    // Memory is kept when capacity and frame size are unchanged, even if the format differs
    // otherwise. 700 ms at 44100 Hz makes 30870 frames.
    if (cap != ringCapacity || format.frameBytes != ringFrameBytes) {
      if (aheadRing.Reserve(static_cast<uint64_t>(cap) *
                            static_cast<uint64_t>(format.frameBytes))) {
        ringCapacity = cap;
        ringFrameBytes = format.frameBytes;
        std::memset(aheadRing.data, 0, aheadRing.size);
      } else {
        // A frame size of 0 is the mark of a ring that is off: reads and copies then move nothing,
        // and AheadPrimeFrames returns 0, which makes RefillAhead give up.
        ringFrameBytes = 0;
        ringCapacity = 0;
      }
    }
  }
  // Whatever was buffered is dropped on every path, since old frames may belong to another format
  // or lie at positions outside the new capacity.
  ResetRingPositions();
}

void Player::Impl::EnsureAheadRing(const AudioOutputFormat& format) {
  // The needed length is worked out afresh here, because crossfade, video, remote or DSD state may
  // have changed since the ring was built. A matching ring keeps its frames; any difference
  // rebuilds it empty.
  if (ringFrameBytes > 0 && ringFormat == format && ringMs == RingLengthMs()) return;
  ConfigureAheadRing(format);
}

void Player::Impl::DisableAheadRing() {
  ResetRingPositions();
  // The zero frame size makes the next EnsureAheadRing configure the ring again, even for the same
  // format and length.
  ringFrameBytes = 0;
  ringCapacity = 0;
  ringMs = 0;
  aheadScratch.Reserve(0);
}

void Player::Impl::ResetRingPositions() {
  ringFill = 0;
  ringRead = 0;
  ringWrite = 0;
  ringPrimed = false;
  // The carried frames follow the ring's last frame in the stream, so they have to go together
  // with it. ringEverPrimed is left as it is, unlike ringPrimed.
  carryFrames = 0;
}

int32_t Player::Impl::ReadFromAheadRing(void* dst, int32_t frames,
                                        const AudioOutputFormat& format) {
  if (!dst || frames <= 0 || ringFrameBytes <= 0 || ringFill <= 0) return 0;
  // Frames of another format would play at the wrong speed or as noise, so the whole ring is
  // dropped and the caller gets 0.
  if (!(ringFormat == format) || ringFrameBytes != format.frameBytes) {
    EngineLog("Ahead drop fill=%d: ring format %d Hz/%d B, wanted %d Hz/%d B", ringFill,
              ringFormat.sampleRate, ringFrameBytes, format.sampleRate, format.frameBytes);
    ResetRingPositions();
    return 0;
  }
  const int32_t n = std::min(frames, ringFill);
  auto* out = static_cast<uint8_t*>(dst);
  // Oldest first, in at most two runs (before and after the wrap).
  for (int32_t done = 0; done < n;) {
    // With a capacity of 10, ringRead at 8 and 5 frames to take, the first run is 2 frames up to
    // the end, the second is 3 from the start, and ringRead ends at 3.
    const int32_t run = std::min(n - done, ringCapacity - ringRead);
    std::memcpy(out + static_cast<size_t>(done) * ringFrameBytes,
                aheadRing.data + static_cast<size_t>(ringRead) * ringFrameBytes,
                static_cast<size_t>(run) * ringFrameBytes);
    ringRead = (ringRead + run) % ringCapacity;
    done += run;
  }
  ringFill -= n;
  return n;
}

int32_t Player::Impl::CopyIntoAheadRing(const uint8_t* src, int32_t frames,
                                        const AudioOutputFormat& format) {
  if (ringFrameBytes <= 0 || frames <= 0) return 0;
  if (!(ringFormat == format) || ringFrameBytes != format.frameBytes) return 0;
  const int32_t fb = ringFrameBytes;
  // Unread frames are never overwritten: only the free space is filled, and the return value tells
  // the caller how many frames it must still keep.
  const int32_t n = std::min(frames, ringCapacity - ringFill);
  for (int32_t done = 0; done < n;) {
    const int32_t run = std::min(n - done, ringCapacity - ringWrite);
    std::memcpy(aheadRing.data + static_cast<size_t>(ringWrite) * fb,
                src + static_cast<size_t>(done) * fb, static_cast<size_t>(run) * fb);
    ringWrite = (ringWrite + run) % ringCapacity;
    done += run;
  }
  // ringRead equals ringWrite both when the ring is empty and when it is full, so the fill count
  // is what tells the two apart.
  ringFill += n;
  // The log line appears once per priming, as ringPrimed stays set until the positions are reset.
  if (ringFill == ringCapacity && !ringPrimed) {
    ringPrimed = true;
    ringEverPrimed = true;
    EngineLog("Ahead primed cap=%d fill=%d rate=%d ms~%d", ringCapacity, ringFill,
              format.sampleRate, FramesToMs(ringFill, format.sampleRate));
  }
  return n;
}

int32_t Player::Impl::AheadPrimeFrames(const AudioOutputFormat& format) const {
  if (format.sampleRate <= 0 || ringFrameBytes <= 0 || ringCapacity <= 0) return 0;
  int32_t ms = 0;
  if (IsBitPerfectDsdActive()) {
    ms = kDsdRingMs;
  } else {
    // Only the track fade counts here, while RingLengthMs also considers the seek fade, so the
    // ring may be primed before it is full.
    if (TrackCrossfadeApplies()) ms = TrackCrossfadeMs() + kRingSlackMs;
    if (hasVideo.load()) ms = std::max(ms, kVideoRingMs);
    if (remote.load()) ms = std::max(ms, kRemoteRingMs);
  }
  if (ms == 0) return 0;
  // Capping at the capacity keeps the threshold reachable; otherwise RefillAhead could wait for a
  // fill the ring cannot hold.
  return std::max(1, std::min(MsToFrames(ms, format.sampleRate), ringCapacity));
}

// Reads from the decoder until the ring reaches its priming threshold. True means the caller can
// go on, either with a primed ring, at the end of the track (end is set), or with a pause or seek
// to serve. False means a stop or a failure.
bool Player::Impl::RefillAhead(const AudioOutputFormat& format, bool& end) {
  end = false;
  if (stopRequested.load()) return false;
  const bool dsd = IsBitPerfectDsdActive();
  if (dsd) {
    Mark("ahead-refill-soft");
  } else {
    // PCM output is paused during the refill and stays so on return; IoStarveResume is what ends
    // it. DSD is not paused but fed silence in the loop below.
    IoStarvePause("ahead-empty", true);
  }
  EnsureAheadRing(format);
  const int32_t threshold = AheadPrimeFrames(format);
  if (threshold <= 0 || format.frameBytes <= 0 || format.sampleRate <= 0) {
    Mark("bad-format");
    return false;
  }
  auto& clock = zsys::Clock::Instance();
  // A DSD device must not run dry while the ring refills, but silence is written only when the
  // source is slow: a read that took longer than one 10 ms chunk.
  bool lastReadSlow = false;
  bool readFailed = false;
  for (;;) {
    // Checked before each read so that a pause or seek waits for one block at most, not for a full
    // ring. The frames read so far stay in the ring, and end stays false.
    if (pauseRequested.load() || seekPending.load()) {
      Mark("abort");
      return !stopRequested.load();
    }
    if (ringFill >= threshold) {
      ringPrimed = true;
      ringEverPrimed = true;
      return true;
    }
    if (dsd && lastReadSlow && !WriteDsdSilence(DsdSilenceChunkFrames())) {
      Mark("silence-fail");
      return false;
    }
    const int64_t before = clock.NowNs();
    int32_t frames = 0;
    if (!ReadDecoder(frames)) {
      readFailed = true;
      break;
    }
    // The time includes waiting for the track lock inside ReadDecoder, which starves the device
    // just as a slow source does.
    lastReadSlow = clock.NowNs() - before > kDsdChunkNs;
    if (frames == 0) {
      // A tail shorter than the threshold still counts as primed, or the last frames of a track
      // would not be let out.
      if (ringFill > 0) {
        ringPrimed = true;
        ringEverPrimed = true;
      }
      end = true;
      Mark("eof");
      return true;
    }
    // Gain is applied before the copy, so frames already in the ring keep the scale they were read
    // with. DSD bits cannot be scaled and pass unchanged.
    if (!dsd) ApplyGain(pcm.data, frames, replayGainScale.load(), format);
    const int32_t taken = CopyIntoAheadRing(pcm.data, frames, format);
    if (taken < frames) {
      // The ring is full: what did not fit waits at the front of the block buffer and goes out
      // with the next step.
      const size_t fb = static_cast<size_t>(format.frameBytes);
      // The two ranges can overlap, hence memmove. With 870 frames free and a block of 4096, 870
      // go into the ring and the other 3226 move to the front as carryFrames.
      std::memmove(pcm.data, pcm.data + static_cast<size_t>(taken) * fb,
                   static_cast<size_t>(frames - taken) * fb);
      carryFrames = frames - taken;
      ringPrimed = true;
      ringEverPrimed = true;
      return true;
    }
    if (stopRequested.load()) break;
  }
  // A stop aborts the decoder's running read, so a read that fails after one is expected and is
  // not reported.
  if (readFailed && !stopRequested.load()) {
    HandleReadFailure();
    Mark("read-fail");
  }
  return false;
}

Player::Impl::WriteResult Player::Impl::WriteAhead(int32_t frames,
                                                   const AudioOutputFormat& format) {
  Mark("write-ahead");
  const int32_t fb = format.frameBytes;
  if (frames <= 0 || fb <= 0) return WriteResult::kOk;
  const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(fb);
  if (!aheadScratch.Reserve(bytes)) {
    SetLastError(MakeFailure(kOutputFailed));
    return WriteResult::kFailed;
  }
  // The block is zeroed first because the ring may hold fewer frames than asked: the output still
  // gets the full length, with silence at the end.
  std::memset(aheadScratch.data, 0, bytes);
  ReadFromAheadRing(aheadScratch.data, frames, format);
  return WriteChunk(aheadScratch.data, frames, format);
}

// ---------------------------------------------------------------------------------------------
// Input starvation

int32_t Player::Impl::IoStarveNeedFrames() const {
  const bool localNative = nativeDsdActive.load() && !remote.load();
  // A soft starvation left the output running, so a single frame is enough to end it. After a hard
  // pause the thresholds below apply, for example 12348 frames for 70 ms of DoP at 176400 Hz.
  if (localNative && !starveHardPaused) return 1;
  int32_t rate = positionRate.load();
  if (rate <= 0 && output.IsOpen()) rate = output.Format().sampleRate;
  if (rate <= 0) rate = 1;
  int32_t ms = kStarveNeedMs;
  if (dopActive.load()) {
    ms = kStarveNeedDopMs;
  } else if (remote.load()) {
    ms = kStarveNeedRemoteMs;
  }
  return std::max(1, MsToFrames(ms, rate));
}

void Player::Impl::IoStarvePause(const char* name, bool defer) {
  // While one starvation lasts, further calls change nothing, so the first call's defer choice and
  // pause kind stand until IoStarveResume.
  if (starving.load() || !output.IsOpen()) return;
  // Local native DSD is only marked as starving and its output keeps running; everything else is
  // really paused. starveHardPaused records which, so that the resume undoes only a pause made
  // here.
  const bool soft = nativeDsdActive.load() && !remote.load();
  if (soft) {
    starveHardPaused = false;
  } else {
    // AudioOut::Pause marks the pause as the user's own (native recovery does not fight it) and
    // keeps the output's text when it fails.
    output.Pause();
    starveHardPaused = true;
  }
  starving.store(true);
  repaintRequested.store(true);
  starveRefillCount = 0;
  starveDeferred = defer;
  // Prefilling makes sense only for an output that is paused in fact and whose resume was
  // deferred.
  output.Output()->SetPrefillWhilePaused(defer && starveHardPaused);
  EngineLog("IoStarve Pause (%s)%s%s", name ? name : "", soft ? " soft" : "",
            defer ? " defer" : "");
}

void Player::Impl::IoStarveResume(const char* name) {
  IAudioOutput* o = output.Output();
  if (!starving.load()) {
    if (o) o->SetPrefillWhilePaused(false);
    starveDeferred = false;
    return;
  }
  // Prefill mode is switched off before the output resumes, so the device does not run with a
  // setting meant for the paused state.
  if (o) o->SetPrefillWhilePaused(false);
  starveDeferred = false;
  if (starveHardPaused) {
    output.Resume();
    starveHardPaused = false;
  }
  starving.store(false);
  repaintRequested.store(true);
  EngineLog("IoStarve Resume (%s)", name ? name : "");
}

// ---------------------------------------------------------------------------------------------
// Silence writers

int32_t Player::Impl::DsdSilenceChunkFrames() const {
  int32_t rate = 0;
  if (dopActive.load()) {
    rate = dopRate > 0 ? dopRate : positionRate.load();
    if (rate <= 0) rate = kDefaultDopRate;
  } else if (nativeDsdActive.load()) {
    rate = dsdFormat.sampleRate > 0 ? dsdFormat.sampleRate : positionRate.load();
    if (rate <= 0) rate = kDefaultNativeByteRate;
  } else {
    return kMinChunkFrames;
  }
  // One hundredth of the rate is 10 ms: 1764 frames for DoP at 176400, or 3528 for native DSD at
  // 352800 bytes per second and channel. The floor of 64 avoids tiny writes.
  return std::max(kMinChunkFrames, rate / kDsdChunksPerSecond);
}

bool Player::Impl::WriteDsdSilence(int32_t frames) {
  return dopActive.load() ? WriteDopSilence(frames) : WriteNativeSilence(frames);
}

// A write error that HandleWriteFailure gets over counts as success here, so only a final failure
// ends the caller's loop.
bool Player::Impl::SilenceWriteFailed() { return HandleWriteFailure() != WriteResult::kFailed; }

bool Player::Impl::WriteDopSilence(int32_t frames) {
  const int32_t fb = dopPacker.FrameBytes();
  // Having nothing to write, or a stop under way, is reported as success so that callers do not
  // take it for an output error.
  if (stopRequested.load() || !dopActive.load() || frames < 1 || fb < 1) return true;
  const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(fb);
  auto* block = static_cast<uint8_t*>(
      MemPool::Instance().Alloc(bytes, MemCategory::AudioBuf, "Player.dopSilence"));
  if (!block) {
    SetLastError(MakeFailure(kOutputFailed));
    return false;
  }
  const int32_t channels = dopPacker.Channels();
  const int32_t sampleBytes = fb / std::max(1, channels);
  const bool wide = sampleBytes == kDopContainer32Bytes;
  uint8_t* p = block;
  for (int32_t i = 0; i < frames; ++i) {
    // The phase belongs to the packer and flips once per frame, so the markers keep alternating
    // across the change between music and silence. A break in that sequence can make a DAC lose
    // DoP lock. All channels of a frame share one marker.
    const uint8_t marker = dopPacker.markerPhase ? kDopMarkerB : kDopMarkerA;
    dopPacker.markerPhase = !dopPacker.markerPhase;
    for (int32_t c = 0; c < channels; ++c) {
      // A 32-bit sample gets its padding in the lowest byte, giving 00 69 69 05 in memory; a
      // 24-bit one is 69 69 05. In both, the marker ends up in the top byte.
      if (wide) *p++ = 0x00;
      *p++ = kDsdIdle;
      *p++ = kDsdIdle;
      *p++ = marker;
    }
  }
  const bool ok = output.Write(block, static_cast<uint32_t>(bytes));
  MemPool::Instance().Free(block);
  return ok || SilenceWriteFailed();
}

bool Player::Impl::WriteNativeSilence(int32_t frames) {
  if (!nativeDsdActive.load() || frames < 1) return true;
  const int32_t channels = dsdFormat.channels > 0 ? dsdFormat.channels : kDefaultDsdChannels;
  // A native frame is one byte per channel, so 3528 stereo frames take 7056 bytes.
  const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels);
  auto* block = static_cast<uint8_t*>(
      MemPool::Instance().Alloc(bytes, MemCategory::AudioBuf, "Player.nativeSilence"));
  if (!block) {
    SetLastError(MakeFailure(kOutputFailed));
    return false;
  }
  std::memset(block, kDsdIdle, bytes);
  const bool ok = output.Write(block, static_cast<uint32_t>(bytes));
  MemPool::Instance().Free(block);
  return ok || SilenceWriteFailed();
}

Player::Impl::WriteResult Player::Impl::WritePcmSilence(int32_t frames,
                                                        const AudioOutputFormat& format) {
  Mark("pcm-silence");
  const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(format.frameBytes);
  if (frames < 1 || format.frameBytes < 1) return WriteResult::kOk;
  if (!aheadScratch.Reserve(bytes)) {
    SetLastError(MakeFailure(kOutputFailed));
    return WriteResult::kFailed;
  }
  std::memset(aheadScratch.data, 0, bytes);
  if (output.Write(aheadScratch.data, static_cast<uint32_t>(bytes))) {
    // PCM silence counts as played and moves the position on, whereas the DSD silence writers
    // leave the position alone.
    AdvancePlayed(frames);
    return WriteResult::kOk;
  }
  return HandleWriteFailure();
}

// ---------------------------------------------------------------------------------------------
// Reads and read failures

int32_t Player::Impl::DecodeAheadMs() const {
  return DecodeAheadMsFor(path, remote.load(), seekable.load());
}

int32_t Player::Impl::DecodeAheadMsFor(const std::u16string& p, bool isRemote, bool canSeek) const {
  // Remote and CD sources keep their own buffering and starvation rules, a bit-perfect DSD stream
  // its ring, and a track that cannot seek could not go back to what a reopen drops.
  if (IsBitPerfectDsdActive() || isRemote || !canSeek || TrackSource::IsCdAudio(p) ||
      TrackSource::IsNetworkStream(p))
    return 0;
  return kDecodeAheadMs;
}

bool Player::Impl::ReadDecoder(int32_t& frames) {
  frames = 0;
  // The lock is held for the whole read, which may be slow. That is why Stop aborts the decoder
  // without taking it, and why callers that must not block only try it.
  std::lock_guard<std::recursive_mutex> tl(trackLock);
  // An open decoder that failed without a text leaves the holder's text empty ("解码失败" then).
  if (!decoder.Read(pcm, frames, DecodeAheadMs(), &awaitingDecodeAhead)) return false;
  // A negative count becomes 0, which RefillAhead treats as the end of the track.
  if (frames < 0) frames = 0;
  return true;
}

void Player::Impl::HandleReadFailure() {
  if (stopRequested.load()) {
    SetLastError(decoder.LastError());
    return;
  }
  const bool accessible = TrackSource::IsAccessible(path);
  // aborted is set only when the source itself can no longer be reached; a decode error on a
  // reachable file clears it and keeps the decoder's own text if there is one.
  aborted.store(!accessible);
  if (accessible) {
    const std::string err = decoder.LastError();
    SetLastError(err.empty() ? MakeFailure(kDecodeFailed) : err);
  } else {
    SetLastError(MakeFailure(IsCdTrack() ? kDiscGone : kFileGone));
  }
}
