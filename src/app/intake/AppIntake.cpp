/*
 * Gathers paths to open, expands them into playable entries and carries the intake's requests to
 * the interface. Hand-offs from other processes land in a locked inbox; DrainHandOffs moves them
 * to the waiting queue and arms a timer, after which the Take methods empty that queue from the
 * front. The remaining methods answer media_ through the hooks or the library browser, with a
 * fallback for some while no browser exists. Only the inbox has a lock, so the waiting queue must
 * stay on one thread.
 */
#include "app/intake/AppIntake.h"

#include <filesystem>
#include <unordered_set>

#include "app/session/SessionCapture.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "foundation/Text.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"

namespace {

constexpr char kProgressTitleKey[] = "msg.import_progress_title";
constexpr char kPreparingKey[] = "msg.rip_preparing";
constexpr char kScanningKey[] = "msg.import_scanning";

}  // namespace

AppIntake::AppIntake(PlayQueue& queue, Hooks hooks, ListSnapshots* lists)
    : queue_(queue), hooks_(std::move(hooks)), media_(*this, queue, lists) {}

// The listener's callback captures this object, so listening must end before the members go.
AppIntake::~AppIntake() { StopListening(); }

bool AppIntake::Listen(std::unique_ptr<instance::SingleInstance> instance) {
  StopListening();
  // Any earlier instance has already been released here, so a null or lockless argument leaves
  // nothing listening.
  if (!instance || !instance->HoldsLock()) return false;
  instance_ = std::move(instance);
  return instance_->Listen([this](std::vector<std::u16string> paths) {
    {
      // The lock covers just the push and is gone before wakeUi runs, so a hook that drains the
      // inbox at once does not deadlock.
      std::lock_guard lock(inboxMutex_);
      inbox_.push_back(std::move(paths));
    }
    if (hooks_.wakeUi) hooks_.wakeUi();
  });
}

void AppIntake::StopListening() {
  // The null check and the reset let this run repeatedly, or before any Listen.
  if (instance_) instance_->Release();
  instance_.reset();
}

void AppIntake::DrainHandOffs() {
  std::vector<std::vector<std::u16string>> taken;
  {
    std::lock_guard lock(inboxMutex_);
    // Takes the whole inbox under the lock and handles it outside, so new hand-offs are not held
    // up. Those that arrive meanwhile wait for the next drain.
    taken.swap(inbox_);
  }
  for (const std::vector<std::u16string>& paths : taken) {
    // A hand-off without paths has nothing to open and just raises the window.
    if (paths.empty()) {
      if (hooks_.raiseWindow) hooks_.raiseWindow();
      continue;
    }
    RuntimeLog::Instance().Printf("instance: %zu path(s) handed over", paths.size());
    QueuePendingOpenPaths(paths);
  }
}

void AppIntake::QueuePendingOpenPaths(const std::vector<std::u16string>& paths) {
  if (paths.empty()) return;
  Waiting handed;
  // This key set lasts for one hand-off. Repeats across several hand-offs are dealt with in
  // TakePendingIntakePaths, which keeps one set for the run.
  std::unordered_set<std::u16string> keys;
  instance::QueuePendingPaths(handed.paths, keys, paths);
  waiting_.push_back(std::move(handed));
  if (hooks_.armOpenTimer) hooks_.armOpenTimer();
}

void AppIntake::QueueWaitingPaths(IntakeRoad road, std::vector<std::u16string> paths) {
  if (paths.empty()) return;
  // Hand-offs take the path with the duplicate keys, while the other roads keep their paths
  // exactly as given.
  if (road == IntakeRoad::HandOff) {
    QueuePendingOpenPaths(paths);
    return;
  }
  waiting_.push_back({road, std::move(paths)});
  if (hooks_.armOpenTimer) hooks_.armOpenTimer();
}

std::optional<IntakeRoad> AppIntake::NextWaitingRoad() const {
  if (waiting_.empty()) return std::nullopt;
  // Only the front is looked at, so batches are served in the order they came, whatever their
  // road.
  return waiting_.front().road;
}

