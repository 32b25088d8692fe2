// The playback thread: opens the output path, positions the decoder, then reads, scales and
// writes blocks until the track ends, a stop is requested or a failure ends it.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/EngineLog.h"
#include "engine/EngineText.h"
#include "engine/GainKernels.h"
#include "engine/PlayerImpl.h"
#include "engine/TrackSource.h"
#include "foundation/DopDiagLog.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/PathBytes.h"
#include "lib/text/TerminalText.h"
#include "lib/text/Utf.h"
#include "media/ZipAudio.h"
#include "output/WasapiAudioOutput.h"

namespace {

constexpr char kNotOpen[] = "error.engine.no_file";
constexpr char kStartFailed[] = "error.engine.start_failed";

constexpr double kMinStartSeconds = 0.0005;
constexpr int32_t kRemoteBufferMs = 100;
constexpr int32_t kDefaultBufferMs = 40;
constexpr int32_t kDsdBitsPerByte = 8;
constexpr int32_t kDefaultDopRate = 176400;
constexpr int32_t kMinChunkFrames = 64;
constexpr int32_t kPcmChunksPerSecond = 25;   // 40 ms chunks of PCM
constexpr int32_t kDsdChunksPerSecond = 100;  // 10 ms chunks of DSD
// How far short of the stated length a track that played to its end may stop and still count as
// played whole (encoder delay and padding, a rounded container length).
constexpr double kWholeTrackSlackSeconds = 0.1;

template <typename T>
void MonoMix(uint8_t* data, int32_t frames, int32_t mode) {
  for (int32_t i = 0; i < frames; ++i) {
    T s[2];
    std::memcpy(s, data + static_cast<size_t>(i) * sizeof s, sizeof s);
    switch (mode) {
      case 1:
        s[1] = T{};
        break;
      case 2:
        s[0] = T{};
        break;
      default: {
        const double mean = (static_cast<double>(s[0]) + static_cast<double>(s[1])) / 2.0;
        s[0] = s[1] = static_cast<T>(mean);
        break;
      }
    }
    std::memcpy(data + static_cast<size_t>(i) * sizeof s, s, sizeof s);
  }
}

}  // namespace

bool Player::Impl::IsNetworkTrack() const { return TrackSource::IsNetworkStream(path); }

bool Player::Impl::IsCdTrack() const { return TrackSource::IsCdAudio(path); }

int32_t Player::Impl::ChunkFrames(int32_t rate, bool dsd) {
  const int32_t perSecond = dsd ? kDsdChunksPerSecond : kPcmChunksPerSecond;
  return std::max(kMinChunkFrames, rate / perSecond);
}

bool Player::Impl::NearEnd(double seconds) const {
  const double dur = duration.load();
  const int32_t rate = positionRate.load();
  if (dur <= 0 || rate <= 0) return false;
  return static_cast<double>(framesPlayed.load()) / rate + 0.001 >= dur - seconds;
}

AudioOutputFormat Player::Impl::OutputFormatNow() const {
  return output.IsOpen() ? output.Format() : savedOutputFormat;
}

void Player::Impl::PublishOpenedOutput() {
  exclusiveOutput.store(output.IsExclusive());
  const bool isOpen = output.IsOpen();
  std::u16string name = isOpen ? output.DeviceDisplayName() : std::u16string();
  std::string system = isOpen ? output.SoundSystem() : std::string();
  std::lock_guard<std::mutex> g(openedDeviceLock);
  openedDeviceName = std::move(name);
  openedSoundSystem = std::move(system);
}

void Player::Impl::ClearOpenedOutput() {
  exclusiveOutput.store(false);
  std::lock_guard<std::mutex> g(openedDeviceLock);
  openedDeviceName.clear();
  openedSoundSystem.clear();
}

void Player::Impl::TakeOutputFormat() {
  const AudioOutputFormat f = output.Format();
  savedOutputFormat = f;
  PublishOpenedOutput();
  if (IsBitPerfectDsdActive()) {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    dsdFormat = DsdByteFormat(decoder.GetTrackInfo());
  }
  positionRate.store(PositionRateFor(f));
  if (!IsBitPerfectDsdActive()) ConfigureDsp(f);
}

