#include "app/window/PaneHost.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <utility>

#include "app/playback/PlaybackController.h"
#include "app/playback/PlaybackTexts.h"
#include "browser/TrackDisplayCache.h"
#include "foundation/AppDataDir.h"
#include "foundation/AppMessages.h"
#include "foundation/DataFile.h"
#include "foundation/Localization.h"
#include "foundation/ThreadPool.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "library/PlayQueue.h"
#include "library/TrackDurationCache.h"
#include "media/NetworkLocations.h"
#include "metadata/DisplayTitle.h"
#include "metadata/FileRewrite.h"
#include "platform/fs/FileSystem.h"
#include "platform/window/Menu.h"
#include "skin/UiScale.h"
#include "windows/LibraryViewMode.h"

namespace {

constexpr int32_t kLibraryMinWidth = 160;  // design pixels

}  // namespace

PaneHost::PaneHost(zwin::WindowSystem* system, PlayQueue& queue, MediaLibrary* library,
                   Callbacks callbacks, ListSnapshots* lists)
    : system_(system),
      queue_(queue),
      library_(library),
      callbacks_(std::move(callbacks)),
      ownLists_(lists ? nullptr : std::make_unique<ListSnapshots>()),
      durations_(std::make_unique<TrackDurationCache>()),
      displays_(std::make_unique<TrackDisplayCache>(
          [this](const std::u16string& path, const std::string& language) {
            return ResolveTrackDisplay(displayLibrary_.load(), path, language);
          })),
      footer_(std::make_unique<ListFooter>([this](std::u16string_view path) {
        double seconds = 0;
        return durations_->TryGet(path, seconds) ? seconds : 0.0;
      })),
      view_(system, this, this),
      browser_(queue, lists ? *lists : *ownLists_, *this),
      queuePane_(browser_, *this) {
  displayLibrary_.store(library_);
  durations_->Attach(library_, {}, 0);
  browser_.SetPane(&view_.Main());
  browser_.SetSecondPane(&view_.Panes().secondLibrary);
  browser_.SetLibrary(library_);
  browser_.SetDurations(durations_.get());
  // The filter reads the rows' texts from the cache, a miss from the library (never the file: the
  // filter runs on the UI thread).
  browser_.SetDisplaySource([this](const std::u16string& path) {
    return displays_->Resolve(path, [this](const std::u16string& p, const std::string& language) {
      MediaLibrary* library = displayLibrary_.load();
      MediaLibrary::TrackRecord record;
      if (!library || !library->FindTrack(p, record)) return MediaTrackDisplay();
      return library->BuildTrackDisplay(p, UiScriptKind(language), language);
    });
  });
  browser_.SetCoverHooks(
      {callbacks_.aliasCover, callbacks_.prefetchCovers, callbacks_.forgetCoverRequests});
  browser_.ResetLibraryAndBrowsePlaying();
  // Large sorts run on the shared pool and report to the main window.
  LibraryBrowser::SortRunner runner;
  runner.submit = [](const char* name, std::function<void()> task) {
    return ThreadPool::Instance().Submit(name, std::move(task));
  };
  runner.mainWindow = [this]() -> LibraryBrowser::SortPost {
    const MessageTargetRef target =
        callbacks_.mainWindow ? callbacks_.mainWindow() : MessageTargetRef();
    if (target.expired()) return {};
    return [target](uint32_t message, uint64_t wParam, int64_t lParam) {
      return PostToWindow(target, message, wParam, lParam);
    };
  };
  browser_.SetSortRunner(std::move(runner));
  // The queue pane lists the play queue with the track list's texts.
  queuePane_.SetPane(&view_.Panes().queue);
  view_.SetQueueModel(&queuePane_);
  queuePane_.SetRowTexts(
      [this](const std::u16string& path, PaneTrackRow* row) { FillTrackRowTexts(path, row); });
  queuePane_.SetVisible([this] { return callbacks_.queueVisible && callbacks_.queueVisible(); });
  queuePane_.SetSortMenu([this] { ShowQueueSortMenu(); });
}