std::vector<std::u16string> AppIntake::TakeWaitingPaths() {
  // A hand-off at the front stays queued for TakePendingIntakePaths. An empty result can therefore
  // mean that the other method is due; NextWaitingRoad tells which.
  if (waiting_.empty() || waiting_.front().road == IntakeRoad::HandOff) return {};
  std::vector<std::u16string> paths = std::move(waiting_.front().paths);
  waiting_.pop_front();
  return paths;
}

size_t AppIntake::PendingCount() const {
  size_t count = 0;
  // Counts paths before expansion, so a folder counts as one.
  for (const Waiting& waiting : waiting_) count += waiting.paths.size();
  return count;
}

std::vector<std::u16string> AppIntake::TakePendingOpenPaths() {
  return IntakeTexts(TakePendingIntakePaths());
}

IntakePaths AppIntake::TakePendingIntakePaths() {
  // A run of hand-offs within the timer's wait is one batch, in the order they came (a shell
  // starting one process per file opens the files as one list, the first playing); a path handed
  // again stays where it first came.
  std::vector<std::vector<std::u16string>> handed;
  std::unordered_set<std::u16string> keys;
  // Stops at the first batch of another road. With two hand-offs, a batch of another road and a
  // third hand-off, the first two merge and the third waits its turn.
  while (!waiting_.empty() && waiting_.front().road == IntakeRoad::HandOff) {
    std::vector<std::u16string> fresh;
    instance::QueuePendingPaths(fresh, keys, waiting_.front().paths);
    handed.push_back(std::move(fresh));
    waiting_.pop_front();
  }
  std::vector<std::u16string> raw;
  for (std::vector<std::u16string>& paths : handed)
    raw.insert(raw.end(), std::make_move_iterator(paths.begin()),
               std::make_move_iterator(paths.end()));
  handed.clear();
  IntakePaths expanded;
  std::vector<LeftOutPath> leftOut;
  // A batch that grows to the progress window's size while its folders are read shows the window
  // from then on, counting what was found.
  std::atomic<size_t> found{0};
  bool shown = false;
  const auto onRound = [&] {
    const size_t n = found.load(std::memory_order_relaxed);
    if (n < MediaIntake::kProgressWindowThreshold) return;
    // Opens once, on the first round at or over the threshold; later rounds only change the text.
    // The total is unknown while folders are still being read, so the progress is given as 0 of 0.
    if (!shown) ProgressOpen(Text(kProgressTitleKey, {}), Text(kPreparingKey, {}));
    shown = true;
    ProgressUpdate(0, 0, Text(CountKey(kScanningKey, n).c_str(), {LocalizeNumberWide(n)}));
  };
  const bool finished = RunWhileAnswering(
      [&](const std::atomic<bool>& cancel) {
        for (std::u16string& text : raw) {
          // Checked between paths here, and also handed to ExpandOpenPath so that it can be seen
          // inside one large folder.
          if (cancel.load(std::memory_order_relaxed)) return;
          MediaSource::Location path(std::move(text));
          // A stream has no folder to read and goes into the list as it is.
          if (path.IsNetworkStream()) {
            expanded.push_back({std::move(path)});
          } else {
            ExpandOpenPath(path, expanded, &cancel, &found, &leftOut);  // counts a folder's files
          }
          // Sets the count to the list's real size after each path, whatever was counted during
          // the expansion.
          found.store(expanded.size(), std::memory_order_relaxed);
        }
      },
      onRound);
  // A cancelled batch is given up whole: the entries found so far are discarded, and its paths
  // have already left the waiting queue. raw still has its size for the log, though its texts may
  // have been moved out.
  if (!finished) {
    if (shown) ProgressClose();
    RuntimeLog::Instance().Printf("intake: cancelled while reading %zu handed path(s)", raw.size());
    return {};
  }
  // What was left out is told once for the hand-off, as a drop tells it.
  media_.TellLeftOut(leftOut);
  return expanded;
}

