// The application object's session: restored at start-up (the queue, the lists, the equalizer and
// crossfeed, the main window's place; the start-up audio once the main window shows its first
// frame on the screen, its track probed for 500 ms first) and saved on changes and at shut-down,
// never while a session clear waits for the relaunch. The library panes' views and the library
// play source come from the panes' browsing (as read while there are no panes); a library-backed
// queue is rebuilt from the media library. The layouts of skins other than the one in use are
// written back unchanged.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/playback/SkinPlayback.h"
#include "app/session/SessionCapture.h"
#include "app/session/SessionVocabulary.h"
#include "app/session/SessionWindowPlaces.h"
#include "app/session/SessionWiring.h"
#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "browser/LibraryBrowsing.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppMessages.h"
#include "foundation/DataFile.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "foundation/SessionPackedList.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/LocalPaths.h"
#include "media/NetworkLocations.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/TerminationSignals.h"
#include "platform/window/WindowSystem.h"
#include "windows/MainSkinWindow.h"

namespace {

// What a developer reads about the restore: the run log only.
void SessionLog(const std::string& line) { RuntimeLog::Instance().WriteLine(line); }

// A failure the user is told: the run log, and the terminal in the interface language with the
// outside text in it (a path, a reason) escaped.
void SessionTell(const char* key, std::initializer_list<std::string_view> args) {
  RuntimeLog::Instance().WriteLine(LocalizeUtf8(key, args));
  std::fprintf(stderr, "zelvo: %s\n", LocalizeTerminal(key, args).c_str());
}

std::u16string SkinIdOfPath(const std::u16string& path) {
  std::u16string p = path.empty() ? std::u16string(SkinApp::kBuiltInSkin) : path;
  while (!p.empty() && p.back() == u'/') p.pop_back();
  const size_t slash = p.find_last_of(u'/');
  return slash == std::u16string::npos ? p : p.substr(slash + 1);
}

// The library-view keys: no browsing to take them from, so the record keeps what was read.
void KeepLibraryKeys(const SessionState& from, SessionState& to) {
  to.libraryViewMode = from.libraryViewMode;
  to.libraryNavigationCollapsed = from.libraryNavigationCollapsed;
  to.libraryCatalogViewMode = from.libraryCatalogViewMode;
  to.libraryViewMode2 = from.libraryViewMode2;
  to.librarySelected2 = from.librarySelected2;
  to.libraryScroll2 = from.libraryScroll2;
  to.libraryBrowseCategoryKey = from.libraryBrowseCategoryKey;
  to.libraryBrowseList = from.libraryBrowseList;
  to.libraryNowPlayingView = from.libraryNowPlayingView;
  to.libraryCategorySort = from.libraryCategorySort;
  to.browseTrackSort = from.browseTrackSort;
  to.browseTrackSortReverse = from.browseTrackSortReverse;
}

void KeepSoundSettings(const SessionState& from, SessionState& to) {
  to.wasapiExclusive = from.wasapiExclusive;
  to.wasapiDeviceId = from.wasapiDeviceId;
  to.eqEnabled = from.eqEnabled;
  to.eqPreamp = from.eqPreamp;
  to.eqBands = from.eqBands;
  to.eqPreset = from.eqPreset;
  to.eqAutoHeadroom = from.eqAutoHeadroom;
  to.eqLimiter = from.eqLimiter;
  to.eqSnapshotValid = from.eqSnapshotValid;
  to.eqSnapshotPreamp = from.eqSnapshotPreamp;
  to.eqSnapshotBands = from.eqSnapshotBands;
  to.crossfeedEnabled = from.crossfeedEnabled;
  to.crossfeedStrength = from.crossfeedStrength;
}

// The special lists as the session file holds them, for a run without panes to check them.
void KeepSpecialListsAsRead(const SessionState& from, ListSnapshots& lists) {
  lists.zipPlaylists = from.zipPlaylists;
  if (from.hasUrlPlaylist && !from.urlItems.empty()) {
    lists.urls.items = from.urlItems;
    lists.urls.index = from.urlIndex;
    lists.urls.mode = static_cast<PlayMode>(from.urlMode);
    lists.urls.present = true;
    for (size_t i = 0; i < from.urlItems.size() && i < from.urlTitles.size(); ++i) {
      std::u16string key = NormalizedPathKey(from.urlItems[i]);
      if (!key.empty() && !from.urlTitles[i].empty())
        lists.urlTitles.try_emplace(std::move(key), from.urlTitles[i]);
    }
  }
  if (from.hasCdPlaylist && !from.cdItems.empty() && !from.cdDiscId.empty()) {
    lists.cd.items = from.cdItems;
    lists.cd.index = from.cdIndex;
    lists.cd.mode = static_cast<PlayMode>(from.cdMode);
    lists.cd.name = from.cdName;
    lists.cd.drive = static_cast<char16_t>(from.cdDrive);
    lists.cd.discId = from.cdDiscId;
    lists.cd.present = true;
  }
}

CapturedList CaptureOf(const std::vector<std::u16string>& items, int32_t index, PlayMode mode,
                       bool present) {
  CapturedList out;
  out.present = present;
  out.items = items;
  out.index = index;
  out.mode = static_cast<int32_t>(mode);
  return out;
}

}  // namespace

