// Seeking: while the track is stopped the decoder moves at once; while the playback thread runs
// the target is handed to the thread, which either seeks hard or performs a seek crossfade (the
// buffered old audio keeps playing while the decoder moves, remote files on a pool task, then old
// and new are mixed over a short fade). The same fade gives the fade-in at the start.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/EngineLog.h"
#include "engine/GainKernels.h"
#include "engine/PlayerImpl.h"
#include "engine/TrackSource.h"
#include "foundation/Failure.h"
#include "platform/sys/Clock.h"

namespace {

constexpr char kNotOpen[] = "error.engine.no_file";
constexpr char kRemoteSeekFailed[] = "error.engine.seek_failed";
constexpr int32_t kSlackMs = 200;
// Below this much buffered old audio a fade is not worth starting: BeginSeekCrossfade, the wait
// and NewAudioReady all measure the ring against it.
constexpr int32_t kMinRingForFadeMs = 50;
// Added to the fade length to limit how long a local seek crossfade may wait for new audio; a 500
// ms fade gives up after 3500 ms.
constexpr int64_t kLocalTimeoutExtraMs = 3000;
// In seconds: targets closer together than 0.1 ms count as the same place, so the decoder is not
// moved again.
constexpr double kRetargetEpsilon = 1e-4;
constexpr int32_t kRemoteWaitStepMs = 10;
// The first of these steps does not wait, so the rest add up to about 6 seconds at 10 ms each.
constexpr int32_t kRemoteWaitSteps = 600;
constexpr int32_t kMixLogStepPercent = 25;

int32_t MsFrames(int32_t ms, int32_t rate) {
  // Multiplies in 64 bits so that long times at high rates do not overflow; 50 ms at 44100 Hz
  // gives 2205 frames. The result is at least 1, so a fade length made from it cannot be zero.
  return std::max(1, static_cast<int32_t>(static_cast<int64_t>(ms) * rate / 1000));
}

int64_t NowMs() { return zsys::Clock::Instance().NowMs(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Positioning

double Player::Impl::ClampSeekTarget(double seconds) const {
  // NaN, both infinities and negative values go to the start, so an infinite target does not mean
  // the end.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // A duration of zero or less sets no upper limit.
  const double dur = duration.load();
  if (dur > 0 && seconds > dur) seconds = dur;
  return seconds;
}

// Moves the decoder and then the displayed position, on the calling thread. Its callers hold
// trackLock. On failure the position stays as it was and the error text is stored.
bool Player::Impl::SeekDecoderTo(double seconds) {
  seconds = ClampSeekTarget(seconds);
  if (!decoder.Seek(seconds)) {
    std::string err = decoder.LastError();
    // The wrapper may have no text of its own; the decoder inside it is asked next.
    if (err.empty() && decoder.Decoder()) err = decoder.Decoder()->LastError();
    SetLastError(std::move(err));
    return false;
  }
  if (dopActive) ResetDopPackerAfterSeek();
  // The position is counted in played frames, so it has to be restated for the target: 90.5 s at
  // 48000 Hz becomes 4344000 frames. Without a rate only the fallback in seconds is set.
  const int32_t rate = positionRate.load();
  if (rate > 0) framesPlayed.store(std::llround(rate * seconds));
  positionFallback.store(seconds);
  PrintProgress(true);
  return true;
}

// Seeks without a fade: the buffered old audio goes first, so none of it is heard after the jump.
// It is lost even when the decoder then fails to move. The DSP is reset only after a successful
// move, once trackLock is released.
bool Player::Impl::SeekHard(double target) {
  Mark("seek-hard");
  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    ResetRingPositions();
    const bool ok = SeekDecoderTo(target);
    seekTargetShown.store(false);
    if (!ok) return false;
  }
  ResetDspAfterJump();
  return true;
}

// Called on the playback thread to carry out a posted seek. True means nothing was pending or the
// seek was done or begun; false means the decoder could not be moved.
bool Player::Impl::TakePendingSeek(const AudioOutputFormat& format) {
  // The fade-in ends before the target is shown, because FinishTransition clears seekTargetShown.
  if (transitionState.load() == kFadeIn) FinishTransition();
  // Position keeps showing the target from the request until the new audio is there.
  seekTargetShown.store(true);
  // The flag is cleared before the target is read. A request that arrives in between raises it
  // again and is taken next time, so the newest target is not lost.
  if (!seekPending.exchange(false)) {
    seekTargetShown.store(false);
    return true;
  }
  const double target = ClampSeekTarget(seekTarget.load());
  const int32_t state = transitionState.load();
  // With a transition already running, no second one is started; the running one is pointed at the
  // new target.
  if (state == kSeekCrossfade || state == kTrackCrossfade) return Retarget(target);
  // False here means that a crossfade does not suit this track or moment, not that the seek
  // failed, so the hard seek follows.
  if (BeginSeekCrossfade(target, format)) return true;
  return SeekHard(target);
}

// While the playback thread runs, true means only that the request was posted; a later failure
// shows up in that thread. Otherwise the decoder moves here and the result is the real one.
bool Player::Seek(double seconds) {
  if (!impl_) return false;
  Impl& e = *impl_;
  if (!e.open.load()) {
    e.SetLastError(MakeFailure(kNotOpen));
    return false;
  }
  // A network stream that cannot seek ignores the request and still reports success.
  if (TrackSource::IsNetworkStream(CurrentPath()) && !e.seekable.load()) return true;
  const double target = e.ClampSeekTarget(seconds);
  if (e.running.load()) {
    // The target before the flag that announces it.
    e.seekTarget.store(target);
    e.seekPending.store(true);
    // Wakes a paused thread too: WaitWhilePaused ends its wait on a pending seek.
    e.NotifyRequest();
    return true;
  }
  std::lock_guard<std::recursive_mutex> tl(e.trackLock);
  // A stop can leave an abort request standing on the decoder, as AbortSeekCrossfade does, so it
  // is lifted before the decoder is used again.
  if (IAudioDecoder* d = e.decoder.Decoder()) d->ClearAbort();
  if (IAudioDecoder* d = e.nextDecoder.Decoder()) d->ClearAbort();
  return e.SeekDecoderTo(target);
}

// ---------------------------------------------------------------------------------------------
// Seek crossfade

int32_t Player::Impl::FramesToMs(int64_t frames, int32_t rate) const {
  return rate > 0 ? static_cast<int32_t>(frames * 1000 / rate) : 0;
}

int64_t Player::Impl::ElapsedSinceSeekStartMs() const { return NowMs() - seekStartMs; }

void Player::Impl::SetSeekInProgress(bool on) {
  // Asks for a repaint only when the value really changes, so repeated calls with the same value
  // cost nothing.
  if (seekInProgress.exchange(on) != on) repaintRequested.store(true);
}

// Sets up the waiting phase only; the decoder is moved later by PumpSeekCrossWait. False leaves
// the transition state untouched, so the caller can still seek hard.
bool Player::Impl::BeginSeekCrossfade(double target, const AudioOutputFormat& format) {
  if (!running.load() || IsCdTrack()) return false;
  const bool dsd = IsBitPerfectDsdActive();
  const bool isRemote = remote.load();
  // Bit-perfect DSD takes this path regardless, to fill the wait with DSD silence. Other tracks
  // need a reason: a remote source, an active crossfade or video.
  if (!dsd && !(isRemote || TrackCrossfadeApplies() || hasVideo.load())) return false;
  const int32_t rate = format.sampleRate;
  if (rate <= 0) return false;
  target = ClampSeekTarget(target);
  Mark("seekxf-begin");
  std::lock_guard<std::recursive_mutex> tl(trackLock);
  EnsureAheadRing(format);
  const int32_t fill = ringFill;
  if (fill < MsFrames(kMinRingForFadeMs, rate) || !ringPrimed) {
    // With too little old audio a local PCM track is better served by a hard seek. DSD and remote
    // tracks go on even with an empty ring, since the wait can be bridged with silence.
    if (!dsd && !isRemote) {
      EngineLog("SeekXF skip target=%.3fs ring=%dms primed=%d (need >=50ms)", target,
                FramesToMs(fill, rate), ringPrimed ? 1 : 0);
      return false;
    }
    EngineLog("SeekXF soft-begin target=%.3fs ring=%dms bitperfect=%d remote=%d", target,
              FramesToMs(fill, rate), dsd ? 1 : 0, isRemote ? 1 : 0);
  }
  // Bit-perfect paths never mix old audio; a remote track without crossfade keeps none either.
  if (dsd || (isRemote && !TrackCrossfadeApplies())) ResetRingPositions();
  carryFrames = 0;  // old audio behind the ring: the decoder moves on from the target
  transitionState.store(kSeekCrossfade);
  // Zero length together with waitingForNewAudio keeps FadeRunning false until the first new block
  // has arrived.
  fadeLength = 0;
  fadeDone = 0;
  newLayerEnded = false;
  seekPosition.store(target);
  waitingForNewAudio = true;
  decoderRepositioned.store(false);
  remoteSeekSubmitted.store(false);
  // 0 means no result yet, 1 that the pool task moved the decoder, 2 that it failed or was
  // dropped.
  remoteSeekResult.store(0);
  seekStartMs = NowMs();
  newAudioMs = 0;
  playedWhileWaiting = 0;
  lastLoggedShare = 0;
  // Kept because FinishTransition gets no format but has to turn frames into milliseconds for its
  // log line.
  seekRingRate = rate;
  SetSeekInProgress(true);
  EngineLog(
      "SeekXF begin target=%.3fs ring=%dms cap=%dms fade=%dms slack=%dms remote=%d bitperfect=%d",
      target, FramesToMs(ringFill, rate), FramesToMs(ringCapacity, rate), SeekCrossfadeFadeMs(),
      kSlackMs, isRemote ? 1 : 0, dsd ? 1 : 0);
  return true;
}

// Does one step of the wait per call: feeds the output with old audio or silence, then moves the
// decoder or reads from it. kNothing means call again, kBlock that a block of the given number of
// frames is ready, kFail that playback cannot go on. A local seek needs at least two calls, one to
// move and one to read; a remote one repeats until its task reports.
Player::Impl::SeekWaitPump Player::Impl::PumpSeekCrossWait(const AudioOutputFormat& format,
                                                           int32_t& frames) {
  frames = 0;
  if (stopRequested.load()) {
    Mark("seekxf-stop");
    return SeekWaitPump::kNothing;
  }
  const bool dsd = IsBitPerfectDsdActive();
  const bool isRemote = remote.load();
  // Only local seeks are timed out here; a remote seek may wait on the network for longer.
  if (!isRemote) {
    const int64_t elapsed = ElapsedSinceSeekStartMs();
    if (elapsed > SeekCrossfadeFadeMs() + kLocalTimeoutExtraMs) {
      EngineLog("SeekXF timeout elapsed=%llums -> hard seek",
                static_cast<unsigned long long>(elapsed));
      // After a successful abort the decoder already stands at the target and the transition is
      // over, so playback simply continues.
      return AbortSeekCrossfade() ? SeekWaitPump::kNothing : SeekWaitPump::kFail;
    }
  }
  const int32_t rate = format.sampleRate;
  if (rate <= 0 || format.frameBytes <= 0) return SeekWaitPump::kFail;

  // Keep the fade's old audio in the ring; play what lies before it while the decoder moves.
  const int32_t fade = std::min(MsFrames(SeekCrossfadeFadeMs(), rate), ringFill);
  const int32_t reserve = MsFrames(kMinRingForFadeMs, rate);
  const int32_t chunk = ChunkFrames(rate, false);
  int32_t playable = std::min(ringFill - fade, chunk);
  // When only the fade's share is left, that is played as well, down to the 50 ms reserve: a
  // shorter fade instead of a gap. At 48000 Hz with a 24000 frame fade, 24000 frames in the ring
  // and a chunk of 4800, the line above gives 0 and this one 4800. At 2400 frames or fewer nothing
  // is taken.
  if (playable <= 0) playable = ringFill > reserve ? std::min(ringFill - reserve, chunk) : 0;
  if (playable <= 0) {
    if (dsd) {
      Mark("seekxf-silence");
      if (!WriteDsdSilence(DsdSilenceChunkFrames())) {
        EngineLog("SeekXF silence FAIL elapsed=%llums",
                  static_cast<unsigned long long>(ElapsedSinceSeekStartMs()));
        return SeekWaitPump::kFail;
      }
    } else if (isRemote || hasVideo.load()) {
      // Only kFailed ends the wait. kDropped, which HandleWriteFailure returns for a stop or an
      // automatic pause, is no error.
      if (WritePcmSilence(chunk, format) == WriteResult::kFailed) {
        EngineLog("SeekXF pcm-silence FAIL elapsed=%llums",
                  static_cast<unsigned long long>(ElapsedSinceSeekStartMs()));
        return SeekWaitPump::kFail;
      }
    } else {
      IoStarvePause("seekxf-wait", false);
    }
  } else {
    Mark("seekxf-pop");
    if (WriteAhead(playable, format) == WriteResult::kFailed) {
      EngineLog("SeekXF wait-play FAIL elapsed=%llums",
                static_cast<unsigned long long>(ElapsedSinceSeekStartMs()));
      return SeekWaitPump::kFail;
    }
    playedWhileWaiting += playable;
    EngineLog("SeekXF wait-play pop=%dms remain=%dms elapsed=%llums", FramesToMs(playable, rate),
              FramesToMs(ringFill, rate),
              static_cast<unsigned long long>(ElapsedSinceSeekStartMs()));
    // A stop may have come in during the write; the decoder is then left alone.
    if (stopRequested.load()) return SeekWaitPump::kNothing;
  }

  if (!decoderRepositioned.load()) {
    if (isRemote) {
      // Looked at before remoteSeekSubmitted, because a failed task clears that flag too and would
      // otherwise be submitted again.
      if (remoteSeekResult.load() == 2) {
        if (stopRequested.load()) {
          Mark("remote-seek-stop");
          return SeekWaitPump::kNothing;
        }
        EngineLog("SeekXF remote decoder-seek FAIL (result)");
        Mark("remote-seek-fail");
        return SeekWaitPump::kFail;
      }
      if (!remoteSeekSubmitted.load()) {
        // Set before submitting: the task, or its dropped handler, may clear the flag at once, and
        // setting it afterwards would leave it standing with no task behind it.
        remoteSeekSubmitted.store(true);
        remoteSeekResult.store(0);
        SubmitRemoteSeek(seekTarget.load());
      }
      return SeekWaitPump::kNothing;
    }
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    // Reads the latest request instead of the target the crossfade began with, so a seek that came
    // during the wait is honoured.
    const double target = ClampSeekTarget(seekTarget.load());
    if (SeekDecoderTo(target)) {
      seekPosition.store(target);
      decoderRepositioned.store(true);
      EngineLog("SeekXF decoder-seek ok elapsed=%llums",
                static_cast<unsigned long long>(ElapsedSinceSeekStartMs()));
      // The first read is left to the next call, so another piece of old audio goes out between
      // moving the decoder and reading from it.
      return SeekWaitPump::kNothing;
    }
    EngineLog("SeekXF decoder-seek FAIL elapsed=%llums",
              static_cast<unsigned long long>(ElapsedSinceSeekStartMs()));
    Mark("seek-fail");
    return SeekWaitPump::kFail;
  }

  if (isRemote && remoteSeekResult.load() == 1) {
    // The pool task moved the decoder; the DoP packer and the console follow here, on this
    // thread. A newer target that came meanwhile sends the decoder on.
    remoteSeekResult.store(0);
    if (dopActive) ResetDopPackerAfterSeek();
    PrintProgress(true);
    if (std::fabs(ClampSeekTarget(seekTarget.load()) - seekPosition.load()) >= kRetargetEpsilon) {
      // Sends the next call back to the submitting branch, which starts a new task for the newer
      // target.
      decoderRepositioned.store(false);
      return SeekWaitPump::kNothing;
    }
  }

  if (!ReadDecoder(frames)) {
    HandleReadFailure();
    EngineLog("SeekXF pcm-read FAIL elapsed=%llums",
              static_cast<unsigned long long>(ElapsedSinceSeekStartMs()));
    Mark("seekxf-read-fail");
    return SeekWaitPump::kFail;
  }
  // A successful read of zero frames means the end of the track.
  if (frames > 0) return NewAudioReady(frames, format);

  // The target is the end: the old audio fades into silence.
  Mark("seekxf-pcm-eof");
  waitingForNewAudio = false;
  SetSeekInProgress(false);
  seekTargetShown.store(false);
  newAudioMs = NowMs();
  newLayerEnded = true;
  EngineLog("SeekXF pcm-eof wait=%llums ringRemain=%dms",
            static_cast<unsigned long long>(newAudioMs - seekStartMs), FramesToMs(ringFill, rate));
  // With too little old audio, or on a bit-perfect path, there is nothing to fade out and the
  // transition ends at once.
  if (ringFill < reserve || dsd) {
    FinishTransition();
    return SeekWaitPump::kNothing;
  }
  fadeLength = std::min(MsFrames(SeekCrossfadeFadeMs(), rate), ringFill);
  fadeDone = 0;
  // A block of zeros stands in for the new layer, so the end of the track goes through the same
  // mixing as real audio.
  frames = chunk;
  const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(format.frameBytes);
  if (!pcm.Reserve(bytes)) return SeekWaitPump::kFail;
  std::memset(pcm.data, 0, bytes);
  EngineLog("SeekXF mix-silence fade=%dms (new layer silent)", FramesToMs(fadeLength, rate));
  return SeekWaitPump::kBlock;
}

// Ends the wait once the first new block is read, and either starts the fade or drops it. The
// block is handed on in each case.
Player::Impl::SeekWaitPump Player::Impl::NewAudioReady(int32_t frames,
                                                       const AudioOutputFormat& format) {
  Mark("seekxf-pcm-ready");
  waitingForNewAudio = false;
  SetSeekInProgress(false);
  seekTargetShown.store(false);
  newAudioMs = NowMs();
  const auto wait = static_cast<unsigned long long>(newAudioMs - seekStartMs);
  const int32_t rate = format.sampleRate;
  if (IsBitPerfectDsdActive()) {
    // No mixing on bit-perfect paths: the new audio starts with its first block.
    EngineLog("SeekXF pcm-ready bitperfect samples=%d wait=%llums", frames, wait);
    // This empties the ring of old audio; the frames just read are still passed on through kBlock.
    FinishTransition();
    return SeekWaitPump::kBlock;
  }
  if (ringFill < MsFrames(kMinRingForFadeMs, rate)) {
    EngineLog("SeekXF pcm-ready samples=%d wait=%llums ringRemain=%dms skip-fade", frames, wait,
              FramesToMs(ringFill, rate));
    FinishTransition();
    return SeekWaitPump::kBlock;
  }
  // The fade is no longer than the old audio left. At 48000 Hz with a 24000 frame fade and 9600
  // frames in the ring it becomes 9600 frames, or 200 ms. Setting it makes FadeRunning true.
  fadeLength = std::min(MsFrames(SeekCrossfadeFadeMs(), rate), ringFill);
  fadeDone = 0;
  EngineLog(
      "SeekXF pcm-ready samples=%d wait=%llums ringRemain=%dms fade=%dms waitPop=%dms (mix old "
      "100%% -> new 100%%)",
      frames, wait, FramesToMs(ringFill, rate), FramesToMs(fadeLength, rate),
      FramesToMs(playedWhileWaiting, rate));
  return SeekWaitPump::kBlock;
}

// Points a running transition at a new target. A seek crossfade goes back to waiting and later
// fades from whatever old audio remains; a track crossfade keeps its fade, and only the decoder
// and position move.
bool Player::Impl::Retarget(double target) {
  std::lock_guard<std::recursive_mutex> tl(trackLock);
  target = ClampSeekTarget(target);
  const int32_t state = transitionState.load();
  if (state == kSeekCrossfade && !decoderRepositioned.load()) {
    // The decoder has not moved yet: it moves to the newest target.
    seekPosition.store(target);
    // Enough even while a remote task is under way: the task stores its own target in seekPosition
    // when done, and PumpSeekCrossWait then sees that it differs from seekTarget.
    return true;
  }
  if (std::fabs(target - seekPosition.load()) >= kRetargetEpsilon) {
    if (!SeekDecoderTo(target)) {
      seekTargetShown.store(false);
      return false;
    }
    seekPosition.store(target);
    if (state == kSeekCrossfade) {
      EngineLog("SeekXF retarget %.3fs elapsed=%llums", target,
                static_cast<unsigned long long>(ElapsedSinceSeekStartMs()));
      // Back to waiting, but with the decoder marked as moved, so the next pump step reads
      // straight away.
      waitingForNewAudio = true;
      decoderRepositioned.store(true);
      fadeLength = 0;
      fadeDone = 0;
      newLayerEnded = false;
      SetSeekInProgress(true);
    }
  }
  // While the crossfade still waits, the target stays on display; NewAudioReady or the end of the
  // track clears it.
  if (!(state == kSeekCrossfade && waitingForNewAudio)) seekTargetShown.store(false);
  return true;
}

// Ends whichever transition is running and drops the remaining old audio. The lock is recursive,
// so it may be called with trackLock already held.
void Player::Impl::FinishTransition() {
  std::lock_guard<std::recursive_mutex> tl(trackLock);
  SetSeekInProgress(false);
  seekTargetShown.store(false);
  const int32_t state = transitionState.load();
  const int64_t now = NowMs();
  if (state == kFadeIn) {
    EngineLog("StartFadeIn finish done=%d/%d", fadeDone, fadeLength);
  } else if (state == kSeekCrossfade && seekStartMs != 0) {
    // If no new audio ever came, the whole time counts as waiting. A start at 1000, audio at 1250
    // and a finish at 1400 log 250 waiting, 150 mixing and 400 in total.
    const int64_t ready = newAudioMs != 0 ? newAudioMs : now;
    EngineLog("SeekXF finish wait=%llums mix=%llums total=%llums waitPop=%dms fadeDone=%d/%d",
              static_cast<unsigned long long>(ready - seekStartMs),
              static_cast<unsigned long long>(now - ready),
              static_cast<unsigned long long>(now - seekStartMs),
              FramesToMs(playedWhileWaiting, seekRingRate), fadeDone, fadeLength);
  }
  // The old audio is no longer needed.
  ResetRingPositions();
  // Comes after the log lines, which still need the times and counters it sets to zero.
  ClearTransitionState();
  PrintProgress(true);
}

void Player::Impl::ClearTransitionState() {
  // No clamped target is negative, so -1 differs from each one and a later Retarget is sure to
  // move the decoder.
  seekPosition.store(-1.0);
  transitionState.store(kNoTransition);
  fadeLength = 0;
  fadeDone = 0;
  newLayerEnded = false;
  waitingForNewAudio = false;
  decoderRepositioned.store(false);
  remoteSeekSubmitted.store(false);
  remoteSeekResult.store(0);
  seekStartMs = 0;
  newAudioMs = 0;
  playedWhileWaiting = 0;
  lastLoggedShare = 0;
  seekRingRate = 0;
  aheadScratch.Reserve(0);
  mixPcm.Reserve(0);
}

// Waits in short steps so that a stop request is noticed quickly. False means that a task may
// still be using the decoder.
bool Player::Impl::WaitRemoteSeekGone() {
  for (int32_t i = 0; i < kRemoteWaitSteps; ++i) {
    if (WaitRemoteSeekTasks(i == 0 ? 0 : kRemoteWaitStepMs)) return true;
    if (stopRequested.load()) return false;
  }
  return WaitRemoteSeekTasks(0);
}

// Gives up the crossfade and seeks hard to the latest target. The order matters: ask the decoder
// to abort, wait for the pool task to leave it, lift the abort, and only then move it. The wait
// runs without trackLock, because RunRemoteSeek needs that lock to finish.
bool Player::Impl::AbortSeekCrossfade() {
  Mark("seekxf-abort");
  remoteSeekSubmitted.store(false);
  remoteSeekResult.store(0);
  IAudioDecoder* d = decoder.Decoder();
  if (d) d->RequestAbort();
  if (!WaitRemoteSeekGone()) {
    // Never move a decoder a pool task still uses.
    EngineLog("SeekXF hard-abort remote seek still busy after wait");
    SetSeekInProgress(false);
    return false;
  }
  // During a stop the abort request is left in place.
  if (d && !stopRequested.load()) d->ClearAbort();
  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    ResetRingPositions();
    // With the state already cleared, FinishTransition below writes no finish line for the
    // abandoned fade but still resets the rest.
    transitionState.store(kNoTransition);
    waitingForNewAudio = false;
    if (!SeekDecoderTo(seekTarget.load())) {
      SetSeekInProgress(false);
      seekTargetShown.store(false);
      return false;
    }
  }
  FinishTransition();
  ResetDspAfterJump();
  return true;
}

// ---------------------------------------------------------------------------------------------
// The remote seek task

void Player::Impl::SubmitRemoteSeek(double target) {
  auto dropped = [this] {
    // The result goes first: if the submitted flag fell while the result was still 0, the playback
    // thread would submit the seek again.
    remoteSeekResult.store(2);
    remoteSeekSubmitted.store(false);
  };
  // The task holds a shared reference to the decoder, so the object outlives a switch to another
  // track. A refused submission is reported as a failed seek, so the playback thread does not wait
  // for a result that cannot come.
  if (!SubmitPoolTask(
          "Player::SeekXF.RemoteSeek", &PoolTasks::remoteSeeks,
          [this, target, moved = decoder.Shared()] { RunRemoteSeek(target, moved); }, dropped))
    dropped();
}

// Hands a decoder whose seek does not return over to its task, so the player need not wait for it.
// With open cleared, Player::Seek refuses until a track is open again. The pool lock is released
// before trackLock is taken, so the two are not nested here.
void Player::Impl::AbandonDecoderOfRemoteSeek() {
  EngineLog("Remote seek ignored its abort for %lldms: decoder left to the task",
            static_cast<long long>(kRemoteSeekStopWaitMs));
  {
    std::lock_guard<std::mutex> g(poolTasks->lock);
    poolTasks->remoteSeeksLeft = poolTasks->remoteSeeks;
  }
  std::lock_guard<std::recursive_mutex> tl(trackLock);
  decoder.Abandon();
  open.store(false);
}

// Runs on a pool thread. trackLock is held for the checks before and after but not during the seek
// itself, which may be slow and would otherwise block the playback thread.
void Player::Impl::RunRemoteSeek(double target, const std::shared_ptr<IAudioDecoder>& moved) {
  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    if (stopRequested.load() || transitionState.load() != kSeekCrossfade) {
      remoteSeekResult.store(2);
      remoteSeekSubmitted.store(false);
      return;
    }
  }
  remoteSeekBusy.store(true);
  const bool ok = moved && moved->IsOpen() && moved->Seek(target);
  int32_t result = 2;
  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    // Flags and position now belong to the other track, so this exit leaves all of them alone,
    // remoteSeekSubmitted and remoteSeekBusy included.
    if (decoder.Decoder() != moved.get()) {
      // The engine left this decoder to the task and plays another track now: nothing to report.
      EngineLog("SeekXF remote decoder-seek ended on a decoder left behind");
      return;
    }
    remoteSeekBusy.store(false);
    // The stop and the transition are checked again because either may have changed during the
    // seek; the displayed position is then not touched.
    if (stopRequested.load() || transitionState.load() != kSeekCrossfade) {
      result = 2;
    } else if (!ok) {
      const std::string err = moved ? moved->LastError() : std::string();
      SetLastError(err.empty() ? MakeFailure(kRemoteSeekFailed) : err);
    } else {
      // Does for the position what SeekDecoderTo does for a local seek.
      const int32_t rate = positionRate.load();
      if (rate > 0) framesPlayed.store(std::llround(rate * target));
      positionFallback.store(target);
      seekPosition.store(target);
      result = 1;
    }
    // The result before the flag the thread acts on.
    remoteSeekResult.store(result);
    if (result == 1) decoderRepositioned.store(true);
  }
  remoteSeekSubmitted.store(false);
  EngineLog("SeekXF remote decoder-seek %s", result == 1 ? "ok" : "FAIL");
}