AudioOutputFormat Player::Impl::DsdByteFormat(const TrackInfo& track) {
  AudioOutputFormat f;
  const int32_t bitRate = track.dsdBitRate >= 1 ? track.dsdBitRate : track.sampleRate;
  f.sampleRate = bitRate / kDsdBitsPerByte;
  f.channels = std::max(1, track.channels);
  f.frameBytes = f.channels;
  f.sampleFormat = kPcmUnknown;
  return f;
}

AudioOutputFormat Player::Impl::BlockFormat() const {
  if (IsBitPerfectDsdActive()) return dsdFormat;
  return OutputFormatNow();
}

int32_t Player::Impl::PositionRateFor(const AudioOutputFormat& outputFormat) const {
  // A native device may run at the DSD bit rate, but the counter counts DSD bytes.
  if (nativeDsdActive && dsdFormat.sampleRate > 0) return dsdFormat.sampleRate;
  return outputFormat.sampleRate;
}

void Player::Impl::ResetDopPackerAfterSeek() {
  const bool phase = dopPacker.markerPhase;
  dopPacker.Reset();
  dopPacker.markerPhase = phase;
}

void Player::Impl::ApplyWasapiBufferRequest() {
  const bool isRemote = remote.load();
  output.SetBufferMs(isRemote ? kRemoteBufferMs : 0);
  EngineLog("WASAPI buffer request %dms remote=%d", isRemote ? kRemoteBufferMs : kDefaultBufferMs,
            isRemote ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Thread routine

void Player::Impl::PlaybackThread() {
  // No file writes on this thread while audio is due: its log lines go through the log's own
  // thread, in order.
  DopDiagLog::DeferWritesOfThisThread(true);
  // Play reset the stop, abort and crossfade requests before this thread started; clearing them
  // here again would drop a stop issued right after Play.
  finished.store(false);

  ResetDsdOutputMode();
  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    std::lock_guard<std::mutex> g(nextTrackLock);
    ResetTransitions(/*keepRequests=*/true);
  }

  TrackInfo track;
  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    if (!open.load() || !decoder.IsOpen()) {
      SetLastError(MakeFailure(kNotOpen));
      StartFailure(false);
      return;
    }
    decoder.Decoder()->ApplyIoBuffer();
    track = decoder.GetTrackInfo();
  }
  ApplyWasapiBufferRequest();

  if (!OpenOutputPath(track)) {
    StartFailure(true);
    return;
  }
  // The device waits, paused, until decode-ahead holds kStartAheadMs of the track (below): on a
  // busy machine a late wake of this thread then still finds decoded audio to write.
  const bool fillAhead = DecodeAheadMs() > 0 && !IsBitPerfectDsdActive() && output.Pause();

  const AudioOutputFormat format = output.Format();
  savedOutputFormat = format;
  PublishOpenedOutput();
  if (IsBitPerfectDsdActive()) dsdFormat = DsdByteFormat(track);
  ClearLastErrorAtStart();
  double start = positionFallback.load();
  if (seekPending.load()) {
    // Position() shows the target until the fallback holds it.
    seekTargetShown.store(true);
    if (seekPending.exchange(false)) start = seekTarget.load();
    positionFallback.store(start);
    seekTargetShown.store(false);
  }
  // Until the decoder is at the start and its frames there are published with the rate,
  // Position() shows the start from the fallback: never a moment of 0, nor the place an earlier
  // play stopped at.
  const int32_t startRate = PositionRateFor(format);
  positionRate.store(0);

  if (!IsNetworkTrack()) {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    // A positioning that failed because a stop aborted the decoder is no failure to report.
    auto fail = [&](const char* fallbackKey) {
      const std::string err = decoder.LastError();
      if (stopRequested.load()) {
        SetLastError(err);
      } else {
        RaiseNotice(err.empty() ? MakeFailure(fallbackKey) : err);
      }
      positionFallback.store(0.0);
      StartFailure(false);
    };
    if (start > kMinStartSeconds) {
      if (!decoder.Seek(start)) return fail("error.engine.seek_call_failed");
      if (dopActive) ResetDopPackerAfterSeek();
    } else {
      if (!decoder.Rewind()) return fail("error.engine.rewind_failed");
      if (dopActive) dopPacker.markerPhase = output.DopMarkerPhase();
    }
  }

  ClearVis();
  if (!consoleQuiet.load()) PrintBanner(track, output.DeviceFormat());

  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    const double dur = decoder.GetTrackInfo().duration;
    duration.store(dur);
    if (!std::isfinite(start) || start < 0) start = 0;
    if (dur > 0 && start > dur) start = dur;
    framesPlayed.store(startRate > 0 ? std::llround(startRate * start) : 0);
    positionRate.store(startRate);
  }
  consoleSecond = -1;
  consolePercent = -1;
  PrintProgress(true);

  if (!IsBitPerfectDsdActive()) ConfigureDsp(format);
  outputHeldPaused = false;
  if (pauseRequested.load()) {
    output.Pause();
    outputHeldPaused = true;
    fadeInRequested.store(false);
    SetState(2);
  } else {
    SetState(1);
    if (fadeInRequested.exchange(false)) StartFadeIn(format);
  }

  ResetRingPositions();
  ringEverPrimed = false;
  if (RingApplies()) ConfigureAheadRing(BlockFormat());

  if (fillAhead && !outputHeldPaused) {
    if (!stopRequested.load()) {
      std::lock_guard<std::recursive_mutex> tl(trackLock);
      // A stop wakes this wait (Stop), whatever the reader is doing.
      decoder.FillAhead(DecodeAheadMs(), kStartAheadMs, &awaitingDecodeAhead, &stopRequested);
    }
    // The loop's pause step resumes the device, or keeps it paused for a pause asked meanwhile.
    outputHeldPaused = true;
  }

  bool endedNaturally = false;
  const bool ok = RunLoop(endedNaturally);
  EndThread(ok, endedNaturally);
}

