/*
 * Backs the list panes with data and reacts to their input: the track pane shows the play queue,
 * and the library pane shows playlists or categories. The view asks this class for rows and
 * reports clicks, drops and keys to it; edits go to the queue or the playlist store, and the
 * callbacks then tell the application. Selection is one flag per queue row, kept by index, so
 * methods bring it to the queue's length before they write to it. Titles and durations come from
 * caches that are filled later.
 */
#include "app/PaneHost.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "browser/TrackDisplayCache.h"
#include "foundation/AppMessages.h"
#include "foundation/Localization.h"
#include "library/MediaLibrary.h"
#include "library/PlayQueue.h"
#include "library/TrackDurationCache.h"
#include "skin/UiScale.h"
#include "windows/LibraryViewMode.h"
#include "windows/ListPaneMetrics.h"
#include "windows/MediaLibraryPaneSource.h"

namespace {

constexpr int32_t kLibraryMinWidth = 160;  // design pixels
constexpr char16_t kUnknownLabel[] = u"未知";

}  // namespace

PaneHost::PaneHost(zwin::WindowSystem* system, PlayQueue& queue, MediaLibrary* library,
                   Callbacks callbacks)
    : system_(system),
      queue_(queue),
      library_(library),
      callbacks_(std::move(callbacks)),
      durations_(std::make_unique<TrackDurationCache>()),
      displays_(std::make_unique<TrackDisplayCache>(
          [this](const std::u16string& path, const std::string& language) {
            // Reads the library pointer at the time of each lookup, so a library opened later is
            // used without rebuilding the cache. The pointer is atomic because lookups run in the
            // background.
            return ResolveTrackDisplay(displayLibrary_.load(), path, language);
          })),
      view_(system, this, this) {
  displayLibrary_.store(library_);
  durations_->Attach(library_, {}, 0);
  RefreshLibraryRows();
}

PaneHost::~PaneHost() {
  // Shut down first, while the other members still exist.
  if (durations_) durations_->Shutdown();
}

// Opens the user's library and playlists and keeps them for the life of the host. A library that
// could not be opened leaves the current one in place and is tried again on the next call, while
// one already owned is not reopened.
void PaneHost::OpenUserData() {
  if (!ownedLibrary_) {
    auto library = std::make_unique<MediaLibrary>();
    std::error_code ec;
    bool opened = false;
    // Opening is tried just for a database that already exists, so this step does not create one.
    if (std::filesystem::exists(std::filesystem::path(library->DatabasePath()), ec)) {
      std::lock_guard<std::mutex> lock(library->Mutex());
      opened = library->Open();
    }
    if (opened) {
      ownedLibrary_ = std::move(library);
      // The three users of the library have to switch together. The pane source still holds the
      // old pointer until SetPlaylistStore rebuilds it at the end.
      library_ = ownedLibrary_.get();
      displayLibrary_.store(library_);
      durations_->Attach(library_, {}, 0);
    }
  }
  if (!ownedPlaylists_) {
    ownedPlaylists_ = std::make_unique<PlaylistStore>();
    ownedPlaylists_->Load();
  }
  SetPlaylistStore(ownedPlaylists_.get());
}

void PaneHost::AttachWindow(zwin::WindowHandle window, std::string role) {
  // Attaching the same window again changes nothing, and the new role is ignored as well.
  if (view_.Window() == window) return;
  view_.Attach(window, std::move(role));
  view_.SetInvalidate([this, window] {
    // The lambda may outlive the window, so it checks the handle before each use.
    if (system_ && window && system_->IsWindow(window)) system_->Invalidate(window);
  });
  notifyWindow_ = window;
}

void PaneHost::SetPlaylistStore(PlaylistStore* store) {
  playlists_ = store;
  // The source is built from the current library and store pointers, so it has to be rebuilt
  // whenever one of them changes.
  source_ = std::make_unique<MediaLibraryPaneSource>(library_, playlists_, kUnknownLabel);
  RefreshLibraryRows();
}

