// The application's list panes: the pane host over the library browsing, the play queue and the
// media library, and its hosting in the main window when the skin embeds the panes there.
#include <cstdio>

#include "app/intake/PathIntake.h"
#include "app/playback/PlayerTransport.h"
#include "app/playback/SkinPlayback.h"
#include "app/session/SessionWiring.h"
#include "app/window/PaneHost.h"
#include "app/window/ScopedAppWindowDisable.h"
#include "app/window/SkinApp.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/ChooserParent.h"
#include "engine/Player.h"
#include "foundation/Localization.h"
#include "library/M3u.h"
#include "platform/window/Menu.h"
#include "platform/window/VirtualKeys.h"
#include "services/CoverArtService.h"
#include "skin/SkinRuntime.h"
#include "windows/ListPaneState.h"
#include "windows/MainSkinWindow.h"

// Connects the list panes to the rest of the application. MakePanes fills a table of callbacks
// through which the PaneHost reaches playback, session, dialogs, covers and menus, then creates
// the host. Browser() creates it on first use without a window, while AttachPanes makes a fresh
// one for the main window, opens the user data and hooks up painting, input and drops. The
// callbacks capture the application and test its optional parts when they run, so parts that are
// made later are picked up. The deleter is defined here, where PaneHost is a complete type.
void SkinApp::PaneHostDeleter::operator()(PaneHost* host) const { delete host; }