SessionWiring::SessionWiring(SkinApp& owner, const std::u16string& sessionPath)
    : app(owner), store(sessionPath) {}

void SessionWiring::Restore(bool commandLinePaths) {
  if (restored) return;
  restored = true;
  bool keptAside = false;
  // The skin's choice read the file already; its read serves while the file is unchanged.
  const std::unique_ptr<SessionFileRead> earlier = std::move(app.startupSessionRead_);
  loadedOk = LoadCheckedSession(store, &loaded, &keptAside, earlier.get());
  if (keptAside) {
    SessionLog("session: " + WideToUtf8(store.Path()) +
               " is damaged; kept aside, starting with defaults");
  }
  const AppSettings& settings = app.settings_;
  plan = PlanSessionRestore(loaded, loadedOk, {settings.resumeOnStartup, settings.rememberPosition},
                            commandLinePaths);

  // The equalizer and crossfeed come back with command-line paths too.
  if (loadedOk && app.player_) {
    Player::Impl& e = *app.player_->Engine();
    float bands[kEqBandCount] = {};
    for (size_t i = 0; i < kSessionEqBandCount && i < static_cast<size_t>(kEqBandCount); ++i)
      bands[i] = loaded.eqBands[i];
    e.equalizer.SetState(loaded.eqEnabled, loaded.eqPreamp, bands, loaded.eqPreset);
    EqSnapshot snapshots[2];
    for (size_t s = 0; s < kSessionEqSnapshotCount && s < 2; ++s) {
      snapshots[s].valid = loaded.eqSnapshotValid[s];
      snapshots[s].preamp = loaded.eqSnapshotPreamp[s];
      for (size_t i = 0; i < kSessionEqBandCount && i < static_cast<size_t>(kEqBandCount); ++i)
        snapshots[s].bands[i] = loaded.eqSnapshotBands[s][i];
    }
    e.equalizer.SetSnapshots(snapshots);
    e.equalizer.SetAutoHeadroom(loaded.eqAutoHeadroom);
    e.equalizer.SetLimiter(loaded.eqLimiter);
    e.crossfeed.Restore(loaded.crossfeedEnabled, loaded.crossfeedStrength);
    app.SetVolume(loaded.volume);
    // The slider was drawn before the restore: it shows the volume that plays.
    if (app.mainWindow_) app.mainWindow_->RefreshVolume();
  }

  // The lists that wait beside the queue: the URL list always, the CD list when its disc is in a
  // drive, the ZIP lists whose archives exist (without panes they are kept as read). A ZIP or URL
  // list that was playing becomes the queue again, so it needs the panes' lists.
  const bool restoresLists = loadedOk && !commandLinePaths;
  if (restoresLists && plan.ephemeralWasActive) app.Browser();
  PaneHost* panes = app.panes_.get();
  bool zipRestored = false;
  bool urlRestored = false;
  if (panes) {
    LibraryBrowser& browser = panes->Browser();
    urlRestored = browser.RestoreUrlPlaylistFromSession(loaded);
    browser.RestoreCdPlaylistFromSession(loaded);
    zipRestored = browser.RestoreZipPlaylistsFromSession(loaded);
  } else {
    KeepSpecialListsAsRead(loaded, app.lists_);
  }
  listAsideAtStart_ = commandLinePaths && loadedOk;
  if (intake) {
    TemporaryListSnapshot& temp = intake->Media().TemporarySnapshot();
    if (loaded.hasTemporaryPlaylist) {
      temp.items = loaded.temporaryItems;
      temp.index = loaded.temporaryIndex;
      temp.mode = static_cast<PlayMode>(loaded.temporaryMode);
      temp.present = true;
    }
  }

  // The panes' views as they were left.
  if (loadedOk && panes) {
    panes->Browser().RestoreViewState(loaded.libraryViewMode, loaded.libraryViewMode2,
                                      loaded.libraryCatalogViewMode, loaded.libraryCategorySort);
    panes->Browser().RestoreTrackSort(loaded.browseTrackSort, loaded.browseTrackSortReverse);
  }

  // The queue: a stored list, or a library list rebuilt from the media library.
  PlayQueue& q = app.queue_;
  if (plan.queueCase == RestoreQueueCase::kStored && !loaded.items.empty()) {
    q.items = loaded.items;
    q.index = loaded.index;
    q.mode = static_cast<PlayMode>(loaded.mode);
    q.sourceKind = static_cast<PlaylistSource>(loaded.playlistSource);
    q.sourceId = loaded.playlistId;
    q.sourceName = loaded.playlistName;
    if (q.mode == PlayMode::Shuffle) q.RebuildShuffleOrder();
    app.failed_.assign(q.items.size(), false);
  } else if (plan.queueCase == RestoreQueueCase::kLibrary) {
    if (!panes || !panes->Library() || !RestoreLibraryQueue()) {
      SessionLog("session: the library list is not restored (the media library does not list it)");
    }
  }
  // The temporary list is named in the interface's language: the stored name and a new queue's
  // name are the language-neutral default.
  if (q.sourceKind == PlaylistSource::Temporary) q.sourceName = Localize("name.temp_playlist");
  // A library-backed queue keeps the category that seeded it.
  if (panes && q.sourceKind == PlaylistSource::Category && app.lists_.libraryPlay.viewMode == 0) {
    LibraryPlaySource& play = app.lists_.libraryPlay;
    play.viewMode = NormalizeLibraryViewMode(loaded.libraryPlayViewMode);
    play.categoryKey = IsEmptyCategoryMarker(loaded.libraryPlayCategoryKey)
                           ? std::u16string()
                           : CategoryKeyToWide(loaded.libraryPlayCategoryKey);
    play.filter = loaded.libraryPlayFilter;
    if (play.viewMode != 0) panes->Browser().RememberLibraryQueueBase();
  }
  startArmed = plan.queueCase == RestoreQueueCase::kStored && !plan.ephemeralWasActive;
  if (restoresLists && panes) ActivatePlayingMediumList(panes->Browser(), zipRestored, urlRestored);
  // The panes show the restored lists: the list that was shown, with the view list's mark as
  // it was left (the playing list, as before, when the record does not say).
  app.browsing_->ResetLibraryViewState();
  if (loadedOk && panes && !commandLinePaths)
    panes->Browser().RestoreShownList(loaded.libraryBrowseList, loaded.libraryNowPlayingView);

  // The main window's place: the position only (the skin gives the size), back on a monitor.
  zwin::WindowSystem* system = app.system_;
  const zwin::WindowHandle w = app.mainWindow_ ? app.mainWindow_->Hwnd() : 0;
  if (loadedOk && loaded.hasWindow && system && w &&
      IsUsableRestoredRect(loaded.windowLeft, loaded.windowTop, loaded.windowRight,
                           loaded.windowBottom)) {
    MoveWindowOnScreen(*system, w, loaded.windowLeft, loaded.windowTop);
  }
}