void Player::Impl::StartFailure(bool report) {
  ClearOpenedOutput();
  output.ZeroRecoveryBudget();
  output.Close();
  ResetDsdOutputMode();
  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    std::lock_guard<std::mutex> g(nextTrackLock);
    ResetTransitions();
  }
  // The notice is raised before the state says stopped, so a poller that sees the stop finds it.
  // A start cut short by a stop is no failure to report.
  if (report && !stopRequested.load()) {
    const std::string err = LastErrorCopy();
    RaiseNotice(err.empty() ? MakeFailure(kStartFailed) : err);
  }
  {
    // A restart that did not get this far leaves no text for a later start.
    std::lock_guard<std::mutex> g(errorLock);
    restartError.clear();
  }
  SetState(0);
  finished.store(false);
  running.store(false);
  pcm.Release();
  dop.Release();
  std::lock_guard<std::mutex> g(threadEndLock);
  threadEnded = true;
  threadEndCv.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Loop

bool Player::Impl::RunLoop(bool& endedNaturally) {
  for (;;) {
    endedNaturally = false;
    const bool ok = LoopUntilLeft(endedNaturally);
    Mark("loop-end");
    // A seek that arrived with the end goes on from its target.
    if (ok && !stopRequested.load() && seekPending.load()) continue;
    return ok;
  }
}

