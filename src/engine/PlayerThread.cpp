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
#include "lib/text/Utf.h"

namespace {

const char kNotOpen[] = "尚未打开文件";
const char kDecoderNotOpen[] = "解码器尚未打开";
const char kDecodeFailed[] = "解码失败";
const char kDiscGone[] = "光盘已弹出或光驱不可用";
const char kFileGone[] = "文件已不可访问（磁盘可能已移除）";
const char kInterrupted[] = "播放已中断";
const char kStartFailed[] = "无法开始播放";

constexpr double kMinStartSeconds = 0.0005;
constexpr int32_t kMinChunkFrames = 64;
constexpr int32_t kPcmChunksPerSecond = 25;   // 40 ms chunks of PCM
constexpr int32_t kDsdChunksPerSecond = 100;  // 10 ms chunks of DSD
constexpr int32_t kRemoteBufferMs = 100;
constexpr int32_t kDefaultBufferMs = 40;
constexpr int32_t kTrackCrossfadeMs = 500;
constexpr int32_t kMinTrackCrossfadeMs = 100;
constexpr int32_t kRingSlackMs = 200;
constexpr int32_t kVideoRingMs = 300;
constexpr int32_t kRemoteRingMs = 100;
constexpr int32_t kDsdRingMs = 300;
constexpr int32_t kDsdBitsPerByte = 8;

int32_t ChunkFrames(int32_t rate, bool dsd) {
  const int32_t perSecond = dsd ? kDsdChunksPerSecond : kPcmChunksPerSecond;
  return std::max(kMinChunkFrames, rate / perSecond);
}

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
  return output.IsOpen() ? output.Format() : savedOutputFormat;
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
  // Play reset the stop, abort and crossfade requests before this thread started; clearing them
  // here again would drop a stop issued right after Play.
  finished.store(false);

