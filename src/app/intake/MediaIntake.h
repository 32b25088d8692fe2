#pragma once
// Media intake: turns a batch of paths (files, folders, M3U lists, ZIP archives and their members)
// into what the play queue plays, and says which entry to start. Loose files go to the front of
// the temporary list; each archive becomes a ZIP list. Drops on the main window open and play;
// drops on the track list add to the shown list; dropped folders are scanned in depth afterwards
// on a background job, a newer scan making an older one give up. UI thread, except the jobs.
//
// The rest of the controller (progress window, message boxes, browsing, the lists' store) is
// reached through IntakeHost, so the rules here are tested against a recording host.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/intake/PathIntake.h"
#include "browser/ListSnapshots.h"
#include "foundation/SessionPackedList.h"
#include "foundation/ZipPlaylistState.h"
#include "lib/text/TerminalText.h"
#include "library/PlayQueue.h"

// A background job: runs with the cancel flag and a progress reporter (done, total, text; total 0
// is a marquee). Every job reads the flag at least every 32 files or 4096 paths.
using IntakeProgressFn = std::function<void(int64_t done, int64_t total, const std::u16string&)>;
using IntakeJob = std::function<void(const std::atomic<bool>& cancel, const IntakeProgressFn&)>;
// Work on paths that may take long (probing files): runs with the cancel flag, which it reads at
// least every 32 paths.
using IntakeWork = std::function<void(const std::atomic<bool>& cancel)>;
// Runs on the UI thread between the rounds of its loop while work runs (it may show progress).
using IntakeRound = std::function<void()>;

class IntakeHost {
 public:
  virtual ~IntakeHost() = default;

  // The localised text of a key with {0}, {1} filled.
  virtual std::u16string Text(const char* key, const std::vector<std::u16string>& args = {}) = 0;
  // Message boxes (caption key, text, warning icon or information icon).
  virtual void ShowMessage(const char* captionKey, const std::u16string& text, bool warning) = 0;

  // The modal progress window of large batches.
  virtual void ProgressOpen(const std::u16string& title, const std::u16string& text) = 0;
  virtual void ProgressUpdate(int64_t done, int64_t total, const std::u16string& text) = 0;
  // Pumps messages; false once the user cancelled.
  virtual bool ProgressPump() = 0;
  virtual void ProgressClose() = 0;
  // Runs a job under the progress window, pumping until it returns; false when cancelled.
  virtual bool RunBackgroundJob(const std::u16string& title, const std::u16string& firstText,
                                const IntakeJob& job) = 0;
  // One line for the program's log (the error stream): what happened to a batch.
  virtual void Report(const std::string& line) {
    std::fprintf(stderr, "zelvo: %s\n", TerminalText(line).c_str());
  }
  // Runs work off the UI thread while the windows keep answering (the progress window, when it
  // shows, keeps pumping), with onRound (may be empty) between the loop's rounds; false when it
  // was cancelled (Cancel, or the program closing). Here: at once, on this thread.
  virtual bool RunWhileAnswering(const IntakeWork& work, const IntakeRound& onRound) {
    const std::atomic<bool> never{false};
    work(never);
    if (onRound) onRound();
    return true;
  }

  // Browsing and the lists' store.
  virtual bool BrowseMatchesPlaying() { return false; }
  virtual void SetBrowseRows(const PathList& /*rows*/) {}
  virtual void SetBrowseZipArchive(const std::u16string& /*archive*/) {}
  virtual void RebuildLibraryPaneRows(bool /*keep*/) {}
  virtual void SnapshotPlayingList() {}
  virtual void SnapshotCdOrZipList() {}
  virtual void ClearLibraryPlaySource() {}
  virtual void SelectPlayingListRow() {}
  virtual void SaveActiveListToStore() {}
  virtual void NotifyPlaylistChanged() {}
  // A copy of the queue's list made off the UI thread, for the shown playing list to take rather
  // than copy the list on the UI thread; an empty list drops one not taken.
  virtual void OfferQueueCopy(PathList /*copy*/) {}
  // The queue's list as it is now, packed off the UI thread: the session's saves take it rather
  // than pack the list on the UI thread, until the list changes.
  virtual void OfferPackedQueue(std::shared_ptr<const SessionPackedList> /*packed*/) {}
  virtual void SaveSession() {}
  virtual void SetUrlTitle(const std::u16string& /*url*/, const std::u16string& /*title*/) {}
  // Track-list drops: whether the left pane shows the playlists view with a list that takes drops
  // (not the CD, ZIP or URL list), and adding to the shown list.
  virtual bool ListAcceptsDrops() { return true; }
  virtual void AddDroppedPathsToBrowseList(CompactPaths /*paths*/) {}

  virtual void PlayAtIndex(int32_t index) = 0;
  // The main window still exists and no session clear is pending.
  virtual bool CanScheduleWork() { return true; }
};

