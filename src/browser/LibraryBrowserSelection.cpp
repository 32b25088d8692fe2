// Selection of the track list (clicks with Shift and Ctrl, keys, select all) and the two
// double-click roads: a track row plays in the list it belongs to, a left-pane row makes its list
// the play queue. A list that replaces the queue first saves the playing list into its snapshot.

#include <fmt/format.h>

#include <algorithm>

#include "browser/BrowseVocabulary.h"
#include "browser/LibraryBrowser.h"
#include "foundation/ListTraceNotes.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "foundation/UiStall.h"
#include "lib/text/Utf.h"
#include "library/PlaylistStore.h"
#include "platform/window/WindowTypes.h"

namespace {

// Turns clicks and keys into changes of the selection in browse_, and play requests into changes
// of queue_ followed by PlayAtIndex. If the shown list already is the queue, only the index moves;
// otherwise playback stops, the queue is replaced, its source is set and the session or playlist
// is saved before playing. Row numbers and queue indexes agree only without a find text, so
// filtered rows are mapped by path. Double clicks on the left pane note the remembered track
// before anything is reopened, then start from it.
constexpr char kReadFailCaption[] = "msg.playlist_read_fail";

void Branch(const char* note) { LogListArtistFlashNote("double_click_branch", note); }

// False for an empty queue and for index -1, so it must hold before the current item or
// queue_.index is used.
bool ValidIndex(const PlayQueue& q) {
  return q.index >= 0 && static_cast<size_t>(q.index) < q.items.size();
}

// The start of a queue when the row of a list is played: the row, or 0 outside the queue.
int32_t RowOrZero(int64_t row, const PlayQueue& q) {
  return row >= 0 && static_cast<size_t>(row) < q.items.size() ? static_cast<int32_t>(row) : 0;
}

}  // namespace

// Meaningful only while the shown list is the queue's own. Returns -1 for an index outside the
// queue or an entry the find text hides.
int32_t LibraryBrowser::ShownRowOfQueueIndex(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= queue_.items.size()) return -1;
  if (browse_.findText.empty() || browse_.isVirtual) return index;
  // A filtered list shows the queue's entry at its place among the rows that matched.
  const std::u16string& path = queue_.items[static_cast<size_t>(index)];
  // If a path occurs more than once, the first matching row is the answer.
  for (size_t i = 0; i < browse_.rows.size(); ++i) {
    if (browse_.rows[i] == path) return static_cast<int32_t>(i);
  }
  return -1;
}

// An explicit selection decides alone. Without one the focused row counts as selected, and without
// a focus the playing row does.
bool LibraryBrowser::IsBrowseRowSelected(int64_t row) {
  if (row < 0 || row >= browse_.RowCount()) return false;
  if (!browse_.selectedRows.empty())
    return browse_.selectedRows.contains(static_cast<int32_t>(row));
  if (browse_.focusRow >= 0) return row == browse_.focusRow;
  const int32_t playing = PlayingBrowseRow();
  return playing >= 0 && row == playing;
}

void LibraryBrowser::ResetBrowseSelectionToPlaying() {
  browse_.selectedRows.clear();
  const int32_t playing = PlayingBrowseRow();
  if (playing >= 0) {
    browse_.focusRow = playing;
    browse_.selectedRows.insert(playing);
    browse_.anchorRow = playing;
  } else {
    browse_.focusRow = -1;
    browse_.anchorRow = -1;
  }
}