void PaneHost::RefreshLibraryRows() {
  std::vector<LibraryPaneRow> rows;
  if (viewMode_ == kViewPlaylists) {
    // The temporary list (the play queue) stays first; the saved playlists follow.
    LibraryPaneRow temporary;
    temporary.kind = PlaylistSource::Temporary;
    temporary.displayName = Localize("name.temp_playlist");
    rows.push_back(std::move(temporary));
  }
  if (!source_)
    source_ = std::make_unique<MediaLibraryPaneSource>(library_, playlists_, kUnknownLabel);
  std::vector<LibraryPaneRow> listed;
  if (source_->Rows(viewMode_, &listed)) {
    for (LibraryPaneRow& r : listed) rows.push_back(std::move(r));
  }
  libraryRows_ = std::move(rows);
  // Keeps the selected index within the new rows, with -1 for none. With no rows both bounds are
  // -1, so the selection clears itself.
  selectedLibraryRow_ =
      std::clamp(selectedLibraryRow_, -1, static_cast<int32_t>(libraryRows_.size()) - 1);
  view_.Main().InvalidatePaintCache("library.rows");
}

// New rows start unselected and a shorter queue cuts flags off the end. The flags go by position
// and do not follow a path that moved.
void PaneHost::SyncSelectionSize() {
  if (selected_.size() != queue_.items.size()) selected_.resize(queue_.items.size(), 0);
}

// The rows come out in ascending order, which DropTracksAt needs to keep the moved tracks in
// sequence. The shorter of the two lengths is used because the queue may have changed since the
// last sync.
std::vector<int32_t> PaneHost::SelectedRows() const {
  std::vector<int32_t> rows;
  const size_t n = std::min(selected_.size(), queue_.items.size());
  for (size_t i = 0; i < n; ++i) {
    if (selected_[i]) rows.push_back(static_cast<int32_t>(i));
  }
  return rows;
}

int32_t PaneHost::TrackCount() {
  return static_cast<int32_t>(std::min<size_t>(queue_.items.size(), INT32_MAX));
}

bool PaneHost::TrackRow(int32_t row, PaneTrackRow* out) {
  if (!out || row < 0 || static_cast<size_t>(row) >= queue_.items.size()) return false;
  const std::u16string& path = queue_.items[static_cast<size_t>(row)];
  out->path = path;
  // Until the background lookup answers, the painter shows the path's name.
  MediaTrackDisplay display = displays_->Lookup(path);
  out->title = std::move(display.title);
  out->artist = std::move(display.artist);
  double seconds = 0;
  // An unknown duration leaves out->duration as it was and asks for a background read, which
  // reports to the attached window by message. Without a window no read is requested.
  if (durations_->TryGet(path, seconds)) {
    out->duration = seconds;
  } else if (system_ && notifyWindow_) {
    durations_->Prefetch(system_->Find(notifyWindow_), WM_APP_BROWSE_DURATION_READY, path);
  }
  return true;
}

void PaneHost::TrackRowsPainted() {
  // A changed row count starts a new warm generation before the visible rows are prefetched.
  if (TrackCount() != paintedRows_) {
    paintedRows_ = TrackCount();
    displays_->BumpWarmGeneration();
  }
  std::shared_ptr<zwin::Window> window =
      system_ && notifyWindow_ ? system_->Find(notifyWindow_) : nullptr;
  displays_->PrefetchVisible(window);
}

// Moves the playing mark by dropping the cached cells of the old and the new row. It returns early
// when neither the row nor the pause state has changed, so calling it often costs little.
void PaneHost::FollowPlayingRow() {
  const int32_t row = PlayingRow();
  const bool paused = Paused();
  if (row == markedRow_ && paused == markedPaused_) return;
  for (const int32_t r : {markedRow_, row}) {
    // -1 stands for no playing row and has no cell to drop.
    if (r >= 0) view_.Main().InvalidatePaintCacheCell(false, r, "PLAYING_ROW");
  }
  markedRow_ = row;
  markedPaused_ = paused;
  view_.RequestRepaint();
}