PaneHost::~PaneHost() {
  browser_.CancelBrowseSort();  // a sort still running stops at its next check
  if (durations_) durations_->Shutdown();
}

MediaLibrary* PaneHost::OpenLibrary(bool create) {
  if (library_) return library_;
  auto library = std::make_unique<MediaLibrary>();
  std::error_code ec;
  bool opened = false;
  if (create ||
      std::filesystem::exists(std::filesystem::path(PathToBytes(library->DatabasePath())), ec)) {
    std::lock_guard<std::mutex> lock(library->Mutex());
    opened = library->Open();
  }
  // A database there that could not be opened: the library names it itself when it is damaged
  // (and keeps it aside to make a new one); a full or read-only disk is told on its own.
  if (!opened) return nullptr;
  ownedLibrary_ = std::move(library);
  library_ = ownedLibrary_.get();
  displayLibrary_.store(library_);
  durations_->Attach(library_, {}, 0);
  browser_.SetLibrary(library_);
  return library_;
}

void PaneHost::OpenUserData() {
  if (!ownedLibrary_) OpenLibrary(false);
  if (!ownedPlaylists_) {
    ownedPlaylists_ = std::make_unique<PlaylistStore>();
    // An index that could not be read is named at start (a damaged one was kept aside and
    // rebuilt from the playlist files); a list whose damaged file was kept aside is named by the
    // start after (the store keeps it for that one). A playlists folder that is missing and could
    // not be made (a read-only data folder) holds nothing unreadable.
    if (!ownedPlaylists_->Load() && zfs::Exists(ownedPlaylists_->Directory())) {
      DataFile::NoteUnreadable(
          zfs::JoinPath(ownedPlaylists_->Directory(), PlaylistStore::kIndexFileName));
    }
    // A list whose file no index names (a create or import stopped between its two writes) is
    // listed again under its own name; one that cannot be listed is named, and left as it is.
    recoveredPlaylists_ = ownedPlaylists_->RelistUnlisted();
    for (const std::u16string& file : ownedPlaylists_->UnlistedPlaylistFiles())
      DataFile::NoteUnreadable(file);
    // What saves stopped by a kill left behind goes once every store was read (a leftover whose
    // file is missing stays, as it may be the only copy).
    DataFile::RemoveLeftoverTemps(GetAppDataDir(false));
    DataFile::RemoveLeftoverTemps(ownedPlaylists_->Directory());
    // So do the temporaries of tag saves a kill stopped mid-copy, beside the music files.
    OpenRewriteJournal(zfs::JoinPath(GetAppDataDir(false), kRewriteJournalName));
  }
  SetPlaylistStore(ownedPlaylists_.get());
}

std::vector<std::u16string> PaneHost::TakeRecoveredPlaylists() {
  return std::exchange(recoveredPlaylists_, {});
}

void PaneHost::AttachWindow(zwin::WindowHandle window, std::string role) {
  if (view_.Window() == window) return;
  view_.Attach(window, std::move(role));
  view_.SetInvalidate([this, window] {
    if (system_ && window && system_->IsWindow(window)) system_->Invalidate(window);
  });
  notifyWindow_ = window;
}

void PaneHost::Paint(WindowRenderScene& scene, SkinRuntime& skin, const RectMapFn& map) {
  browser_.EnsureBrowseVisibleForPaint();
  view_.Paint(scene, skin, map);
  const int32_t rows = static_cast<int32_t>(browser_.Rows().size());
  hasLibraryArea_ = view_.Main().ListAreaOf(true, skin, map, rows, &libraryArea_);
  if (callbacks_.prefetchCovers) callbacks_.prefetchCovers();
}

void PaneHost::SetPlaylistStore(PlaylistStore* store) {
  browser_.SetPlaylistStore(store);
  browser_.RebuildLibraryPaneRows(true);
}

void PaneHost::SetTrackStats(TrackStats* stats) { browser_.SetTrackStats(stats); }

std::vector<int32_t> PaneHost::SelectedRows() const {
  const BrowseState& b = browser_.Browse();
  if (!b.selectedRows.empty()) return {b.selectedRows.begin(), b.selectedRows.end()};
  if (b.focusRow >= 0 && b.focusRow < b.RowCount()) return {b.focusRow};
  return {};
}