bool Player::Impl::LoopUntilLeft(bool& endedNaturally) {
  for (;;) {
    if (stopRequested.load()) return true;

    // Requests of the controller: an immediate crossfade or seamless switch to another track.
    if (crossfadeRequested.load()) {
      std::u16string next;
      {
        std::lock_guard<std::mutex> g(nextTrackLock);
        next = std::move(crossfadePath);
        crossfadePath.clear();
        crossfadeRequested.store(false);
      }
      // A request that cannot apply now (crossfade off, a DSD path) is dropped: kept, it would
      // fire later for a path that is no longer next. One that applies but cannot begin (it came
      // so soon after the last switch that the fade's audio is not ahead yet) still brings its
      // track, without the fade.
      if (!TrackCrossfadeApplies()) {
        EngineLog("Track crossfade request dropped: crossfade does not apply");
      } else if (!next.empty()) {
        if (StartTrackCrossfade(next, OutputFormatNow())) continue;
        if (!IsFailedNextPath(next) && GaplessSwitch(next, OutputFormatNow(), true)) {
          EngineLog("Track crossfade request taken without the fade");
          continue;
        }
      }
    }
    if (nextTrackRequested.load() && GaplessAllowed() && transitionState.load() == kNoTransition) {
      std::u16string next;
      {
        std::lock_guard<std::mutex> g(nextTrackLock);
        next = nextTrackPath;
        if (next.empty()) nextTrackRequested.store(false);
      }
      if (!next.empty() && GaplessSwitch(next, OutputFormatNow())) continue;
    }

    if (seekPending.load() && !TakePendingSeek(BlockFormat())) return false;
    if (!WaitWhilePaused()) return false;
    if (stopRequested.load()) return true;
    if (dspChanged.exchange(false) && !IsBitPerfectDsdActive()) ConfigureDsp(OutputFormatNow());

    const AudioOutputFormat outFormat = OutputFormatNow();
    const bool dopOnWasapi = dopActive.load() && output.KindValue() == AudioOut::kWasapi;
    if (dopOnWasapi) {
      bool failed = false;
      if (ApplyDopHotSwap(false, &failed)) {
        TakeOutputFormat();
        continue;
      }
      if (failed) return false;
      if (!dopPrepForced.load() && NearEnd(kNearEndSeconds)) {
        const std::u16string next = StagedNextPath();
        if (CanDopHotSwap(next)) SubmitDopPrep(next, false);
      }
    }

    const AudioOutputFormat format = BlockFormat();
    const bool dsdPath = IsBitPerfectDsdActive();
    const int32_t transition = transitionState.load();
    bool useRing = false;
    if (transition == kNoTransition) {
      const bool applies = RingApplies();
      const bool fits = ringFrameBytes > 0 && ringFormat == format && ringMs == RingLengthMs();
      if (ringFill > 0 && (!applies || !fits)) {
        // The ring changes or goes: what it holds plays out first, so the audio stays in order.
        const WriteResult r =
            PlayAhead(std::min(ringFill, ChunkFrames(format.sampleRate, dsdPath)), format);
        if (r == WriteResult::kFailed) return false;
        continue;
      }
      if (applies) EnsureAheadRing(format);
      useRing = applies && ringFrameBytes > 0;

      if (!dsdPath && MaybeStartTrackCrossfade(outFormat)) continue;
      if (!dopOnWasapi && GaplessAllowed() && NearEnd(kNearEndSeconds))
        PreloadStagedNext(outFormat);
    }

    // One block: the seek crossfade's new audio, silence after the new layer ended, what a
    // refill could not fit in the ring, or a decoder read.
    const uint32_t epoch = blockFormatEpoch;
    int32_t frames = 0;
    bool scaled = false;
    if (transition == kSeekCrossfade && waitingForNewAudio) {
      const SeekWaitPump r = PumpSeekCrossWait(format, frames);
      if (r == SeekWaitPump::kFail) return false;
      if (r == SeekWaitPump::kNothing) continue;
      scaled = newLayerEnded;  // the silence that stands in for a track that ended
    } else if ((transition == kSeekCrossfade || transition == kTrackCrossfade) && newLayerEnded) {
      frames = ChunkFrames(format.sampleRate, false);
      const uint64_t bytes =
          static_cast<uint64_t>(frames) * static_cast<uint64_t>(format.frameBytes);
      if (format.frameBytes <= 0 || !pcm.Reserve(bytes)) return false;
      std::memset(pcm.data, 0, bytes);
      scaled = true;
    } else if (carryFrames > 0) {
      frames = carryFrames;
      carryFrames = 0;
      scaled = true;
    } else {
      bool readDecoder = true;
      if (useRing && (remote.load() || dsdPath)) {
        if (!dsdPath && (!ringPrimed || ringFill == 0))
          IoStarvePause(ringEverPrimed ? "ahead-empty" : "ahead-priming", true);
        const int32_t quarter = std::max(1, AheadPrimeFrames(format) / 4);
        if (dsdPath ? ringFill < quarter : (ringPrimed && ringFill == 0)) {
          bool end = false;
          if (!RefillAhead(format, end)) return false;
          if (!end) continue;
          readDecoder = false;  // frames stays 0: the end of the data
        }
      }
      if (readDecoder) {
        const bool dsdRead = dsdPath && remote.load() && !useRing;
        if (dsdRead) IoStarvePause("dsd-read", false);
        if (!ReadDecoder(frames)) {
          Mark("read-fail");
          HandleReadFailure();
          return false;
        }
        if (dsdRead && frames > 0) Mark("dsd-read-ok");
      }
    }

    if (frames == 0) {
      Mark("eof");
      const Step r = EndOfData(outFormat, endedNaturally);
      if (r == Step::kNext) continue;
      return r == Step::kEnd;
    }

    // Bit-perfect DSD bytes are never scaled.
    if (!dsdPath && !scaled) ApplyGain(pcm.data, frames, replayGainScale.load(), format);
    if (!WaitWhilePaused()) return false;
    if (stopRequested.load()) return true;
    // A reopen during the wait changed the format: the block in hand is of the old one.
    if (epoch != blockFormatEpoch) continue;
    const int32_t now = transitionState.load();
    if (seekPending.load() && now != kSeekCrossfade && now != kTrackCrossfade) {
      if (now == kFadeIn) FinishTransition();
      continue;
    }
    if (!WriteBlock(format, frames, useRing && now == kNoTransition)) return false;
  }
}