class MediaIntake {
 public:
  // Batches of this many paths or more run under the progress window.
  static constexpr size_t kProgressWindowThreshold = 100;
  // A batch at least this long has the shown playing list's copy of it and its packed snapshot
  // for the session's saves made off the UI thread.
  static constexpr size_t kShownCopyOffThreadPaths = 20000;
  // A single M3U list at least this long is read as a background job.
  static constexpr uint64_t kM3uJobBytes = 32768;

  // lists: where the temporary and ZIP lists wait (the application's); null: lists of its own.
  MediaIntake(IntakeHost& host, PlayQueue& queue, ListSnapshots* lists = nullptr);

  // Opens a batch; the queue index to play, or -1.
  int32_t OpenFilesWithProgress(const IntakePaths& paths, bool resolve);
  int32_t OpenFilesWithProgress(const PathList& paths, bool resolve);
  int32_t OpenZipLists(std::vector<ZipPlaylistState> groups, std::u16string preferred);
  int32_t ActivateZipList(const PathList& members, std::u16string name);
  // Stores (or updates) an archive's list.
  void StoreZipPlaylist(const std::u16string& archive, const std::u16string& name,
                        const PathList& members, int32_t index, int32_t mode);
  const ZipPlaylistState* FindZipPlaylist(const std::u16string& archive) const;

  void HandleMainWindowDrop(const PathList& dropped);
  void HandleListDrop(const PathList& dropped, bool interactive);
  // The lists' entries in order (a long list read as a background job), held compactly as they
  // are read, their streams' titles kept; when they hold none, the message saying why.
  CompactPaths ExpandM3uDropFiles(const PathList& files);

  // Names the paths a hand-off or a drop left out, with their reasons and the count of the rest,
  // once for the batch: on one line of the runtime log and the program's log, and in one message
  // for the user of the window.
  void TellLeftOut(const std::vector<LeftOutPath>& leftOut);

  void ScheduleFolderDropDeepScan(const PathList& folders, bool playFirst, bool addToList);
  void OnFolderDeepScanDone(uint64_t generation);
  void CancelFolderDeepScan();
  uint64_t ScanGeneration() const { return scanGeneration_.load(); }

  std::vector<ZipPlaylistState>& ZipPlaylists() { return zipPlaylists_; }
  TemporaryListSnapshot& TemporarySnapshot() { return temporary_; }
  ListSnapshots& Lists() { return *lists_; }

 private:
  class BatchProgress;
  // A resolving open of a batch with lists: the lists are read, their entries classified (those
  // that name audio files are taken by name) and cleared of repeats off the UI thread; then as
  // any batch.
  int32_t OpenListsWithProgress(const IntakePaths& paths, const PathList& lists);
  // The one reading of lists that every road takes (a start, a hand-off, a drop, a chooser): each
  // entry of each list in file order to onEntry (which may move from it), never holding a list
  // whole; the streams' titles and what else the reading found in read. eachList, when given,
  // hears before and after each list (its position, the count). Any thread.
  struct ListsRead {
    bool hls = false;
    bool readFailed = false;
    bool empty = false;
    bool finished = false;  // every list was read to its end
    size_t entries = 0;
    std::vector<std::pair<std::u16string, std::u16string>> streamTitles;  // address, title
  };
  static void ReadListEntries(const PathList& lists,
                              const std::function<void(std::u16string& entry)>& onEntry,
                              ListsRead& read, const std::atomic<bool>& cancel,
                              const std::function<void(size_t done, size_t total)>& eachList = {});
  // The reading's end on the UI thread: the titles stored; no entry at all tells why.
  void TellListsRead(const ListsRead& read);
  // The classified batch into the queue: archives stored or opened, the files in front of the
  // temporary list; the entry to play, or -1. repeatsDropped: the files hold no repeats.
  // listed: the batch's files held compactly (its own list then empty), or null.
  int32_t OpenClassifiedBatch(OpenPathBatch& batch, BatchProgress& progress, bool repeatsDropped,
                              CompactPaths* listed = nullptr);
  // Shows the ZIP messages when nothing could be opened.
  void ShowZipProblems(const OpenPathBatch& batch, bool zipDropped, bool folders, bool m3u);
  // Names the first archive of the batch that could not be read, and why; nothing when none.
  void TellZipError(const OpenPathBatch& batch);
  std::vector<ZipPlaylistState> GroupsToStates(const OpenPathBatch& batch) const;
  struct DropParts;
  // parts: the drop read; the rest filled.
  bool TakeDrop(DropParts* parts, int32_t* zipIndex, bool saveStoredZips);

  IntakeHost& host_;
  PlayQueue& queue_;
  ListSnapshots ownLists_;
  ListSnapshots* lists_;
  std::vector<ZipPlaylistState>& zipPlaylists_;  // in lists_
  TemporaryListSnapshot& temporary_;             // in lists_

  std::atomic<uint64_t> scanGeneration_{0};
  std::mutex scanMutex_;
  PathList scanResults_;  // guarded by scanMutex_
  bool scanPlayFirst_ = false;
  bool scanAddToList_ = false;
};