void SessionWiring::ActivatePlayingMediumList(LibraryBrowser& browser, bool zipRestored,
                                              bool urlRestored) {
  PlayQueue& q = app.queue_;
  bool ephemeralWasActive = plan.ephemeralWasActive;
  // The archive's list that played (saved first among the ZIP lists), or the one shown when the
  // queue is empty.
  if (zipRestored && q.sourceKind != PlaylistSource::Cd &&
      (loaded.zipWasActive || q.items.empty())) {
    const std::u16string archive =
        !loaded.zipPlaylists.empty() ? loaded.zipPlaylists.front().archive : loaded.zipArchive;
    const bool activated =
        archive.empty() ? browser.ActivateShownZipPlaylist() : browser.ActivateZipPlaylist(archive);
    if (activated && loaded.zipWasActive) {
      startArmed = true;
      ephemeralWasActive = false;
    }
  }
  bool urlActivated = false;
  if (urlRestored && q.sourceKind != PlaylistSource::Cd && q.sourceKind != PlaylistSource::Zip &&
      (loaded.urlWasActive || q.items.empty())) {
    urlActivated = browser.ActivateUrlPlaylist();
  }
  // A playing list that did not come back: whatever the queue holds starts in its place.
  if ((urlActivated && loaded.urlWasActive) || (ephemeralWasActive && !q.items.empty()))
    startArmed = true;
  if (startArmed) browser.BrowsePlayingList();
}

