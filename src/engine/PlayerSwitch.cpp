// Track switching without stopping the playback thread: the staged next track is preloaded near
// the end and switched to without a gap or crossfaded into; an immediate switch or crossfade
// follows the controller's request; on DoP the next DSD track is opened ahead of time on a pool
// task ("DopHotSwap") and swapped in, keeping the device open while the DoP rate stays.
#include <algorithm>
#include <cmath>

#include "engine/DsdRateName.h"
#include "engine/EngineLog.h"
#include "engine/PlayerImpl.h"
#include "engine/TrackSource.h"
#include "foundation/Failure.h"
#include "lib/text/Utf.h"

namespace {

// Moves playback from one track to the next while the playback thread keeps running. A decoder is
// opened ahead into nextDecoder, or by the pool task into dopPrepDecoder; SwitchDecoders then
// moves it into decoder and republishes the track's facts for other threads. Around that step the
// callers reset fade, seek and packer state so that nothing aimed at the old track reaches the new
// one. trackLock guards the decoders, nextTrackLock the staged and requested paths, and
// dopPrepLock the preparation. Whether the open output can carry the next track is settled first,
// since that decides between a seamless switch and a reopen.
constexpr int32_t kMinRingForCrossfadeMs = 50;
// A DoP frame carries 16 DSD bits per channel, so DSD at 2822400 bits per second travels as 176400
// Hz.
constexpr int32_t kDopBitsPerFrame = 16;
constexpr int32_t kDefaultDsdChannels = 2;
constexpr char kNoRawDsd[] = "error.engine.raw_dsd_unsupported";
constexpr char kDecoderNotOpen[] = "error.engine.decoder_not_open";
constexpr char kNextOutputFailed[] = "error.engine.next_output_failed";

// A missing channel count is taken as stereo on both sides of a comparison, so 0 and 2 channels
// match.
int32_t ChannelsOrTwo(int32_t channels) { return channels < 1 ? kDefaultDsdChannels : channels; }

// Falls back to the sample rate when no DSD bit rate is given. SwitchDecoders stores
// trackDsdBitRate through this same function, so a candidate's rate can be compared with it
// directly.
int32_t TrackDsdRate(const TrackInfo& info) {
  return DsdBitRateOf(info.dsdBitRate >= 1 ? info.dsdBitRate : info.sampleRate);
}

bool IsCdOrStream(const std::u16string& path) {
  return TrackSource::IsCdAudio(path) || TrackSource::IsNetworkStream(path);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rules

namespace {

// Output classes: 0 PCM, 1 DoP, 2 native DSD.
int32_t NeededClass(const std::u16string& path, int32_t dsdMode) {
  // The class follows the current DSD mode: a DSD file in a mode that is neither DoP nor native is
  // decoded to PCM and needs class 0.
  if (!TrackSource::IsDsdFile(path)) return 0;
  if (dsdMode == Player::Impl::kDsdDop) return 1;
  return dsdMode == Player::Impl::kDsdNative ? 2 : 0;
}

}  // namespace

// The active flags win over dsdOutputPath, which counts when neither is set. If DoP is active and
// the mode has since changed to PCM decoding, a DSD file needs class 0 against the current 1, so
// the answer is false.
bool Player::Impl::SameOutputClassFor(const std::u16string& path) const {
  int32_t current = 0;
  if (dopActive.load()) {
    current = 1;
  } else if (nativeDsdActive.load()) {
    current = 2;
  } else {
    const int32_t p = dsdOutputPath.load();
    current = p == kPathDop ? 1 : (p == kPathNative ? 2 : 0);
  }
  return current == NeededClass(path, dsdMode.load());
}

// Tells whether the open output cannot carry this track. It may open the file to find out, so
// PreloadStagedNext calls it without holding trackLock; the cheap checks come first and the last
// answer is kept.
bool Player::Impl::NeedsOutputReopenFor(const std::u16string& path) {
  if (path.empty()) return false;
  if (!SameOutputClassFor(path)) return true;
  const bool dsdPath = dopActive.load() || nativeDsdActive.load() ||
                       dsdOutputPath.load() == kPathDop || dsdOutputPath.load() == kPathNative;
  if (!dsdPath) return ExclusivePcmFormatChangeFor(path);
  if (!open.load() || !TrackSource::IsDsdFile(path)) return false;
  // A bit-perfect path carries the next DSD track only at the same DSD rate and channel count;
  // that takes opening the file, so the answer is kept for the path.
  const int32_t rate = trackDsdBitRate.load();
  const int32_t channels = ChannelsOrTwo(trackChannels.load());
  // The key holds what the answer was computed against, with the channels in the low 16 bits.
  // Asking for the same path after the current track went from 2822400 to 5644800 therefore probes
  // again instead of reusing a stale answer.
  const int64_t key = (static_cast<int64_t>(rate) << 16) | channels;
  {
    // Held for the lookup and again for the store, but not while the file is opened, so a slow
    // probe does not block another caller.
    std::lock_guard<std::mutex> g(reopenCheckLock);
    if (reopenCheckPath == path && reopenCheckKey == key) return reopenCheckAnswer;
  }
  // A file that cannot be opened counts as needing a reopen, which keeps it out of the seamless
  // path.
  bool answer = true;
  AudioDecoderHost probe;
  if (probe.Open(path)) {
    const TrackInfo& info = probe.GetTrackInfo();
    // With 2822400 and 2 channels playing, a 5644800 stereo track gives true and a 2822400 stereo
    // track gives false. An unknown current rate also gives true.
    answer = !(rate > 0 && info.isDsd && TrackDsdRate(info) == rate &&
               ChannelsOrTwo(info.channels) == channels);
  }
  std::lock_guard<std::mutex> g(reopenCheckLock);
  reopenCheckPath = path;
  reopenCheckKey = key;
  reopenCheckAnswer = answer;
  return answer;
}

// Matters in exclusive mode, where the device was opened for one PCM format. Shared output, DSD on
// either side, CD tracks and streams answer false without opening the file.
bool Player::Impl::ExclusivePcmFormatChangeFor(const std::u16string& path) {
  if (!exclusiveOutput.load() || !open.load() || trackDsdBitRate.load() > 0 ||
      TrackSource::IsDsdFile(path) || IsCdOrStream(path))
    return false;
  const int32_t rate = trackRate.load();
  const int32_t channels = trackChannels.load();
  if (rate <= 0 || channels <= 0) return false;
  // A 32-bit rate shifted by 16 stays below bit 48, so bit 62 keeps the two kinds of key distinct
  // in the single cache slot that both methods share.
  constexpr int64_t kPcmKey = int64_t{1} << 62;  // apart from the DSD keys
  const int64_t key = kPcmKey | (static_cast<int64_t>(rate) << 16) | channels;
  {
    std::lock_guard<std::mutex> g(reopenCheckLock);
    if (reopenCheckPath == path && reopenCheckKey == key) return reopenCheckAnswer;
  }
  // A file that cannot be opened here fails on its own when it is switched to.
  bool answer = false;
  AudioDecoderHost probe;
  if (probe.Open(path)) {
    const TrackInfo& info = probe.GetTrackInfo();
    // With 44100 Hz stereo playing, a 48000 Hz stereo file gives true. A file whose rate or
    // channel count is unknown gives false.
    answer = info.sampleRate > 0 && info.channels > 0 &&
             (info.sampleRate != rate || info.channels != channels);
  }
  std::lock_guard<std::mutex> g(reopenCheckLock);
  reopenCheckPath = path;
  reopenCheckKey = key;
  reopenCheckAnswer = answer;
  return answer;
}

// Compares the output class but not rate or channels: a DSD track of another rate passes here, and
// ApplyDopHotSwap then reopens the device for it. An empty path is refused, so callers may pass
// StagedNextPath() unchecked.
bool Player::Impl::CanDopHotSwap(const std::u16string& path) {
  return !path.empty() && SameOutputClassFor(path);
}

// On an open bit-perfect path with a known DSD rate, seamless switching is permitted even with the
// gapless setting off.
bool Player::Impl::GaplessPermitted() const {
  if (IsBitPerfectDsdActive() && open.load())
    return gaplessEnabled.load() || trackDsdBitRate.load() > 0;
  return gaplessEnabled.load();
}

// Adds the conditions of the moment. The CD and network tests look at the track now playing, not
// at the next one.
bool Player::Impl::GaplessAllowed() const {
  return GaplessPermitted() && running.load() && !IsCdTrack() && !IsNetworkTrack();
}

// Returns a copy, so the caller can go on without the lock; the staged path may have changed by
// the time the copy is used.
std::u16string Player::Impl::StagedNextPath() {
  std::lock_guard<std::mutex> g(nextTrackLock);
  return stagedNextPath;
}

bool Player::Impl::IsFailedNextPath(const std::u16string& p) {
  std::lock_guard<std::mutex> g(nextTrackLock);
  return nextTrackFailed && nextTrackFailedPath == p;
}

// Remembers one path, the latest. Without it the loop would try to open the same broken file on
// each pass near the end. A successful GaplessSwitch or ResetTransitions forgets it.
void Player::Impl::NoteFailedNextPath(const std::u16string& p) {
  std::lock_guard<std::mutex> g(nextTrackLock);
  nextTrackFailed = true;
  nextTrackFailedPath = p;
}

// ---------------------------------------------------------------------------------------------
// Preloading and switching decoders

bool Player::Impl::OpenNextDecoder(const std::u16string& next, const AudioOutputFormat& format,
                                   double start) {
  // Callers hold trackLock. On success nextDecoder is open, positioned and named by preloadedPath;
  // on a failure past this line it is closed and preloadedPath is empty.
  if (next.empty()) return false;
  if (IAudioDecoder* d = nextDecoder.Decoder()) d->Close();
  // Cleared before the open, so a failure cannot leave the old name standing for a decoder that is
  // gone.
  preloadedPath.clear();
  auto fail = [&] {
    if (IAudioDecoder* d = nextDecoder.Decoder()) d->Close();
    return false;
  };
  if (!nextDecoder.Open(next)) return fail();
  nextDecoder.Decoder()->ApplyIoBuffer();
  const TrackInfo& info = nextDecoder.GetTrackInfo();
  // The output stays as it is, so a PCM decoder has to deliver the format already running.
  if (!IsBitPerfectDsdActive()) {
    if (!nextDecoder.SetOutputFormat(format)) {
      if (nextDecoder.LastError().empty()) nextDecoder.SetError(MakeFailure(kDecoderNotOpen));
      return fail();
    }
  } else {
    // The bit-perfect stream goes on only in the same DSD format.
    const bool same = info.isDsd && TrackDsdRate(info) == trackDsdBitRate.load() &&
                      ChannelsOrTwo(info.channels) == ChannelsOrTwo(trackChannels.load());
    if (!same || !nextDecoder.EnableRawDsdOutput()) return fail();
  }
  if (start > 0 ? !nextDecoder.Seek(start) : !nextDecoder.Rewind()) return fail();
  preloadedPath = next;
  // Its first blocks are decoded while the current track plays, so the switch finds them ready.
  nextDecoder.ReadAhead(DecodeAheadMsFor(next, TrackSource::IsRemote(next), info.seekable));
  return true;
}

bool Player::Impl::SwitchToNextDecoder(const std::u16string& next,
                                       const AudioOutputFormat& format) {
  // The name must match as well: another track may have been staged since the preload. In that
  // case the right one is opened now, while the caller holds trackLock.
  const bool preloaded = nextDecoder.IsOpen() && preloadedPath == next;
  if (!preloaded && !OpenNextDecoder(next, format, 0)) {
    NoteFailedNextPath(next);
    return false;
  }
  SwitchDecoders(nextDecoder, next);
  return true;
}

// Callers hold trackLock, because the decoder in use is closed and replaced here. The caller's
// decoder is moved from and must not be used afterwards.
void Player::Impl::SwitchDecoders(AudioDecoderHost& from, const std::u16string& requested) {
  if (IAudioDecoder* d = decoder.Decoder()) d->Close();
  decoder = std::move(from);
  preloadedPath.clear();
  const TrackInfo& info = decoder.GetTrackInfo();
  // The decoder may report a path other than the requested one, so the staged path is compared
  // with both below.
  path = info.path.empty() ? requested : info.path;
  SetPathCopy(path, info.heldExtension);
  trackRate.store(info.sampleRate);
  duration.store(info.duration);
  open.store(true);
  // The position counts from the new track at once, even in a crossfade where the old one is still
  // heard.
  framesPlayed.store(0);
  positionFallback.store(0.0);
  // Straight to the bypass, without a close: a second DSD track keeps the first one's switches.
  ApplyDsdDspBypass(info.isDsd);
  hasVideo.store(info.hasVideo);
  seekable.store(info.seekable);
  remote.store(TrackSource::IsRemote(path));
  // Zero marks a PCM track; GaplessPermitted and ExclusivePcmFormatChangeFor test for it.
  trackDsdBitRate.store(info.isDsd ? TrackDsdRate(info) : 0);
  trackChannels.store(info.channels);
  UpdateReplayGainScale();
  {
    std::lock_guard<std::mutex> g(nextTrackLock);
    switchedToPath = path;
    crossfadeRequested.store(false);
    crossfadePath.clear();
    // The staged path is used up: a short next track must not follow itself.
    if (stagedNextPath == requested || stagedNextPath == path) stagedNextPath.clear();
  }
  // Set last, so whoever sees the flag finds switchedToPath and the new track's values already
  // stored.
  trackSwitched.store(true);
}

// Called on each loop pass near the end, so it returns early once the staged track is open or has
// failed.
void Player::Impl::PreloadStagedNext(const AudioOutputFormat& format) {
  const std::u16string next = StagedNextPath();
  if (next.empty() || IsFailedNextPath(next)) return;
  {
    // Released again before NeedsOutputReopenFor, which may have to open the file.
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    if (nextDecoder.IsOpen() && preloadedPath == next) return;
  }
  if (NeedsOutputReopenFor(next)) return;
  std::lock_guard<std::recursive_mutex> tl(trackLock);
  if (!OpenNextDecoder(next, format, 0)) NoteFailedNextPath(next);
}

bool Player::Impl::GaplessSwitch(const std::u16string& next, const AudioOutputFormat& format,
                                 bool asked) {
  // A switch that was asked for skips the gapless setting but is still refused when the current
  // track is a CD track or a network stream.
  const bool allowed =
      asked ? running.load() && !IsCdTrack() && !IsNetworkTrack() : GaplessAllowed();
  if (!allowed || next.empty() || format.sampleRate <= 0) return false;
  // Only the request served here is cleared: a newer one that came meanwhile (another track
  // asked for while this one switched) stays for the next round.
  auto clearServed = [&] {
    if (nextTrackPath != next) return;
    nextTrackRequested.store(false);
    nextTrackPath.clear();
  };
  // clearServed expects nextTrackLock to be held; this wrapper takes it for the failure exits. The
  // mutex is not recursive, so the success path below calls clearServed directly under its own
  // lock.
  auto clearRequest = [&] {
    std::lock_guard<std::mutex> g(nextTrackLock);
    clearServed();
  };
  // The request is dropped here, otherwise the loop would meet the same refusal on its next pass.
  // The current track plays on.
  if (NeedsOutputReopenFor(next)) {
    clearRequest();
    return false;
  }
  // The decoder a remote seek task works on is never swapped under it.
  if (!WaitRemoteSeekGone()) return false;
  std::lock_guard<std::recursive_mutex> tl(trackLock);
  if (!SwitchToNextDecoder(next, format)) {
    clearRequest();
    return false;
  }
  {
    std::lock_guard<std::mutex> g(nextTrackLock);
    clearServed();
    nextTrackFailed = false;
    nextTrackFailedPath.clear();
  }
  const TrackInfo& info = decoder.GetTrackInfo();
  if (IsBitPerfectDsdActive()) {
    DisableAheadRing();
    // BlockFormat returns this for bit-perfect output. Its rate counts bytes: 2822400 bits per
    // second become 352800 frames.
    dsdFormat = DsdByteFormat(info);
  }
  ResetRingPositions();
  transitionState.store(kNoTransition);
  fadeLength = 0;
  fadeDone = 0;
  newLayerEnded = false;
  // A seek still pending was aimed at the old track; left set, the next loop pass would apply it
  // to the new one.
  seekPending.store(false);
  seekTargetShown.store(false);
  waitingForNewAudio = false;
  if (dopActive.load()) {
    // The new track's bit order; the marker alternation goes on.
    const bool phase = dopPacker.markerPhase;
    // The phase is saved around Init because a DoP receiver expects the marker bytes to alternate
    // without a break in the running stream.
    dopPacker.Init(dopChannels, info.dsdLsbFirst, dopContainer);
    dopPacker.markerPhase = phase;
  } else if (nativeDsdActive.load()) {
    if (output.KindValue() == AudioOut::kDsdNative)
      output.SetDsdPassthrough(true, TrackDsdRate(info), ChannelsOrTwo(info.channels),
                               info.dsdLsbFirst);
  }
  // PCM: the output and so the DSP stages' format stay; configuring them again would only clear
  // their filter memory in the middle of seamless audio.
  PrintProgress(true);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Track crossfade

bool Player::Impl::MaybeStartTrackCrossfade(const AudioOutputFormat& format) {
  // Polled by the loop and at the end of the data; true means the fade has begun and the decoder
  // is already the next track's.
  if (!TrackCrossfadeApplies() || transitionState.load() != kNoTransition) return false;
  const double dur = duration.load();
  const int32_t rate = positionRate.load();
  if (dur <= 0 || rate <= 0) return false;
  const double played = static_cast<double>(framesPlayed.load()) / rate;
  // With a 200 s track and a 5 s fade this holds the start back until 194.999 s have been written.
  // The millisecond absorbs rounding.
  if (dur - TrackCrossfadeMs() / 1000.0 > played + 0.001) return false;
  const std::u16string next = StagedNextPath();
  if (next.empty() || IsFailedNextPath(next)) return false;
  return StartTrackCrossfade(next, format);
}

bool Player::Impl::StartTrackCrossfade(const std::u16string& next,
                                       const AudioOutputFormat& format) {
  // Fades the old audio still in the ahead ring against blocks from the new decoder. The ring must
  // therefore hold enough before the decoder is replaced, as the old track cannot be read
  // afterwards.
  if (!TrackCrossfadeApplies() || next.empty() || format.sampleRate <= 0) return false;
  auto clearRequest = [&] {
    std::lock_guard<std::mutex> g(nextTrackLock);
    crossfadeRequested.store(false);
    crossfadePath.clear();
  };
  // A seek crossfade in progress is given up first: its remote task is aborted and waited for,
  // since it works on the decoder about to be replaced.
  if (transitionState.load() == kSeekCrossfade) {
    Mark("track-xf-during-seekxf");
    remoteSeekSubmitted.store(false);
    remoteSeekResult.store(0);
    SetSeekInProgress(false);
    seekTargetShown.store(false);
    IAudioDecoder* d = decoder.Decoder();
    if (d) d->RequestAbort();
    if (!WaitRemoteSeekGone()) return false;
    // After a stop request the abort stays in force, so the stop is not undone here.
    if (d && !stopRequested.load()) d->ClearAbort();
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    transitionState.store(kNoTransition);
    waitingForNewAudio = false;
  }
  std::lock_guard<std::recursive_mutex> tl(trackLock);
  EnsureAheadRing(format);
  const int32_t rate = format.sampleRate;
  // At 44100 Hz at least 2205 frames must be ahead. Below that the fade is refused before the
  // decoder is touched, and the caller may still switch without it.
  if (!ringPrimed || ringFill < std::max(1, kMinRingForCrossfadeMs * rate / 1000)) {
    clearRequest();
    return false;
  }
  const int32_t fadeMs = TrackCrossfadeMs();  // of the track that ends
  if (!SwitchToNextDecoder(next, format)) {
    clearRequest();
    return false;
  }
  carryFrames = 0;  // old audio behind the ring: the new track's blocks come next
  transitionState.store(kTrackCrossfade);
  fadeDone = 0;
  // The fade cannot outlast the old audio: 5000 ms at 44100 Hz asks for 220500 frames, but a ring
  // holding 132300 gives 3 s. The product needs 64 bits, as 12000 ms at 192000 Hz already exceeds
  // 32.
  fadeLength = std::min(
      std::max(1, static_cast<int32_t>(static_cast<int64_t>(fadeMs) * rate / 1000)), ringFill);
  newLayerEnded = false;
  seekPosition.store(-1.0);
  waitingForNewAudio = false;
  seekPending.store(false);
  seekTargetShown.store(false);
  lastLoggedShare = 0;
  PrintProgress(true);
  return true;
}

// ---------------------------------------------------------------------------------------------
// DoP hot swap

bool Player::Impl::SubmitDopPrep(const std::u16string& next, bool forced) {
  // True means a preparation of this track is queued, running or ready. A forced one is swapped in
  // as soon as it is ready; an unforced one waits for the end of the current track.
  if (next.empty() || IsCdOrStream(next)) return false;
  // Set before the check for an existing preparation, so a pick by the user also turns one already
  // pending for the same track into a forced one.
  if (forced) dopPrepForced.store(true);
  {
    std::lock_guard<std::mutex> g(dopPrepLock);
    if (forced) {
      dopRefusedPath.clear();
    } else if (next == dopRefusedPath) {
      return false;
    }
    const int32_t state = dopPrepState.load();
    if (dopPrepPath == next && (state == kPrepPending || state == kPrepReady)) return true;
    dopPrepPath = next;
  }
  // A newer number makes an older task that is still running discard its result.
  const uint64_t generation = ++dopPrepGeneration;
  // Stored before the task is submitted; afterwards it could overwrite the result of a task that
  // finished quickly.
  dopPrepState.store(kPrepPending);
  const bool queued = SubmitPoolTask(
      "DopHotSwap", &PoolTasks::dopPreps,
      [this, next, generation] { RunDopPrep(next, generation); },
      [this, generation] {
        std::lock_guard<std::mutex> g(dopPrepLock);
        if (generation == dopPrepGeneration.load()) dopPrepState.store(kPrepFailed);
      });
  if (!queued) dopPrepState.store(kPrepFailed);
  return queued;
}

// Runs on the pool. The slow opening uses a local decoder without dopPrepLock, which is taken just
// to publish the result, so the playback thread is not held up.
void Player::Impl::RunDopPrep(const std::u16string& next, uint64_t generation) {
  AudioDecoderHost local;
  std::string error;
  bool ok = local.Open(next);
  if (!ok) {
    error = local.LastError();
    if (error.empty()) error = MakeFailure(kDecoderNotOpen);
  } else if (local.GetTrackInfo().isDsd) {
    if (!local.EnableRawDsdOutput()) {
      error = local.LastError();
      if (error.empty()) error = MakeFailure(kNoRawDsd);
      ok = false;
    } else if (!local.Rewind()) {
      error = local.LastError();
      if (error.empty()) error = MakeFailure(kDecoderNotOpen);
      ok = false;
    }
  }
  std::lock_guard<std::mutex> g(dopPrepLock);
  if (generation != dopPrepGeneration.load()) return;  // superseded or cancelled
  if (ok) {
    const TrackInfo& info = local.GetTrackInfo();
    EngineLog("DoP prep ready isDsd=%d bitRate=%d ch=%d path=%s", info.isDsd ? 1 : 0,
              TrackDsdRate(info), info.channels, WideToUtf8(next).c_str());
    // The decoder is in place before the state says ready, because the playback thread reads the
    // state without the lock.
    dopPrepDecoder = std::move(local);
    dopPrepState.store(kPrepReady);
  } else {
    if (IAudioDecoder* d = dopPrepDecoder.Decoder()) d->Close();
    EngineLog("DoP prep FAIL path=%s err=%s", WideToUtf8(next).c_str(), FailureText(error).c_str());
    dopPrepState.store(kPrepFailed);
  }
}

void Player::Impl::CancelDopPrep() {
  // Raised first, so a task still opening its file finds itself superseded. The task is not
  // interrupted; it drops its result when done.
  ++dopPrepGeneration;
  dopPrepForced.store(false);
  dopPrepState.store(kPrepIdle);
  std::lock_guard<std::mutex> g(dopPrepLock);
  if (IAudioDecoder* d = dopPrepDecoder.Decoder()) d->Close();
  dopPrepPath.clear();
  dopRefusedPath.clear();
}

bool Player::Impl::ApplyDopHotSwap(bool atEnd, bool* failed) {
  // True means the new track has an output, and the caller then takes over its format. False with
  // failed unset leaves the switch undone; false with failed set means the track was switched but
  // no output opened, which ends the loop.
  if (failed) *failed = false;
  const int32_t state = dopPrepState.load();
  if (state == kPrepFailed) {
    if (dopPrepForced.load()) EngineLog("DoP hot-swap prep failed, keep current track");
    {
      // Not prepared again unless the user picks it.
      std::lock_guard<std::mutex> g(dopPrepLock);
      dopRefusedPath = dopPrepPath;
    }
    dopPrepForced.store(false);
    dopPrepState.store(kPrepIdle);
    return false;
  }
  if (state != kPrepReady || (!atEnd && !dopPrepForced.load())) return false;

  std::u16string next;
  TrackInfo info;
  {
    // Copies what the checks need and lets go, since CancelDopPrep takes this same non-recursive
    // lock.
    std::lock_guard<std::mutex> g(dopPrepLock);
    if (!dopPrepDecoder.IsOpen()) {
      dopPrepForced.store(false);
      dopPrepState.store(kPrepIdle);
      return false;
    }
    next = dopPrepPath;
    info = dopPrepDecoder.GetTrackInfo();
  }
  if (next.empty() || !CanDopHotSwap(next)) {
    CancelDopPrep();
    return false;
  }
  const int32_t bitRate = TrackDsdRate(info);
  // 5644800 gives a carrier of 352800. A rate that is not a multiple of 16 gives 0, for no DoP
  // carrier.
  const int32_t carrier = bitRate >= kDopBitsPerFrame && bitRate % kDopBitsPerFrame == 0
                              ? bitRate / kDopBitsPerFrame
                              : 0;
  const int32_t channels = ChannelsOrTwo(info.channels);
  // The device stays open if the carrier and channels are unchanged: going from 2822400 to 5644800
  // moves the carrier from 176400 to 352800 and so needs a reopen.
  const bool keepDevice = dopActive.load() && output.KindValue() == AudioOut::kWasapi &&
                          info.isDsd && carrier == dopRate && channels == dopChannels &&
                          output.IsOpen();

  AudioDecoderHost taken;
  {
    std::lock_guard<std::mutex> g(dopPrepLock);
    // Checked again because the lock was released in between and a cancel may have closed the
    // decoder.
    if (!dopPrepDecoder.IsOpen()) {
      dopPrepForced.store(false);
      dopPrepState.store(kPrepIdle);
      return false;
    }
    taken = std::move(dopPrepDecoder);
    dopPrepPath.clear();
    dopPrepState.store(kPrepIdle);
    dopPrepForced.store(false);
  }
  if (!WaitRemoteSeekGone()) return false;
  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    SwitchDecoders(taken, next);
    ResetRingPositions();
    transitionState.store(kNoTransition);
    fadeLength = 0;
    fadeDone = 0;
    newLayerEnded = false;
    waitingForNewAudio = false;
    seekPending.store(false);
    seekTargetShown.store(false);
  }
  PrintProgress(true);
  const std::string nextUtf8 = WideToUtf8(next);
  if (keepDevice) {
    const bool phase = dopPacker.markerPhase;
    dopPacker.Init(dopChannels, info.dsdLsbFirst, dopContainer);
    dopPacker.markerPhase = phase;
    EngineLog("DoP hot-swap keep device rate=%d ch=%d path=%s", dopRate, dopChannels,
              nextUtf8.c_str());
    return true;
  }
  EngineLog("DoP hot-swap reopen (rate/format change) path=%s", nextUtf8.c_str());
  output.ZeroRecoveryBudget();
  output.Close();
  TrackInfo track;
  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    // Copied under the lock, so opening the device below does not hold it.
    track = decoder.GetTrackInfo();
  }
  bool attempted = false;
  // If DoP cannot be opened for the new track, it is played through the PCM path instead.
  if (TryOpenDop(track, &attempted) || OpenPcmPath(track)) return true;
  const std::string err = LastErrorCopy();
  SetLastError(err.empty() ? MakeFailure(kNextOutputFailed) : err);
  if (failed) *failed = true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Requests of the controller and the reset

bool Player::SetNextTrack(const std::u16string& next) {
  if (!impl_) return false;
  Impl& e = *impl_;
  // Refused requests are not queued. True means the request is stored; the playback thread checks
  // the conditions again before it switches.
  if (next.empty() || e.NeedsOutputReopenFor(next) || !e.GaplessPermitted() || !e.running.load() ||
      e.State() != 1)
    return false;
  std::lock_guard<std::mutex> g(e.nextTrackLock);
  e.nextTrackPath = next;
  e.nextTrackRequested.store(true);
  return true;
}

bool Player::PrepareDopForNext(const std::u16string& next) {
  if (!impl_) return false;
  Impl& e = *impl_;
  // State 1 is playing, so a paused player refuses. The track prepared here is forced and cuts in
  // without waiting for the end.
  if (next.empty() || !e.running.load() || e.State() != 1 ||
      e.output.KindValue() != AudioOut::kWasapi)
    return false;
  if (!e.dopActive.load() && e.dsdOutputPath.load() != Impl::kPathDop) return false;
  const std::u16string current = CurrentPath();
  if (IsCdOrStream(next) || IsCdOrStream(current)) return false;
  if (next == current || !e.CanDopHotSwap(next)) return false;
  return e.SubmitDopPrep(next, true);
}

// Takes no lock itself; callers hold trackLock and nextTrackLock.
void Player::Impl::ResetTransitions(bool keepRequests) {
  SetSeekInProgress(false);
  seekTargetShown.store(false);
  ClearTransitionState();
  preloadedPath.clear();
  ResetRingPositions();
  if (IAudioDecoder* d = nextDecoder.Decoder()) d->Close();
  nextTrackFailed = false;
  nextTrackFailedPath.clear();
  // The playback thread passes true at its start, so a seek, fade-in or track request made before
  // it ran survives. The memory of a failed path is gone either way, giving that track a fresh
  // try.
  if (keepRequests) return;
  crossfadeRequested.store(false);
  crossfadePath.clear();
  nextTrackRequested.store(false);
  nextTrackPath.clear();
  fadeInRequested.store(false);
  seekPending.store(false);
}