void AppIntake::Report(const std::string& line) {
  if (hooks_.report) {
    hooks_.report(line);
  } else {
    IntakeHost::Report(line);
  }
}

void AppIntake::SetUrlTitle(const std::u16string& url, const std::u16string& title) {
  // Before the panes exist (a list given at start) the title waits in the lists they will share.
  if (LibraryBrowser* browser = Browser()) {
    browser->SetUrlTitle(url, title, false);
  } else {
    // The lists outlast this call, so the browser can find the title in them once it exists.
    StoreUrlTitle(media_.Lists().urlTitles, url, title, false);
  }
}

std::u16string AppIntake::Text(const char* key, const std::vector<std::u16string>& args) {
  // Text without arguments skips the formatting step and is used just as it was localized.
  return args.empty() ? std::u16string(Localize(key)) : LocalizeFormat(key, args);
}

void AppIntake::ShowMessage(const char* captionKey, const std::u16string& text, bool warning) {
  // Hooks are optional: here and in the similar methods below, an unset one turns the call into
  // nothing.
  if (hooks_.message) hooks_.message(captionKey, text, warning);
}

void AppIntake::ProgressOpen(const std::u16string& title, const std::u16string& text) {
  if (hooks_.progressOpen) hooks_.progressOpen(title, text);
}

void AppIntake::ProgressUpdate(int64_t done, int64_t total, const std::u16string& text) {
  if (hooks_.progressUpdate) hooks_.progressUpdate(done, total, text);
}

bool AppIntake::ProgressPump() { return hooks_.progressPump ? hooks_.progressPump() : true; }

void AppIntake::ProgressClose() {
  if (hooks_.progressClose) hooks_.progressClose();
}

bool AppIntake::RunBackgroundJob(const std::u16string& title, const std::u16string& firstText,
                                 const IntakeJob& job) {
  if (hooks_.runJob) return hooks_.runJob(title, firstText, job);
  // Without a hook the job runs to its end on the calling thread. Its cancel flag stays false and
  // its progress function is empty, so a job must test that function before calling it. The result
  // is true because nothing could cancel the job.
  const std::atomic<bool> never{false};
  job(never, IntakeProgressFn());
  return true;
}

bool AppIntake::RunWhileAnswering(const IntakeWork& work, const IntakeRound& onRound) {
  // Without a hook the base class runs the work in its own way, with the same two callbacks.
  if (hooks_.runWhileAnswering) return hooks_.runWhileAnswering(work, onRound);
  return IntakeHost::RunWhileAnswering(work, onRound);
}

void AppIntake::SaveSession() {
  if (hooks_.saveSession) hooks_.saveSession();
}

void AppIntake::NotifyPlaylistChanged() {
  if (hooks_.playlistChanged) hooks_.playlistChanged();
}

void AppIntake::OfferQueueCopy(PathList copy) {
  if (LibraryBrowser* browser = Browser()) browser->OfferQueueCopy(std::move(copy));
}

void AppIntake::OfferPackedQueue(std::shared_ptr<const SessionPackedList> packed) {
  if (hooks_.queuePacked) hooks_.queuePacked(std::move(packed));
}

void AppIntake::PlayAtIndex(int32_t index) {
  if (hooks_.playAtIndex) hooks_.playAtIndex(index);
}

void AppIntake::SnapshotPlayingList() {
  // The browser takes its own snapshot when there is one. Otherwise the state is copied straight
  // from the queue, by the kind of its source.
  if (LibraryBrowser* browser = Browser()) {
    browser->SnapshotPlayingList();
    return;
  }
  switch (queue_.sourceKind) {
    case PlaylistSource::Temporary: {
      TemporaryListSnapshot& temp = media_.TemporarySnapshot();
      temp.items = queue_.items.ToVector();
      temp.index = queue_.index;
      temp.mode = queue_.mode;
      // An empty queue overwrites the earlier snapshot too and marks it as not present.
      temp.present = !temp.items.empty();
      break;
    }
    case PlaylistSource::Cd:
    case PlaylistSource::Zip:
      SnapshotCdOrZipList();
      break;
    default:  // saved playlists live in their store; categories come from the library
      break;
  }
}