bool SessionWiring::RestoreLibraryQueue() {
  LibraryBrowser& browser = app.panes_->Browser();
  MediaLibrary& library = *app.panes_->Library();
  LibraryQueueQueries queries;
  queries.categoryOfPath = [&library](const std::u16string& path, int32_t dimension,
                                      std::u16string* value) {
    MediaLibrary::TrackRecord record;
    if (!library.FindTrack(path, record)) return false;
    *value = library.CategoryValueOfPath(dimension, path);
    return true;
  };
  queries.categoryPaths = [&browser](int32_t viewMode, const std::u16string& key) {
    return browser.PathsOfCategory(viewMode, key);
  };
  const LibraryQueueRebuild rebuilt =
      RebuildLibraryQueue(loaded, loaded.libraryCatalogViewMode, queries);
  PlayQueue& q = app.queue_;
  if (rebuilt.paths.empty() ||
      !q.SetTemporaryList(rebuilt.paths, rebuilt.index, static_cast<PlayMode>(loaded.mode))) {
    return false;
  }
  q.SetSourceLibrary(loaded.playlistName);
  app.failed_.assign(q.items.size(), false);
  LibraryPlaySource& play = app.lists_.libraryPlay;
  play.viewMode = rebuilt.playViewMode;
  play.categoryKey = rebuilt.categoryKey;
  play.filter = loaded.libraryPlayFilter;
  play.baseHashes =
      HashPathKeys(rebuilt.base.empty() ? PathsView(q.items) : PathsView(rebuilt.base));
  return true;
}

void SessionWiring::RunDeferredStartup() {
  deferredWaiting = false;
  if (deferredDone) return;
  deferredDone = true;
  StartRestoredTrack();
  // The satellites come back after the start-up audio.
  zwin::WindowSystem* system = app.system_;
  const zwin::WindowHandle w = app.mainWindow_ ? app.mainWindow_->Hwnd() : 0;
  if (system && w) {
    system->Post(w, WM_APP_RESTORE_SATELLITES, 0, 0);
  } else {
    app.SetDeferSatelliteShow(false);  // no restore comes to end the deferral
  }
}