Player::Impl::Step Player::Impl::EndOfData(const AudioOutputFormat& outFormat,
                                           bool& endedNaturally) {
  const int32_t transition = transitionState.load();
  if (transition == kSeekCrossfade) {
    // Still waiting: the next iteration pumps again. Mixing: silence stands in for new audio.
    if (!waitingForNewAudio) newLayerEnded = true;
    return Step::kNext;
  }
  if (transition == kTrackCrossfade) {
    newLayerEnded = true;
    return Step::kNext;
  }
  // The ring now holds all that is left of the track: as primed as it can be, also for a track
  // whose rest is shorter than the ring.
  if (ringFill > 0) ringPrimed = true;
  if (transition == kNoTransition && MaybeStartTrackCrossfade(outFormat)) return Step::kNext;
  const AudioOutputFormat format = BlockFormat();
  if (ringFill > 0 && transition == kNoTransition) {
    // One chunk per pass, so a crossfade into the staged track can begin while the ring plays.
    const WriteResult r = PlayAhead(
        std::min(ringFill, ChunkFrames(format.sampleRate, IsBitPerfectDsdActive())), format);
    return r == WriteResult::kFailed ? Step::kFail : Step::kNext;
  }
  if (!(dopActive.load() && output.KindValue() == AudioOut::kWasapi)) {
    if (GaplessAllowed() && transition == kNoTransition) {
      const std::u16string next = StagedNextPath();
      if (!next.empty() && !IsFailedNextPath(next) && GaplessSwitch(next, outFormat))
        return Step::kNext;
    }
    endedNaturally = true;
    return Step::kEnd;
  }

  // DoP on WASAPI: the next DSD track comes from its preparation, opened ahead of time.
  const int32_t before = dopPrepState.load();
  bool failed = false;
  if (ApplyDopHotSwap(true, &failed)) {
    TakeOutputFormat();
    return Step::kNext;
  }
  if (failed) return Step::kFail;
  if (!dopPrepForced.load()) {
    const std::u16string next = StagedNextPath();
    if (CanDopHotSwap(next)) SubmitDopPrep(next, false);
  }
  const int32_t state = dopPrepState.load();
  if (state == kPrepReady && before == kPrepReady) {
    EngineLog("DoP hot-swap apply failed at eof, stop playback");
  } else if (state == kPrepPending || state == kPrepReady) {
    // The device keeps playing DoP silence until the preparation is ready.
    const int32_t rate = dopRate > 0 ? dopRate : kDefaultDopRate;
    if (!WriteDopSilence(ChunkFrames(rate, false))) return Step::kFail;
    return Step::kNext;
  }
  endedNaturally = true;
  return Step::kEnd;
}

bool Player::Impl::WriteBlock(const AudioOutputFormat& format, int32_t frames, bool useRing) {
  if (format.frameBytes <= 0) return true;
  return useRing ? WriteBlockThroughRing(format, frames) : WriteBlockDirect(format, frames);
}

bool Player::Impl::WriteBlockThroughRing(const AudioOutputFormat& format, int32_t frames) {
  const int32_t fb = format.frameBytes;
  const int32_t chunk = ChunkFrames(format.sampleRate, IsBitPerfectDsdActive());
  const uint32_t epoch = blockFormatEpoch;
  for (int32_t copied = 0; copied < frames;) {
    if (ringFill >= ringCapacity) {
      const WriteResult r = PlayAhead(std::min(chunk, ringFill), format);
      if (r == WriteResult::kFailed) return false;
      if (r == WriteResult::kDropped || stopRequested.load()) return true;
      if (!WaitWhilePaused()) return false;
      if (stopRequested.load() || seekPending.load()) return true;
      // The rest of the block is in the format from before a reopen.
      if (epoch != blockFormatEpoch) return true;
      continue;
    }
    const int32_t taken =
        CopyIntoAheadRing(pcm.data + static_cast<size_t>(copied) * fb, frames - copied, format);
    if (taken <= 0) return true;  // no ring of this format: nothing can take the block
    copied += taken;
  }
  return true;
}

