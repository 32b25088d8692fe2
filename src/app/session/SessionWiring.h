#pragma once
// The application object's session member (private to src/app): the path intake with the
// single-instance listener, the session store with the record loaded at start-up, and the state of
// the deferred start-up audio.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/intake/AppIntake.h"
#include "app/session/SessionRestorePlan.h"
#include "dialogs/ProgressWindow.h"
#include "foundation/SessionState.h"
#include "foundation/SessionWriter.h"
#include "media/SessionStore.h"

class LibraryBrowser;
class SessionPackedList;
class SkinApp;

// How long the deferred start-up audio waits for its track to answer.
inline constexpr uint32_t kStartupProbeMs = 500;
// How long the UI loop waits for input at a time while intake work runs on another thread.
inline constexpr int kIntakePumpMs = 20;
// A queue list at least this long (as long as the intake packs off the UI thread) is written at
// the shut-down only from its packing made beforehand, and only when no record of it is being
// written already: a huge list's writing takes a large part of the second a stop may take.
inline constexpr size_t kShutdownWriteLongList = MediaIntake::kShownCopyOffThreadPaths;

class SessionWiring {
 public:
  SessionWiring(SkinApp& app, const std::u16string& sessionPath);
  ~SessionWiring();
  SessionWiring(const SessionWiring&) = delete;
  SessionWiring& operator=(const SessionWiring&) = delete;

  // Loads and checks session.json and carries the plan out (queue, lists, equalizer, window
  // place); a second call does nothing.
  void Restore(bool commandLinePaths);
  // The library-backed queue the session stored as its category and order, rebuilt from the
  // media library of the panes; false when the library does not list it.
  bool RestoreLibraryQueue();
  // The ZIP or URL list that played when the session was saved becomes the queue again, and the
  // start-up audio is armed there.
  void ActivatePlayingMediumList(LibraryBrowser& browser, bool zipRestored, bool urlRestored);
  // The deferred start-up audio: the restored entry opened at its position, playing or paused.
  // Posts WM_APP_RESTORE_SATELLITES afterwards.
  void RunDeferredStartup();
  void StartRestoredTrack();
  // temporaryCopyLeft, queueItemsLeft: see CaptureSessionRecord.
  SessionState Capture(bool* temporaryCopyLeft = nullptr, bool* queueItemsLeft = nullptr);
  // Captures the record on the UI thread and hands it to the writer; the shut-down's save waits
  // until it is written.
  void Save();
  // Waits until every record handed to the writer is written, and reports a failed write.
  void FinishPendingWrite();
  // The shut-down begins: notes whether a record is being written, then waits for it, unless it
  // holds a long list: that one is left to finish while the shut-down goes on, and the
  // shut-down writes no record of its own.
  void FinishWritesForShutdown();
  // Whether the long record the shut-down did not wait for is still being written, just before
  // the process ends without it. The first record of a session (no file yet) loses its
  // temporary: the next start would read it, cut, as the session.
  bool EndLeftWrite();
  // Reports a write that failed since the last look (the UI thread's periodic check).
  void ReportFinishedWrites();
  // No record waits to be written or is being written.
  bool WritesIdle() const { return writer_.Idle(); }
  // A packed snapshot of the queue's list as the queue holds it now: the saves write the list
  // from it until the list changes.
  void OfferPackedQueue(std::shared_ptr<const SessionPackedList> packed);
  // The entries flagged in removed left the queue's list in one edit (its stamp before given): a
  // packed snapshot that held the list before it becomes one of what is left, packed on the
  // writer's thread when a save reads it.
  void FollowQueueRemoval(uint64_t stampBefore, std::vector<bool> removed);

  SkinApp& app;
  std::unique_ptr<AppIntake> intake;
  std::unique_ptr<ProgressWindow> progress;  // the modal window of a large batch, while it shows
  SessionStore store;
  SessionState loaded;  // what the start-up read (defaults when nothing loaded)
  bool loadedOk = false;
  RestorePlan plan;
  bool startArmed = false;  // the deferred start-up audio opens the queue's current entry
  bool active = false;      // saving is on (the interactive run)
  bool restored = false;
  bool framePresented = false;
  bool mainMapped = false;       // the main window is on the screen (OnMainWindowMapped)
  bool deferredWaiting = false;  // the start-up audio waits for the first frame and the map
  bool deferredDone = false;
  // The start-up audio opened nothing (its track was unreachable or did not open): until the
  // program opens a track or the list moves, the saved resume point stays as it was read.
  bool resumeHeld = false;
  uint64_t resumeHeldOpens = 0;
  int32_t resumeHeldIndex = -1;
  // A batch is being opened (its files are probed while the windows keep answering): another
  // hand-off waits for it, a drop meanwhile is left out.
  bool opening = false;
  // The main window was asked to close while the batch opened: it closes once the batch is done.
  bool closeAfterOpening = false;
  // The batch's steps ask for saves that its final save makes for them (set while it opens).
  bool holdSaves = false;
  // The shut-down's own save comes next: what its earlier steps ask for (the end of a skip walk
  // removing what it found) is written by it.
  bool finalSaveAhead = false;
  // A skip walk's pass in the middle of the walk is removing what it found: the walk saves once
  // it ends (a save for each pass would pack and write a huge list again and again).
  bool walkHoldsSaves = false;
  // The window the listener's wake-up goes to (any thread); 0 until the main window exists.
  std::atomic<uint64_t> wakeTarget{0};

 private:
  // The packed snapshot of the queue's list for this save: the kept one while the list is as it
  // was when packed, else a new one (packed here, kept for the saves after).
  std::shared_ptr<const SessionPackedList> PackedQueue();
  // Whether the kept snapshot still holds the queue's list.
  bool PackedQueueCurrent() const;

  // The queue's list packed, with what the queue was like then: its edit count, the list's stamp
  // and its count. The stamp changes with every change of the list, also one put in whole.
  std::shared_ptr<const SessionPackedList> packedQueue_;
  uint64_t packedEdits_ = 0;
  uint64_t packedStamp_ = 0;
  size_t packedCount_ = 0;
  // The length of the queue's list in the last record handed to the writer; whether one was.
  size_t handedCount_ = 0;
  bool handedAny_ = false;
  // The start had paths: the queue was not restored, and the session's list waits beside it as
  // the temporary list until the paths go in front of it.
  bool listAsideAtStart_ = false;
  // A record with a long list was being written when the shut-down began: it was left to finish
  // without the shut-down waiting.
  bool leftWriting_ = false;
  // The terminal heard that a record was not saved: every later failure of the run goes to the
  // log only, as the window's message comes once too.
  bool notSavedTold_ = false;
  // Whether the shut-down's record is left out: a long record was left being written (it, or the
  // file before it, is the session), or the queue's list is long and not packed yet (the file
  // keeps the session before it, whole), or a start's paths never went in and nothing was
  // written since (a record of the empty queue would lose the list the session had). Logs why.
  bool ShutdownKeepsFile(bool queueItemsLeft);
  // Serialises and writes the captured records in order (ends before store does).
  SessionWriter writer_;
};