void SessionWiring::StartRestoredTrack() {
  if (!startArmed || !app.player_) return;
  PlayQueue& q = app.queue_;
  if (q.index < 0 || q.index >= static_cast<int32_t>(q.items.size())) return;
  // A CD list never starts by itself.
  if (q.sourceKind == PlaylistSource::Cd) return;
  const std::u16string path = q.items[static_cast<size_t>(q.index)];
  Player& player = *app.player_;
  SkinPlayback* side = app.PlaybackSide();
  if (!side) return;
  PlaybackController& controller = side->Controller();
  // What this start leaves unopened keeps its resume point for the next start.
  const auto holdResume = [&] {
    resumeHeld = true;
    resumeHeldOpens = controller.OpensTried();
    resumeHeldIndex = q.index;
  };
  // A track on a share that no longer answers is skipped; the probe gives up after 500 ms.
  if (!MediaSource::IsAccessibleWithin(path, kStartupProbeMs)) {
    SessionLog("startup open skipped: unreachable within 500ms path=" + WideToUtf8(path));
    holdResume();
    return;
  }
  // The same road as an open in the running program, so the end of the track moves on through
  // the list. A playing start fades in.
  const double start = plan.startPosition > 0 ? plan.startPosition : 0.0;
  if (plan.resume) player.Engine()->fadeInRequested.store(true);
  if (!controller.StartRestored(start, plan.resume)) {
    player.Engine()->fadeInRequested.store(false);
    if (!player.Engine()->open.load() && !controller.OpenPending()) holdResume();
    SessionTell("console.startup_open_failed", {FailureText(player.LastError()), PathToBytes(path)});
    return;
  }
  // An open on the pool (a stream, a CD track, a remote path) moves to the start once it is open.
  RuntimeLog::Instance().Printf(
      "startup open%s path=%s position=%.3f playing=%d", controller.OpenPending() ? " pending" : "",
      WideToUtf8(q.CurrentItem()).c_str(), controller.OpenPending() ? start : player.Position(),
      plan.resume ? 1 : 0);
}