void AppIntake::SnapshotCdOrZipList() {
  if (LibraryBrowser* browser = Browser()) {
    browser->SnapshotCdOrZipList();
    return;
  }
  // Without a browser only archives are stored from here; a disc leaves this method with nothing
  // done, and so does an empty queue.
  if (queue_.sourceKind != PlaylistSource::Zip || queue_.items.empty()) return;
  std::u16string archive;
  std::u16string entry;
  // The first item stands for the whole queue: its address gives the archive, and an address
  // without one ends the snapshot.
  ZipAudio::ParseZipAudioUrl(queue_.items.front(), archive, entry);
  if (archive.empty()) return;
  // The name is the list's own without its mark and without a final ".zip" in any letter case, so
  // "Live.ZIP" gives "Live". A name of just ".zip" ends up empty and falls back to the archive's
  // file name without extension, then to "zip".
  std::u16string name = StripListMark(queue_.sourceName, Text("name.zip_mark", {}));
  if (name.size() >= 4 && EqualsNoCase(std::u16string_view(name).substr(name.size() - 4), u".zip"))
    name.resize(name.size() - 4);
  if (name.empty())
    name = PathFromBytes(std::filesystem::path(PathToBytes(archive)).stem().native());
  if (name.empty()) name = u"zip";
  media_.StoreZipPlaylist(archive, name, queue_.items.ToVector(), queue_.index,
                          static_cast<int32_t>(queue_.mode));
}

bool AppIntake::BrowseMatchesPlaying() {
  LibraryBrowser* browser = Browser();
  // Without a browser no list is on show, so the answer is false.
  return browser && browser->BrowseMatchesPlaying();
}

void AppIntake::SetBrowseRows(const PathList& rows) {
  LibraryBrowser* browser = Browser();
  if (!browser) return;
  // A list paged from the queue reads the queue's list (the rows given) itself.
  if (browser->Browse().pagesQueue) {
    browser->ShowQueueList();
    return;
  }
  browser->Browse().baseRows = rows;
  browser->RebuildBrowseRows();
}

void AppIntake::SetBrowseZipArchive(const std::u16string& archive) {
  if (LibraryBrowser* browser = Browser()) browser->Browse().zipArchive = archive;
}

void AppIntake::RebuildLibraryPaneRows(bool keep) {
  if (LibraryBrowser* browser = Browser()) browser->RebuildLibraryPaneRows(keep);
}

void AppIntake::ClearLibraryPlaySource() {
  if (LibraryBrowser* browser = Browser()) {
    browser->ClearLibraryPlaySource();
  } else {
    // Resets the play source in the shared lists, so the browser does not start with an old one.
    media_.Lists().libraryPlay = LibraryPlaySource();
  }
}

void AppIntake::SelectPlayingListRow() {
  if (LibraryBrowser* browser = Browser()) browser->SelectPlayingListRow();
}

void AppIntake::SaveActiveListToStore() {
  if (LibraryBrowser* browser = Browser()) {
    browser->SaveActiveListToStore();
  } else {
    // With no browser there is no active list to write, so the whole session is saved instead.
    SaveSession();
  }
}

bool AppIntake::ListAcceptsDrops() {
  LibraryBrowser* browser = Browser();
  // Drops are accepted before the browser exists. After that they need the playlist view and a
  // list that can be changed.
  return !browser || (browser->ViewMode() == kViewPlaylists && !browser->ShownListIsReadOnly());
}

void AppIntake::AddDroppedPathsToBrowseList(CompactPaths paths) {
  if (LibraryBrowser* browser = Browser()) browser->AddDroppedPathsToBrowseList(std::move(paths));
}