// Checks against the queue as well as the flags, since the flags can still be longer than a queue
// that has just shrunk.
bool PaneHost::IsTrackSelected(int32_t row) {
  return row >= 0 && static_cast<size_t>(row) < selected_.size() &&
         static_cast<size_t>(row) < queue_.items.size() && selected_[static_cast<size_t>(row)];
}

// Gives -1 when the player is stopped, when there is no state callback, or when the queue's index
// is out of range.
int32_t PaneHost::PlayingRow() {
  const int32_t state = callbacks_.playerState ? callbacks_.playerState() : 0;
  if (state == 0) return -1;
  return queue_.index >= 0 && static_cast<size_t>(queue_.index) < queue_.items.size() ? queue_.index
                                                                                      : -1;
}

bool PaneHost::Paused() { return callbacks_.playerState && callbacks_.playerState() == 2; }

std::u16string PaneHost::FooterText() { return queue_.sourceName; }

const std::vector<LibraryPaneRow>* PaneHost::LibraryRows() {
  if (viewMode_ == kViewPlaylists && !libraryRows_.empty()) {
    LibraryPaneRow& temporary = libraryRows_.front();
    // The queue can change without a rebuild of these rows, so the temporary row's count is
    // brought up to date on reading. It is the front row because RefreshLibraryRows puts it first
    // in this view.
    if (temporary.trackCount != queue_.items.size()) {
      temporary.trackCount = queue_.items.size();
      temporary.countText = FormatCountText(temporary.trackCount);
    }
  }
  return &libraryRows_;
}

uint64_t PaneHost::LibraryTrackCount() {
  return library_ ? static_cast<uint64_t>(std::max<int64_t>(0, library_->TrackCount())) : 0;
}

int32_t PaneHost::PlayModeValue() { return static_cast<int32_t>(queue_.mode); }

void PaneHost::OnTrackRowClick(int32_t row, uint32_t modifiers) {
  SyncSelectionSize();
  if (row < 0 || static_cast<size_t>(row) >= selected_.size()) return;
  nowPlayingView_ = true;
  // Shift selects from the anchor to the clicked row and leaves the anchor alone: with anchor 3, a
  // click on 6 selects 3 to 6, and a further one on 1 selects 1 to 3. With Control held too, the
  // range is added to the old selection.
  if ((modifiers & zwin::kModShift) != 0 && anchor_ >= 0 &&
      static_cast<size_t>(anchor_) < selected_.size()) {
    if ((modifiers & zwin::kModControl) == 0) std::fill(selected_.begin(), selected_.end(), 0);
    for (int32_t i = std::min(anchor_, row); i <= std::max(anchor_, row); ++i)
      selected_[static_cast<size_t>(i)] = 1;
    return;
  }
  if ((modifiers & zwin::kModControl) != 0) {
    // Control flips this one row. The anchor moves here below even if the row has just been
    // deselected.
    selected_[static_cast<size_t>(row)] ^= 1;
  } else {
    std::fill(selected_.begin(), selected_.end(), 0);
    selected_[static_cast<size_t>(row)] = 1;
  }
  anchor_ = row;
}

void PaneHost::OnTrackRowDoubleClick(int32_t row) {
  if (row < 0 || static_cast<size_t>(row) >= queue_.items.size()) return;
  SyncSelectionSize();
  std::fill(selected_.begin(), selected_.end(), 0);
  selected_[static_cast<size_t>(row)] = 1;
  anchor_ = row;
  if (callbacks_.play) callbacks_.play(row);
}

bool PaneHost::IsInMultiSelection(int32_t row) {
  if (!IsTrackSelected(row)) return false;
  // Flags are 0 or 1, so counting ones counts the selected rows.
  return std::count(selected_.begin(), selected_.end(), 1) > 1;
}

