// Adding tracks to the shown list, at its end or before a row, and writing the shown and the
// playing list back to where they live: the play queue, the playlist store, the temporary list's
// snapshot. The CD, ZIP and URL lists take nothing.

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include "browser/BrowseVocabulary.h"
#include "browser/LibraryBrowser.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "library/PlaylistStore.h"

namespace {

constexpr size_t kProgressWindowPaths = 100;
// A batch at least this long is cleared (and packed for the session) off the UI thread.
constexpr size_t kOffThreadPaths = 20000;
constexpr int64_t kStages = 3;
constexpr char kAddCaption[] = "menu.track_add";
constexpr char kAddFailKey[] = "msg.add_fail";
constexpr char kSaveFailCaption[] = "msg.playlist_save_fail";

std::u16string CountText(size_t n) { return LocalizeNumberWide(n); }

// The progress window of a large batch; every step is skipped for a small one.
class AddProgress {
 public:
  AddProgress(BrowseHost& host, bool shown) : host_(host), shown_(shown) {
    if (shown_)
      host_.ProgressOpen(Localize("msg.import_progress_title"), Localize("msg.rip_preparing"));
  }
  ~AddProgress() { Close(); }
  // Shows a stage; false once the user cancelled.
  bool Stage(int64_t stage, const char* key, size_t count) {
    if (!shown_) return true;
    const std::u16string n = CountText(count);
    host_.ProgressUpdate(stage, kStages, LocalizeFormat(CountKey(key, count).c_str(), {n, n}));
    return host_.ProgressPump();
  }
  void Close() {
    if (shown_) host_.ProgressClose();
    shown_ = false;
  }

 private:
  BrowseHost& host_;
  bool shown_;
};

}  // namespace

bool LibraryBrowser::ShownListIsReadOnly() const {
  return browse_.kind == PlaylistSource::Cd || browse_.kind == PlaylistSource::Zip ||
         browse_.kind == PlaylistSource::Url;
}

bool LibraryBrowser::AddFilesToList(int32_t insertAt) {
  if (ShownListIsReadOnly()) return false;
  CompactPaths paths;
  if (!host_.PickAudioFiles(insertAt >= 0, &paths) || paths.empty()) return false;
  return AddPathsToBrowseList(std::move(paths), insertAt);
}

bool LibraryBrowser::AddFolderToList(int32_t insertAt) {
  if (ShownListIsReadOnly()) return false;
  PathList paths;
  if (!host_.PickAudioFolder(&paths) || paths.empty()) return false;
  return AddPathsToBrowseList(std::move(paths), insertAt);
}

bool LibraryBrowser::AddPathsToBrowseList(CompactPaths paths, int32_t insertAt) {
  return AddToShownList(std::move(paths), insertAt, true);
}

void LibraryBrowser::AddDroppedPathsToBrowseList(CompactPaths paths) {
  AddToShownList(std::move(paths), -1, false);
}

