#pragma once
// The application's playback controller: opening and starting the queue's current entry (local
// files at once, CD tracks, streams and remote paths on a pool task), the skip walk over entries
// that cannot play, the transport commands and the change of the current entry (DoP swap,
// crossfade, gapless hand-over or a full restart), the playback UI refresh and heartbeat, and the
// output failure reports and DSD output paths. UI thread, except the open task's body.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/playback/PlaybackPorts.h"
#include "foundation/CompactPathSet.h"
#include "foundation/RuntimeLog.h"
#include "library/PlayQueue.h"

// A device of the audio menu's device list (command 40800 + its index).
struct KsMenuEntry {
  std::u16string id;
  std::u16string name;
};

// "name (detail)", the detail or the name alone when the other is empty.
std::u16string AudioDeviceDisplayName(const std::u16string& name, const std::u16string& detail);

// A local path with nothing there while its folder is there and readable on the same volume: a
// file that was deleted. A folder that is gone too (an unplugged disk, an unmounted share) makes
// the file unreachable, not missing; a folder or an unreadable file in its place is not missing
// either. Streams, CD URLs, ZIP members, remote paths and names holding U+FFFD never are.
bool IsMissingLocalFile(std::u16string_view path);

// The memory fields of the heartbeat from /proc/self/status (VmRSS, RssAnon, VmSwap), in bytes.
void ReadProcessMemory(uint64_t* resident, uint64_t* anonymous, uint64_t* swapped);

class PlaybackController {
 public:
  PlaybackController(PlayQueue& queue, TransportPlayer& player, PlaybackHost& host,
                     PlaybackBrowsing& browsing, PlaybackDialogs& dialogs);
  // Makes every open in flight stale; an open task still running is waited for.
  ~PlaybackController();
  PlaybackController(const PlaybackController&) = delete;
  PlaybackController& operator=(const PlaybackController&) = delete;

  // --- open and play
  bool OpenCurrent();
  // With paused the opened track waits paused at startSeconds instead of playing.
  bool BeginAsyncCdPlay(double startSeconds, int32_t skipDirection = 1, bool paused = false);
  void OnCdOpenDone(uint64_t generation, bool ok);
  void AfterAsyncOpen();
  void FinishAfterAsyncOpenUi();
  void CancelPendingOpen();
  bool StartPlay();
  // A long walk over entries that do not play goes on in slices between the UI loop's rounds
  // (WM_APP_SKIP_WALK_ON): true then, as for an open on the pool, and SkipWalkGoesOn says so.
  // The local files it finds deleted leave every list in one pass each, when it ends.
  bool TryPlayCurrentOrSkip(int32_t direction, double startSeconds);
  void ContinueSkipWalk(uint64_t generation);
  bool SkipWalkGoesOn() const { return walk_.goesOn; }
  // The skip walk found the path missing (it stays listed, marked, until the walk ends).
  bool FoundMissing(std::u16string_view path) const;
  // Ends a walk still going (the program is closing): what it found missing leaves the lists now.
  void EndSkipWalkNow() { EndSkipWalk(); }
  // Whether a resolved location opens on the pool (CD tracks, network URLs, remote paths).
  static bool IsAsyncLocation(const MediaSource::Location& location);
  static bool IsAsyncLocation(std::u16string_view location);

  // The start-up's saved track, started on the road an open in the running program takes (the
  // end of each track then moves on through the list): with play the skip walk from the current
  // entry at startSeconds, else the current entry opened, moved there and held paused (a CD
  // track, stream or remote path on the pool: OpenPending until then). False when nothing opened.
  bool StartRestored(double startSeconds, bool play);

  // --- transport
  void PlayAtIndex(int32_t index, int32_t direction);
  void Play();
  void TogglePlayPause();
  void Pause();
  void StopPlayback();
  // The medium of the open track went away: the play intent cleared, the Player halted and
  // closed. Unlike StopPlayback no play is counted and a pending open is left alone.
  void HaltForGoneMedium();
  void PlayPrevious();
  // The next-track command: the queue's skip, then PlayAtIndex; false when there is no next.
  bool PlayNext();
  bool RestartCurrentAtPosition();
  void SetPlayMode(int32_t mode);
  // The step back of the previous command; false when there is none.
  bool StepBack();

  // --- refresh and heartbeat
  void RefreshPlaybackUi();
  HeartbeatSnapshot Heartbeat();
  void LogHeartbeat();

  // --- output
  // The words of a player failure for the audio output's box: nothing for none or an interruption,
  // the device named with hints for a device that is not connected, else the failure's own words.
  std::u16string BuildOutputFailureText(const std::string& error);
  // The tick's two reports of the Player's failures. An output the Player could not open raises
  // the busy flag and then, for the same failure, its notice: the pair gives one box, whichever
  // tick sees each half.
  void ReportOutputOpenFailure();
  void ReportPlaybackInterrupted();
  void ShowPendingFormatError();
  void ShowAudioOutputMessage(const std::u16string& text, const std::u16string& caption = {});
  bool IsPlayingDsd();
  int32_t CurrentAudioOutputChoice();
  bool DsdFileNeedsOutputChange(std::u16string_view path);
  void ApplyDsdOutputMode();
  void RestoreOutputAfterDsd();
  bool SetOutputMode(int32_t mode);
  const std::vector<KsMenuEntry>& BuildKsDeviceMenu();
  void AddKsMenuEntry(KsMenuEntry entry);
  bool SwitchKsDevice(size_t index);
  const std::vector<KsMenuEntry>& KsMenu() const { return ksMenu_; }