// ---- Track list ----

int32_t PaneHost::TrackCount() {
  return static_cast<int32_t>(std::min<int64_t>(browser_.Browse().RowCount(), INT32_MAX));
}

bool PaneHost::TrackRow(int32_t row, PaneTrackRow* out) {
  if (!out) return false;
  const std::u16string path = browser_.BrowsePathAt(row);
  if (path.empty()) return false;
  out->path = path;
  FillTrackRowTexts(path, out);
  return true;
}

void PaneHost::FillTrackRowTexts(const std::u16string& path, PaneTrackRow* out) {
  if (callbacks_.trackMarks) callbacks_.trackMarks(path, &out->rating, &out->favorite);
  // A stream shows the title its list or its own metadata gave it (else its URL's name), and has
  // no length to find: it is never opened to show its row.
  if (MediaSource::IsNetworkStream(path)) {
    out->title = browser_.UrlDisplayTitle(path);
    return;
  }
  // Until the background lookup answers, the painter shows the path's name.
  MediaTrackDisplay display = displays_->Lookup(path);
  out->title = std::move(display.title);
  out->artist = std::move(display.artist);
  // A duration not known yet is probed (never for a file known to be gone); the hosting window
  // draws the rows again when it is.
  double seconds = 0;
  if (durations_->TryGet(path, seconds)) {
    out->duration = seconds;
    // A probe answered: the footer, painted after the rows, counts it in this frame.
    if (!probing_.empty() && probing_.erase(path) > 0) footer_->MarkStale();
  } else if (system_ && notifyWindow_ &&
             !(callbacks_.knownMissing && callbacks_.knownMissing(path))) {
    durations_->Prefetch(system_->Find(notifyWindow_), WM_APP_BROWSE_DURATION_READY, path);
    if (probing_.size() < kMaxProbesTracked) probing_.insert(path);
  }
}

void PaneHost::TrackRowsPainted() {
  // A new list in the track list: its first page is resolved once more.
  if (browser_.DisplayWarmGeneration() != displayGeneration_) {
    displayGeneration_ = browser_.DisplayWarmGeneration();
    displays_->BumpWarmGeneration();
  }
  std::shared_ptr<zwin::Window> window =
      system_ && notifyWindow_ ? system_->Find(notifyWindow_) : nullptr;
  displays_->PrefetchVisible(window);
}

void PaneHost::InvalidateTrackDisplay(const std::u16string& path) {
  if (path.empty()) return;
  displays_->Invalidate(path);
  InvalidateTrackList();
}

void PaneHost::OnTrackDisplaysReady() {
  const auto ready = displays_->TakeReady();
  ListPaneState& pane = view_.Main();
  if (displays_->PrefetchDue()) {
    // A new list came while the task ran: its page is asked for by a whole paint.
    InvalidateTrackList();
    return;
  }
  if (ready.empty()) return;
  const BrowseState& b = browser_.Browse();
  const int64_t count = b.RowCount();
  const int32_t visible = std::max(1, pane.trackVisibleRows + 1);
  bool marked = false;
  for (int32_t i = 0; i < visible; ++i) {
    const int64_t row = static_cast<int64_t>(pane.topTrackRow) + i;
    if (row < 0 || row >= count) break;
    // Only rows of the loaded window: nothing is paged in for a repaint.
    if (row < static_cast<int64_t>(b.windowStart)) continue;
    const size_t at = static_cast<size_t>(row) - b.windowStart;
    if (at >= b.rows.size()) continue;
    if (ready.contains(b.rows[at])) {
      pane.InvalidatePaintCacheCell(false, static_cast<int32_t>(row), "TRACK_DISPLAY_READY");
      marked = true;
    }
  }
  if (marked) view_.RequestRepaint();
}

void PaneHost::FollowPlayingRow() {
  const int32_t row = PlayingRow();
  const bool paused = Paused();
  if (row == markedRow_ && paused == markedPaused_) return;
  for (const int32_t r : {markedRow_, row}) {
    if (r >= 0) view_.Main().InvalidatePaintCacheCell(false, r, "PLAYING_ROW");
  }
  markedRow_ = row;
  markedPaused_ = paused;
  view_.RequestRepaint();
}