  ResetDsdOutputMode();
  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    std::lock_guard<std::mutex> g(nextTrackLock);
    ResetTransitions();
  }

  TrackInfo track;
  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    if (!open.load() || !decoder.IsOpen()) {
      SetLastError(kNotOpen);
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

  const AudioOutputFormat format = output.Format();
  savedOutputFormat = format;
  if (IsBitPerfectDsdActive()) dsdFormat = DsdByteFormat(track);
  positionRate.store(PositionRateFor(format));
  ClearLastErrorAtStart();
  double start = positionFallback.load();
  if (seekPending.exchange(false)) start = seekTarget.load();
  positionFallback.store(0.0);

  if (!IsNetworkTrack()) {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
    // A positioning that failed because a stop aborted the decoder is no failure to report.
    auto fail = [&](const char* fallback) {
      const std::string err = decoder.LastError();
      if (stopRequested.load()) {
        SetLastError(err);
      } else {
        RaiseNotice(err.empty() ? fallback : err);
      }
      StartFailure(false);
    };
    if (start > kMinStartSeconds) {
      if (!decoder.Seek(start)) return fail("Seek 失败");
      if (dopActive) ResetDopPackerAfterSeek();
    } else {
      if (!decoder.Rewind()) return fail("Rewind 失败");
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
    const int32_t rate = positionRate.load();
    framesPlayed.store(rate > 0 ? std::llround(rate * start) : 0);
  }
  consoleSecond = -1;
  consolePercent = -1;
  PrintProgress(true);

  if (!IsBitPerfectDsdActive()) ConfigureDsp(format);
  outputHeldPaused = false;
  if (pauseRequested.load()) {
    output.Pause();
    outputHeldPaused = true;
    SetState(2);
    fadeInRequested.store(false);
  } else {
    SetState(1);
  }

  ResetRingPositions();
  if (RingApplies()) ConfigureAheadRing(BlockFormat());

  bool endedNaturally = false;
  const bool ok = RunLoop(track, endedNaturally);
  EndThread(ok, endedNaturally, track);
}

void Player::Impl::StartFailure(bool report) {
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
    RaiseNotice(err.empty() ? kStartFailed : err);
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

bool Player::Impl::RunLoop(const TrackInfo& track, bool& endedNaturally) {
  (void)track;
  for (;;) {
    if (stopRequested.load()) return true;
    if (seekPending.load() && !SeekHard()) return false;
    if (!WaitWhilePaused()) return false;
    if (stopRequested.load()) return true;

    const AudioOutputFormat format = BlockFormat();
    bool useRing = RingApplies();
    if (useRing && !(ringFormat == format && ringFrameBytes > 0)) ConfigureAheadRing(format);
    useRing = useRing && ringFrameBytes > 0;
    if (!useRing && ringFill > 0) {
      // The ring stopped applying (crossfade switched off): play out what it holds first, so
      // the order of the audio stays intact.
      if (!DrainRing(format, false)) return false;
      if (stopRequested.load()) return true;
      if (ringFill > 0) continue;
    }

    int32_t frames = 0;
    bool failed = false;
    if (!ReadBlock(frames, failed)) {
      if (failed) {
        HandleReadFailure();
        return false;
      }
      continue;
    }
    if (frames == 0) {
      // A seek that arrived with the end of the data goes on from its target.
      if (seekPending.load()) continue;
      // End of the decoder's data: play out what the ring holds, then the track has ended.
      if (ringFill > 0) {
        if (!DrainRing(format, false)) return false;
        if (stopRequested.load()) return true;
        if (ringFill > 0) continue;  // dropped on a device loss: wait and go on
      }
      endedNaturally = true;
      return true;
    }

    // Bit-perfect DSD bytes are never scaled.
    if (!IsBitPerfectDsdActive()) ApplyGain(pcm.data, frames, replayGainScale.load(), format);
    if (!WaitWhilePaused()) return false;
    if (stopRequested.load() || seekPending.load()) continue;
    if (!WriteBlock(format, frames, useRing)) return false;
  }
}

bool Player::Impl::ReadBlock(int32_t& frames, bool& failed) {
  failed = false;
  frames = 0;
  std::lock_guard<std::recursive_mutex> tl(trackLock);
  IAudioDecoder* d = decoder.Decoder();
  if (d && d->IsOpen() && d->Read(pcm, frames)) {
    if (frames < 0) frames = 0;
    return true;
  }
  // An open decoder that failed without a text leaves the holder's text empty ("解码失败" then).
  decoder.SetError(d && d->IsOpen() ? d->LastError() : kDecoderNotOpen);
  failed = true;
  return false;
}

void Player::Impl::HandleReadFailure() {
  if (stopRequested.load()) {
    SetLastError(decoder.LastError());
    return;
  }
  const bool accessible = TrackSource::IsAccessible(path);
  aborted.store(!accessible);
  if (accessible) {
    const std::string err = decoder.LastError();
    SetLastError(err.empty() ? kDecodeFailed : err);
  } else {
    SetLastError(IsCdTrack() ? kDiscGone : kFileGone);
  }
}

bool Player::Impl::WriteBlock(const AudioOutputFormat& format, int32_t frames, bool useRing) {
  const int32_t fb = format.frameBytes;
  if (fb <= 0) return true;
  if (useRing) {
    int32_t copied = 0;
    while (copied < frames) {
      if (ringFill >= ringCapacity) {
        if (!DrainRing(format, true)) return false;
        if (stopRequested.load() || ringFill >= ringCapacity) return true;  // stop or dropped
        if (!WaitWhilePaused()) return false;
        if (stopRequested.load()) return true;
      }
      const int32_t n = std::min(frames - copied, ringCapacity - ringFill);
      for (int32_t done = 0; done < n;) {
        const int32_t run = std::min(n - done, ringCapacity - ringWrite);
        std::memcpy(aheadRing.data + static_cast<size_t>(ringWrite) * fb,
                    pcm.data + static_cast<size_t>(copied + done) * fb,
                    static_cast<size_t>(run) * fb);
        ringWrite = (ringWrite + run) % ringCapacity;
        done += run;
      }
      ringFill += n;
      copied += n;
      if (ringFill == ringCapacity && !ringPrimed) {
        ringPrimed = true;
        EngineLog(
            "Ahead primed cap=%d fill=%d rate=%d ms~%d", ringCapacity, ringFill, format.sampleRate,
            format.sampleRate > 0
                ? static_cast<int32_t>(static_cast<int64_t>(ringFill) * 1000 / format.sampleRate)
                : 0);
      }
    }
    return true;
  }

  const int32_t chunk = ChunkFrames(format.sampleRate, IsBitPerfectDsdActive());
  for (int32_t done = 0; done < frames;) {
    const int32_t n = std::min(chunk, frames - done);
    const WriteResult r = WriteChunk(pcm.data + static_cast<size_t>(done) * fb, n, format);
    if (r == WriteResult::kFailed) return false;
    if (r == WriteResult::kDropped) return true;
    done += n;
    if (done < frames) {
      if (!WaitWhilePaused()) return false;
      if (stopRequested.load() || seekPending.load()) return true;
    }
  }
  return true;
}

bool Player::Impl::DrainRing(const AudioOutputFormat& format, bool untilSpace) {
  const int32_t fb = format.frameBytes;
  const int32_t chunk = ChunkFrames(format.sampleRate, IsBitPerfectDsdActive());
  if (!aheadScratch.Reserve(static_cast<uint64_t>(chunk) * static_cast<uint64_t>(fb))) {
    SetLastError("音频输出失败");
    return false;
  }
  while (ringFill > 0) {
    const int32_t n = ReadFromAheadRing(aheadScratch.data, std::min(chunk, ringFill));
    const WriteResult r = WriteChunk(aheadScratch.data, n, format);
    if (r == WriteResult::kFailed) return false;
    if (r == WriteResult::kDropped || stopRequested.load()) return true;
    if (untilSpace) return true;
    if (!WaitWhilePaused()) return false;
    if (stopRequested.load()) return true;
  }
  return true;
}

Player::Impl::WriteResult Player::Impl::WriteChunk(uint8_t* data, int32_t frames,
                                                   const AudioOutputFormat& format) {
  if (IsBitPerfectDsdActive()) return WriteDsd(data, frames, format);
  RunDsp(data, frames, format);
  ApplyChannelMode(data, frames, format);
  FeedVisPcm(data, frames, format);
  const uint32_t bytes = static_cast<uint32_t>(frames) * static_cast<uint32_t>(format.frameBytes);
  if (output.Write(data, bytes)) {
    AdvancePlayed(frames);
    return WriteResult::kOk;
  }
  return HandleWriteFailure();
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
}

// ---------------------------------------------------------------------------------------------
// Read-ahead ring

int32_t Player::Impl::TrackCrossfadeMs() const {
  const double dur = duration.load();
  const double half = dur * 500.0;
  if (dur > 0 && half >= 1 && half <= kTrackCrossfadeMs - 1)
    return std::max(kMinTrackCrossfadeMs, static_cast<int32_t>(half));
  return kTrackCrossfadeMs;
}

bool Player::Impl::RingApplies() const {
  const bool dsdPath = dsdOutputPath.load() == kPathDop || dsdOutputPath.load() == kPathNative;
  const bool crossfade = trackCrossfadeEnabled.load() && !dsdPath && running.load() && !IsCdTrack();
  return crossfade || hasVideo.load() || remote.load() || dsdPath;
}

int32_t Player::Impl::RingLengthMs() const {
  const bool dsdPath = dsdOutputPath.load() == kPathDop || dsdOutputPath.load() == kPathNative;
  int32_t ms = 0;
  if (trackCrossfadeEnabled.load() && !dsdPath && running.load() && !IsCdTrack())
    ms = std::max(seekCrossfadeMs.load(), TrackCrossfadeMs()) + kRingSlackMs;
  if (hasVideo.load()) ms = std::max(ms, kVideoRingMs);
  if (remote.load()) ms = std::max(ms, kRemoteRingMs);
  if (dsdPath) ms = std::max(ms, kDsdRingMs);
  return ms;
}

void Player::Impl::ConfigureAheadRing(const AudioOutputFormat& format) {
  const int32_t ms = RingLengthMs();
  ringFormat = format;
  if (ms == 0 || format.sampleRate <= 0 || format.frameBytes <= 0) {
    ringFrameBytes = 0;
    ringCapacity = 0;
  } else {
    const int32_t cap = std::max<int32_t>(
        1, static_cast<int32_t>(static_cast<int64_t>(ms) * format.sampleRate / 1000));
    if (cap != ringCapacity || format.frameBytes != ringFrameBytes) {
      if (aheadRing.Reserve(static_cast<uint64_t>(cap) *
                            static_cast<uint64_t>(format.frameBytes))) {
        ringCapacity = cap;
        ringFrameBytes = format.frameBytes;
        std::memset(aheadRing.data, 0, aheadRing.size);
      } else {
        ringFrameBytes = 0;
        ringCapacity = 0;
      }
    }
  }
  ResetRingPositions();
}

void Player::Impl::ResetRingPositions() {
  ringFill = 0;
  ringRead = 0;
  ringWrite = 0;
  ringPrimed = false;
}

int32_t Player::Impl::ReadFromAheadRing(void* dst, int32_t frames) {
  if (!dst || frames <= 0 || ringFrameBytes <= 0 || ringFill <= 0) return 0;
  const int32_t n = std::min(frames, ringFill);
  auto* out = static_cast<uint8_t*>(dst);
  // Oldest first, in at most two runs (before and after the wrap).
  for (int32_t done = 0; done < n;) {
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

// ---------------------------------------------------------------------------------------------
// End of the thread

void Player::Impl::EndThread(bool ok, bool endedNaturally, const TrackInfo& startTrack) {
  (void)startTrack;
  bool isDsd;
  {
    std::lock_guard<std::recursive_mutex> tl(trackLock);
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
  output.ZeroRecoveryBudget();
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
    }
  }
  const bool stopped = stopRequested.load();
  if (!ok || stopped || !endedNaturally) {
    EndConsoleLine();
    finished.store(false);
    const std::string err = LastErrorCopy();
    if (!stopped && !err.empty() && err != kInterrupted) RaiseNotice(err);
  } else {
    PrintFinalProgress();
    if (!consoleQuiet.load()) {
      std::fputs("播放结束\n", stdout);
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
  std::string line2 = std::string("解码     : ") + decoder.BackendName();
  if (!track.codecName.empty()) line2 += " (" + track.codecName + ")";
  if (nativeDsdActive) {
    line2 += " [Native DSD]";
  } else if (dopActive) {
    line2 += " [DoP]";
  } else if (track.isDsd) {
    line2 += " [DSD→PCM]";
  }
  std::string line3 = "输出     : ";
  line3 += output.Output() ? output.BackendName() : "Unknown";
  const std::string mode = output.DescribeMode();
  if (!mode.empty()) line3 += " (" + mode + ")";
  line3 += fmt::format(", {} Hz -> {} Hz, {} ch, {}", trackRate.load(), format.sampleRate,
                       format.channels, PcmSampleFormatName(format.sampleFormat));
  const std::string text = "正在播放: " + WideToUtf8(path) + "\n" + line2 + "\n" + line3 + "\n";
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
  const double dur = duration.load();
  const int32_t rate = positionRate.load();
  if (dur > 0 && rate > 0) framesPlayed.store(std::llround(dur * rate));
  PrintProgress(true);
  EndConsoleLine();
}

void Player::Impl::EndConsoleLine() {
  if (consoleQuiet.load()) return;
  std::fputs("\n", stdout);
  std::fflush(stdout);
  consoleLineOpen = false;
}