// Shift extends, Ctrl toggles and a plain click replaces the selection; Shift wins if both are
// held. The clicked row then becomes anchor and focus. A row without a path is ignored.
void LibraryBrowser::OnTrackRowClick(int32_t row, uint32_t modifiers) {
  const int64_t count = browse_.RowCount();
  if (row < 0 || row >= count) return;
  const std::u16string path = BrowsePathAt(row);
  if (path.empty()) return;
  // Clicking a local file that no longer exists removes the track and leaves here, before the
  // selection is touched.
  if (host_.IsMissingLocalFile(path)) {
    RemoveTrackEverywhere(path);
    return;
  }
  libraryFocused_ = false;
  std::set<int32_t>& selected = browse_.selectedRows;
  // The range covers the clicked row and all rows selected before, not just the stretch from the
  // anchor. With 3 and 8 selected, a click on 5 gives 3 to 8 and a click on 10 gives 3 to 10.
  if ((modifiers & zwin::kModShift) != 0) {
    std::vector<int32_t> previous;
    // Selected rows can lie past the end if the list got shorter; they must not stretch the range.
    for (int32_t r : selected) {
      if (r >= 0 && r < count) previous.push_back(r);
    }
    if (previous.empty() && browse_.focusRow >= 0 && browse_.focusRow < count)
      previous.push_back(browse_.focusRow);
    if (previous.empty() && PlayingBrowseRow() >= 0) previous.push_back(PlayingBrowseRow());
    int32_t low = row;
    int32_t high = row;
    for (int32_t r : previous) {
      low = std::min(low, r);
      high = std::max(high, r);
    }
    selected.clear();
    for (int32_t r = low; r <= high; ++r) selected.insert(r);
  } else if ((modifiers & zwin::kModControl) != 0) {
    // Without an explicit selection the focused or playing row only looks selected. It is made
    // explicit first, so with focus on 4 a Ctrl click on 7 selects both.
    if (selected.empty()) {
      if (browse_.focusRow >= 0) {
        selected.insert(browse_.focusRow);
      } else if (PlayingBrowseRow() >= 0) {
        selected.insert(PlayingBrowseRow());
      }
    }
    if (!selected.erase(row)) selected.insert(row);
  } else {
    selected = {row};
  }
  browse_.anchorRow = row;
  browse_.focusRow = row;
  NotifyPlaylistChrome();
}

// Starts from the single selected row, else the focus, else the playing row. A selection of
// several rows collapses to the one target row.
void LibraryBrowser::MoveBrowseSelection(int32_t delta) {
  libraryFocused_ = false;
  const int64_t count = browse_.RowCount();
  if (count <= 0 || delta == 0) return;
  int64_t base = -1;
  if (browse_.selectedRows.size() == 1) {
    base = *browse_.selectedRows.begin();
  } else if (browse_.focusRow >= 0) {
    base = browse_.focusRow;
  } else {
    base = PlayingBrowseRow();
  }
  // Without a base, moving up starts at the last row and moving down at the first. The result is
  // held in the list: in 100 rows, 95 plus 10 gives 99.
  int64_t target = base >= 0 ? base + delta : (delta < 0 ? count - 1 : 0);
  target = std::clamp<int64_t>(target, 0, count - 1);
  const auto row = static_cast<int32_t>(target);
  browse_.selectedRows = {row};
  browse_.anchorRow = row;
  browse_.focusRow = row;
  EnsureBrowseTrackVisible(row);
  NotifyPlaylistChrome();
}

void LibraryBrowser::SelectAllBrowseRows() {
  libraryFocused_ = false;
  const int64_t count = browse_.RowCount();
  if (count < 1) return;
  browse_.selectedRows.clear();
  // Rows are added in rising order with the end as hint, so the set needs no search for each
  // insert, which counts in long lists.
  for (int64_t r = 0; r < count; ++r)
    browse_.selectedRows.insert(browse_.selectedRows.end(), static_cast<int32_t>(r));
  if (browse_.focusRow < 0 || browse_.focusRow >= count) browse_.focusRow = 0;
  browse_.anchorRow = browse_.focusRow;
  NotifyPlaylistChrome();
}