bool PaneHost::IsTrackSelected(int32_t row) { return browser_.IsBrowseRowSelected(row); }

int32_t PaneHost::PlayingRow() {
  const int32_t state = callbacks_.playerState ? callbacks_.playerState() : 0;
  return state == 0 ? -1 : browser_.PlayingBrowseRow();
}

bool PaneHost::Paused() { return callbacks_.playerState && callbacks_.playerState() == 2; }

bool PaneHost::QueueEmpty() { return queue_.items.empty(); }

std::u16string PaneHost::FooterText() {
  const int32_t percent = browser_.BrowseSortPercent();
  if (percent >= 0)
    return LocalizeFormat1("browse.sort_progress", Utf8ToWide(std::to_string(percent)));
  // The focused track's length and the shown list's total (the queue's while it is the list
  // that plays).
  const BrowseState& b = browser_.Browse();
  const std::u16string focused = browser_.SelectedBrowsePath();
  ListFooter::Input in;
  in.focused = focused;
  in.shownIsPlaying = browser_.BrowseMatchesPlaying();
  in.queue = &queue_.items;
  in.list = &b.rows;
  in.listKey = browser_.ShownListKey();
  in.nowMs = callbacks_.nowMs ? static_cast<int64_t>(callbacks_.nowMs()) : 0;
  std::u16string text = footer_->Text(in);
  // A huge list's total is summed a slice a paint.
  if (footer_->SumPending()) view_.RequestRepaint();
  // A library read as it is says why, first.
  if (const char* reason = library_ ? library_->ReadOnlyReason() : nullptr) {
    std::u16string line = LocalizeFormat1("library.read_only_line", Localize(reason));
    if (!text.empty()) line += u" \u00b7 " + text;
    return line;
  }
  return text;
}

void PaneHost::MarkFooterStale() { footer_->MarkStale(); }

const std::vector<LibraryPaneRow>* PaneHost::LibraryRows() { return &browser_.Rows(); }

uint64_t PaneHost::LibraryTrackCount() {
  return library_ ? static_cast<uint64_t>(std::max<int64_t>(0, library_->TrackCount())) : 0;
}

int32_t PaneHost::PlayModeValue() { return static_cast<int32_t>(queue_.mode); }

void PaneHost::OnTrackRowClick(int32_t row, uint32_t modifiers) {
  browser_.OnTrackRowClick(row, modifiers);
}

void PaneHost::OnTrackRowDoubleClick(int32_t row) { browser_.PlayBrowseTrackAt(row); }

bool PaneHost::IsInMultiSelection(int32_t row) {
  return browser_.IsBrowseRowSelected(row) && browser_.Browse().selectedRows.size() > 1;
}

void PaneHost::DropTracksAt(int32_t sourceRow, int32_t drop) {
  // A row dragged without being selected is dragged alone; without a row nothing is dragged.
  BrowseState& b = browser_.Browse();
  if (sourceRow < 0 || sourceRow >= b.RowCount()) return;
  if (!IsTrackSelected(sourceRow)) {
    b.selectedRows = {sourceRow};
    b.focusRow = sourceRow;
    b.anchorRow = sourceRow;
  }
  browser_.DropDraggedTracksAt(drop);
}

// ---- Library list ----

void PaneHost::OnLibraryRowClick(int32_t row) { browser_.SelectLibraryRow(row); }

void PaneHost::OnLibraryRowDoubleClick(int32_t row) { browser_.HandleLibraryRowDoubleClick(row); }

void PaneHost::DropLibraryRowAt(int32_t source, int32_t drop) {
  browser_.DropDraggedPlaylistRowAt(source, drop);
}

void PaneHost::SwitchToView(int32_t viewMode) { browser_.SetLibraryViewMode(viewMode); }

void PaneHost::LocateNowPlaying() { browser_.LocateNowPlaying(); }

bool PaneHost::DispatchAction(const ActionContext& context) {
  return callbacks_.action && callbacks_.action(context);
}