  // --- state read by the windows
  bool PlayIntent() const { return playIntent_; }
  // The user no longer means the track to play (its file is taken away for a while).
  void ClearPlayIntent() { playIntent_ = false; }
  bool OpenPending() const { return openPending_.load(); }
  // The open in flight on the pool: where its track starts (below 0: at the top) and whether it
  // waits there paused.
  double PendingStart() const { return pendingStart_; }
  bool PendingPaused() const { return pendingPaused_; }
  uint64_t OpenGeneration() const { return openGeneration_.load(); }
  // How many times a track was given to the Player to open, here or on the pool.
  uint64_t OpensTried() const { return opensTried_.load(); }
  bool DsdInUse() const { return dsdInUse_; }
  int32_t PendingSkipDirection() const { return pendingSkipDirection_; }

 private:
  bool IndexInQueue() const;
  void ForgetNowPlaying();
  void AfterOpenBookkeeping();
  void FullReset();
  // The skip walk's steps (see walk_).
  bool WalkOn();
  bool EndWalk(bool result);
  void EndSkipWalk();
  bool MarksHold() const;
  void MarkCurrentMissing();
  // Whether the current entry is one found missing (or another entry of its path, then marked).
  bool MarkedHere();
  // The current index as it is once the entries found missing are removed.
  int32_t ShownIndex();
  // From an entry found missing to the next one in list order not found so; false at the end.
  bool StepPastMissing();
  // Next or the step back, passing over the entries found missing; false when there is none.
  bool StepOn(int32_t direction);
  // The entries found missing leave the queue, then the other lists and the library.
  // The removal pass; one in the middle of the walk leaves its save to the walk's end.
  void RemoveFoundMissing(bool midWalk = false);
  // The library forgets the paths found missing since it was last told.
  void TellLibrary();
  // Where a walk ends: the heap's free pages are given back once it let go of many found paths.
  void GiveBackWhatWasLetGo();
  // Where the walk ends: how many entries it passed over without naming them, in one line.
  void TellPassedOver();
  // The now-playing update after a switch without a restart (the stream line included).
  void NowPlayingUpdateAfterSwitch();
  void CommonTail();
  void RunOpenTask(uint64_t generation, const MediaSource::Location& location, double startSeconds);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  PlayQueue& queue_;
  TransportPlayer& player_;
  PlaybackHost& host_;
  PlaybackBrowsing& browsing_;
  PlaybackDialogs& dialogs_;

  bool playIntent_ = false;
  bool dsdInUse_ = false;
  std::vector<KsMenuEntry> ksMenu_;
  // The failure the last busy box showed, while its notice may still come (until a notice is
  // taken or the Player's thread is seen ended): that notice is not shown again.
  std::string busyFailureShown_;

  // The asynchronous open. The open task shares this with the controller: under its lock it
  // opens the Player only while the controller is alive and the generation is the task's.
  struct OpenShared {
    std::mutex lock;  // the open lock
    bool alive = true;
  };
  std::shared_ptr<OpenShared> openShared_ = std::make_shared<OpenShared>();
  std::atomic<uint64_t> openGeneration_{0};
  std::atomic<uint64_t> opensTried_{0};
  std::atomic<bool> openPending_{false};
  std::u16string pendingPath_;
  double pendingStart_ = -1;
  int32_t pendingSkipDirection_ = 1;
  bool pendingPaused_ = false;  // the open in flight ends paused, and never moves on

  // The skip walk. The deleted files it finds stay listed, marked, until it ends (or half the
  // list is marked), then leave each list in one pass: the walk costs the same for each entry.
  struct SkipWalk {
    uint64_t generation = 0;  // of the slice posted; raised when the walk ends
    bool goesOn = false;      // a slice is posted
    int32_t direction = 1;
    double start = -1;
    size_t attempt = 0;
    size_t attempts = 0;
    std::vector<bool> marked;  // queue positions found missing (the queue's length)
    size_t markedCount = 0;
    // Each path found missing, once, held compactly: half a huge list's paths are found before
    // a pass lets them go.
    CompactPathSet found;
    size_t libraryTold = 0;                   // of found's paths, those the library forgot
    uint64_t queueEdits = 0;                  // the queue's edits the marks stand for
    int32_t countedAt = -1;                   // where markedBefore was counted
    size_t markedBefore = 0;                  // marked positions ahead of countedAt
    bool saveOwed = false;  // a pass in the middle of the walk removed entries, unsaved
    size_t letGo = 0;       // found paths the passes let go since the walk began
    size_t passedOver = 0;  // entries passed over since the walk began, named or not
    bool quiet = false;  // the entry being tried is past the named ones: its failure says nothing
  };
  SkipWalk walk_;
};