SessionState SessionWiring::Capture(bool* temporaryCopyLeft, bool* queueItemsLeft) {
  SessionCaptureFacts f;
  f.queue = &app.queue_;
  if (app.player_) {
    Player& player = *app.player_;
    Player::Impl& e = *player.Engine();
    f.hasPlayer = true;
    f.volume = app.Volume();
    // Where the playback stands as the next start takes it up. An open on the pool counts as its
    // track at its start, in the state it opens into; a thread still opening the output, in the
    // state it starts in (the Player says stopped until then); a stopped track is at its top.
    const SkinPlayback* side = app.playback_.get();
    if (side && side->Controller().OpenPending()) {
      f.position = std::max(0.0, side->Controller().PendingStart());
      f.playing = !side->Controller().PendingPaused();
    } else {
      const int32_t state = player.IntendedState();
      f.position = e.open.load() && state != 0 ? player.Position() : 0.0;
      f.playing = state == 1;
    }
    // The start-up audio never ran (a close came first) and nothing else was opened: the resume
    // point stays as it was read.
    if (startArmed && !deferredDone && !e.open.load()) {
      f.position = loaded.position;
      f.playing = loaded.wasPlaying;
    }
    // Nor when the start-up audio opened nothing and the program has opened nothing since.
    if (resumeHeld && !e.open.load() && side && !side->Controller().OpenPending() &&
        side->Controller().OpensTried() == resumeHeldOpens && app.queue_.index == resumeHeldIndex) {
      f.position = loaded.position;
      f.playing = loaded.wasPlaying;
    }
    f.exclusive = loaded.wasapiExclusive;
    f.deviceId = loaded.wasapiDeviceId;
    const EqState eq = e.equalizer.GetState();
    f.eq.enabled = eq.enabled;
    f.eq.preamp = eq.preamp;
    for (size_t i = 0; i < kSessionEqBandCount && i < static_cast<size_t>(kEqBandCount); ++i)
      f.eq.bands[i] = eq.bands[i];
    f.eq.preset = eq.presetIndex;
    f.eq.autoHeadroom = e.equalizer.AutoHeadroom();
    f.eq.limiter = e.equalizer.Limiter();
    for (size_t s = 0; s < kSessionEqSnapshotCount && s < 2; ++s) {
      f.eq.snapshotValid[s] = eq.snapshots[s].valid;
      f.eq.snapshotPreamp[s] = eq.snapshots[s].preamp;
      for (size_t i = 0; i < kSessionEqBandCount && i < static_cast<size_t>(kEqBandCount); ++i)
        f.eq.snapshotBands[s][i] = eq.snapshots[s].bands[i];
    }
    f.eq.crossfeedEnabled = e.crossfeed.IsEnabled();
    f.eq.crossfeedStrength = e.crossfeed.Level();
  }
  if (intake) {
    const TemporaryListSnapshot& temp = intake->Media().TemporarySnapshot();
    f.temporary.present = temp.present;
    f.temporary.items = temp.items;
    f.temporary.index = temp.index;
    f.temporary.mode = static_cast<int32_t>(temp.mode);
    f.zipPlaylists = intake->Media().ZipPlaylists();
  }
  const ListSnapshots& lists = app.lists_;
  f.cd = CaptureOf(lists.cd.items, lists.cd.index, lists.cd.mode, lists.cd.present);
  f.cd.name = lists.cd.name;
  f.cd.drive = lists.cd.drive;
  f.cdDiscId = lists.cd.discId;
  f.cdMark = Localize("name.cd_mark");
  f.defaultCdListName = app.panes_ ? app.panes_->Browser().DefaultCdListName() : std::u16string();
  f.urls = CaptureOf(lists.urls.items, lists.urls.index, lists.urls.mode, lists.urls.present);
  f.urlTitle = [&lists](const std::u16string& url) {
    const auto found = lists.urlTitles.find(NormalizedPathKey(url));
    return found == lists.urlTitles.end() ? std::u16string() : found->second;
  };
  f.temporaryListName = kTemporaryPlaylistName;
  f.viewMode = loaded.libraryViewMode;
  f.catalogViewMode = loaded.libraryCatalogViewMode;
  if (PaneHost* panes = app.panes_.get()) {
    const LibraryBrowser& b = panes->Browser();
    f.viewMode = b.ViewMode();
    f.catalogViewMode = b.LastCategoryViewMode();
    f.viewMode2 = b.SecondViewMode();
    f.selected2 = b.SecondSelectedRow();
    f.categorySort = b.CategorySortMode();
    f.trackSort = b.TrackSort();
    f.trackSortReverse = b.TrackSortReverse();
    f.browsingCategory = b.Browse().kind == PlaylistSource::Category;
    f.browseCategoryKey = b.Browse().categoryKey;
    f.browseList = b.ShownListKey();
    f.nowPlayingView = b.NowPlayingView() ? 1 : 0;
    const LibraryPlaySource& play = app.lists_.libraryPlay;
    f.playViewMode = play.viewMode;
    f.playCategoryKey = play.categoryKey;
    f.playFilter = play.filter;
    f.queueBaseHashes = play.baseHashes;
  }
  // --- skins: the id the current skin was chosen or switched to.
  f.skinId = app.skins_.skinId.empty() ? SkinIdOfPath(app.skinPath_) : app.skins_.skinId;

  // The layout: what was read, with the main window's place as it is now.
  SkinWindowLayout layout;
  layout.CaptureFrom(loaded);
  zwin::WindowSystem* system = app.system_;
  const zwin::WindowHandle w = app.mainWindow_ ? app.mainWindow_->Hwnd() : 0;
  if (system && w) {
    bool present = false;
    zwin::ScreenRect r;
    if (TryGetWindowRect(*system, w, &present, &r) && present) {
      layout.hasWindow = true;
      layout.windowLeft = r.left;
      layout.windowTop = r.top;
      layout.windowRight = r.right;
      layout.windowBottom = r.bottom;
      layout.showCmd = 1;
    }
  }
  app.CaptureSatellitePlaces(layout);  // --- satellites
  f.layout = layout;

  SessionState s = CaptureSessionRecord(f, temporaryCopyLeft, queueItemsLeft);
  if (app.panes_) {
    // What the panes do not hold yet stays as read.
    s.libraryNavigationCollapsed = loaded.libraryNavigationCollapsed;
    s.libraryScroll2 = loaded.libraryScroll2;
  } else {
    KeepLibraryKeys(loaded, s);
  }
  // Without a Player the volume and sound settings go back as they were read.
  if (!app.player_) {
    s.volume = loaded.volume;
    KeepSoundSettings(loaded, s);
  }
  // Other skins' places stay as read (a skin that failed today gets its places back once mended).
  s.skinLayouts = loaded.skinLayouts;
  s.skinLayouts[WideToUtf8(f.skinId)] = layout;
  return s;
}

