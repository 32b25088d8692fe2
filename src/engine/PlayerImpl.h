#pragma once
// Player::Impl: everything the facade, the playback thread and the application controller share.
// Atomic members carry cross-thread signals; a writer stores a value before the flag that
// announces it. Lock order: track lock before next-track lock; the state, notice, error, path-copy
// and device-rate locks are leaves.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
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
  bool Starting() const;
  int32_t IntendedState() const;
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
  // The open track's path and the kind its bytes hold where its name says another one.
  void SetPathCopy(const std::u16string& path, const std::u16string& heldExtension = {});
  // The open track and next are tracks of the same CD drive and the decoder is open.
  bool SameCdDrive(const std::u16string& next);

  // --- Playback thread (PlayerThread.cpp) ---
  void PlaybackThread();
  void StartFailure(bool report);
  // What one step of the loop tells the loop.
  enum class Step { kNext, kEnd, kFail };
  // States of the DoP preparation.
  enum PrepState : int32_t { kPrepIdle = 0, kPrepPending = 1, kPrepReady = 2, kPrepFailed = 3 };
  // The next track is preloaded (or prepared on DoP) within this many seconds of the end.
  static constexpr double kNearEndSeconds = 1.5;
  bool RunLoop(bool& endedNaturally);
  bool LoopUntilLeft(bool& endedNaturally);
  Step EndOfData(const AudioOutputFormat& format, bool& endedNaturally);
  // Reads a block of the current decoder into "Player.pcm" (track lock held inside); false on a
  // read failure with the holder's error set.
  bool ReadDecoder(int32_t& frames);
  // Decoded audio a local PCM track keeps ready ahead of the writer, read on a thread of the
  // decoder holder, so a block slow to decode on a busy machine never reaches the device as a
  // gap: more than one decoder block (85 ms of 192 kHz FLAC) beside the device's buffer.
  static constexpr int32_t kDecodeAheadMs = 500;
  // Decoded ahead before a track's first sample goes to the device: more than a late wake of the
  // playback thread on a busy machine lasts.
  static constexpr int32_t kStartAheadMs = 200;
  // kDecodeAheadMs, or 0 where reads go straight to the decoder (track lock held).
  int32_t DecodeAheadMs() const;
  // The same for a track: its path, whether it is remote and whether it can seek.
  int32_t DecodeAheadMsFor(const std::u16string& path, bool isRemote, bool canSeek) const;
  // The playback thread waits for a block the reader has not decoded yet (read by tests).
  std::atomic<bool> awaitingDecodeAhead{false};
  void HandleReadFailure();
  bool WriteBlock(const AudioOutputFormat& format, int32_t frames, bool useRing);
  bool WriteBlockThroughRing(const AudioOutputFormat& format, int32_t frames);
  bool WriteBlockDirect(const AudioOutputFormat& format, int32_t frames);
  WriteResult WriteChunk(uint8_t* data, int32_t frames, const AudioOutputFormat& format);
  // Plays frames out of the ring through the chain (the loop's own drains; no event mark).
  WriteResult PlayAhead(int32_t frames, const AudioOutputFormat& format);
  // Frames of one written chunk: 40 ms of PCM or 10 ms of DSD, at least 64.
  static int32_t ChunkFrames(int32_t rate, bool dsd);
  void ApplyChannelMode(uint8_t* data, int32_t frames, const AudioOutputFormat& format) const;
  void AdvancePlayed(int32_t frames);
  void EndThread(bool ok, bool endedNaturally);
  void ApplyWasapiBufferRequest();
  // After a switch or a reopen changed the output or the track: the block format, the position
  // rate and the DSP stages follow the output as it is now.
  void TakeOutputFormat();
  // The format blocks are read, buffered and written in: on DSD paths one byte per channel per
  // frame at the DSD byte rate (dsdFormat), else the output's format.
  AudioOutputFormat BlockFormat() const;
  AudioOutputFormat OutputFormatNow() const;
  static AudioOutputFormat DsdByteFormat(const TrackInfo& track);
  // Frames of the position counter per second for an output format: DoP frames on DoP, DSD bytes
  // per channel on native DSD, PCM frames otherwise.
  int32_t PositionRateFor(const AudioOutputFormat& outputFormat) const;
  // After the output opened or changed format: publishes its exclusive flag, device name and
  // sound system for the UI (the thread that owns the output). ClearOpenedOutput forgets them.
  void PublishOpenedOutput();
  void ClearOpenedOutput();
  // DSD bytes to the device: packed into DoP frames, or raw on native DSD.
  WriteResult WriteDsd(const uint8_t* data, int32_t frames, const AudioOutputFormat& format);
  // After a jump in the DSD stream: the carried DSD frame is dropped, the marker alternation
  // goes on (a DAC reads two equal markers in a row as PCM).
  void ResetDopPackerAfterSeek();
  bool IsNetworkTrack() const;
  bool IsCdTrack() const;
  // The played position is within seconds of the track's known end.
  bool NearEnd(double seconds) const;
  // Console output (unless console quiet).
  void PrintBanner(const TrackInfo& track, const AudioOutputFormat& format);
  void PrintProgress(bool forced);
  void PrintFinalProgress();
  void EndConsoleLine();
  void PrintCrossfadeSwitch();

  // --- Read-ahead ring, starvation and silence writers (PlayerAhead.cpp); playback thread ---
  int32_t TrackCrossfadeMs() const;
  int32_t SeekCrossfadeFadeMs() const;
  // Track crossfade applies: enabled, no DSD path, running, not a CD track.
  bool TrackCrossfadeApplies() const;
  bool RingApplies() const;
  int32_t RingLengthMs() const;
  void ConfigureAheadRing(const AudioOutputFormat& format);
  // Configures the ring only when its format or length changed; what it holds stays otherwise.
  void EnsureAheadRing(const AudioOutputFormat& format);
  void DisableAheadRing();
  void ResetRingPositions();
  // Reads up to frames of the ring into dst, which holds frames in format; a ring in another
  // format is emptied instead (its frames never go out under a format other than their own).
  int32_t ReadFromAheadRing(void* dst, int32_t frames, const AudioOutputFormat& format);
  // Copies frames of a block into the ring as far as it has space; returns the frames taken
  // (none when the ring holds another format).
  int32_t CopyIntoAheadRing(const uint8_t* src, int32_t frames, const AudioOutputFormat& format);
  int32_t AheadPrimeFrames(const AudioOutputFormat& format) const;
  // Fills the ring from the decoder up to the prime threshold. False on a failure (loop ends);
  // end is set when the decoder's data ended.
  bool RefillAhead(const AudioOutputFormat& format, bool& end);
  // Plays frames out of the ring through the chain (zeros where it runs short).
  WriteResult WriteAhead(int32_t frames, const AudioOutputFormat& format);
  void IoStarvePause(const char* name, bool defer);
  // Ends a starvation pause; every named event of the loop goes through it.
  void IoStarveResume(const char* name);
  void Mark(const char* name) { IoStarveResume(name); }
  int32_t IoStarveNeedFrames() const;
  int32_t DsdSilenceChunkFrames() const;
  bool WriteDsdSilence(int32_t frames);
  bool WriteDopSilence(int32_t frames);
  bool WriteNativeSilence(int32_t frames);
  WriteResult WritePcmSilence(int32_t frames, const AudioOutputFormat& format);
  bool SilenceWriteFailed();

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
  // After a reopen changed the PCM block format: the ring, the carried frames and the block in
  // hand (all in the old format) are dropped, and a local track goes back to the played position
  // so nothing is skipped.
  void DropBufferedAudioAfterFormatChange();
  void AutoPauseDeviceTaken(std::string text);
  // After a failed AudioOut::Write: kDropped when the loop goes on, kFailed when it must end.
  WriteResult HandleWriteFailure();
  bool DeviceBusy() const;

  // --- Seeking, seek crossfade and fade-in (PlayerSeek.cpp) ---
  enum class SeekWaitPump { kNothing = 0, kBlock = 1, kFail = 2 };
  enum Transition : int32_t {
    kNoTransition = 0,
    kSeekCrossfade = 1,
    kTrackCrossfade = 2,
    kFadeIn = 3
  };
  // Moves the decoder (track lock held); false with the last error set.
  bool SeekDecoderTo(double seconds);
  // The loop's seek of a pending target: empties the ring and moves the decoder.
  bool SeekHard(double target);
  // Target within 0 and the known duration (NaN and infinities give 0).
  double ClampSeekTarget(double seconds) const;
  // The pending seek of the loop (playback thread): crossfaded, retargeted or hard.
  bool TakePendingSeek(const AudioOutputFormat& format);
  bool BeginSeekCrossfade(double target, const AudioOutputFormat& format);
  SeekWaitPump PumpSeekCrossWait(const AudioOutputFormat& format, int32_t& frames);
  SeekWaitPump NewAudioReady(int32_t frames, const AudioOutputFormat& format);
  bool Retarget(double target);
  // Ends a fade or seek crossfade; a seek requested meanwhile stays pending.
  void FinishTransition();
  bool AbortSeekCrossfade();
  bool StartFadeIn(const AudioOutputFormat& format);
  // A fade (fade-in, seek or track crossfade) mixes its next chunk.
  bool FadeRunning() const;
  // Mixes the old layer (ring, or zeros for a fade-in) with a chunk of the new; returns the mix.
  uint8_t* MixChunk(const uint8_t* fresh, int32_t frames, const AudioOutputFormat& format);
  void NoteMixProgress(const AudioOutputFormat& format);
  void SubmitRemoteSeek(double target);
  // The task co-owns the decoder it moves: a stop that gave up waiting for it lets go of that
  // decoder (Abandon) instead of closing it under the task.
  void RunRemoteSeek(double target, const std::shared_ptr<IAudioDecoder>& moved);
  // Longest wait of a stop (and of the thread's end) for a remote seek task.
  static constexpr int64_t kRemoteSeekStopWaitMs = 6000;
  // After the wait for a remote seek task gave up: the engine lets go of the decoder the task
  // still moves (the task closes it when it lets go); the track is closed. Track lock inside.
  void AbandonDecoderOfRemoteSeek();
  // Waits (10 ms steps, at most 6 s, ended by a stop) until no remote seek task is queued or
  // running; true when none is.
  bool WaitRemoteSeekGone();
  void SetSeekInProgress(bool on);
  int64_t ElapsedSinceSeekStartMs() const;
  int32_t FramesToMs(int64_t frames, int32_t rate) const;

  // --- Track switching (PlayerSwitch.cpp) ---
  bool NeedsOutputReopenFor(const std::u16string& path);
  // Exclusive PCM output is there to be bit-perfect: a file of another sample rate or channel
  // count than the open track's reopens the device at its own format instead of being converted
  // (that switch is not gapless). Shared mode converts. Opens the file to know; the answer is
  // kept for the path.
  bool ExclusivePcmFormatChangeFor(const std::u16string& path);
  // The path plays on the same class of output path (PCM, DoP, native DSD); the DoP hot swap
  // reopens the device itself when only the DoP rate differs.
  bool SameOutputClassFor(const std::u16string& path) const;
  bool CanDopHotSwap(const std::u16string& path);
  bool GaplessAllowed() const;
  bool OpenNextDecoder(const std::u16string& path, const AudioOutputFormat& format, double start);
  // Moves the holder in (the next decoder or the DoP preparation) as the current track; track
  // lock held.
  void SwitchDecoders(AudioDecoderHost& from, const std::u16string& requested);
  // Switches to next, preloaded or opened now; a failure notes next as failed.
  bool SwitchToNextDecoder(const std::u16string& next, const AudioOutputFormat& format);
  // A seamless switch to path. asked: the controller asked for this track, so it comes even with
  // gapless playback off (a crossfade to it that could not begin).
  bool GaplessSwitch(const std::u16string& path, const AudioOutputFormat& format,
                     bool asked = false);
  void PreloadStagedNext(const AudioOutputFormat& format);
  bool StartTrackCrossfade(const std::u16string& path, const AudioOutputFormat& format);
  bool MaybeStartTrackCrossfade(const AudioOutputFormat& format);
  bool SubmitDopPrep(const std::u16string& path, bool forced);
  void RunDopPrep(const std::u16string& path, uint64_t generation);
  void CancelDopPrep();
  // failed is set when the device had to be reopened and could not be.
  bool ApplyDopHotSwap(bool atEnd, bool* failed = nullptr);
  // Under the track and next-track locks. keepRequests (the thread's start) leaves the requests
  // made before it started: seek, fade-in, crossfade and next track.
  void ResetTransitions(bool keepRequests = false);
  // Back to no transition: seek, fade and mixing fields cleared, mix buffers released.
  void ClearTransitionState();
  // Gapless switching as the user's settings permit it for the current output path.
  bool GaplessPermitted() const;
  std::u16string StagedNextPath();
  // The failed next path (under the next-track lock).
  bool IsFailedNextPath(const std::u16string& path);
  void NoteFailedNextPath(const std::u16string& path);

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
  std::u16string heldExtensionCopy;  // what CurrentHeldExtension returns
  mutable std::mutex errorLock;     // leaf; guards lastError, restartError and fallbackNote
  std::string lastError;
  std::string restartError;
  std::string fallbackNote;
  // The display name of the device the output opened, copied by the thread that opened it so
  // the UI never reaches into the output; empty while no output is open.
  mutable std::mutex openedDeviceLock;  // leaf; guards openedDeviceName and openedSoundSystem
  std::u16string openedDeviceName;
  std::string openedSoundSystem;  // what the open stream plays through ("ALSA/PulseAudio")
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

  mutable std::mutex stateLock;  // guards state and starting
  int32_t state = 0;
  // Set by Play, cleared by the thread's first state (or any other SetState).
  bool starting = false;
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
  // The paused playback thread sleeps on requestChanged; every resume, stop and seek request
  // wakes it (NotifyRequest after the flag is stored).
  std::mutex requestLock;  // leaf; only orders the flags' stores before the wake-up
  std::condition_variable requestChanged;
  void NotifyRequest();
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
  // The output is open in exclusive mode (written by the playback thread when it opens, reopens
  // or switches the output; read by the controller's checks).
  std::atomic<bool> exclusiveOutput{false};
  std::atomic<bool> repaintRequested{false};
  // The volume the user asked for; the playback thread hands it to the output per chunk.
  std::atomic<float> volumeWish{1.0f};
  // Playback thread: gives the output the wished volume when it differs.
  void ApplyVolumeWish();
  std::atomic<int32_t> seekCrossfadeMs{300};

  std::mutex bypassLock;  // guards the bypass state
  bool dspBypassed = false;
  bool dspReenabledDuringBypass = false;  // the user switched a stage on during the bypass
  bool savedEqualizer = false;
  bool savedCrossfeed = false;
  bool savedPcmEffect = false;
  bool savedTrackCrossfade = true;
  std::atomic<bool> dspChanged{false};

  std::mutex nextTrackLock;       // guards the paths below
  std::u16string stagedNextPath;  // written by the application controller
  std::atomic<bool> crossfadeRequested{false};
  std::u16string crossfadePath;
  std::atomic<bool> nextTrackRequested{false};
  std::u16string nextTrackPath;
  std::u16string switchedToPath;
  std::atomic<bool> trackSwitched{false};
  bool nextTrackFailed = false;
  std::u16string nextTrackFailedPath;
  std::u16string preloadedPath;  // the path nextDecoder was opened for (track lock)
  // What NeedsOutputReopenFor last found for a DSD file (it opens the file to know).
  std::mutex reopenCheckLock;  // leaf; guards the three below
  std::u16string reopenCheckPath;
  int64_t reopenCheckKey = 0;
  bool reopenCheckAnswer = false;

  // Transitions (Transition): written by the playback thread under the track lock; the remote
  // seek task reads the state and reports through the atomics.
  std::atomic<int32_t> transitionState{kNoTransition};
  int32_t fadeLength = 0;  // frames; 0: no fade yet
  int32_t fadeDone = 0;
  bool newLayerEnded = false;
  std::atomic<double> seekPosition{-1.0};
  bool waitingForNewAudio = false;
  std::atomic<bool> decoderRepositioned{false};
  std::atomic<bool> remoteSeekSubmitted{false};
  std::atomic<int32_t> remoteSeekResult{0};  // 0 none yet, 1 success, 2 failure
  std::atomic<bool> remoteSeekBusy{false};
  std::atomic<bool> seekInProgress{false};  // read by the windows
  // Position shows the seek target until the new audio of a seek crossfade is there.
  std::atomic<bool> seekTargetShown{false};
  int64_t seekStartMs = 0;
  int64_t newAudioMs = 0;
  int32_t playedWhileWaiting = 0;
  int32_t lastLoggedShare = 0;
  int32_t seekRingRate = 0;
  std::atomic<bool> fadeInRequested{false};  // written by the application controller

  // DoP preparation of the next track ("DopHotSwap" task).
  std::atomic<uint64_t> dopPrepGeneration{0};
  std::atomic<int32_t> dopPrepState{0};  // 0 idle, 1 pending, 2 ready, 3 failed
  std::atomic<bool> dopPrepForced{false};
  std::u16string dopPrepPath;     // dopPrepLock
  std::u16string dopRefusedPath;  // dopPrepLock

  // Pool tasks of this engine in flight. Shared with the tasks, which may end after a stop: the
  // engine waits for them before it closes a decoder they use or goes away.
  struct PoolTasks {
    std::mutex lock;  // guards the counts
    std::condition_variable changed;
    int32_t remoteSeeks = 0;
    int32_t dopPreps = 0;
    // Remote seek tasks still running whose decoder the engine left to them: a later stop does
    // not wait for them again (the engine's end still does: they use the engine).
    int32_t remoteSeeksLeft = 0;
  };
  std::shared_ptr<PoolTasks> poolTasks = std::make_shared<PoolTasks>();
  // Waits on the clock until no remote seek task is in flight, at most waitMs.
  bool WaitRemoteSeekTasks(int64_t waitMs);
  // Submits run to the pool, counted in count until it (or, when dropped unrun, dropped) has
  // returned. False when the pool refused it (neither runs then).
  bool SubmitPoolTask(const char* name, int32_t PoolTasks::*count, std::function<void()> run,
                      std::function<void()> dropped);

  // Input starvation (playback thread; starving is read by the windows).
  std::atomic<bool> starving{false};
  bool starveHardPaused = false;
  int32_t starveRefillCount = 0;
  bool starveDeferred = false;

  // Read-ahead ring (playback thread only).
  PoolBuf aheadRing{MemCategory::AudioBuf, "Player.aheadRing"};
  PoolBuf aheadScratch{MemCategory::AudioBuf, "Player.aheadScratch"};
  PoolBuf mixPcm{MemCategory::AudioBuf, "Player.mixPcm"};
  AudioOutputFormat ringFormat;
  int32_t ringMs = 0;
  int32_t ringFrameBytes = 0;
  int32_t ringCapacity = 0;
  int32_t ringFill = 0;
  int32_t ringRead = 0;
  int32_t ringWrite = 0;
  bool ringPrimed = false;
  bool ringEverPrimed = false;
  // Frames of a refill's last read that did not fit the ring, kept at the front of "Player.pcm"
  // (already scaled) for the next step.
  int32_t carryFrames = 0;
  // Bumped whenever a reopen changed the block format: a block read before it is stale.
  uint32_t blockFormatEpoch = 0;
  // The open track's DSD format (0 when PCM) and channels, for checks without the track lock.
  std::atomic<int32_t> trackDsdBitRate{0};
  std::atomic<int32_t> trackChannels{0};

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