bool PaneHost::IsActionChecked(const std::string& action) {
  return callbacks_.checked && callbacks_.checked(action);
}

uint64_t PaneHost::OnTypeAheadTimer() {
  return browser_.ExpireTypeAhead(callbacks_.nowMs ? callbacks_.nowMs() : 0);
}

bool PaneHost::ViewListFolded() { return callbacks_.viewListFolded && callbacks_.viewListFolded(); }

void PaneHost::OnBarChip(int32_t chip) {
  if (callbacks_.barChip) callbacks_.barChip(chip);
}

bool PaneHost::OnListContextMenu(bool library, ListPaneHit hit, int32_t row, PanePoint client) {
  return callbacks_.contextMenu && callbacks_.contextMenu(library, hit, row, client);
}

int32_t PaneHost::LibraryPaneHeaderHeight() const {
  return std::max(1, ScaleForMainWindow(kLibraryMinWidth));
}

bool PaneHost::RemoveTrackEverywhere(const std::u16string& path) {
  return browser_.RemoveTrackEverywhere(path);
}

void PaneHost::RemoveTracksEverywhere(const CompactPathSet& paths) {
  browser_.RemoveTracksEverywhere(paths);
}

void PaneHost::RemoveTracksFromLibrary(const std::vector<std::u16string>& paths) {
  browser_.RemoveTracksFromLibrary(paths);
}

// ---- List keys and start-up ----

bool PaneHost::ListPanesShown() const {
  const zwin::WindowHandle w = const_cast<ListPaneView&>(view_).Window();
  return system_ && w != 0 && system_->IsWindow(w) && system_->IsVisible(w);
}

void PaneHost::InvalidateTrackList() {
  view_.Main().InvalidatePaintCache("keys");
  view_.RequestRepaint();
}

void PaneHost::RebuildLibraryPaneRows(bool keepSelection) {
  browser_.RebuildLibraryPaneRows(keepSelection);
}

void PaneHost::ResetLibraryViewState() {
  // The view list marks "Now Playing" only while the left pane shows where the playing list is.
  browser_.SetNowPlayingView(browser_.ShowsPlayingSourceView());
  browser_.ResetLibraryAndBrowsePlaying();
}

// ---- BrowseHost ----

void PaneHost::PlayAtIndex(int32_t index) {
  if (callbacks_.play) callbacks_.play(index);
}

void PaneHost::StopPlayback() {
  if (callbacks_.stop) callbacks_.stop();
}

bool PaneHost::PlayerActive() { return callbacks_.playerState && callbacks_.playerState() != 0; }

int32_t PaneHost::PlayerState() { return callbacks_.playerState ? callbacks_.playerState() : 0; }

bool PaneHost::PlayerHasTrack() { return callbacks_.hasTrack && callbacks_.hasTrack(); }

void PaneHost::HaltPlayer() {
  if (callbacks_.haltPlayer) callbacks_.haltPlayer();
}

void PaneHost::LoadCurrentEntry() {
  if (callbacks_.loadCurrent) callbacks_.loadCurrent();
}

void PaneHost::RestartCurrentAtPosition() {
  if (callbacks_.restartCurrent) callbacks_.restartCurrent();
}

void PaneHost::OfferPackedQueue(std::shared_ptr<const SessionPackedList> packed) {
  if (callbacks_.queuePacked) callbacks_.queuePacked(std::move(packed));
}

bool PaneHost::RunWhileAnswering(const std::function<void(const std::atomic<bool>&)>& work) {
  if (callbacks_.runWhileAnswering) return callbacks_.runWhileAnswering(work);
  return BrowseHost::RunWhileAnswering(work);
}

void PaneHost::QueueEdited() {
  if (callbacks_.queueEdited) callbacks_.queueEdited();
}

void PaneHost::SaveSession() {
  if (callbacks_.saveSession) callbacks_.saveSession();
}

void PaneHost::ClosePlayer() {
  if (callbacks_.closePlayer) callbacks_.closePlayer();
}

void PaneHost::HaltForGoneMedium() {
  if (callbacks_.haltForGoneMedium) callbacks_.haltForGoneMedium();
}