// Must fill the callbacks before the host is constructed, because the table is moved into it.
// Calling it again replaces the host, which invalidates pointers and references taken from the
// earlier one.
void SkinApp::MakePanes(zwin::WindowSystem* system) {
  PaneHost::Callbacks callbacks;
  callbacks.play = [this](int32_t index) { PlayAtIndex(index, 1); };
  callbacks.action = [this](const ActionContext& context) { return actions_.Dispatch(context); };
  callbacks.checked = [this](const std::string& action) { return IsActionChecked(action); };
  // The entries changed: the per-entry open failures no longer match their rows; they are tried
  // again.
  callbacks.queueEdited = [this] { failed_.assign(queue_.items.size(), false); };
  callbacks.playerState = [this] { return player_ ? player_->GetState() : 0; };
  callbacks.hasTrack = [this] { return player_ && PlayerTransport(*player_).HasTrack(); };
  // The intent to play is cleared before the player is halted, so the controller does not still
  // want playback when the halt takes effect.
  callbacks.haltPlayer = [this] {
    if (SkinPlayback* p = PlaybackSide()) p->Controller().ClearPlayIntent();
    if (player_) PlayerTransport(*player_).Halt();
  };
  // Closes what is open, then tries the queue's current entry. If the index is out of range, there
  // is no playback side or the open fails, the now-playing state is forgotten so the old track
  // does not stay on show.
  callbacks.loadCurrent = [this] {
    if (player_) player_->Close();
    SkinPlayback* p = PlaybackSide();
    // The sign is tested before the cast, as a negative index would become a huge unsigned value.
    // With three entries, index 3 is as invalid as -1.
    const bool valid = queue_.index >= 0 && static_cast<size_t>(queue_.index) < queue_.items.size();
    if (p && valid && p->Controller().OpenCurrent()) return;
    if (p) p->ForgetNowPlaying();
    ForgetPlayingContent();
  };
  callbacks.stop = [this] { StopPlayback(); };
  callbacks.restartCurrent = [this] {
    if (SkinPlayback* p = PlaybackSide()) p->Controller().RestartCurrentAtPosition();
  };
  callbacks.saveSession = [this] { SaveSession(); };
  callbacks.queuePacked = [this](std::shared_ptr<const SessionPackedList> packed) {
    if (session_) session_->OfferPackedQueue(std::move(packed));
  };
  callbacks.runWhileAnswering = [this](const std::function<void(const std::atomic<bool>&)>& work) {
    return RunIntakeWork(work, {});
  };
  callbacks.message = [this](const char* caption, const std::u16string& text, bool warning) {
    dialogs_->ShowMessage(text, Localize(caption),
                          warning ? MessageBoxIcon::Warning : MessageBoxIcon::Information);
  };
  // An empty role means the first library pane. Without a loaded skin or a matching visual the
  // scope is 0.
  callbacks.libraryScope = [this](std::string_view role) -> int32_t {
    const std::string id(role.empty() ? LibraryBrowser::kFirstLibraryRole : role);
    const SkinRoleVisual* v = skin_.package.loaded ? skin_.package.FindVisual(id) : nullptr;
    return v ? v->libraryScope : 0;
  };
  // Visible means that the skin defines the pane and that its runtime currently shows it; a skin
  // without the visual answers false.
  callbacks.secondPaneVisible = [this] {
    const std::string id(LibraryBrowser::kSecondLibraryRole);
    return skin_.package.loaded && skin_.package.FindVisual(id) && skin_.runtime.IsVisible(id);
  };
  // Returns true only if there is something to add, so a cancelled picker and a choice with
  // nothing playable look the same to the caller.
  callbacks.pickFiles = [this](bool insert, CompactPaths* out) {
    const zwin::WindowHandle owner = mainWindow_ ? mainWindow_->Hwnd() : 0;
    std::vector<std::u16string> chosen;
    {
      // The guard covers only the picker and is gone before the lists are read.
      const auto modal = ChooserGuard();
      if (!RunOutOfProcessFilePicker(owner, insert ? "insert" : "add", &chosen)) return false;
    }
    // Lists become their entries, as every road reads a list (streams and their titles kept),
    // followed by the chosen files that play.
    std::vector<std::u16string> lists;
    std::vector<std::u16string> files;
    // Splitting changes the order of the choice: with a.mp3, b.m3u and c.flac chosen, the entries
    // of b.m3u come first, then a.mp3 and c.flac if they are playable.
    for (const std::u16string& p : chosen) (IsM3uPath(p) ? lists : files).push_back(p);
    // This assignment replaces what the output held, so it has to stay ahead of the loop that
    // appends the single files.
    if (session_ && session_->intake) *out = session_->intake->Media().ExpandM3uDropFiles(lists);
    for (const std::u16string& p : files) {
      if (IsPlayablePath(p)) out->push_back(p);
    }
    return !out->empty();
  };
  callbacks.pickFolder = [this](std::vector<std::u16string>* out) {
    return PickAndScanFolder(out);
  };
  callbacks.closePlayer = [this] {
    if (player_) player_->Close();
    ForgetPlayingContent();
  };
  callbacks.haltForGoneMedium = [this] {
    if (SkinPlayback* p = PlaybackSide()) {
      p->Listening().StartRecord({});  // what was heard of the gone track is not counted
      p->Controller().HaltForGoneMedium();
    }
    ForgetPlayingContent();
  };
  callbacks.refreshPlayback = [this] { RefreshPlaybackUi(); };
  callbacks.lookupCdMetadata = [this] { LookupCdMetadata(); };
  // Nothing is cancelled here: raising the generation makes a lookup begun under the earlier
  // number recognisable as out of date.
  callbacks.forgetCdMetadata = [this] { cdMetadataGeneration_.fetch_add(1); };
  callbacks.knownMissing = [this](const std::u16string& path) {
    // Only a playback side that exists has walked (a paint never makes one).
    return playback_ && playback_->Controller().FoundMissing(path);
  };
  callbacks.trackMarks = [this](const std::u16string& path, int32_t* rating, bool* favorite) {
    // Statistics are kept under the stable key; a path that yields none is looked up under the
    // path itself.
    const std::u16string key = StableTrackKey(path);
    const TrackStatsEntry e = trackStats_.Get(key.empty() ? path : key);
    *rating = e.rating;
    *favorite = e.favorite;
  };
  callbacks.prefetchCovers = [this] { PrefetchVisibleLibraryListCovers(); };  // --- covers
  callbacks.forgetCoverRequests = [this] {
    if (covers_) covers_->ForgetListRequests();
  };
  callbacks.aliasCover = [this](const std::string& from, const std::string& to) {
    if (covers_) covers_->AliasListCover(from, to);
  };
  // --- playlists
  callbacks.question = [this](const char* caption, const std::u16string& text) {
    return dialogs_->AskYesNo(text, Localize(caption));
  };
  callbacks.beginRename = [this](int32_t row) { return BeginLibraryInlineRenameAt(row); };
  callbacks.endInlineEdit = [this] { EndLibraryInlineEdit(); };
  callbacks.cancelDeepScan = [this] {
    if (session_ && session_->intake) session_->intake->Media().CancelFolderDeepScan();
  };
  // Without a clock the time stands still at 0.
  callbacks.nowMs = [this] { return clock_ ? static_cast<uint64_t>(clock_->NowMs()) : 0; };
  // A click on a bar chip opens the same menus as a right click on it in OnListContextMenu. The
  // empty role selects the first library pane.
  callbacks.barChip = [this](int32_t chip) {
    switch (chip) {
      case kTipViewMenu:
        ShowMediaLibraryMenuFromHeader({});
        break;
      case kTipCategorySort:
        ShowLibraryCategorySortMenuFromHeader({});
        break;
      case kTipViewList:
        ToggleViewList();
        break;
      case kChipLocate:
        ShowTrackListLocateMenuFromFooter();
        break;
      case kChipSort:
        ShowBrowseSortMenuFromFooter();
        break;
      default:
        break;
    }
  };
  callbacks.viewListFolded = [this] { return skin_.layout.libraryNavigationCollapsed; };
  callbacks.contextMenu = [this](bool library, ListPaneHit hit, int32_t row, PanePoint client) {
    return OnListContextMenu(library, static_cast<int32_t>(hit), row, {client.x, client.y});
  };
  callbacks.arrowKey = [this](uint32_t key, uint32_t modifiers) {
    return HandleLibraryArrowKey(key, modifiers);
  };
  callbacks.queueVisible = [this] {
    const std::string id(ListPaneState::kQueueId);
    return skin_.package.loaded && skin_.package.FindVisual(id) && skin_.runtime.IsVisible(id);
  };
  // The queue's sort menu opens above its chip (at the cursor when the chip cannot be placed).
  callbacks.queueSortMenu = [this](const zwin::Menu& menu, const ListPaneState& pane) -> uint32_t {
    zwin::MenuPresenter* presenter = services_.menus ? services_.menus : PopupMenus();
    if (!presenter || !system_) return 0;
    // The window that currently hosts the panes owns the menu; the main window steps in when the
    // panes have none.
    const zwin::WindowHandle owner = panes_ && panes_->View().Window()
                                         ? panes_->View().Window()
                                         : (mainWindow_ ? mainWindow_->Hwnd() : 0);
    // The pane may be captured by reference because the anchor runs within this call and is not
    // kept.
    zwin::Point at = PaneMenuPoint([this, &pane](const RectMapFn& map, PanePoint* anchor) {
      return pane.SortChipAnchor(skin_.runtime, map, anchor);
    });
    // {0, 0} is how PaneMenuPoint reports that the chip could not be placed.
    if (at.x == 0 && at.y == 0) at = system_->CursorPos();
    return presenter->TrackPopup(owner, menu, at);
  };
  // Looked up on every call rather than stored, so a window that is gone or not yet created gives
  // an empty target.
  callbacks.mainWindow = [this]() -> MessageTargetRef {
    if (!system_ || !mainWindow_ || !mainWindow_->Hwnd()) return {};
    return system_->Find(mainWindow_->Hwnd());
  };
  callbacks.waitCursor = [this](bool wait) {
    if (system_ && mainWindow_ && mainWindow_->Hwnd())
      system_->SetCursor(mainWindow_->Hwnd(),
                         wait ? zwin::CursorShape::Wait : zwin::CursorShape::Arrow);
  };
  // The queue and the lists are shared with the application, not copied. Since browsing_ may point
  // at the replaced host, it is set again below, unless the services supply their own browsing.
  panes_.reset(new PaneHost(system, queue_, nullptr, std::move(callbacks), &lists_));
  panes_->SetTrackStats(&trackStats_);
  panes_->View().SetCoverSource(ListCovers());
  // The list keys (Up, Down, Enter) and the playback side's list notices work the panes.
  if (!services_.browsing) browsing_ = panes_.get();
}