// Does nothing when several rows are selected, or when the row is the playing one; unlike
// PlayBrowseTrackAt it does not restart the current track.
void LibraryBrowser::PlayFocusedBrowseTrack() {
  libraryFocused_ = false;
  if (browse_.selectedRows.size() > 1) return;
  const int32_t row =
      browse_.selectedRows.size() == 1 ? *browse_.selectedRows.begin() : browse_.focusRow;
  if (row < 0 || row >= browse_.RowCount()) return;
  if (PlayingBrowseRow() >= 0 && row == PlayingBrowseRow()) return;
  PlayBrowseTrackAt(row);
}

// Changes the current entry without starting it. The history is dropped, and in shuffle the
// position must point at the same entry: with order 2, 0, 1 and index 0 it becomes 1. An index not
// in the order gives position 0. The caller checks the range.
void LibraryBrowser::MoveCurrentIndexTo(int32_t index) {
  queue_.index = index;
  queue_.history.clear();
  if (queue_.mode == PlayMode::Shuffle) {
    const auto it = std::find(queue_.shuffleOrder.begin(), queue_.shuffleOrder.end(), index);
    queue_.shufflePos = it == queue_.shuffleOrder.end()
                            ? 0
                            : static_cast<uint64_t>(it - queue_.shuffleOrder.begin());
  }
}

// Three roads: the current track is restarted in place, a row of the playing list plays at its
// queue index, and a row of another list goes to the method that loads that list into the queue.
void LibraryBrowser::PlayBrowseTrackAt(int64_t row) {
  const int64_t count = browse_.RowCount();
  if (row < 0 || row >= count) return;
  const std::u16string path = BrowsePathAt(row);
  if (path.empty()) return;
  const bool match = BrowseMatchesPlaying();
  const std::string detail =
      fmt::format("index={} kind={} matchPlaying={} virtual={} items={} pathLen={}", row,
                  PlaylistSourceName(browse_.kind), match ? 1 : 0, browse_.isVirtual ? 1 : 0, count,
                  path.size());
  LogListArtistFlashNote("double_click_begin", detail.c_str());
  if (host_.IsMissingLocalFile(path)) {
    RemoveTrackEverywhere(path);
    return;
  }
  const auto r = static_cast<int32_t>(row);
  if (ValidIndex(queue_) && SamePath(queue_.CurrentItem(), path) && host_.PlayerActive()) {
    Branch("refresh_playing");
    browse_.selectedRows = {r};
    browse_.anchorRow = r;
    browse_.focusRow = r;
    // The same file may stand in the list twice. If entry 2 plays and row 5 holds the same path,
    // the current index moves to 5 so playback goes on from there. With a find text the row is no
    // queue index, so nothing moves.
    if (match && browse_.findText.empty() && r != queue_.index) MoveCurrentIndexTo(r);
    host_.RestartCurrentAtPosition();
    return;
  }
  browse_.selectedRows = {r};
  browse_.anchorRow = r;
  browse_.focusRow = r;
  if (match) {
    Branch("play_at_match");
    const int32_t index =
        browse_.findText.empty() || browse_.isVirtual
            ? r
            : PlayStartIndex(path, -1, queue_.items);  // a filtered row plays its own entry
    host_.PlayAtIndex(index);
    return;
  }
  switch (browse_.kind) {
    case PlaylistSource::Temporary:
      PlayTrackFromTemporary(row);
      break;
    case PlaylistSource::Cd:
    case PlaylistSource::Zip:
    case PlaylistSource::Url:
      PlayTrackFromSpecialList(row);
      break;
    case PlaylistSource::Category:
      PlayTrackFromCategory(row, path);
      break;
    default:
      PlayTrackFromSaved(row);
      break;
  }
}

