// The application object's path intake: the single instance taken before the main window exists,
// the hand-offs of second instances drained on the UI thread, the pending-open batch of the main
// window's timer 2 and the media intake of drops on the main window.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "app/intake/PathIntake.h"
#include "app/intake/SingleInstance.h"
#include "app/session/SessionWiring.h"
#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "browser/LibraryBrowser.h"
#include "browser/ListSnapshots.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/BackgroundJob.h"
#include "foundation/AppDataDir.h"
#include "foundation/AppMessages.h"
#include "foundation/DataFile.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "foundation/StandbyThread.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "library/PlaylistStore.h"
#include "platform/window/WindowSystem.h"
#include "services/CoverCatalog.h"
#include "windows/MainSkinWindow.h"

namespace {

std::string WorkingFolder() {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// Every argument as a second instance would hand it over; switches and names that cannot be
// carried are left out.
std::vector<std::u16string> AbsoluteArguments(const std::vector<std::string>& args) {
  const std::string cwd = WorkingFolder();
  std::vector<std::u16string> paths;
  for (const std::string& arg : args) {
    std::u16string path = AbsoluteArgumentPath(arg, cwd);
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace

int SkinApp::AcquireInstance(const std::vector<std::string>& args,
                             std::unique_ptr<instance::SingleInstance>* held) {
  held->reset();
  const std::vector<std::u16string> paths = AbsoluteArguments(args);
  auto lock = std::make_unique<instance::SingleInstance>();
  switch (lock->Acquire(paths)) {
    case instance::AcquireResult::kFirstInstance:
      *held = std::move(lock);
      return -1;
    case instance::AcquireResult::kHandedOver:
      return 0;
    case instance::AcquireResult::kHandOffFailed:
      std::fprintf(
          stderr, "zelvo: %s\n",
          LocalizeTerminal("console.handoff_no_answer", {instance::HandOffPathsText(paths)})
              .c_str());
      return 1;
    case instance::AcquireResult::kHandOffRefused:
      std::fprintf(
          stderr, "zelvo: %s\n",
          LocalizeTerminal("console.handoff_refused", {instance::HandOffPathsText(paths)}).c_str());
      return 1;
    case instance::AcquireResult::kNoProtection:
      return -1;
  }
  return -1;
}

// The main window, or nothing (the intake waits for it: hand-offs stay in the inbox).
void SkinApp::RaiseMainWindow() {
  const zwin::WindowHandle w = mainWindow_ ? mainWindow_->Hwnd() : 0;
  if (!system_ || !w) return;
  if (system_->IsVisible(w)) {
    system_->Show(w, zwin::ShowCommand::Restore);
    system_->SetFocus(w);
  } else {
    system_->Post(w, kCmdTrayShow, 0, 0);
  }
}

void SkinApp::ListenForOtherStarts(zwin::WindowSystem& system,
                                   std::unique_ptr<instance::SingleInstance> held) {
  if (!session_) session_ = std::make_unique<SessionWiring>(*this, std::u16string());
  SessionWiring& s = *session_;
  if (!s.intake) {
    AppIntake::Hooks hooks;
    hooks.playAtIndex = [this](int32_t index) { PlayAtIndex(index, 1); };
    hooks.message = [this](const char* caption, const std::u16string& text, bool warning) {
      dialogs_->ShowMessage(text, Localize(caption),
                            warning ? MessageBoxIcon::Warning : MessageBoxIcon::Information);
    };
    // Any thread: the listener's wake-up goes through the window layer's queue once the main
    // window exists; before that the inbox keeps the paths until StartSession drains it.
    std::atomic<uint64_t>* target = &s.wakeTarget;
    zwin::WindowSystem* layer = &system;
    hooks.wakeUi = [layer, target] {
      if (const uint64_t w = target->load(); w != 0) layer->Post(w, WM_APP_INSTANCE_HANDOFF, 0, 0);
    };
    // Folder scans and long lists run on a background job under the progress window.
    hooks.runJob = [this](const std::u16string& title, const std::u16string& first,
                          const IntakeJob& job) {
      const zwin::WindowHandle owner = mainWindow_ ? mainWindow_->Hwnd() : 0;
      return skinapp::RunBackgroundJobWithProgress(
          owner, title, first,
          [&job](std::atomic<bool>& cancel, const skinapp::ProgressFn& progress) {
            job(cancel, [&progress](int64_t done, int64_t total, const std::u16string& text) {
              progress(static_cast<int32_t>(done), static_cast<int32_t>(total),
                       text.empty() ? nullptr : text.c_str());
            });
          });
    };
    // Batches of 100 paths or more: the modal progress window with its stages. A batch keeps
    // one window from the reading of its folders to its last stage.
    hooks.progressOpen = [this](const std::u16string& title, const std::u16string& text) {
      if (session_->progress) {
        session_->progress->Update(0, 0, text.c_str());
        return;
      }
      auto window = std::make_unique<ProgressWindow>();
      if (window->Create(mainWindow_ ? mainWindow_->Hwnd() : 0, title, text))
        session_->progress = std::move(window);
    };
    hooks.progressUpdate = [this](int64_t done, int64_t total, const std::u16string& text) {
      if (session_->progress)
        session_->progress->Update(static_cast<int32_t>(done), static_cast<int32_t>(total),
                                   text.empty() ? nullptr : text.c_str());
    };
    hooks.progressPump = [this] {
      return !session_->progress || session_->progress->PumpMessages();
    };
    hooks.progressClose = [this] {
      if (session_->progress) session_->progress->Close();
      session_->progress.reset();
    };
    hooks.raiseWindow = [this] { RaiseMainWindow(); };
    hooks.armOpenTimer = [this] {
      const zwin::WindowHandle w = mainWindow_ ? mainWindow_->Hwnd() : 0;
      if (system_ && w) system_->SetTimer(w, kTimerOpenHandedPaths, instance::kOpenBatchDelayMs);
    };
    hooks.saveSession = [this] { SaveSession(); };
    hooks.queuePacked = [this](std::shared_ptr<const SessionPackedList> packed) {
      session_->OfferPackedQueue(std::move(packed));
    };
    hooks.runWhileAnswering = [this](const IntakeWork& work, const IntakeRound& onRound) {
      return RunIntakeWork(work, onRound);
    };
    hooks.playlistChanged = [this] { browsing_->NotifyPlaylistChanged(); };
    hooks.browser = [this]() -> LibraryBrowser* { return panes_ ? &panes_->Browser() : nullptr; };
    s.intake = std::make_unique<AppIntake>(queue_, std::move(hooks), &lists_);
  }
  if (held && !s.intake->Listen(std::move(held)))
    std::fprintf(stderr, "zelvo: %s\n", LocalizeUtf8("console.not_listening").c_str());
}

void SkinApp::StartSession(std::unique_ptr<instance::SingleInstance> held,
                           const std::vector<std::string>& args) {
  if (system_) {
    ListenForOtherStarts(*system_, std::move(held));
  } else if (!session_ || !session_->intake) {
    // No window layer (tests): the intake without a listener.
    if (!session_) session_ = std::make_unique<SessionWiring>(*this, std::u16string());
    AppIntake::Hooks hooks;
    hooks.playAtIndex = [this](int32_t index) { PlayAtIndex(index, 1); };
    hooks.saveSession = [this] { SaveSession(); };
    hooks.queuePacked = [this](std::shared_ptr<const SessionPackedList> packed) {
      session_->OfferPackedQueue(std::move(packed));
    };
    hooks.playlistChanged = [this] { browsing_->NotifyPlaylistChanged(); };
    hooks.browser = [this]() -> LibraryBrowser* { return panes_ ? &panes_->Browser() : nullptr; };
    session_->intake = std::make_unique<AppIntake>(queue_, std::move(hooks), &lists_);
  }
  SessionWiring& s = *session_;
  const std::vector<std::u16string> paths = AbsoluteArguments(args);
  // Satellites asked for before the start-up restore are placed but show only with it.
  if (mainWindow_ && !s.restored) SetDeferSatelliteShow(true);
  s.Restore(!paths.empty());
  // A first start places its windows before the main window's first frame: each appears where
  // it stays.
  if (mainWindow_ && mainWindow_->Hwnd() && !SessionHasWindowPlaces()) ArrangeDefaultGroup();
  s.active = true;
  // The command line's paths open as a hand-off would: on timer 2, expanded there.
  if (!paths.empty()) s.intake->QueuePendingOpenPaths(paths);
  // From now on hand-offs wake the window; those that came during the start-up are taken now.
  s.wakeTarget.store(mainWindow_ ? mainWindow_->Hwnd() : 0);
  s.intake->DrainHandOffs();
  if (system_ && mainWindow_ && mainWindow_->Hwnd()) {
    // The library's pages are checked off the UI thread; when they are damaged its worker makes
    // a new library and scans, and its done message reaches the main window.
    if (MediaLibrary* library = panes_ ? LibraryForFolders(false) : nullptr)
      library->CheckPagesInBackground();
    // The stores that could not be read are named once the main window shows.
    system_->Post(mainWindow_->Hwnd(), WM_APP_STARTUP_NOTES, 0, 0);
  }
}

void SkinApp::OpenStartPaths(const std::vector<std::string>& args) {
  const std::vector<std::u16string> paths = AbsoluteArguments(args);
  if (paths.empty()) return;
  if (system_ && (!session_ || !session_->intake)) ListenForOtherStarts(*system_, nullptr);
  if (!session_ || !session_->intake) return;
  session_->intake->QueuePendingOpenPaths(paths);
  TakeHandedPaths();
}

void SkinApp::TellSaveFailure(SavedStore store, const std::u16string& path) {
  bool& told = saveFailureTold_[static_cast<size_t>(store)];
  if (told || shutDown_) return;
  told = true;
  // The read-only data folder's message already says that nothing of the run is kept.
  if (TellReadOnlyDataFolder()) return;
  ShowError(LocalizeFormat1(
      store == SavedStore::Session ? "msg.session_save_fail" : "msg.stats_save_fail", path));
}

bool SkinApp::TellReadOnlyDataFolder() {
  if (readOnlyDataFolderTold_) return true;
  // A data folder not made yet (or removed meanwhile) is made as at start: only one that cannot be
  // made or written counts as read-only.
  const std::u16string folder = GetAppDataDir(true);
  if (DataFile::FolderTakesFiles(folder)) return false;
  readOnlyDataFolderTold_ = true;
  RuntimeLog::Instance().WriteLine("start-up: the data folder cannot be written");
  ShowError(LocalizeFormat1("msg.data_folder_read_only", folder));
  return true;
}

void SkinApp::TellUnreadableStores() {
  const auto lines = [](const std::vector<std::u16string>& items) {
    std::u16string list;
    for (const std::u16string& item : items) list += u"\n" + item;
    return list;
  };
  if (panes_) {
    const std::vector<std::u16string> recovered = panes_->TakeRecoveredPlaylists();
    if (!recovered.empty()) {
      RuntimeLog::Instance().Printf("start-up: %zu unlisted playlist(s) listed again",
                                    recovered.size());
      ShowError(LocalizeFormat1("msg.playlists_recovered", lines(recovered)));
    }
  }
  // The first look at the notes also looks for damaged copies no note named (a run ended between
  // keeping a file aside and noting it): in the data folder and the playlists' folder. The cover
  // catalogue is a cache that keeps its damage to the log; the folder list's copy is made again
  // from the library's list, and where that was lost too the library's note tells it.
  const std::u16string dataFolder = GetAppDataDir(false);
  std::vector<std::u16string> copyFolders;
  if (!damagedCopiesLooked_) {
    damagedCopiesLooked_ = true;
    copyFolders.push_back(dataFolder);
    const PlaylistStore* playlists = panes_ ? panes_->Browser().Playlists() : nullptr;
    if (playlists && !playlists->Directory().empty()) copyFolders.push_back(playlists->Directory());
  }
  const std::vector<DataFile::Note> notes =
      DataFile::TakeNotes(dataFolder, copyFolders,
                          {Utf8ToWide(CoverCatalog::kFileName), MediaLibrary::kFoldersCopyFileName});
  if (notes.empty()) return;
  RuntimeLog::Instance().Printf("start-up: %zu store(s) could not be read", notes.size());
  // A library made again in place of a damaged one is told in words of its own, with what became
  // of its folders; the other stores were started without.
  const MediaLibrary* library = panes_ ? panes_->Library() : nullptr;
  const std::u16string libraryPath =
      library ? library->DatabasePath() : MediaLibrary::DefaultDatabasePath();
  std::vector<std::u16string> unreadable;
  std::vector<std::u16string> remade;
  for (const DataFile::Note& note : notes) {
    const char* folders = nullptr;
    switch (note.kind) {
      case DataFile::NoteKind::Unreadable:
        unreadable.push_back(note.path);
        continue;
      case DataFile::NoteKind::FoundAside:
        if (note.path != libraryPath) {
          unreadable.push_back(note.path);
          continue;
        }
        break;
      case DataFile::NoteKind::Remade:
        break;
      case DataFile::NoteKind::Refilled:
        folders = "msg.library_folders_kept";
        break;
      case DataFile::NoteKind::RemadeEmpty:
        folders = "msg.library_folders_lost";
        break;
    }
    std::u16string text = LocalizeFormat1("msg.library_remade", lines({note.path}));
    if (folders) text += u"\n\n" + std::u16string(Localize(folders));
    remade.push_back(std::move(text));
  }
  std::u16string text;
  if (!unreadable.empty()) text = LocalizeFormat1("msg.stores_unreadable", lines(unreadable));
  for (const std::u16string& paragraph : remade) text += (text.empty() ? u"" : u"\n\n") + paragraph;
  ShowError(text);
}

bool SkinApp::IntakeClosing() const {
  if (session_ && session_->closeAfterOpening) return true;
  return mainWindow_ && (mainWindow_->Destroying() || mainWindow_->Hwnd() == 0);
}

void SkinApp::OnBlockedClose(zwin::WindowHandle window) {
  if (!session_ || !session_->opening || !mainWindow_ || window != mainWindow_->Hwnd()) return;
  RuntimeLog::Instance().WriteLine("intake: a close request ends the batch being opened");
  session_->closeAfterOpening = true;
  if (ProgressWindow* progress = ProgressWindow::Active()) progress->Cancel();
}

// The batch has wound down: a close asked for meanwhile goes ahead.
void SkinApp::CloseAfterOpening() {
  if (!session_ || !session_->closeAfterOpening) return;
  session_->closeAfterOpening = false;
  if (mainWindow_) mainWindow_->PostExit();
}

bool SkinApp::RunIntakeWork(const IntakeWork& work, const IntakeRound& onRound) {
  if (IntakeClosing()) return false;
  if (!system_ || !mainWindow_) {
    const std::atomic<bool> never{false};
    work(never);
    if (onRound) onRound();
    return true;
  }
  std::atomic<bool> cancel{false};
  // The work goes to the intake's standing thread: a thread made here waits for the loader's
  // lock while the decoder libraries load (asked for with the batch), the windows unanswered
  // meanwhile. Work asked for while that thread is busy (a loop inside a loop) gets its own.
  if (!intakeThread_)
    intakeThread_ = std::make_unique<StandbyThread>(StandbyThread::Priority::Background);
  std::atomic<bool> ownFinished{false};
  std::thread own;
  if (!intakeThread_->Start([&] { work(cancel); })) {
    own = std::thread([&] {
      work(cancel);
      ownFinished.store(true);
    });
  }
  const auto done = [&] { return own.joinable() ? ownFinished.load() : !intakeThread_->Busy(); };
  // The windows answer meanwhile. Cancel in the progress window, a close of the main window or
  // a quit ends the work at its next check; the loop then only waits for it (the work reads its
  // flag every few paths).
  const auto stopAsked = [&] {
    const ProgressWindow* progress = ProgressWindow::Active();
    return IntakeClosing() || (progress && progress->Cancelled());
  };
  while (!cancel.load() && !done()) {
    if (system_->PumpOnce() || stopAsked()) {
      cancel.store(true);
      break;
    }
    system_->PumpUntil([&] { return done() || stopAsked(); }, kIntakePumpMs);
    if (onRound) onRound();
  }
  if (own.joinable()) {
    own.join();
  } else {
    intakeThread_->Wait();
  }
  return !cancel.load();
}

bool SkinApp::HandAddressToUrlList(const std::u16string& address, bool play) {
  LibraryBrowser& browser = Browser();
  if (!UrlAlreadyKnown(address)) return browser.AddUrlToUrlList(address, play, u"") && play;
  if (!play) return false;
  std::u16string form;
  if (!UrlComparisonForm(address, form)) form = address;
  if (queue_.sourceKind != PlaylistSource::Url) {
    const int32_t listed = lists_.urls.present ? UrlListIndexOf(form, lists_.urls.items) : -1;
    if (listed < 0) return true;  // the stream that plays already, from another list
    lists_.urls.index = listed;
    if (!browser.ActivateUrlPlaylist()) return false;
    browser.SelectPlayingListRow();
    browser.RebuildLibraryPaneRows(true);
    browser.NotifyPlaylistChanged();
  }
  const int32_t at = UrlListIndexOf(form, queue_.items);
  if (at < 0) return true;
  PlayAtIndex(at, 1);
  return true;
}

// Timer 2: the pending batch opens through the media intake (a path already listed plays at its
// old place, archives and lists are split off; stream addresses go to the URL list as the
// open-URL prompt puts them there) and the window comes to the front. Files play first, else the
// first address. Nothing is left for the window to open itself.
std::vector<std::u16string> SkinApp::TakeHandedPaths() {
  if (!session_ || !session_->intake) return {};
  SessionWiring& s = *session_;
  if (s.opening) {
    // One batch at a time: what came meanwhile opens after it.
    if (system_ && mainWindow_ && mainWindow_->Hwnd())
      system_->SetTimer(mainWindow_->Hwnd(), kTimerOpenHandedPaths, instance::kOpenBatchDelayMs);
    return {};
  }
  // In the order it came, each by its road: the last to come plays. What comes meanwhile joins
  // the end.
  while (!IntakeClosing()) {
    const std::optional<IntakeRoad> road = s.intake->NextWaitingRoad();
    if (!road) break;
    switch (*road) {
      case IntakeRoad::HandOff:
        OpenHandedBatch();
        break;
      case IntakeRoad::MainWindowDrop:
        IntakeMainWindowDrop(s.intake->TakeWaitingPaths());
        break;
      case IntakeRoad::OpenChooser:
        OpenChosenPaths(s.intake->TakeWaitingPaths());
        break;
    }
  }
  return {};
}

void SkinApp::OpenHandedBatch() {
  SessionWiring& s = *session_;
  s.opening = true;
  LoadDecoderLibrariesAhead();
  IntakePaths paths = s.intake->TakePendingIntakePaths();
  const bool took = !paths.empty();
  std::vector<std::u16string> addresses;
  for (const IntakePath& path : paths) {
    if (path.location.IsNetworkStream()) addresses.push_back(path.location.Text());
  }
  IntakePaths files;
  if (addresses.empty()) {
    files = std::move(paths);
  } else {
    for (IntakePath& path : paths) {
      if (!path.location.IsNetworkStream()) files.push_back(std::move(path));
    }
  }
  int32_t index = -1;
  // One session save for the whole batch, the one below (a close saves at the shut-down).
  s.holdSaves = true;
  if (!files.empty() && !IntakeClosing())
    index = s.intake->Media().OpenFilesWithProgress(files, true);
  if (s.progress) {  // shown for the folders of a batch that opened nothing
    s.progress->Close();
    s.progress.reset();
  }
  bool addressPlays = false;
  for (const std::u16string& address : addresses) {
    if (IntakeClosing()) break;
    addressPlays = HandAddressToUrlList(address, index < 0 && !addressPlays) || addressPlays;
  }
  s.holdSaves = false;
  if (index >= 0 && !IntakeClosing()) WaitForDecoderLibraries();
  // A close asked for while the batch opened is taken now: the batch then ends without starting
  // its track or capturing the list (the shut-down saves it).
  if (system_ && !IntakeClosing()) system_->PumpOnce();
  if (IntakeClosing() || !took) {
    s.opening = false;
    CloseAfterOpening();
    return;
  }
  if (index >= 0) PlayAtIndex(index, 1);
  if (system_ && !IntakeClosing()) system_->PumpOnce();  // a close while the track opened
  SaveSession();  // the new list survives a crash (written while the windows answer)
  TrimHeapOnceSettled();
  s.opening = false;
  if (IntakeClosing()) {
    CloseAfterOpening();
    return;
  }
  RaiseMainWindow();
}

bool SkinApp::IntakeMainWindowDrop(const std::vector<std::u16string>& paths) {
  if (!session_ || !session_->intake) return false;
  if (paths.size() > kMaxDropPaths) {
    std::fprintf(stderr, "zelvo: %s\n",
                 LocalizeUtf8("console.drop_too_many",
                              {LocalizeNumber(paths.size()), LocalizeNumber(kMaxDropPaths)})
                     .c_str());
    return true;  // the queue keeps what it had
  }
  if (session_->opening) {
    // Opened after the batch, as it would have been had it come then.
    RuntimeLog::Instance().Printf("intake: a drop of %zu path(s) waits for the batch opening",
                                  paths.size());
    session_->intake->QueueWaitingPaths(IntakeRoad::MainWindowDrop, paths);
    return true;
  }
  session_->opening = true;
  LoadDecoderLibrariesAhead();
  session_->intake->Media().HandleMainWindowDrop(paths);
  session_->opening = false;
  if (!IntakeClosing()) SaveSession();
  CloseAfterOpening();
  return true;
}

bool SkinApp::HandleAppMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  // --- covers: the list covers of panes the main window hosts, the CD titles
  if (OnListCoverMessage(mainWindow_ ? mainWindow_->Hwnd() : 0, message)) return true;
  if (message == WM_APP_CD_METADATA_READY) {
    OnCdMetadataReady(wParam);
    return true;
  }
  // --- panes: the track-list sort on the pool reports here.
  if (message == WM_APP_BROWSE_SORT_DONE || message == WM_APP_BROWSE_SORT_PROGRESS) {
    if (!panes_) return true;
    if (message == WM_APP_BROWSE_SORT_DONE) {
      panes_->Browser().OnBrowseSortDone(wParam);
    } else {
      panes_->Browser().OnBrowseSortProgress(wParam, lParam);
    }
    return true;
  }
  if (!session_) return false;
  switch (message) {
    case WM_APP_INSTANCE_HANDOFF:
      if (session_->intake) session_->intake->DrainHandOffs();
      return true;
    case WM_APP_STARTUP_NOTES:
      TellReadOnlyDataFolder();
      TellUntoldScanFailure();
      // A scan an earlier run could not save (a full disk), told just now, is finished now that
      // there may be room.
      if (MediaLibrary* library = panes_ ? panes_->Library() : nullptr;
          library && library->ScanToFinish())
        library->RequestFullRescan();
      TellUnreadableStores();
      return true;
    case WM_APP_DEFERRED_STARTUP:
      if (MainWindowShown()) {
        session_->RunDeferredStartup();
      } else {
        session_->deferredWaiting = true;  // after the first frame and the map
      }
      return true;
    case WM_APP_RESTORE_SATELLITES:  // --- satellites
      RestoreSatellites();
      TrimHeapOnceStarted();
      return true;
    default:
      return false;
  }
}

bool SkinApp::MainWindowShown() const {
  // Without a window layer (tests, tools) nothing maps: the first frame is enough.
  const bool mapped = session_->mainMapped || !system_ || !mainWindow_ || !mainWindow_->Hwnd();
  return session_->framePresented && mapped;
}

void SkinApp::PostDeferredStartupIfShown() {
  if (session_->deferredWaiting && MainWindowShown() && system_ && mainWindow_ &&
      mainWindow_->Hwnd())
    system_->Post(mainWindow_->Hwnd(), WM_APP_DEFERRED_STARTUP, 0, 0);
}

void SkinApp::OnFramePresented() {
  if (!session_ || session_->framePresented) return;
  session_->framePresented = true;
  PostDeferredStartupIfShown();
}

void SkinApp::OnMainWindowMapped() {
  if (!session_ || session_->mainMapped) return;
  session_->mainMapped = true;
  RuntimeLog::Instance().WriteLine("start-up: the main window is on the screen");
  PostDeferredStartupIfShown();
}

void SkinApp::SnapshotPlayingList() {
  if (session_ && session_->intake) session_->intake->SnapshotPlayingList();
}

void SkinApp::StopSessionIntake() {
  if (session_ && session_->intake) session_->intake->Media().CancelFolderDeepScan();
}

void SkinApp::ReleaseInstanceLock() {
  if (session_ && session_->intake) session_->intake->StopListening();
}