bool LibraryBrowser::AddToShownList(CompactPaths paths, int32_t insertAt, bool chosen) {
  if (paths.empty() || ShownListIsReadOnly()) return false;
  // A list still being read is read whole first: the new tracks go behind its own.
  SettleSavedListLoad();
  // A saved playlist that could not be read would be written over with only the new tracks.
  if (browse_.kind == PlaylistSource::Saved && !browse_.readError.empty()) {
    host_.ShowMessage(kAddCaption, Utf8ToWide(browse_.readError), true);
    return false;
  }
  AddProgress progress(host_, paths.size() >= kProgressWindowPaths);
  if (!progress.Stage(0, "msg.import_filtering", paths.size())) return false;
  // The playing list paged from the queue stays paged: the queue holds the list, and the new
  // entries go in there as they are held. Any other paged list is loaded whole.
  const bool queuePaged = browse_.pagesQueue && BrowseMatchesPlaying();
  if (browse_.PagesCompact() && !queuePaged) MaterializeCategoryList();
  // Duplicates count against the whole list, not the rows a find text or a page shows.
  PathList category;
  if (browse_.isVirtual && !queuePaged)
    category = AllPathsOfCategory(browse_.categoryKey, browse_.categoryView);
  const auto wholeList = [&]() -> PathsView {
    return queuePaged          ? PathsView(queue_.items)
           : browse_.isVirtual ? PathsView(category)
                               : PathsView(browse_.WholeList());
  };
  // The batch keeps its new entries in place: nothing is copied. A long batch is cleared off the
  // UI thread against a copy of the list, and when it becomes the whole queue it is packed for
  // the session's saves there too; the list changed meanwhile, it is cleared again here.
  const bool apart = paths.size() >= kOffThreadPaths;
  const bool packs = apart && queue_.items.empty() && BrowseMatchesPlaying();
  const uint64_t generation = displayWarmGeneration_;
  const uint64_t queueEdits = queue_.edits;
  const size_t wholeSize = wholeList().size();
  CompactPaths copy;
  if (apart && wholeSize > 0) {
    const PathsView whole = wholeList();
    copy = whole.Compact() ? *whole.Compact() : CompactPaths(*whole.Wide());
  }
  std::shared_ptr<SessionPackedList> packed;
  const auto clear = [&](PathsView against, const std::atomic<bool>& cancel) {
    std::vector<bool> kept;
    if (!MarkNewImportPaths(against, paths, kept, &cancel)) return false;
    paths.KeepMarked(kept);
    return true;
  };
  bool cleared = false;
  if (apart) {
    const bool finished = host_.RunWhileAnswering([&](const std::atomic<bool>& cancel) {
      cleared = clear(copy, cancel);
      if (!cleared || !packs || cancel.load(std::memory_order_relaxed)) return;
      packed = std::make_shared<SessionPackedList>();
      packed->Assign(paths);
    });
    copy = CompactPaths();
    if (!finished || !cleared) return false;
    if (generation != displayWarmGeneration_ || queueEdits != queue_.edits ||
        wholeSize != wholeList().size()) {
      packed.reset();
      const std::atomic<bool> never{false};
      clear(wholeList(), never);
    }
  } else {
    const std::atomic<bool> never{false};
    clear(wholeList(), never);
  }
  category = PathList();
  if (paths.empty()) {
    progress.Close();
    if (chosen) host_.ShowMessage(kAddCaption, Localize("msg.add_dup"), false);
    return true;
  }
  const size_t added = paths.size();
  if (!progress.Stage(1, "msg.import_adding", added)) return false;
  if (browse_.kind == PlaylistSource::Category) MakeBrowseListPlayQueue();
  if (!browse_.findText.empty()) ClearBrowseFilter();
  const bool insert = insertAt >= 0;
  if (insert) insertAt = static_cast<int32_t>(std::min<int64_t>(insertAt, browse_.RowCount()));
  if (BrowseMatchesPlaying()) {
    // Into an empty queue the batch's blocks are taken over (an append would copy them).
    const bool in = insert || queue_.items.empty() ? queue_.InsertAt(insertAt, std::move(paths))
                                                   : queue_.Append(paths);
    paths = CompactPaths();
    if (!in) {
      progress.Close();
      host_.ShowMessage(kAddFailKey,
                        queue_.lastError.empty() ? std::u16string(Localize(kAddFailKey))
                                                 : Utf8ToWide(queue_.lastError),
                        true);
      return false;
    }
    host_.QueueEdited();
    if (packed && packed->size() == queue_.items.size()) host_.OfferPackedQueue(std::move(packed));
    // A long list is paged from the queue rather than copied.
    ShowQueueList();
  } else {
    // Unfiltered now, the list is held once, as the rows.
    PathList& list = browse_.kind == PlaylistSource::Saved && !browse_.savedId.empty()
                         ? browse_.rows
                         : lists_.temporary.items;
    const size_t at = insert ? std::min<size_t>(insertAt, list.size()) : list.size();
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), paths.begin(), paths.end());
    paths = CompactPaths();
    if (&list == &lists_.temporary.items) {
      lists_.temporary.present = !list.empty();
      browse_.rows = list;
    }
    browse_.baseRows.clear();
  }
  if (insert && browse_.focusRow >= insertAt) browse_.focusRow += static_cast<int32_t>(added);
  // The tracks are in the list now: a cancel here would leave it unwritten, so it is not offered.
  progress.Stage(2, "msg.import_saving", added);
  RebuildLibraryPaneRows(true);
  SaveActiveListToStore();
  NotifyPlaylistChanged();
  progress.Close();
  if (insert) {
    EnsureBrowseTrackVisible(browse_.focusRow >= 0 ? browse_.focusRow
                                                   : insertAt + static_cast<int64_t>(added));
  }
  return true;
}