SessionWiring::~SessionWiring() = default;

void SessionWiring::ReportFinishedWrites() {
  std::string error;
  if (!writer_.TakeFailure(&error)) return;
  if (std::exchange(notSavedTold_, true)) {
    SessionLog(LocalizeUtf8("console.session_not_saved", {FailureText(error)}));
  } else {
    SessionTell("console.session_not_saved", {FailureText(error)});
  }
  app.TellSaveFailure(SkinApp::SavedStore::Session, store.Path());
}

void SessionWiring::FinishPendingWrite() {
  writer_.WaitIdle();
  ReportFinishedWrites();
}

void SessionWiring::Save() {
  if (!active || app.sessionClearPending_) return;
  // Once the main window is closing, the shut-down's own save writes the record (last, with
  // every window's place): a save asked for on the way there would only write it twice.
  if (!app.shutDown_ && app.mainWindow_ && app.mainWindow_->Closing()) return;
  // A batch being opened is ending for a close: the shut-down's save writes the record.
  if (!app.shutDown_ && opening && app.IntakeClosing()) return;
  // A termination signal came and the loop closes for it: the shut-down's save writes the
  // record, with the state the run ends in. A huge list's record would be written twice.
  if (!app.shutDown_ && zsys::TerminationRequestSignal() != 0) return;
  if (app.shutDown_ && finalSaveAhead) return;
  // A pass in the middle of a skip walk: the walk saves once at its end.
  if (walkHoldsSaves) return;
  // The steps of a batch being opened leave their saves to the batch's own, made once at its end.
  if (holdSaves && !app.shutDown_) return;
  ReportFinishedWrites();
  // Only the capture runs here (the queue belongs to the UI thread), with the queue's list packed
  // in one buffer (once for as long as the list stays as it is); the writer's thread serialises
  // the record with the list read from that buffer and writes it, so a long queue keeps the
  // windows answering. A newer record replaces one still waiting to be written.
  bool temporaryCopyLeft = false;
  bool queueItemsLeft = false;
  SessionState captured = Capture(&temporaryCopyLeft, &queueItemsLeft);
  if (app.shutDown_ && ShutdownKeepsFile(queueItemsLeft)) return;
  // The shut-down waits for its record below and the queue does not change meanwhile, so the
  // writer reads the live queue: a list not packed yet is not packed first on the way out (nor a
  // snapshot still owed its packing).
  const CompactPaths* liveQueue =
      queueItemsLeft && app.shutDown_ && (!PackedQueueCurrent() || packedQueue_->Owed())
          ? &app.queue_.items
          : nullptr;
  handedCount_ = app.queue_.items.size();
  handedAny_ = true;
  std::shared_ptr<const SessionPackedList> queueItems;
  if (queueItemsLeft && !liveQueue) queueItems = PackedQueue();
  writer_.Submit([path = store.Path(), temporaryCopyLeft, queueItemsLeft, liveQueue,
                  items = std::move(queueItems),
                  record = std::move(captured)](std::string& error) mutable {
    // The temporary list is the queue's: written from the one list rather than a second copy.
    if (temporaryCopyLeft) record.temporaryItemsAreItems = true;
    SessionStore out(path);
    // Else the queue's list is written from its packed snapshot, never unpacked.
    const bool saved = liveQueue        ? out.Save(record, *liveQueue)
                       : queueItemsLeft ? out.Save(record, items.get())
                                        : out.Save(record);
    if (saved) return true;
    error = out.LastError();
    return false;
  });
  // The shut-down's record is written before the exit goes on.
  if (app.shutDown_) FinishPendingWrite();
}