// Moves the whole selection when the dragged row is part of it, otherwise just that row. drop is
// the gap before a row in the numbering from before the move, so the queue's size means the end. A
// CD's track list is not reordered.
void PaneHost::DropTracksAt(int32_t sourceRow, int32_t drop) {
  SyncSelectionSize();
  std::vector<int32_t> moved = IsTrackSelected(sourceRow) ? SelectedRows() : std::vector<int32_t>{};
  if (moved.empty() && sourceRow >= 0 && static_cast<size_t>(sourceRow) < queue_.items.size())
    moved.push_back(sourceRow);
  if (moved.empty() || drop < 0 || queue_.sourceKind == PlaylistSource::Cd) return;
  // Dropping the rows where they already stand changes nothing.
  const auto before = static_cast<int32_t>(
      std::count_if(moved.begin(), moved.end(), [drop](int32_t r) { return r < drop; }));
  // Rows taken from above the gap shift the landing place up: rows 2 and 5 dropped at 4 have one
  // row before it, so they land at 3 and 4.
  const int32_t first = drop - before;
  bool inPlace = true;
  // Rows 2 and 3 dropped at 2, 3 or 4 all give first = 2 and match where they stand, so the queue
  // is not touched and queueEdited is not raised.
  for (size_t i = 0; i < moved.size(); ++i)
    inPlace = inPlace && moved[i] == first + static_cast<int32_t>(i);
  if (inPlace) return;
  // A refused move leaves the selection and the anchor as they were.
  if (!queue_.MoveItems(moved, drop)) return;
  // The old flags belong to the old order, so they are cleared and then set again for the block at
  // its new place.
  std::fill(selected_.begin(), selected_.end(), 0);
  selected_.resize(queue_.items.size(), 0);
  for (size_t i = 0; i < moved.size(); ++i) {
    const size_t at = static_cast<size_t>(first) + i;
    if (at < selected_.size()) selected_[at] = 1;
  }
  anchor_ = first;
  if (callbacks_.queueEdited) callbacks_.queueEdited();
}

void PaneHost::OnLibraryRowClick(int32_t row) {
  if (row < 0 || static_cast<size_t>(row) >= libraryRows_.size()) return;
  selectedLibraryRow_ = row;
}

void PaneHost::OnLibraryRowDoubleClick(int32_t row) {
  if (row < 0 || static_cast<size_t>(row) >= libraryRows_.size()) return;
  selectedLibraryRow_ = row;
  // This reference points into libraryRows_, so nothing may rebuild the rows while it is still in
  // use.
  const LibraryPaneRow& r = libraryRows_[static_cast<size_t>(row)];
  if (r.kind == PlaylistSource::Saved && playlists_) {
    // Each UTF-16 unit becomes one char, which keeps the id intact as long as it is ASCII.
    const std::string id(r.categoryKey.begin(), r.categoryKey.end());
    if (!playlists_->LoadIntoQueue(id, queue_, static_cast<int>(queue_.mode))) return;
  } else if (r.kind == PlaylistSource::Category && library_) {
    // A category's tracks become the play queue, named after the category.
    const int32_t dimension = LibraryDimensionOfView(viewMode_);
    std::vector<std::u16string> paths;
    // A view without a category dimension, or a category without tracks, returns here and keeps
    // the present queue.
    if (dimension < 0 || library_->AllPathsInCategory(dimension, r.categoryKey, paths) == 0) return;
    if (!queue_.ReplaceItems(std::move(paths), 0)) return;
    queue_.SetSourceLibrary(r.displayName);
  } else {
    return;
  }
  // The queue has been replaced, so old flags, anchor and scroll position mean nothing for it and
  // are reset before the application hears of the edit.
  selected_.assign(queue_.items.size(), 0);
  anchor_ = -1;
  view_.Main().topTrackRow = 0;
  nowPlayingView_ = true;
  if (callbacks_.queueEdited) callbacks_.queueEdited();
  // A negative queue index starts playback at the first row.
  if (callbacks_.play && !queue_.items.empty()) callbacks_.play(std::max(0, queue_.index));
}