bool Player::Impl::WriteBlockDirect(const AudioOutputFormat& format, int32_t frames) {
  const int32_t fb = format.frameBytes;
  const int32_t chunk = ChunkFrames(format.sampleRate, IsBitPerfectDsdActive());
  for (int32_t done = 0; done < frames;) {
    int32_t n = std::min(chunk, frames - done);
    uint8_t* data = pcm.data + static_cast<size_t>(done) * fb;
    const bool mixing = FadeRunning();
    if (mixing) {
      n = std::min(n, fadeLength - fadeDone);
      data = MixChunk(data, n, format);
      if (!data) return false;
    }
    const WriteResult r = WriteChunk(data, n, format);
    if (r == WriteResult::kFailed) return false;
    if (r == WriteResult::kDropped) return true;
    if (mixing) {
      fadeDone += n;
      NoteMixProgress(format);
      if (fadeDone >= fadeLength) {
        const bool trackCrossfade = transitionState.load() == kTrackCrossfade;
        FinishTransition();
        if (trackCrossfade) PrintCrossfadeSwitch();
      }
    }
    done += n;
    if (done < frames) {
      const uint32_t epoch = blockFormatEpoch;
      if (!WaitWhilePaused()) return false;
      if (stopRequested.load()) return true;
      // The rest of the block is in the format from before a reopen.
      if (epoch != blockFormatEpoch) return true;
      const int32_t now = transitionState.load();
      if (seekPending.load() && now != kSeekCrossfade && now != kTrackCrossfade) {
        if (now == kFadeIn) FinishTransition();
        return true;
      }
    }
  }
  return true;
}

Player::Impl::WriteResult Player::Impl::PlayAhead(int32_t frames, const AudioOutputFormat& format) {
  const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(format.frameBytes);
  if (frames <= 0 || format.frameBytes <= 0) return WriteResult::kOk;
  if (!aheadScratch.Reserve(bytes)) {
    SetLastError(MakeFailure("error.engine.output_failed"));
    return WriteResult::kFailed;
  }
  const int32_t n = ReadFromAheadRing(aheadScratch.data, frames, format);
  return WriteChunk(aheadScratch.data, n, format);
}

void Player::Impl::ApplyVolumeWish() {
  const float wish = volumeWish.load(std::memory_order_relaxed);
  if (wish != output.Volume()) output.SetVolume(wish);
}

Player::Impl::WriteResult Player::Impl::WriteChunk(uint8_t* data, int32_t frames,
                                                   const AudioOutputFormat& format) {
  if (frames <= 0) return WriteResult::kOk;
  ApplyVolumeWish();
  if (IsBitPerfectDsdActive()) return WriteDsd(data, frames, format);
  RunDsp(data, frames, format);
  ApplyChannelMode(data, frames, format);
  FeedVisPcm(data, frames, format);
  const auto fb = static_cast<uint32_t>(format.frameBytes);
  for (int32_t done = 0; done < frames;) {
    // A paused output that prefills takes only what fits its buffer and drops the rest, so the
    // refill after a starvation goes in no larger than it still needs before the output resumes.
    int32_t n = frames - done;
    if (starving.load() && starveDeferred && starveHardPaused)
      n = std::min(n, std::max(1, IoStarveNeedFrames() - starveRefillCount));
    if (!output.Write(data + static_cast<size_t>(done) * fb, static_cast<uint32_t>(n) * fb))
      return HandleWriteFailure();
    AdvancePlayed(n);
    done += n;
  }
  return WriteResult::kOk;
}

