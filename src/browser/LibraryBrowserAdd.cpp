// Adding tracks to the shown list, at its end or before a row, and writing the shown and the
// playing list back to where they live: the play queue, the playlist store, the temporary list's
// snapshot. The CD, ZIP and URL lists take nothing.

#include <algorithm>
#include <optional>

#include "browser/BrowseVocabulary.h"
#include "browser/LibraryBrowser.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "library/PlaylistStore.h"

namespace {

constexpr size_t kProgressWindowPaths = 100;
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

void InsertPaths(PathList& list, const PathList& paths, int32_t insertAt) {
  const size_t at = insertAt < 0 ? list.size() : std::min<size_t>(insertAt, list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), paths.begin(), paths.end());
}

}  // namespace

bool LibraryBrowser::ShownListIsReadOnly() const {
  return browse_.kind == PlaylistSource::Cd || browse_.kind == PlaylistSource::Zip ||
         browse_.kind == PlaylistSource::Url;
}

bool LibraryBrowser::AddFilesToList(int32_t insertAt) {
  if (ShownListIsReadOnly()) return false;
  PathList paths;
  if (!host_.PickAudioFiles(insertAt >= 0, &paths) || paths.empty()) return false;
  return AddPathsToBrowseList(std::move(paths), insertAt);
}

bool LibraryBrowser::AddFolderToList(int32_t insertAt) {
  if (ShownListIsReadOnly()) return false;
  PathList paths;
  if (!host_.PickAudioFolder(&paths) || paths.empty()) return false;
  return AddPathsToBrowseList(std::move(paths), insertAt);
}

bool LibraryBrowser::AddPathsToBrowseList(PathList paths, int32_t insertAt) {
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
  if (browse_.PagesCompact()) MaterializeCategoryList();
  // Duplicates count against the whole list, not the rows a find text or a page shows.
  const PathList whole = browse_.isVirtual
                             ? AllPathsOfCategory(browse_.categoryKey, browse_.categoryView)
                         : !browse_.findText.empty() && !browse_.baseRows.empty() ? browse_.baseRows
                                                                                  : browse_.rows;
  const PathList fresh = DedupeImportPaths(whole, paths);
  if (fresh.empty()) {
    progress.Close();
    host_.ShowMessage(kAddCaption, Localize("msg.add_dup"), false);
    return true;
  }
  if (!progress.Stage(1, "msg.import_adding", fresh.size())) return false;
  if (browse_.kind == PlaylistSource::Category) MakeBrowseListPlayQueue();
  ClearBrowseFilter();
  const bool insert = insertAt >= 0;
  if (insert) insertAt = std::min<int32_t>(insertAt, static_cast<int32_t>(browse_.rows.size()));
  if (BrowseMatchesPlaying()) {
    const bool added = insert ? queue_.InsertAt(insertAt, fresh) : queue_.Append(fresh);
    if (!added) {
      progress.Close();
      host_.ShowMessage(kAddFailKey,
                        queue_.lastError.empty() ? std::u16string(Localize(kAddFailKey))
                                                 : Utf8ToWide(queue_.lastError),
                        true);
      return false;
    }
    host_.QueueEdited();
    browse_.rows = queue_.items.ToVector();
  } else if (browse_.kind == PlaylistSource::Saved && !browse_.savedId.empty()) {
    InsertPaths(browse_.rows, fresh, insert ? insertAt : -1);
  } else {
    TemporaryListSnapshot& temp = lists_.temporary;
    InsertPaths(temp.items, fresh, insert ? insertAt : -1);
    temp.present = !temp.items.empty();
    browse_.rows = temp.items;
  }
  if (insert && browse_.focusRow >= insertAt)
    browse_.focusRow += static_cast<int32_t>(fresh.size());
  browse_.baseRows = browse_.rows;
  // The tracks are in the list now: a cancel here would leave it unwritten, so it is not offered.
  progress.Stage(2, "msg.import_saving", fresh.size());
  RebuildLibraryPaneRows(true);
  SaveActiveListToStore();
  NotifyPlaylistChanged();
  progress.Close();
  if (insert) {
    EnsureBrowseTrackVisible(browse_.focusRow >= 0 ? browse_.focusRow
                                                   : insertAt + static_cast<int64_t>(fresh.size()));
  }
  return true;
}

void LibraryBrowser::AddDroppedPathsToBrowseList(PathList paths) {
  if (paths.empty() || ShownListIsReadOnly()) return;
  SettleSavedListLoad();
  if (browse_.kind == PlaylistSource::Saved && !browse_.readError.empty()) {
    host_.ShowMessage(kAddCaption, Utf8ToWide(browse_.readError), true);
    return;
  }
  AddProgress progress(host_, paths.size() >= kProgressWindowPaths);
  if (!progress.Stage(0, "msg.import_filtering", paths.size())) return;
  if (browse_.PagesCompact()) MaterializeCategoryList();
  if (browse_.kind == PlaylistSource::Category) MakeBrowseListPlayQueue();
  ClearBrowseFilter();
  const PathList fresh = DedupeImportPaths(browse_.rows, paths);
  if (fresh.empty()) return;
  if (!progress.Stage(1, "msg.import_adding", fresh.size())) return;
  if (BrowseMatchesPlaying()) {
    if (!queue_.Append(fresh)) return;
    host_.QueueEdited();
    browse_.rows = queue_.items.ToVector();
    browse_.baseRows = queue_.items.ToVector();
    if (browse_.kind == PlaylistSource::Temporary) {
      lists_.temporary.items = queue_.items.ToVector();
      lists_.temporary.present = !lists_.temporary.items.empty();
    }
  } else if (browse_.kind == PlaylistSource::Saved && !browse_.savedId.empty()) {
    browse_.rows.insert(browse_.rows.end(), fresh.begin(), fresh.end());
    if (browse_.baseRows.empty()) {
      browse_.baseRows = browse_.rows;
    } else {
      browse_.baseRows.insert(browse_.baseRows.end(), fresh.begin(), fresh.end());
    }
  } else {
    TemporaryListSnapshot& temp = lists_.temporary;
    temp.items.insert(temp.items.end(), fresh.begin(), fresh.end());
    temp.present = !temp.items.empty();
    browse_.rows = temp.items;
    browse_.baseRows = temp.items;
  }
  progress.Stage(2, "msg.import_saving", fresh.size());
  RebuildLibraryPaneRows(true);
  SaveActiveListToStore();
  NotifyPlaylistChanged();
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