void LibraryBrowser::SaveActiveListToStore() {
  std::string written;
  std::string failed;  // the first saved list whose file kept its old tracks
  std::string error;
  const auto keep = [&](const std::string& id, bool saved) {
    if (saved || !failed.empty()) return;
    failed = id;
    error = playlists_->LastError();
  };
  const auto updateSavedRow = [this](const std::string& id, PathsView list) {
    const int32_t r = FindLibraryRow(PlaylistSource::Saved, id, {});
    if (r < 0) return;
    RefreshRowFrom(rows_[static_cast<size_t>(r)], list);
    UpdateLibraryRowCover(rows_[static_cast<size_t>(r)], false);
  };
  // An unreadable saved playlist is never written: its file keeps what it holds; nor is one whose
  // tracks are still being read.
  if (browse_.kind == PlaylistSource::Saved && !browse_.savedId.empty() &&
      browse_.readError.empty() && !SavedListLoading() && playlists_) {
    const PathsView list = ShownWholeList();
    if (BrowseMatchesPlaying()) {
      if (playlists_->FindSummary(browse_.savedId))
        keep(browse_.savedId, playlists_->SetTracks(browse_.savedId, queue_.items.ToVector()));
      if (queue_.sourceKind == PlaylistSource::Saved && queue_.sourceId == browse_.savedId)
        written = browse_.savedId;
    } else {
      PathList copy = list.ToVector();
      keep(browse_.savedId, playlists_->ReplaceTracks(browse_.savedId, std::move(copy)));
    }
    updateSavedRow(browse_.savedId, list);
  }
  if (queue_.sourceKind == PlaylistSource::Saved && !queue_.sourceId.empty() &&
      queue_.sourceId != written && playlists_) {
    if (playlists_->FindSummary(queue_.sourceId))
      keep(queue_.sourceId, playlists_->SetTracks(queue_.sourceId, queue_.items.ToVector()));
    updateSavedRow(queue_.sourceId, queue_.items);
  }
  if (!failed.empty()) {
    RevertSavedListToStore(failed);
    host_.ShowMessage(kSaveFailCaption, Utf8ToWide(error), true);
  }
  if (browse_.kind == PlaylistSource::Temporary) {
    const bool playing = BrowseMatchesPlaying();
    TemporaryListSnapshot& temp = lists_.temporary;
    std::optional<PathsView> source;
    if (!playing) {
      temp.items = browse_.baseRows.empty() ? browse_.rows : browse_.baseRows;
      temp.present = !temp.items.empty();
      if (temp.index >= static_cast<int32_t>(temp.items.size()))
        temp.index = static_cast<int32_t>(temp.items.size()) - 1;
      source = PathsView(temp.items);
    } else if (queue_.sourceKind == PlaylistSource::Temporary) {
      source = PathsView(queue_.items);
    }
    if (source && !rows_.empty() && rows_.front().kind == PlaylistSource::Temporary) {
      RefreshRowFrom(rows_.front(), *source);
      UpdateLibraryRowCover(rows_.front(), true);
    }
  }
  host_.SaveSession();
}

void LibraryBrowser::RevertSavedListToStore(const std::string& id) {
  SavedPlaylist stored;
  if (!playlists_ || !playlists_->ReadPlaylist(id, stored)) return;
  if (queue_.sourceKind == PlaylistSource::Saved && queue_.sourceId == id) {
    // The queue plays from the list: it goes back too, its current track kept where it is found.
    const bool valid = queue_.index >= 0 && static_cast<size_t>(queue_.index) < queue_.items.size();
    const std::u16string current =
        valid ? queue_.items[static_cast<size_t>(queue_.index)] : std::u16string();
    const auto at = std::find(stored.items.begin(), stored.items.end(), current);
    const int32_t index =
        at == stored.items.end() ? 0 : static_cast<int32_t>(at - stored.items.begin());
    if (stored.items.empty()) {
      queue_.Clear();
      queue_.SetSourceSavedPlaylist(stored.id, stored.name);
    } else {
      queue_.ReplaceItems(stored.items, index);
    }
    host_.QueueEdited();
  }
  if (browse_.kind == PlaylistSource::Saved && browse_.savedId == id) {
    ShowSavedList(true, stored.items);
    std::erase_if(browse_.selectedRows, [&](int32_t row) { return row >= browse_.RowCount(); });
    if (browse_.focusRow >= browse_.RowCount()) browse_.focusRow = -1;
    if (browse_.anchorRow >= browse_.RowCount()) browse_.anchorRow = -1;
  }
  const int32_t r = FindLibraryRow(PlaylistSource::Saved, id, {});
  if (r >= 0) RefreshRowFrom(rows_[static_cast<size_t>(r)], stored.items);
}