bool SessionWiring::ShutdownKeepsFile(bool queueItemsLeft) {
  const CompactPaths& items = app.queue_.items;
  if (leftWriting_) {
    SessionLog("session: the shut-down writes no record: one of " + std::to_string(handedCount_) +
               " entries was being written as the stop came");
    return true;
  }
  if (listAsideAtStart_ && !handedAny_ && items.empty() && app.queue_.edits == 0) {
    SessionLog("session: the shut-down leaves the file as it is: the start's paths never went in");
    return true;
  }
  if (!queueItemsLeft || items.size() < kShutdownWriteLongList) return false;
  if (PackedQueueCurrent() && !packedQueue_->Owed()) return false;
  SessionLog("session: the shut-down leaves the file as it is: the list of " +
             std::to_string(items.size()) + " entries is not packed yet");
  return true;
}

bool SessionWiring::EndLeftWrite() {
  if (!leftWriting_ || writer_.Idle()) return false;
  if (!zfs::Exists(store.Path())) zfs::DeleteFile(DataFile::TempPath(store.Path()));
  return true;
}

void SessionWiring::FinishWritesForShutdown() {
  leftWriting_ = !writer_.Idle() && handedCount_ >= kShutdownWriteLongList;
  if (!leftWriting_) FinishPendingWrite();
}

void SessionWiring::OfferPackedQueue(std::shared_ptr<const SessionPackedList> packed) {
  const CompactPaths& items = app.queue_.items;
  if (!packed || packed->size() != items.size()) return;
  packedQueue_ = std::move(packed);
  packedEdits_ = app.queue_.edits;
  packedStamp_ = items.Stamp();
  packedCount_ = items.size();
}

bool SessionWiring::PackedQueueCurrent() const {
  const CompactPaths& items = app.queue_.items;
  return packedQueue_ && packedEdits_ == app.queue_.edits && packedStamp_ == items.Stamp() &&
         packedCount_ == items.size();
}

void SessionWiring::FollowQueueRemoval(uint64_t stampBefore, std::vector<bool> removed) {
  const PlayQueue& queue = app.queue_;
  // Only a copy that held the list just before this one edit follows it.
  if (!packedQueue_ || packedStamp_ != stampBefore || packedEdits_ + 1 != queue.edits ||
      packedCount_ != removed.size())
    return;
  // The old copy goes with the new one once that is packed (or with a write holding it).
  std::shared_ptr<const SessionPackedList> old = std::move(packedQueue_);
  OfferPackedQueue(SessionPackedList::Without(std::move(old), std::move(removed)));
}

std::shared_ptr<const SessionPackedList> SessionWiring::PackedQueue() {
  if (!PackedQueueCurrent()) {
    // The old snapshot goes with the last write that holds it.
    packedQueue_.reset();
    auto packed = std::make_shared<SessionPackedList>();
    packed->Assign(app.queue_.items);
    OfferPackedQueue(std::move(packed));
  }
  return packedQueue_;
}

void SkinApp::SetSessionPath(const std::u16string& path) {
  if (!session_) session_ = std::make_unique<SessionWiring>(*this, path);
}

void SkinApp::SaveSession() {
  if (session_) session_->Save();
}

void SkinApp::HoldSessionSaves(bool hold) {
  if (session_) session_->walkHoldsSaves = hold;
}

void SkinApp::QueueEntriesRemoved(uint64_t stampBefore, std::vector<bool> removed) {
  if (session_) session_->FollowQueueRemoval(stampBefore, std::move(removed));
}

void SkinApp::FlushSessionWrites() {
  if (session_) session_->FinishPendingWrite();
}