Player::Impl::WriteResult Player::Impl::WriteDsd(const uint8_t* data, int32_t frames,
                                                 const AudioOutputFormat& format) {
  const int32_t channels = std::max(1, format.channels);
  FeedVisDsd(data, frames, channels, format.sampleRate);
  if (dopActive) {
    const int32_t packed = dopPacker.Pack(data, frames, dop);
    if (packed <= 0) return WriteResult::kOk;  // one DSD frame carried to the next chunk
    const uint64_t bytes = static_cast<uint64_t>(packed) * dopPacker.FrameBytes();
    if (!output.Write(dop.data, static_cast<uint32_t>(bytes))) return HandleWriteFailure();
    AdvancePlayed(packed);
    return WriteResult::kOk;
  }
  const int32_t frameBytes = format.frameBytes > 0 ? format.frameBytes : channels;
  const uint64_t bytes = static_cast<uint64_t>(frames) * frameBytes;
  if (!output.Write(data, static_cast<uint32_t>(bytes))) return HandleWriteFailure();
  AdvancePlayed(frames);
  return WriteResult::kOk;
}

void Player::Impl::ApplyChannelMode(uint8_t* data, int32_t frames,
                                    const AudioOutputFormat& format) const {
  const int32_t mode = channelMode.load();
  if (mode < 1 || mode > 3 || format.channels != 2 || IsBitPerfectDsdActive()) return;
  switch (format.sampleFormat) {
    case kPcmS16:
      MonoMix<int16_t>(data, frames, mode);
      break;
    case kPcmS32:
      MonoMix<int32_t>(data, frames, mode);
      break;
    case kPcmFloat:
      MonoMix<float>(data, frames, mode);
      break;
    case kPcmDouble:
      MonoMix<double>(data, frames, mode);
      break;
    default:
      break;
  }
}