void LibraryBrowser::PlayTrackFromTemporary(int64_t row) {
  Branch("temporary_switch");
  host_.StopPlayback();
  // The playing list is saved before lists_.temporary is read and the queue overwritten; after
  // SetTemporaryList its entries would be gone.
  SnapshotPlayingList();
  const TemporaryListSnapshot& temp = lists_.temporary;
  if (temp.present && !temp.items.empty()) {
    // The temporary list comes back with its own index and play mode, while saved and category
    // lists take over the queue's current mode.
    if (!queue_.SetTemporaryList(temp.items, temp.index, temp.mode)) return;
  } else {
    queue_.Clear();
  }
  host_.QueueEdited();
  queue_.SetSourceTemporary(Localize("name.temp_playlist"));
  ClearLibraryPlaySource();
  BrowsePlayingList();
  selectedRow_ = 0;
  RebuildLibraryPaneRows(true);
  host_.SaveSession();
  // The row may lie outside the queue that was loaded; playing then starts at 0.
  host_.PlayAtIndex(RowOrZero(row, queue_));
}

void LibraryBrowser::PlayTrackFromSpecialList(int64_t row) {
  const bool url = browse_.kind == PlaylistSource::Url;
  Branch(url ? "url" : "cd_or_zip");
  bool plays = false;
  switch (browse_.kind) {
    case PlaylistSource::Cd:
    case PlaylistSource::Url:
      plays = queue_.sourceKind == browse_.kind;
      break;
    default:
      plays = queue_.sourceKind == PlaylistSource::Zip && !browse_.zipArchive.empty() &&
              SamePath(browse_.zipArchive, PlayingZipArchivePath());
      break;
  }
  // If this list already is the queue, only the track changes. Otherwise it is activated, and a
  // failed activation ends here with playback stopped. The pane rows are rebuilt after it because
  // they show the queue's count.
  if (!plays) {
    host_.StopPlayback();
    const bool activated = browse_.kind == PlaylistSource::Cd ? ActivateCdPlaylist()
                           : browse_.kind == PlaylistSource::Zip
                               ? ActivateZipPlaylist(browse_.zipArchive)
                               : ActivateUrlPlaylist();
    if (!activated) return;
    RebuildLibraryPaneRows(true);
    host_.SaveSession();
  }
  host_.PlayAtIndex(RowOrZero(row, queue_));
}

void LibraryBrowser::PlayTrackFromSaved(int64_t row) {
  Branch("saved_playlist");
  host_.StopPlayback();
  SnapshotPlayingList();
  // The queue takes the whole playlist, also while a find text shows only some of its rows (the
  // playlist is written back from the queue).
  const bool filtered = !browse_.findText.empty();
  // A paged list gives its entries as they are held; the shown list then pages from the queue.
  CompactPaths list;
  // Held pages are taken as they are, a filtered view gives the whole list behind it, and
  // otherwise the shown rows are used, with baseRows as the fallback.
  if (browse_.pagesHeld) {
    list = browse_.heldList;
  } else if (filtered) {
    list = browse_.WholeList();
  } else {
    list = browse_.rows.empty() ? browse_.baseRows : browse_.rows;
  }
  if (list.empty()) return;
  int32_t start = static_cast<int32_t>(row);
  // The row counts only matches here. If entries 4 and 9 match the find text, row 1 must start the
  // queue at 9, so the path is looked up in the whole list.
  if (filtered) {
    const std::u16string path = LoadedPathAt(row);
    start = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i] == path) {
        start = static_cast<int32_t>(i);
        break;
      }
    }
  }
  if (start < 0 || static_cast<size_t>(start) >= list.size()) start = 0;
  if (!queue_.SetTemporaryList(std::move(list), start, queue_.mode)) return;
  host_.QueueEdited();
  // The name from the index: the file, as long as the list, is not read again for it.
  std::u16string name;
  if (const PlaylistSummary* summary =
          playlists_ ? playlists_->FindSummary(browse_.savedId) : nullptr)
    name = summary->name;
  if (name.empty()) name = Localize("name.unnamed_playlist");
  queue_.SetSourceSavedPlaylist(browse_.savedId, name);
  browse_.readError.clear();
  // Focus is a row of the shown list and start an index of the queue. In a filtered view they
  // differ, for example 1 and 9.
  const int32_t focus = filtered ? static_cast<int32_t>(row) : start;
  browse_.focusRow = focus;
  browse_.anchorRow = focus;
  browse_.selectedRows = {focus};
  if (!filtered) ShowQueueList();  // unfiltered: held once, as the rows or the queue's list
  if (const int32_t r = FindLibraryRow(PlaylistSource::Saved, browse_.savedId, {}); r >= 0)
    selectedRow_ = r;
  SaveActiveListToStore();
  host_.PlayAtIndex(ValidIndex(queue_) ? queue_.index : start);
}

