#pragma once
// Player::Impl: everything the facade, the playback thread and the application controller share.
// Atomic members carry cross-thread signals; a writer stores a value before the flag that
// announces it. Lock order: track lock before next-track lock; the state, notice, error, path-copy
// and device-rate locks are leaves.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "engine/AudioDecoderHost.h"
#include "engine/AudioOut.h"
#include "engine/Crossfeed.h"
#include "engine/DopPacker.h"
#include "engine/Equalizer.h"
#include "engine/LuaPcmEffect.h"
#include "engine/Player.h"
#include "foundation/Fnv1a.h"
#include "foundation/PoolBuf.h"
#include "media/TrackInfo.h"
#include "output/AudioOutputFormat.h"

struct Player::Impl {
  // Values of dsdMode (the user's choice) and dsdOutputPath (how the current track plays).
  enum DsdMode : int32_t { kDsdToPcm = 0, kDsdDop = 1, kDsdNative = 3 };
  enum DsdPath : int32_t { kPathNone = 0, kPathPcm = 1, kPathDop = 2, kPathNative = 3 };
  // Result of a chunk written through the chain.
  enum class WriteResult { kOk, kDropped, kFailed };

  Impl(int32_t outputKind, int32_t decoderKind);
  ~Impl();

  // --- Facade helpers (Player.cpp) ---
  bool Stop(int32_t waitMs);
  void SetState(int32_t state);
  int32_t State() const;
  void SetLastError(std::string text);
  std::string LastErrorCopy() const;
  // The playback thread's clear of the last error once the output opened: the text a restart
  // after a failed output switch left (restartError) takes its place, so the caller still reads
  // why the switch failed.
  void ClearLastErrorAtStart();
  // The last fallback of the output start order ("Start KS Native FAIL -> WASAPI DoP: ..."),
  // for a front end that tells the user why the track plays another way; emptied by the take.
  bool TakeFallbackNote(std::string& out);
  void RaiseNotice(std::string text);
  void UpdateReplayGainScale();
  void ApplyDsdDspBypass(bool dsd);

  // --- DSP chain (PlayerDsp.cpp); PCM paths only ---
  // The stages for the output format, wherever a PCM format is set.
  void ConfigureDsp(const AudioOutputFormat& format);
  // The stream position jumped (seek): no filter memory or script state from the old position.
  void ResetDspAfterJump();
  // Equalizer, crossfeed and PCM effect over one chunk, in chain order.
  void RunDsp(uint8_t* data, int32_t frames, const AudioOutputFormat& format);
  void SwitchDspOff();
  void ResetTransitions();
  void SetPathCopy(const std::u16string& path);
  // The open track and next are tracks of the same CD drive and the decoder is open.
  bool SameCdDrive(const std::u16string& next);

  // --- Playback thread (PlayerThread.cpp) ---
  void PlaybackThread();
  void StartFailure(bool report);
  bool RunLoop(const TrackInfo& track, bool& endedNaturally);
  bool ReadBlock(int32_t& frames, bool& failed);
  void HandleReadFailure();
  bool WriteBlock(const AudioOutputFormat& format, int32_t frames, bool useRing);
  WriteResult WriteChunk(uint8_t* data, int32_t frames, const AudioOutputFormat& format);
  bool DrainRing(const AudioOutputFormat& format, bool untilSpace);
  bool RingApplies() const;
  int32_t RingLengthMs() const;
  int32_t TrackCrossfadeMs() const;
  void ConfigureAheadRing(const AudioOutputFormat& format);
  void ResetRingPositions();
  int32_t ReadFromAheadRing(void* dst, int32_t frames);
  void ApplyChannelMode(uint8_t* data, int32_t frames, const AudioOutputFormat& format) const;
  void AdvancePlayed(int32_t frames);
  void EndThread(bool ok, bool endedNaturally, const TrackInfo& track);
  void ApplyWasapiBufferRequest();
  // The format blocks are read, buffered and written in: on DSD paths one byte per channel per
  // frame at the DSD byte rate (dsdFormat), else the output's format.
  AudioOutputFormat BlockFormat() const;
  static AudioOutputFormat DsdByteFormat(const TrackInfo& track);
  // Frames of the position counter per second for an output format: DoP frames on DoP, DSD bytes
  // per channel on native DSD, PCM frames otherwise.
  int32_t PositionRateFor(const AudioOutputFormat& outputFormat) const;
  // DSD bytes to the device: packed into DoP frames, or raw on native DSD.
  WriteResult WriteDsd(const uint8_t* data, int32_t frames, const AudioOutputFormat& format);
  // After a jump in the DSD stream: the carried DSD frame is dropped, the marker alternation
  // goes on (a DAC reads two equal markers in a row as PCM).
  void ResetDopPackerAfterSeek();
  bool IsNetworkTrack() const;
  bool IsCdTrack() const;
  // Console output (unless console quiet).
  void PrintBanner(const TrackInfo& track, const AudioOutputFormat& format);
  void PrintProgress(bool forced);
  void PrintFinalProgress();
  void EndConsoleLine();