// Creates the panes when there are none, so code that must not do so, such as AddFilesCommand,
// tests panes_ itself. Do not keep the reference across AttachPanes, which replaces the host.
LibraryBrowser& SkinApp::Browser() {
  // Panes without a window: the lists and their commands work before (or without) one.
  if (!panes_) MakePanes(system_ ? system_ : zwin::WindowSystem::Current());
  return panes_->Browser();
}

void SkinApp::AttachPanes(zwin::WindowSystem& system, MainSkinWindow& window) {
  MakePanes(&system);
  panes_->OpenUserData();
  // The handlers below keep this plain pointer, so they are valid only as long as panes_ holds
  // this host. Making the panes anew requires these handlers to be installed again.
  PaneHost* host = panes_.get();
  MainSkinWindow* w = &window;
  // The main window hosts the panes only for skins that place them there.
  const auto embedded = [this] { return skin_.package.loaded && skin_.package.embeddedPanes; };
  // Run before painting and input instead of once here, so the window handle is read when it is
  // needed and the panes come back to the main window if they were attached elsewhere.
  const auto attach = [host, w] { host->AttachWindow(w->Hwnd(), "main"); };
  window.SetListPanePainter([this, host, w, attach](WindowRenderScene& scene) {
    attach();
    host->Paint(scene, skin_.runtime, w->EmbeddedMapFn());
  });
  MainSkinWindow::PaneInput input;
  input.mouse = [this, host, w, attach, embedded](const zwin::MouseEvent& e) {
    // The skin is asked at the time of the event, so a skin change takes effect without new
    // wiring. False hands the event back to the window.
    if (!embedded()) return false;
    attach();
    return host->View().OnMouse(e, skin_.runtime, w->EmbeddedMapFn());
  };
  input.key = [this, host, w, attach, embedded](const zwin::KeyEvent& e) {
    // Delete is handled ahead of the embedding test, so it also works in the main window with
    // skins that do not place the panes there.
    if (e.down && e.virtualKey == zwin::kVkDelete) {
      HandleDeleteKey();
      return true;
    }
    if (!embedded()) return false;
    attach();
    return host->View().OnKey(e, skin_.runtime, w->EmbeddedMapFn());
  };
  // Type-ahead takes the characters the keyboard layout gives ('ü', 'é', a word from an input
  // method), never key codes, which know no layout.
  input.text = [this, attach, embedded](const zwin::TextInputEvent& e) {
    if (!embedded()) return false;
    attach();
    return HandleLibraryTypeAhead(e.text, system_ ? system_->ModifierState() : 0);
  };
  input.timer = [host, w](uint64_t id) {
    // Timers count only while the panes are attached to this window; otherwise the id is left to
    // the window's other users.
    return host->View().Window() == w->Hwnd() && host->View().OnTimer(id);
  };
  window.SetPaneInput(std::move(input));
  // Files dropped on the track list join the shown list.
  window.SetListDropHandler([this, host, w, embedded](const zwin::DropEvent& drop) {
    if (!embedded()) return false;
    // The index only tells whether the drop hit the track list. It is not passed on, so the drop
    // position does not decide where the files are inserted.
    const int32_t at = host->View().Main().DropIndexAt(drop.client.x, drop.client.y, skin_.runtime,
                                                       w->EmbeddedMapFn(), host->TrackCount());
    if (at < 0) return false;
    IntakeListDrop(drop.paths, true);
    return true;
  });
}