// The list is gathered before playback stops, so an empty category leaves the current track
// playing.
void LibraryBrowser::PlayTrackFromCategory(int64_t row, const std::u16string& path) {
  Branch("category");
  PathList list;
  // Smart lists use the tracks on show and are collected again only if there are none. Lists with
  // real rows are copied in their unfiltered order; a virtual one has its paths fetched from the
  // category.
  if (IsSmartView(browse_.categoryView)) {
    list = browse_.WholeList();
    if (list.empty()) list = CollectSmartListPaths(browse_.categoryView);
  } else if (!browse_.isVirtual && !browse_.baseRows.empty()) {
    list = browse_.baseRows;
  } else if (!browse_.isVirtual && !browse_.rows.empty()) {
    list = browse_.rows;
  } else {
    list = AllPathsOfCategory(browse_.categoryKey, browse_.categoryView);
  }
  if (list.empty()) return;
  const bool filtered = !browse_.findText.empty();
  int32_t start = 0;
  if (filtered && row < static_cast<int64_t>(browse_.rows.size())) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (SamePath(list[i], path)) {
        start = static_cast<int32_t>(i);
        break;
      }
    }
  } else {
    start = row >= 0 && static_cast<size_t>(row) < list.size() ? static_cast<int32_t>(row) : 0;
  }
  host_.StopPlayback();
  SnapshotPlayingList();
  if (!queue_.SetTemporaryList(std::move(list), start, queue_.mode)) return;
  host_.QueueEdited();
  AdoptBrowseAsLibraryPlaySource();
  SetCategorySourceName();
  browse_.focusRow = filtered ? static_cast<int32_t>(row) : start;
  // A virtual list loads paths by window, so the one around the started track is requested
  // explicitly.
  if (browse_.isVirtual) EnsureBrowsePathWindow(static_cast<uint64_t>(start), 1);
  if (trackSort_ == kBrowseSortCustom || !browse_.isVirtual) RememberCategoryOrder();
  host_.SaveSession();
  host_.PlayAtIndex(start);
}

// A single click on the left pane: another row is opened, while the placeholder is only marked and
// the shown tracks stay. Focus moves to the left pane even if the row is out of range.
void LibraryBrowser::SelectLibraryRow(int32_t row) {
  host_.EndLibraryInlineEdit();
  nowPlayingView_ = false;
  libraryFocused_ = true;
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
  const LibraryPaneRow& r = rows_[static_cast<size_t>(row)];
  if (IsPlaceholderRow(r)) {
    selectedRow_ = row;
  } else if (row == selectedRow_) {
    // Clicking the row already selected reloads it only when a category shows nothing although its
    // row counts tracks. Otherwise the list keeps its scroll and selection.
    if (browse_.RowCount() == 0 && r.kind == PlaylistSource::Category && r.trackCount != 0)
      OpenLibraryRow(row);
  } else {
    ResetBrowseSelectionToPlaying();
    OpenLibraryRow(row);
    // A saved playlist that could not be read says why it shows no tracks.
    if (browse_.kind == PlaylistSource::Saved && !browse_.readError.empty())
      host_.ShowMessage(kReadFailCaption, Utf8ToWide(browse_.readError), true);
  }
  NotifyPlaylistChanged();
}