  // --- Visualisation feed (PlayerVis.cpp) ---
  static constexpr uint64_t kVisEntries = 16384;
  bool AllocateVisRing();
  void ClearVis();
  void FeedVisPcm(const uint8_t* block, int32_t frames, const AudioOutputFormat& format);
  // DSD density per frame (set bits minus clear bits, over 8, mean of the channels); rate < 1
  // records the block at the DoP rate, else at the position rate.
  void FeedVisDsd(const uint8_t* bytes, int32_t frames, int32_t channels, int32_t rate);
  void NoteVisWrite(int32_t frames, int32_t rate);

  // --- Pause, resume and device loss (PlayerPause.cpp) ---
  bool WaitWhilePaused();
  bool ResumeOutput(const AudioOutputFormat& format);
  bool ApplyOutputFormat(const AudioOutputFormat& format);
  void AutoPauseDeviceTaken(std::string text);
  // After a failed AudioOut::Write: kDropped when the loop goes on, kFailed when it must end.
  WriteResult HandleWriteFailure();
  bool DeviceBusy() const;

  // --- Seeking (PlayerSeek.cpp) ---
  // Moves the decoder (track lock held); false with the last error set.
  bool SeekDecoderTo(double seconds);
  // The loop's seek of a pending target: empties the ring and moves the decoder.
  bool SeekHard();
  // Target within 0 and the known duration (NaN and infinities give 0).
  double ClampSeekTarget(double seconds) const;

  // --- Output switching (PlayerOutputSwitch.cpp, UI thread) ---
  // Up to 8 opens (20, 40, ... 140 ms apart) until one succeeds or the device is busy.
  bool ProbeOutput(const std::function<bool()>& open);
  // The format hint of a switch's probe: the rate the output path would ask for the open track
  // (trackOpen false or no rate: the hint is cleared).
  void SetSwitchFormatHint(bool trackOpen, const TrackInfo& track);

  // --- Output path (PlayerOutputPath.cpp) ---
  // Waits ms on the clock; false within 20 ms of a stop request (nothing more may be tried then).
  bool WaitUnlessStopped(int64_t ms);
  bool OpenOutputPath(const TrackInfo& track);
  // Logs a fallback of the start order and keeps it for TakeFallbackNote.
  void NoteFallback(std::string text);
  void ResetDsdOutputMode();
  bool IsBitPerfectDsdActive() const { return dopActive || nativeDsdActive; }
  std::u16string EffectiveDeviceId() const;
  int32_t RememberedDsdToPcmRate(const std::u16string& deviceId) const;
  int32_t DsdToPcmTargetRate(const TrackInfo& track, int32_t rate);
  // The settle waits; false when a stop ended the wait.
  bool SettleBeforeSharedDsdToPcm(const TrackInfo& track, int32_t from);
  bool SettleAfterPriorDsd();
  bool TryOpenKsDsd(const TrackInfo& track, bool* attempted);
  bool FallbackKsToWasapi();
  bool TryOpenDop(const TrackInfo& track, bool* attempted);
  bool OpenPcmPath(const TrackInfo& track);
  bool TryOpenPcmAt(int32_t rate, bool probe);
  bool RememberAutoRate();
  bool OpenWasapiSharedPcmPath(const TrackInfo& track);
  bool OpenShared(const std::u16string& keptDeviceId);
  int32_t FromDsdOutput() const;

  // --- Members ---
  AudioOut output;
  AudioDecoderHost decoder;         // track lock
  AudioDecoderHost nextDecoder;     // track lock
  AudioDecoderHost dopPrepDecoder;  // DoP preparation lock
  std::mutex dopPrepLock;
  // The DSP chain; each stage has its own lock.
  Equalizer equalizer;
  Crossfeed crossfeed;
  LuaPcmEffect pcmEffect;

  std::u16string path;              // track lock
  mutable std::mutex pathCopyLock;  // leaf; guards pathCopy
  std::u16string pathCopy;          // what CurrentPath returns without the track lock
  mutable std::mutex errorLock;     // leaf; guards lastError, restartError and fallbackNote
  std::string lastError;
  std::string restartError;
  std::string fallbackNote;
  std::atomic<int32_t> trackRate{0};
  std::atomic<int32_t> positionRate{0};
  std::atomic<bool> open{false};
  std::atomic<double> duration{0.0};
  std::atomic<int64_t> framesPlayed{0};
  bool outputHeldPaused = false;  // playback thread: it paused or closed the output for a pause
  int64_t consoleSecond = -1;     // playback thread
  int32_t consolePercent = -1;    // playback thread
  bool consoleLineOpen = false;   // playback thread: a progress line waits for its line end