// Takes dropped paths into the shown list, provided that the view and the list's kind accept
// drops; otherwise the drop is ignored. With a session the intake does the work, without one the
// accepted paths go straight to the browser.
void SkinApp::IntakeListDrop(const std::vector<std::u16string>& paths, bool interactive) {
  if (!panes_ || !PlaylistDropAllowed(panes_->ViewModeValue(), panes_->Browser().Browse().kind))
    return;
  if (session_ && session_->intake) {
    // A drop over the limit is refused as a whole, with a message on the error stream, rather than
    // cut down to the first kMaxDropPaths.
    if (paths.size() > kMaxDropPaths) {
      std::fprintf(stderr, "zelvo: %s\n",
                   LocalizeUtf8("console.drop_too_many",
                                {LocalizeNumber(paths.size()), LocalizeNumber(kMaxDropPaths)})
                       .c_str());
      return;
    }
    // Folders are read as the intake reads them: their files now, their subfolders in depth.
    session_->intake->Media().HandleListDrop(paths, interactive);
  } else {
    panes_->Browser().AddDroppedPathsToBrowseList(AcceptDroppedPaths(paths, stderr));
  }
}

// Returns false when there are no panes instead of creating them. insertAt is the row to insert
// at, or -1 when the command names no row.
bool SkinApp::AddFilesCommand(int32_t insertAt) {
  return panes_ && panes_->Browser().AddFilesToList(insertAt);
}

bool SkinApp::AddFolderCommand(int32_t insertAt) {
  return panes_ && panes_->Browser().AddFolderToList(insertAt);
}