void LibraryBrowser::PlayRememberedEntry(const std::u16string& path, int32_t remembered) {
  NotifyPlaylistChanged();
  // An empty queue, as after switching to an empty temporary list, starts nothing.
  if (!queue_.items.empty()) host_.PlayAtIndex(PlayStartIndex(path, remembered, queue_.items));
}

// The helpers load the list into the queue; the shared end then plays the remembered entry. A
// category plays inside its own helper and returns early. The placeholder is only selected.
void LibraryBrowser::HandleLibraryRowDoubleClick(int32_t row) {
  nowPlayingView_ = false;
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
  libraryFocused_ = true;
  const LibraryPaneRow r = rows_[static_cast<size_t>(row)];
  if (IsPlaceholderRow(r)) {
    selectedRow_ = row;
    NotifyPlaylistChanged();
    return;
  }
  const bool wasShown = row == selectedRow_;
  int32_t remembered = -1;
  std::u16string path;
  // Focus and path belong to this row only if its list is on show. They are read now because the
  // branches below replace browse_; for another row they stay -1 and empty.
  if (wasShown) {
    remembered = browse_.focusRow;
    if (remembered < 0 && !browse_.selectedRows.empty()) remembered = *browse_.selectedRows.begin();
    path = SelectedBrowsePath();
  }
  switch (r.kind) {
    case PlaylistSource::Category:
      DoubleClickCategoryRow(row, wasShown, path, remembered);
      return;
    case PlaylistSource::Saved:
      if (!DoubleClickSavedRow(row, wasShown, path, remembered)) return;
      break;
    case PlaylistSource::Temporary:
      if (!DoubleClickTemporaryRow(wasShown)) {
        SelectLibraryRow(row);
        return;
      }
      selectedRow_ = row;
      break;
    default: {
      // Tells whether the double-clicked list already is the queue. It then needs no new
      // activation, and playback is not stopped first.
      bool plays = queue_.sourceKind == r.kind;
      if (r.kind == PlaylistSource::Zip) {
        plays = plays && !r.zipArchive.empty() && SamePath(r.zipArchive, PlayingZipArchivePath());
      }
      if (plays) {
        if (!wasShown) BrowsePlayingList();
        selectedRow_ = row;
      } else {
        host_.StopPlayback();
        const bool activated = r.kind == PlaylistSource::Cd    ? ActivateCdPlaylist()
                               : r.kind == PlaylistSource::Zip ? ActivateZipPlaylist(r.zipArchive)
                                                               : ActivateUrlPlaylist();
        // If activation fails the row is only opened, as by a single click, and nothing is played.
        if (!activated) {
          SelectLibraryRow(row);
          return;
        }
        RebuildLibraryPaneRows(true);
        host_.SaveSession();
      }
      break;
    }
  }
  PlayRememberedEntry(path, remembered);
}

bool LibraryBrowser::DoubleClickCategoryRow(int32_t row, bool wasShown, const std::u16string& path,
                                            int32_t remembered) {
  if (!wasShown) OpenLibraryRow(row);
  // Taken after OpenLibraryRow and used again for the source name, so rows_ must not be rebuilt in
  // between.
  const LibraryPaneRow& r = rows_[static_cast<size_t>(row)];
  PathList list;
  if (IsSmartView(viewMode_)) {
    list = browse_.WholeList();
    if (list.empty()) list = CollectSmartListPaths(viewMode_);
  } else {
    list = AllPathsOfCategory(r.categoryKey, viewMode_);
  }
  // Nothing has been stopped or saved yet, so an empty category leaves the queue and playback
  // alone.
  if (list.empty()) {
    NotifyPlaylistChanged();
    return false;
  }
  const int32_t start = PlayStartIndex(path, remembered, list);
  host_.StopPlayback();
  SnapshotPlayingList();
  if (!queue_.SetTemporaryList(std::move(list), start, queue_.mode)) {
    NotifyPlaylistChanged();
    return false;
  }
  host_.QueueEdited();
  AdoptBrowseAsLibraryPlaySource();
  queue_.SetSourceLibrary(r.displayName);
  queue_.sourceId.clear();
  const int32_t focus = ValidIndex(queue_) ? queue_.index : start;
  browse_.focusRow = focus;
  if (browse_.isVirtual) EnsureBrowsePathWindow(static_cast<uint64_t>(focus), 1);
  selectedRow_ = row;
  host_.SaveSession();
  NotifyPlaylistChanged();
  host_.PlayAtIndex(focus);
  return true;
}

