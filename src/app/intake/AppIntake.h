#pragma once
// The application's intake of paths: the hand-offs of second instances (received on the listening
// thread, copied into an inbox and taken by the UI thread), what waits for the main window's open
// timer, and the media intake of opened and dropped paths with the program's texts, message boxes
// and progress window. The rest of the application is reached through Hooks.
//
// What waits for the timer waits in the order it came: hand-offs, and the drops and chosen paths
// that came while a batch opened. Each opens in turn by its own road, so the last to come plays; a
// run of hand-offs within the open timer's wait is one batch in the order they came, its first
// path playing (a shell starting one process per file opens them as one list).

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/intake/MediaIntake.h"
#include "app/intake/SingleInstance.h"
#include "browser/LibraryBrowser.h"

// The roads by which paths come to be opened and played.
enum class IntakeRoad { HandOff, MainWindowDrop, OpenChooser };

class AppIntake final : public IntakeHost {
 public:
  struct Hooks {
    std::function<void(int32_t index)> playAtIndex;
    // Caption key or text, message, warning icon (else information).
    std::function<void(const char* caption, const std::u16string& text, bool warning)> message;
    // Runs a job under the progress window; null: the job runs here, uncancelled.
    std::function<bool(const std::u16string& title, const std::u16string& first, const IntakeJob&)>
        runJob;
    // The modal progress window of large batches (all null: no window).
    std::function<void(const std::u16string& title, const std::u16string& text)> progressOpen;
    std::function<void(int64_t done, int64_t total, const std::u16string& text)> progressUpdate;
    std::function<bool()> progressPump;
    std::function<void()> progressClose;
    // Tells the UI thread that the hand-off inbox holds something (any thread).
    std::function<void()> wakeUi;
    // A hand-off without paths: bring the main window to the front.
    std::function<void()> raiseWindow;
    // Arms the main window's one-shot open timer (350 ms; a new hand-off re-arms it).
    std::function<void()> armOpenTimer;
    // Runs work on another thread while the UI loop keeps running; false when cancelled. Null:
    // the work runs here.
    std::function<bool(const IntakeWork&, const IntakeRound&)> runWhileAnswering;
    std::function<void()> saveSession;
    // The queue's list packed off the UI thread (see IntakeHost::OfferPackedQueue).
    std::function<void(std::shared_ptr<const SessionPackedList>)> queuePacked;
    std::function<void()> playlistChanged;
    // One line for the error stream; null: stderr.
    std::function<void(const std::string& line)> report;
    // The library browsing of the panes; null (or returning null) before the panes exist.
    std::function<LibraryBrowser*()> browser;
  };

  // lists: where the temporary and ZIP lists wait (the application's); null: lists of its own.
  AppIntake(PlayQueue& queue, Hooks hooks, ListSnapshots* lists = nullptr);
  ~AppIntake() override;

  MediaIntake& Media() { return media_; }

  // Listens for second instances on the lock this process holds (the entry acquired it).
  bool Listen(std::unique_ptr<instance::SingleInstance> instance);
  void StopListening();
  // UI thread: takes what second instances handed over.
  void DrainHandOffs();
  // Queues paths for the open timer (the command line of the first start, hand-offs), each path
  // once.
  void QueuePendingOpenPaths(const std::vector<std::u16string>& paths);
  // Paths that came by another road while a batch opened: they wait for the timer behind what
  // came before them.
  void QueueWaitingPaths(IntakeRoad road, std::vector<std::u16string> paths);
  // The road of what waits first; nothing when nothing waits.
  std::optional<IntakeRoad> NextWaitingRoad() const;
  // What waits first when it came by another road than a hand-off (nothing else is taken).
  std::vector<std::u16string> TakeWaitingPaths();
  // The open timer: the run of hand-offs that waits first, in the order they came, each path
  // once, each expanded now (a folder becomes its files; stream addresses stay as they are), off the UI
  // thread. Empty when the expansion was cancelled.
  std::vector<std::u16string> TakePendingOpenPaths();
  // The same, each path parsed once and with what probing it found.
  IntakePaths TakePendingIntakePaths();
  // The paths that wait, of every road.
  size_t PendingCount() const;

  // --- IntakeHost
  std::u16string Text(const char* key, const std::vector<std::u16string>& args) override;
  void ShowMessage(const char* captionKey, const std::u16string& text, bool warning) override;
  void ProgressOpen(const std::u16string& title, const std::u16string& text) override;
  void ProgressUpdate(int64_t done, int64_t total, const std::u16string& text) override;
  bool ProgressPump() override;
  void ProgressClose() override;
  bool RunBackgroundJob(const std::u16string& title, const std::u16string& firstText,
                        const IntakeJob& job) override;
  bool RunWhileAnswering(const IntakeWork& work, const IntakeRound& onRound) override;
  void SaveSession() override;
  void NotifyPlaylistChanged() override;
  void OfferQueueCopy(PathList copy) override;
  void OfferPackedQueue(std::shared_ptr<const SessionPackedList> packed) override;
  void Report(const std::string& line) override;
  // A stream's title from an opened list, kept where the lists name streams (an earlier title
  // stays).
  void SetUrlTitle(const std::u16string& url, const std::u16string& title) override;
  void PlayAtIndex(int32_t index) override;
  // Saves the playing list into the snapshot of its kind (the temporary list, a ZIP list); every
  // step that puts another list into the queue calls it first.
  void SnapshotPlayingList() override;
  // The playing ZIP list into its stored list (nothing for other sources).
  void SnapshotCdOrZipList() override;
  // The browsing steps of the intake, served by the panes' browsing once it exists.
  bool BrowseMatchesPlaying() override;
  void SetBrowseRows(const PathList& rows) override;
  void SetBrowseZipArchive(const std::u16string& archive) override;
  void RebuildLibraryPaneRows(bool keep) override;
  void ClearLibraryPlaySource() override;
  void SelectPlayingListRow() override;
  void SaveActiveListToStore() override;
  bool ListAcceptsDrops() override;
  void AddDroppedPathsToBrowseList(CompactPaths paths) override;

 private:
  LibraryBrowser* Browser() const { return hooks_.browser ? hooks_.browser() : nullptr; }

  PlayQueue& queue_;
  Hooks hooks_;
  MediaIntake media_;
  std::unique_ptr<instance::SingleInstance> instance_;
  std::mutex inboxMutex_;
  std::vector<std::vector<std::u16string>> inbox_;  // guarded by inboxMutex_
  struct Waiting {
    IntakeRoad road = IntakeRoad::HandOff;
    std::vector<std::u16string> paths;
  };
  std::deque<Waiting> waiting_;  // UI thread, in the order it came
};