void Player::Impl::AdvancePlayed(int32_t frames) {
  framesPlayed.fetch_add(frames);
  PrintProgress(false);
  if (starving.load() && starveDeferred) {
    starveRefillCount += frames;
    const int32_t need = IoStarveNeedFrames();
    if (starveRefillCount >= need) {
      EngineLog("IoStarve ready out=%d need=%d", starveRefillCount, need);
      Mark("ahead-ready");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// End of the thread

void Player::Impl::EndThread(bool ok, bool endedNaturally) {
  // A remote seek still running is no longer wanted, and the next start must find the decoder
  // free.
  if (!WaitRemoteSeekTasks(0)) {
    if (IAudioDecoder* d = decoder.Decoder()) d->RequestAbort();
    // A task that ignores the abort keeps the decoder it co-owns; the engine lets go of it.
    if (!WaitRemoteSeekTasks(kRemoteSeekStopWaitMs)) AbandonDecoderOfRemoteSeek();
  }
  bool isDsd;
  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    // Nothing reads a decoder ahead once the thread is gone.
    decoder.StopReadAhead();
    nextDecoder.StopReadAhead();
    isDsd = decoder.GetTrackInfo().isDsd;
  }
  if (dopActive) {
    priorDsdOutput = 1;
  } else if (nativeDsdActive) {
    priorDsdOutput = 2;
  } else {
    const int32_t p = dsdOutputPath.load();
    priorDsdOutput = p == kPathDop ? 1 : (p == kPathNative ? 2 : 0);
  }
  exclusiveDsdToPcmCarryOver = isDsd && dsdMode.load() == kDsdToPcm &&
                               output.KindValue() == AudioOut::kWasapi && output.IsExclusive() &&
                               dsdOutputPath.load() == kPathPcm;
  ClearOpenedOutput();
  output.ZeroRecoveryBudget();
  // The next start begins at the top unless a seek while stopped names a place. (Cleared only now:
  // while the thread ran, a reader that saw the rate unset may still read the fallback.)
  positionFallback.store(0.0);
  // A track that played to its end lets the device play out what it has queued before the
  // stream closes; closing at once would cut the last buffer of every track.
  if (ok && endedNaturally && !stopRequested.load() && output.IsOpen()) output.Output()->Drain();
  output.Close();
  ResetDsdOutputMode();
  if (isDsd) dsdToPcmSettlePending = true;
  {
    std::unique_lock<std::recursive_mutex> tl(trackLock, std::try_to_lock);
    std::lock_guard<std::mutex> g(nextTrackLock);
    if (tl.owns_lock()) {
      ResetTransitions();
    } else {
      seekPending.store(false);
      crossfadeRequested.store(false);
      nextTrackRequested.store(false);
    }
  }
  const bool stopped = stopRequested.load();
  if (!ok || stopped || !endedNaturally) {
    EndConsoleLine();
    finished.store(false);
    const std::string err = LastErrorCopy();
    if (!stopped && !err.empty() && !FailureIs(err, kDecodeInterrupted)) RaiseNotice(err);
  } else {
    PrintFinalProgress();
    if (!consoleQuiet.load()) {
      std::fputs((LocalizeUtf8("console.finished") + "\n").c_str(), stdout);
      std::fflush(stdout);
    }
    finished.store(true);
  }
  SetState(0);
  running.store(false);
  pcm.Release();
  dop.Release();
  std::lock_guard<std::mutex> g(threadEndLock);
  threadEnded = true;
  threadEndCv.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Console

void Player::Impl::PrintBanner(const TrackInfo& track, const AudioOutputFormat& format) {
  std::string decoderText = decoder.BackendName();
  if (!track.codecName.empty()) decoderText += " (" + track.codecName + ")";
  if (nativeDsdActive) {
    decoderText += " [Native DSD]";
  } else if (dopActive) {
    decoderText += " [DoP]";
  } else if (track.isDsd) {
    decoderText += " [DSD→PCM]";
  }
  // The device the sound really goes to (an ALSA device, perhaps through a sound server).
  std::string outputText;
  if (const WasapiAudioOutput* pcmOut = output.Wasapi(); pcmOut && pcmOut->IsOpen()) {
    ConsoleOutputFacts facts;
    facts.deviceId = WideToUtf8(pcmOut->EndpointId());
    facts.deviceName = WideToUtf8(pcmOut->DeviceName());
    facts.exclusive = pcmOut->IsExclusive();
    facts.bufferMs = pcmOut->BufferMs();
    outputText = ConsoleOutputText(facts);
  } else {
    outputText = output.Output() ? output.BackendName() : "Unknown";
    const std::string mode = FailureText(output.DescribeMode());
    if (!mode.empty()) outputText += " (" + mode + ")";
  }
  outputText += fmt::format(", {} Hz -> {} Hz, {} ch, {}", trackRate.load(), format.sampleRate,
                            format.channels, PcmSampleFormatName(format.sampleFormat));
  const std::string text = LocalizeUtf8("console.now_playing",
                                        {TerminalText(PathToBytes(ZipAudio::DisplayPath(path)))}) +
                           "\n" + LocalizeTerminal("console.decoder", {decoderText}) + "\n" +
                           LocalizeTerminal("console.output", {outputText}) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  PrintTrackTagBlock(track);
}

void Player::Impl::PrintProgress(bool forced) {
  const int32_t rate = positionRate.load();
  if (consoleQuiet.load() || rate == 0) return;
  const ConsoleProgress progress =
      ConsoleProgressLine(static_cast<double>(framesPlayed.load()) / rate, duration.load());
  if (!forced && progress.second == consoleSecond && progress.percent == consolePercent) return;
  consoleSecond = progress.second;
  consolePercent = progress.percent;
  std::fwrite(progress.text.data(), 1, progress.text.size(), stdout);
  std::fflush(stdout);
  consoleLineOpen = true;
}

void Player::Impl::PrintFinalProgress() {
  // The position reached: a file that ends early (cut short, or without audio) shows where it
  // ended. Only a shortfall within the codec's delay and padding counts as the whole length.
  const double dur = duration.load();
  const int32_t rate = positionRate.load();
  if (dur > 0 && rate > 0) {
    const int64_t whole = std::llround(dur * rate);
    const int64_t played = framesPlayed.load();
    if (played < whole && whole - played <= std::llround(kWholeTrackSlackSeconds * rate))
      framesPlayed.store(whole);
  }
  PrintProgress(true);
  EndConsoleLine();
}

void Player::Impl::PrintCrossfadeSwitch() {
  if (consoleQuiet.load()) return;
  std::u16string to;
  {
    std::lock_guard<std::mutex> g(nextTrackLock);
    to = switchedToPath;
  }
  const std::string line = std::string(consoleLineOpen ? "\n" : "") +
                           LocalizeUtf8("console.crossfaded", {TerminalText(PathToBytes(to))}) +
                           "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  consoleLineOpen = false;
  PrintProgress(true);
}

void Player::Impl::EndConsoleLine() {
  if (consoleQuiet.load()) return;
  std::fputs("\n", stdout);
  std::fflush(stdout);
  consoleLineOpen = false;
}
