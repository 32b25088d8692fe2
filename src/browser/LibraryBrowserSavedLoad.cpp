// Opening a saved playlist: a short one is read at once; a long one is read and parsed on the
// pool while its row already shows, and its tracks arrive with the read's end message. Until then
// the shown list is empty, so nothing may write it back: the store write skips it, and the steps
// that need its tracks read it at once first (SettleSavedListLoad).

#include "browser/LibraryBrowser.h"
#include "foundation/AppMessages.h"

struct LibraryBrowser::SavedListLoad {
  std::string id;
  uint64_t generation = 0;
  bool playWhenRead = false;  // UI thread only
  // Written by the task, read by the UI thread only after the task's end message.
  PlaylistStore::PendingRead read;
};

void LibraryBrowser::ShowSavedRows(bool read, PathList items) {
  if (read) {
    SetBrowseList(std::move(items));
    if (BrowseMatchesPlaying() && queue_.index >= 0 &&
        static_cast<size_t>(queue_.index) < queue_.items.size())
      browse_.focusRow = queue_.index;
    return;
  }
  SetBrowseList({});
  browse_.readError = playlists_ ? playlists_->LastError() : std::string();
  // The playing copy of the list is what it holds: edits go to it, not to an empty file.
  if (queue_.sourceKind == PlaylistSource::Saved && queue_.sourceId == browse_.savedId)
    browse_.readError.clear();
}

bool LibraryBrowser::BeginSavedListLoad() {
  if (!playlists_ || !sortRunner_.submit || !sortRunner_.mainWindow) return false;
  const PlaylistSummary* summary = playlists_->FindSummary(browse_.savedId);
  if (!summary || summary->trackCount < kAsyncOpenEntries) return false;
  const SortPost post = sortRunner_.mainWindow();
  if (!post) return false;
  auto load = std::make_shared<SavedListLoad>();
  load->id = browse_.savedId;
  if (!playlists_->PrepareRead(load->id, &load->read)) return false;
  load->generation = ++savedLoadGeneration_ | kListReadGenerationBit;
  auto task = [load, post] {
    try {
      PlaylistStore::ReadPrepared(load->read);
    } catch (...) {
      load->read.playlist = SavedPlaylist{};
      load->read.result = PlaylistStore::FileRead::Unreadable;
    }
    post(WM_APP_BROWSE_SORT_DONE, load->generation, 0);
  };
  savedLoad_ = load;
  if (!sortRunner_.submit(kSavedListTaskName, std::move(task))) {
    savedLoad_.reset();
    return false;
  }
  SetBrowseList({});
  return true;
}

bool LibraryBrowser::SavedListLoading() const {
  return savedLoad_ && browse_.kind == PlaylistSource::Saved && browse_.savedId == savedLoad_->id;
}

void LibraryBrowser::OnSavedListRead(uint64_t generation) {
  if (!savedLoad_ || savedLoad_->generation != generation) return;
  const std::shared_ptr<SavedListLoad> load = std::move(savedLoad_);
  savedLoad_.reset();
  // Another list is shown by now, or the shown one plays and shows the queue.
  if (browse_.kind != PlaylistSource::Saved || browse_.savedId != load->id) return;
  if (BrowseMatchesPlaying() && (!browse_.rows.empty() || browse_.PagesCompact())) return;
  SavedPlaylist playlist;
  const bool read = playlists_ && playlists_->FinishRead(load->read, playlist);
  ShowSavedList(read, std::move(playlist.items));
  RestoreBrowseScroll();
  NotifyPlaylistChanged();
  // The double click that came while the file was read.
  if (load->playWhenRead && read) {
    const int32_t row = FindSavedPlaylistRow(load->id);
    if (row >= 0 && row == selectedRow_) HandleLibraryRowDoubleClick(row);
  }
}

void LibraryBrowser::PlaySavedListWhenRead() {
  if (savedLoad_) savedLoad_->playWhenRead = true;
}

void LibraryBrowser::SettleSavedListLoad() {
  if (!SavedListLoading()) {
    savedLoad_.reset();
    return;
  }
  savedLoad_.reset();  // its end message finds nothing to take
  SavedPlaylist playlist;
  const bool read = playlists_ && playlists_->ReadPlaylist(browse_.savedId, playlist);
  ShowSavedList(read, std::move(playlist.items));
}