void PaneHost::DropLibraryRowAt(int32_t source, int32_t drop) {
  // Saved playlists follow the temporary row, so store positions are one less.
  if (!playlists_ || viewMode_ != kViewPlaylists || source < 1 || drop < 1) return;
  if (!playlists_->Move(static_cast<size_t>(source - 1), static_cast<size_t>(drop - 1))) return;
  // drop counts gaps before the removal: row 1 dropped at 4 lands at 3, while row 4 dropped at 2
  // lands at 2.
  const int32_t landed = drop > source ? drop - 1 : drop;
  RefreshLibraryRows();
  selectedLibraryRow_ = std::clamp(landed, 0, static_cast<int32_t>(libraryRows_.size()) - 1);
}

void PaneHost::SwitchToView(int32_t viewMode) {
  // The mode has to be set before the refresh, which picks its rows by it.
  viewMode_ = viewMode;
  nowPlayingView_ = false;
  selectedLibraryRow_ = 0;
  view_.Main().topLibraryRow = 0;
  RefreshLibraryRows();
}

void PaneHost::LocateNowPlaying() {
  nowPlayingView_ = true;
  view_.Main().InvalidatePaintCache("locate");
}

bool PaneHost::DispatchAction(const ActionContext& context) {
  return callbacks_.action && callbacks_.action(context);
}

int32_t PaneHost::LibraryPaneHeaderHeight() const {
  return std::max(1, ScaleForMainWindow(kLibraryMinWidth));
}

// ---- List keys ----

void PaneHost::PlayFocusedBrowseTrack() {
  SyncSelectionSize();
  // The anchor is preferred while it is selected. A Control click can leave it on a deselected
  // row, and then the first selected row is played.
  const int32_t row = anchor_ >= 0 && IsTrackSelected(anchor_)
                          ? anchor_
                          : (SelectedRows().empty() ? -1 : SelectedRows().front());
  if (row >= 0) OnTrackRowDoubleClick(row);
}

void PaneHost::MoveBrowseSelection(int32_t delta) {
  const auto count = static_cast<int32_t>(std::min<size_t>(queue_.items.size(), INT32_MAX));
  if (count == 0) return;
  SyncSelectionSize();
  // Without a usable anchor, moving down starts before the first row and moving up starts after
  // the last, so a step of one reaches row 0 or row count - 1. The clamp then stops at the ends
  // without wrapping.
  const int32_t from = anchor_ >= 0 && anchor_ < count ? anchor_ : (delta > 0 ? -1 : count);
  const int32_t row = std::clamp(from + delta, 0, count - 1);
  std::fill(selected_.begin(), selected_.end(), 0);
  selected_[static_cast<size_t>(row)] = 1;
  anchor_ = row;
  view_.ScrollTrackRowIntoView(row);
}

bool PaneHost::ListPanesShown() const {
  const zwin::WindowHandle w = const_cast<ListPaneView&>(view_).Window();
  return system_ && w != 0 && system_->IsWindow(w) && system_->IsVisible(w);
}

void PaneHost::InvalidateTrackList() {
  view_.Main().InvalidatePaintCache("keys");
  view_.RequestRepaint();
}

void PaneHost::RebuildLibraryPaneRows(bool keepSelection) {
  // Saved before the refresh, which may clamp the member. Keeping the selection means keeping its
  // index, not the entry that stood there.
  const int32_t selected = selectedLibraryRow_;
  RefreshLibraryRows();
  if (!keepSelection)
    selectedLibraryRow_ = libraryRows_.empty() ? -1 : 0;
  else
    selectedLibraryRow_ = std::clamp(selected, -1, static_cast<int32_t>(libraryRows_.size()) - 1);
}

void PaneHost::ResetLibraryViewState() {
  viewMode_ = kViewPlaylists;
  nowPlayingView_ = true;
  view_.Main().topLibraryRow = 0;
  RefreshLibraryRows();
}