// ---------------------------------------------------------------------------------------------
// Fades

bool Player::Impl::StartFadeIn(const AudioOutputFormat& format) {
  // Bit-perfect DSD cannot be scaled in volume, so it starts without a fade.
  if (IsBitPerfectDsdActive() || format.sampleRate <= 0) return false;
  std::lock_guard<std::recursive_mutex> tl(trackLock);
  const int32_t ms = SeekCrossfadeFadeMs();
  transitionState.store(kFadeIn);
  fadeDone = 0;
  waitingForNewAudio = false;
  // The decoder already stands where playback begins, so there is no waiting phase and FadeRunning
  // is true from here on.
  decoderRepositioned.store(true);
  newLayerEnded = false;
  lastLoggedShare = 0;
  fadeLength = MsFrames(ms, format.sampleRate);
  EngineLog("StartFadeIn begin ms=%d frames=%d rate=%d", ms, fadeLength, format.sampleRate);
  return true;
}

bool Player::Impl::FadeRunning() const {
  const int32_t state = transitionState.load();
  return state != kNoTransition && fadeLength > 0 && !waitingForNewAudio;
}

// Lays the old audio out in mixPcm and mixes the fresh block over it there. The returned pointer
// is into that buffer, so it holds only until the next mix or the end of the transition. Null
// means the buffer could not be reserved.
uint8_t* Player::Impl::MixChunk(const uint8_t* fresh, int32_t frames,
                                const AudioOutputFormat& format) {
  const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(format.frameBytes);
  if (!mixPcm.Reserve(bytes)) {
    SetLastError(MakeFailure("error.engine.output_failed"));
    return nullptr;
  }
  int32_t old = 0;
  // May return fewer frames than asked. With 4800 wanted, 3000 read and 4 bytes per frame, the
  // 7200 bytes from offset 12000 on are cleared below.
  if (transitionState.load() != kFadeIn) old = ReadFromAheadRing(mixPcm.data, frames, format);
  // Where the ring runs out (and for a fade-in) the old layer is silence.
  std::memset(mixPcm.data + static_cast<size_t>(old) * format.frameBytes, 0,
              static_cast<size_t>(frames - old) * format.frameBytes);
  MixCrossfade(mixPcm.data, fresh, frames, fadeDone, fadeLength, format);
  return mixPcm.data;
}

void Player::Impl::NoteMixProgress(const AudioOutputFormat& format) {
  if (fadeLength <= 0) return;
  // Rounds down to steps of 25 percent so that each step is logged once: 9000 of 24000 frames is
  // 37 percent and counts as 25.
  const int32_t share = static_cast<int32_t>(static_cast<int64_t>(fadeDone) * 100 / fadeLength) /
                        kMixLogStepPercent * kMixLogStepPercent;
  if (share <= lastLoggedShare) return;
  lastLoggedShare = share;
  const double t = static_cast<double>(fadeDone) / fadeLength;
  const int32_t state = transitionState.load();
  if (state == kFadeIn) {
    EngineLog("StartFadeIn mix t=%.2f", t);
  } else if (state == kSeekCrossfade) {
    EngineLog("SeekXF mix t=%.2f old=%.0f%% new=%.0f%% remainRing=%dms sincePcm=%llums", t,
              (1.0 - t) * 100.0, t * 100.0, FramesToMs(ringFill, format.sampleRate),
              static_cast<unsigned long long>(NowMs() - newAudioMs));
  }
}