void PaneHost::RefreshPlaybackUi() {
  if (callbacks_.refreshPlayback) callbacks_.refreshPlayback();
}

void PaneHost::LookupCdMetadata() {
  if (callbacks_.lookupCdMetadata) callbacks_.lookupCdMetadata();
}

void PaneHost::ForgetCdMetadata() {
  if (callbacks_.forgetCdMetadata) callbacks_.forgetCdMetadata();
}

bool PaneHost::IsMissingLocalFile(std::u16string_view path) { return ::IsMissingLocalFile(path); }

bool PaneHost::PickAudioFiles(bool insert, CompactPaths* out) {
  return callbacks_.pickFiles && callbacks_.pickFiles(insert, out);
}

bool PaneHost::PickAudioFolder(std::vector<std::u16string>* out) {
  return callbacks_.pickFolder && callbacks_.pickFolder(out);
}

void PaneHost::ShowMessage(const char* captionKey, const std::u16string& text, bool warning) {
  if (callbacks_.message) callbacks_.message(captionKey, text, warning);
}

void PaneHost::ProgressOpen(const std::u16string& title, const std::u16string& text) {
  if (callbacks_.progressOpen) callbacks_.progressOpen(title, text);
}

void PaneHost::ProgressUpdate(int64_t done, int64_t total, const std::u16string& text) {
  if (callbacks_.progressUpdate) callbacks_.progressUpdate(done, total, text);
}

bool PaneHost::ProgressPump() { return !callbacks_.progressPump || callbacks_.progressPump(); }

void PaneHost::ProgressClose() {
  if (callbacks_.progressClose) callbacks_.progressClose();
}

bool PaneHost::LibraryPaneVisible() { return ListPanesShown(); }

bool PaneHost::SecondLibraryPaneVisible() {
  return callbacks_.secondPaneVisible && callbacks_.secondPaneVisible();
}

int32_t PaneHost::LibraryScopeOfRole(std::string_view roleId) {
  return callbacks_.libraryScope ? callbacks_.libraryScope(roleId) : 0;
}

int32_t PaneHost::RowsPerPage(bool /*library*/) {
  // The rows the last paint showed (the library list shares the track list's row height).
  return std::max(1, view_.Main().trackVisibleRows);
}

void PaneHost::InvalidateListWindows() { view_.RequestRepaint(); }

bool PaneHost::AskYesNo(const char* captionKey, const std::u16string& text) {
  return callbacks_.question && callbacks_.question(captionKey, text);
}

void PaneHost::EndLibraryInlineEdit() {
  if (callbacks_.endInlineEdit) callbacks_.endInlineEdit();
}

bool PaneHost::BeginLibraryInlineRename(int32_t row) {
  return callbacks_.beginRename && callbacks_.beginRename(row);
}

void PaneHost::CancelFolderDeepScan() {
  if (callbacks_.cancelDeepScan) callbacks_.cancelDeepScan();
}

uint64_t PaneHost::NowMs() { return callbacks_.nowMs ? callbacks_.nowMs() : 0; }
int32_t PaneHost::QueueRowsPerPage() { return std::max(1, view_.Panes().queue.trackVisibleRows); }

void PaneHost::PlaylistChanged() {
  footer_->MarkStale();
  queuePane_.RefreshQueuePane(false, QueueRowsPerPage());
}

void PaneHost::FollowPlayingTrack() {
  browser_.FollowPlayingTrack();
  queuePane_.RefreshQueuePane(true, QueueRowsPerPage());
}

void PaneHost::ShowQueueSortMenu() {
  if (!queuePane_.Visible() || !callbacks_.queueSortMenu) return;
  zwin::Menu menu;
  menu.above = true;
  if (!queuePane_.AppendQueueSortMenuItems(menu)) return;
  const uint32_t command = callbacks_.queueSortMenu(menu, view_.Panes().queue);
  if (command != 0) queuePane_.RunQueueSortCommand(command);
}

void PaneHost::SetWaitCursor(bool wait) {
  if (callbacks_.waitCursor) callbacks_.waitCursor(wait);
}