  std::thread thread;        // UI thread
  std::mutex threadEndLock;  // leaf; guards threadEnded
  std::condition_variable threadEndCv;
  bool threadEnded = true;

  mutable std::mutex stateLock;  // guards state
  int32_t state = 0;
  mutable std::recursive_mutex trackLock;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> pauseRequested{false};
  std::atomic<bool> running{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> aborted{false};
  std::atomic<bool> outputOpenFailed{false};
  std::atomic<bool> noticePending{false};
  std::mutex noticeLock;  // guards notice
  std::string notice;
  std::atomic<bool> seekPending{false};
  AudioOutputFormat savedOutputFormat;  // playback thread (UI while stopped)
  std::atomic<double> seekTarget{0.0};
  std::atomic<int32_t> channelMode{0};
  std::atomic<int32_t> dsdToPcmRate{0};
  struct DeviceIdHash {
    size_t operator()(const std::u16string& id) const { return Fnv1a64(id); }
  };
  mutable std::mutex deviceRateLock;  // guards deviceRates
  std::unordered_map<std::u16string, int32_t, DeviceIdHash> deviceRates;
  std::atomic<int32_t> dsdMode{kDsdToPcm};
  std::atomic<int32_t> dsdOutputPath{kPathNone};
  // Written under the track lock; atomic because the UI reads them for the DSD mode in use.
  std::atomic<bool> dopActive{false};
  std::atomic<bool> nativeDsdActive{false};
  bool dsdToPcmSettlePending = false;
  int32_t priorDsdOutput = 0;  // 0 none, 1 DoP, 2 native DSD
  bool exclusiveDsdToPcmCarryOver = false;
  int32_t dopRate = 0;
  int32_t dopChannels = 0;
  int32_t dopContainer = 0;
  DopPacker dopPacker;          // playback thread (UI while stopped)
  AudioOutputFormat dsdFormat;  // playback thread: the block format on DSD paths
  // The PCM open in progress (playback thread): channels and bits asked for, automatic DSD-to-PCM
  // rate probe and the device key it remembers the rate under.
  int32_t channelsForOpen = 2;
  int32_t bitsForOpen = 0;  // valid bits of the track's samples, kept by an exclusive open
  bool autoProbe = false;
  std::u16string autoKey;
  std::atomic<double> positionFallback{0.0};
  std::atomic<bool> consoleQuiet{false};
  std::atomic<bool> trackCrossfadeEnabled{true};
  std::atomic<bool> gaplessEnabled{false};
  std::atomic<int32_t> replayGainMode{0};
  std::atomic<bool> clipGuard{true};
  std::atomic<float> replayGainScale{1.0f};
  std::atomic<bool> hasVideo{false};
  std::atomic<bool> seekable{true};  // the open track's TrackInfo says it can seek
  std::atomic<bool> remote{false};
  std::atomic<bool> repaintRequested{false};
  std::atomic<int32_t> seekCrossfadeMs{300};

  std::mutex bypassLock;  // guards the bypass state
  bool dspBypassed = false;
  bool dspReenabledDuringBypass = false;  // the user switched a stage on during the bypass
  bool savedEqualizer = false;
  bool savedCrossfeed = false;
  bool savedPcmEffect = false;
  bool savedTrackCrossfade = true;
  std::atomic<bool> dspChanged{false};

  std::mutex nextTrackLock;  // guards the staged paths and transition state
  std::u16string stagedNextPath;
  std::atomic<bool> crossfadeRequested{false};
  std::u16string crossfadePath;
  int32_t transitionState = 0;
  std::atomic<bool> fadeInRequested{false};

  // Read-ahead ring (playback thread only).
  PoolBuf aheadRing{MemCategory::AudioBuf, "Player.aheadRing"};
  PoolBuf aheadScratch{MemCategory::AudioBuf, "Player.aheadScratch"};
  PoolBuf mixPcm{MemCategory::AudioBuf, "Player.mixPcm"};
  AudioOutputFormat ringFormat;
  int32_t ringFrameBytes = 0;
  int32_t ringCapacity = 0;
  int32_t ringFill = 0;
  int32_t ringRead = 0;
  int32_t ringWrite = 0;
  bool ringPrimed = false;

  // Visualisation ring (guarded by visLock): mono samples of what was written, newest at
  // visWrite - 1; visPending of them not yet heard at visTimeNs (process clock).
  mutable std::mutex visLock;
  PoolBuf visRing{MemCategory::AudioBuf, "Player.vis"};
  int32_t visEntries = 0;
  uint64_t visWrite = 0;
  uint64_t visFill = 0;
  uint64_t visPending = 0;
  int32_t visRate = 0;
  int64_t visTimeNs = 0;

  // The playback thread's own buffers, returned to the pool when it ends.
  PoolBuf pcm{MemCategory::AudioBuf, "Player.pcm"};
  PoolBuf dop{MemCategory::AudioBuf, "Player.dop"};
};