// True means the queue holds this playlist and the caller may start it. False means the tracks are
// still being read or loading failed, and the caller must not play.
bool LibraryBrowser::DoubleClickSavedRow(int32_t row, bool wasShown, const std::u16string& path,
                                         int32_t remembered) {
  const std::string id = RowPlaylistId(rows_[static_cast<size_t>(row)]);
  if (queue_.sourceKind == PlaylistSource::Saved && queue_.sourceId == id) {
    if (!wasShown) BrowsePlayingList();
    selectedRow_ = row;
    return true;
  }
  // Double-clicked while its tracks are still being read: it plays when they arrive.
  if (SavedListLoading() && browse_.savedId == id) {
    PlaySavedListWhenRead();
    // OnSavedListRead repeats the double click only if this row is still selected when the tracks
    // arrive, so the selection is set here.
    selectedRow_ = row;
    return false;
  }
  host_.StopPlayback();
  SnapshotPlayingList();
  // The shown list, read whole, goes to the queue as it stands; another is read from its file.
  const bool shown =
      browse_.kind == PlaylistSource::Saved && browse_.savedId == id && browse_.readError.empty();
  const int mode = static_cast<int>(queue_.mode);
  // A list whose read failed shows no rows; it does not count as shown, so its file is read again
  // instead of an empty list going to the queue.
  const bool loaded =
      playlists_ &&
      (shown ? playlists_->LoadIntoQueue(
                   id, browse_.pagesHeld ? browse_.heldList : CompactPaths(browse_.WholeList()),
                   queue_, mode)
             : playlists_->LoadIntoQueue(id, queue_, mode));
  if (!loaded) {
    SelectLibraryRow(row);
    return false;
  }
  host_.QueueEdited();
  const int32_t start = PlayStartIndex(path, remembered, queue_.items);
  // Loading has set its own index. It is moved to the remembered entry only if both are valid and
  // differ, so history and shuffle position are not reset for nothing.
  if (ValidIndex(queue_) && start != queue_.index && start >= 0 &&
      static_cast<size_t>(start) < queue_.items.size())
    MoveCurrentIndexTo(start);
  // The shown list is switched before the rebuild, because the rebuild finds the selected row
  // again by what browse_ holds.
  BrowsePlayingList();
  selectedRow_ = row;
  RebuildLibraryPaneRows(true);
  host_.SaveSession();
  return true;
}

// Returns true when the temporary list is the queue, also when it is empty and the queue was
// cleared. False means it could not be loaded, and the caller only selects the row.
bool LibraryBrowser::DoubleClickTemporaryRow(bool wasShown) {
  if (queue_.sourceKind == PlaylistSource::Temporary) {
    if (!wasShown) BrowsePlayingList();
    return true;
  }
  host_.StopPlayback();
  SnapshotPlayingList();
  const TemporaryListSnapshot& temp = lists_.temporary;
  if (temp.present && !temp.items.empty()) {
    if (!queue_.SetTemporaryList(temp.items, temp.index, temp.mode)) return false;
  } else {
    queue_.Clear();
  }
  host_.QueueEdited();
  queue_.SetSourceTemporary(Localize("name.temp_playlist"));
  ClearLibraryPlaySource();
  BrowsePlayingList();
  RebuildLibraryPaneRows(true);
  host_.SaveSession();
  return true;
}
