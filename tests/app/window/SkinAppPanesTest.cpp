// The running program's list panes on the headless window system with the built-in skin: files
// dropped on the track list of a saved playlist that plays reach the playlist's file; the view list
// reaches every view and its chip folds it; the list keys work from the playlist window.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "app/console/ConsolePlayback.h"
#include "app/intake/SingleInstance.h"
#include "app/window/PaneHost.h"
#include "app/window/SettingsDialogUser.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "browser/LibraryBrowser.h"
#include "browser/QueuePane.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/SettingsDialog.h"
#include "dialogs/SettingsPages.h"
#include "engine/EngineTestSupport.h"
#include "engine/Player.h"
#include "foundation/AppMessages.h"
#include "foundation/Localization.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "library/LibraryWorkerFixture.h"
#include "library/MediaLibrary.h"
#include "library/PlaylistStore.h"
#include "media/SessionStore.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/sim/SimMenuPresenter.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "render/WindowRenderScene.h"
#include "skin/SkinRuntime.h"
#include "skin/WindowLayoutState.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/FullDiskVfs.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "windows/LibraryViewMode.h"
#include "windows/LibraryViews.h"
#include "windows/ListScrollGeometry.h"
#include "windows/MainSkinWindow.h"
#include "windows/PlaylistWindow.h"
#include "windows/SatelliteWindows.h"

namespace skin_app_panes_test {

namespace fs = std::filesystem;

namespace {

// The view menu's "Rescan Library", the track menu's "Add to Queue".
constexpr uint32_t kCmdLibraryRescanForTest = 40082;
constexpr uint32_t kCmdQueueAppendForTest = 40261;

// Shows nothing; keeps the texts of the message boxes.
class SilentDialogs final : public AppDialogs {
 public:
  void ShowMessage(const std::u16string& text, const std::u16string&, MessageBoxIcon) override {
    shown.push_back(text);
  }
  std::vector<std::u16string> shown;
};

std::u16string WriteFlac(const fs::path& file) {
  ztest::WriteFile(file, "fLaC" + std::string(252, '\0'));
  return file.u16string();
}

// The program started with the built-in skin and its playlist window shown (unless asked not to);
// Start runs after the test put what the data folder should hold in place.
class PanesApp : public ::testing::Test {
 protected:
  void Start(bool showPlaylist = true) {
    ASSERT_TRUE(fs::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
        << "the built-in skin is not built";
    services_.clock = &clock_;
    services_.dialogs = &dialogs_;
    services_.menus = &menus_;
    services_.mediaOverlay = false;
    services_.exitProcess = [](int) {};
    app_ = std::make_unique<SkinApp>(services_);
    if (player_) app_->SetPlayer(player_.get());
    window_ = std::make_unique<MainSkinWindow>(system_, *app_);
    int exitCode = 0;
    ASSERT_TRUE(StartSkinApplication(system_, *app_, {}, *window_, &exitCode));
    app_->StartSession(nullptr, {});
    if (showPlaylist) ShowPlaylist();
  }
  void ShowPlaylist() {
    ASSERT_TRUE(app_->ShowSatellites("playlist"));
    system_.Advance(100);
    ASSERT_TRUE(system_.GetRect(Playlist().Hwnd(), &frame_));
  }
  void TearDown() override {
    if (!window_ || !window_->Hwnd()) return;
    system_.Post(window_->Hwnd(), WM_APP_EXIT, 0, 0);
    system_.Run();
  }

  // What the settings' OK does with a new folder list: the library is made, given the music
  // folder and asked for a scan, which is waited for until its done message reached the main
  // window and the worker is idle; the library, or null when there is none.
  MediaLibrary* ScanMusicFolder();
  PlaylistWindow& Playlist() { return app_->Satellites()->Playlist(); }
  PaneHost& Panes() { return *app_->Panes(); }
  SkinSet& Skin() { return *app_->Skin(); }
  RectMapFn Map() {
    PlaylistWindow* playlist = &Playlist();
    return [playlist](const SkinRoleVisual& v) { return playlist->MapRoleRect(v); };
  }
  void Click(const RenderRect& r) {
    system_.InjectClick(
        {frame_.left + (r.left + r.right) / 2, frame_.top + (r.top + r.bottom) / 2});
    system_.Advance(100);
  }
  // A key pressed and let go in the window that has the focus.
  void Press(uint32_t key, uint32_t modifiers = 0) {
    system_.InjectKey(key, true, modifiers);
    system_.InjectKey(key, false, modifiers);
    system_.Advance(10);
  }
  // Characters typed as a keyboard gives them: each key goes down, the character the layout makes
  // of it comes as text, the key goes up (a character with no key code of its own comes as text
  // alone).
  void TypeKeys(const std::u16string& text, uint32_t modifiers = 0) {
    for (const char16_t c : text) {
      uint32_t key = 0;
      if (c >= u'a' && c <= u'z') key = zwin::VkLetter(static_cast<char>(c - u'a' + 'A'));
      if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) key = c;
      if (key != 0) system_.InjectKey(key, true, modifiers);
      system_.InjectCommit(std::u16string(1, c));
      if (key != 0) system_.InjectKey(key, false, modifiers);
      system_.Advance(10);
    }
  }
  // The view list's entry of a view key, as the painter lays it out.
  RenderRect EntryRect(std::string_view key) {
    const SkinRoleVisual* list = Skin().package.FindVisual("playlist.view_list");
    if (!list) return {};
    const ScopedLayoutPass pass(Skin().layout);
    int32_t offset = 0;
    const IconListScroll layout = IconListScrollLayout(Map()(*list), *list, &offset);
    const std::vector<LibraryViewEntry>& entries = LibraryViewListEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
      RenderRect e;
      if (entries[i].key == key &&
          IconListEntryRect(layout.content, *list, offset, static_cast<int32_t>(i), &e))
        return e;
    }
    return {};
  }

  ztest::TempDir dir_;
  ztest::ScopedEnv data_{"LOCALAPPDATA", (dir_ / "data").string().c_str()};
  zsys::VirtualClock clock_;
  zwin::SimWindowSystem system_{clock_};
  zwin::ScopedWindowSystem scope_{system_};
  SilentDialogs dialogs_;
  zwin::SimMenuPresenter menus_;  // shows nothing, chooses nothing
  SkinAppServices services_;
  std::unique_ptr<Player> player_;  // made by a test that needs one, before Start
  std::unique_ptr<SkinApp> app_;
  std::unique_ptr<MainSkinWindow> window_;
  zwin::ScreenRect frame_{};
};

TEST_F(PanesApp, AFileDroppedOnAPlayingSavedPlaylistIsWrittenToIt) {
  const std::vector<std::u16string> tracks = {WriteFlac(dir_ / "m" / "a.flac"),
                                              WriteFlac(dir_ / "m" / "b.flac")};
  const std::u16string dropped = WriteFlac(dir_ / "new" / "c.flac");
  std::string id;
  {
    PlaylistStore store;
    ASSERT_TRUE(store.Create(u"Road", tracks, &id)) << store.LastError();
  }
  Start();
  const std::vector<LibraryPaneRow>& rows = *Panes().LibraryRows();
  const auto road = std::find_if(rows.begin(), rows.end(),
                                 [](const LibraryPaneRow& r) { return r.displayName == u"Road"; });
  ASSERT_NE(road, rows.end());
  Panes().OnLibraryRowDoubleClick(static_cast<int32_t>(road - rows.begin()));
  ASSERT_EQ(app_->Queue().sourceId, id);

  // The drop lands on the track list of the playlist window.
  ListArea area;
  ASSERT_TRUE(
      Panes().View().Main().ListAreaOf(false, Skin().runtime, Map(), Panes().TrackCount(), &area));
  system_.InjectDrop({frame_.left + (area.rows.left + area.rows.right) / 2,
                      frame_.top + (area.rows.top + area.rows.bottom) / 2},
                     {dropped});
  system_.Advance(100);

  std::vector<std::u16string> want = tracks;
  want.push_back(dropped);
  EXPECT_EQ(app_->Queue().items, want);
  PlaylistStore reread;
  reread.Load();
  SavedPlaylist saved;
  ASSERT_TRUE(reread.ReadPlaylist(id, saved)) << reread.LastError();
  EXPECT_EQ(saved.items, want);
}

TEST_F(PanesApp, TheViewListReachesEveryViewAndItsChipFoldsIt) {
  Start();
  const auto chipRect = [&] {
    const ScopedLayoutPass pass(Skin().layout);
    ListArea area;
    EXPECT_TRUE(Panes().View().Main().ListAreaOf(true, Skin().runtime, Map(), 0, &area));
    return Panes().View().Main().ViewListChipRect(area.bar, *area.visual);
  };

  // From the playlists view a click on an entry reaches its category view.
  ASSERT_EQ(app_->Browser().ViewMode(), kViewPlaylists);
  const RenderRect artists = EntryRect("artists");
  ASSERT_FALSE(artists.IsEmpty());
  Click(artists);
  EXPECT_EQ(app_->Browser().ViewMode(), kViewArtists);
  Click(EntryRect("playlists"));
  EXPECT_EQ(app_->Browser().ViewMode(), kViewPlaylists);

  // The bar's chip folds the view list away and brings it back.
  const RenderRect chip = chipRect();
  ASSERT_FALSE(chip.IsEmpty());
  Click(chip);
  EXPECT_TRUE(Skin().layout.libraryNavigationCollapsed);
  EXPECT_TRUE(EntryRect("albums").IsEmpty());
  Click(chipRect());
  EXPECT_FALSE(Skin().layout.libraryNavigationCollapsed);
  EXPECT_FALSE(EntryRect("albums").IsEmpty());
}

TEST_F(PanesApp, ListKeysWorkFromThePlaylistWindow) {
  const std::vector<std::u16string> tracks = {WriteFlac(dir_ / "m" / "a.flac"),
                                              WriteFlac(dir_ / "m" / "b.flac"),
                                              WriteFlac(dir_ / "m" / "c.flac")};
  std::string kaloka;
  {
    PlaylistStore store;
    std::string id;
    ASSERT_TRUE(store.Create(u"Alpha", {tracks[0]}, &id));
    ASSERT_TRUE(store.Create(u"Kaloka 020", tracks, &kaloka));
    ASSERT_TRUE(store.Create(u"Kilo", {tracks[1]}, &id));
  }
  Start();
  LibraryBrowser& b = app_->Browser();
  ASSERT_TRUE(system_.SetFocus(Playlist().Hwnd()));
  const auto selectedName = [&] {
    const int32_t row = b.SelectedRow();
    return row >= 0 && static_cast<size_t>(row) < b.Rows().size()
               ? b.Rows()[static_cast<size_t>(row)].displayName
               : std::u16string();
  };

  // Typed letters search once per press: "kal" finds its row.
  TypeKeys(u"kal");
  EXPECT_EQ(selectedName(), u"Kaloka 020");
  // Alt+Up and Alt+Down move the left pane's selection.
  Press(zwin::kVkDown, zwin::kModAlt);
  EXPECT_EQ(selectedName(), u"Kilo");
  Press(zwin::kVkUp, zwin::kModAlt);
  EXPECT_EQ(selectedName(), u"Kaloka 020");
  // Down moves the track list's selection, Enter plays it.
  Press(zwin::kVkDown);
  Press(zwin::kVkDown);
  EXPECT_EQ(b.Browse().selectedRows, (std::set<int32_t>{1}));
  Press(zwin::kVkReturn);
  EXPECT_EQ(app_->Queue().sourceId, kaloka);
  EXPECT_EQ(app_->Queue().index, 1);

  // Ctrl+Down steps the views by the key's own modifiers, also when the modifier was let go
  // before the key was handled (a quick chord).
  zwin::KeyEvent chord;
  chord.down = true;
  chord.virtualKey = zwin::kVkDown;
  chord.modifiers = zwin::kModControl;
  ASSERT_EQ(system_.ModifierState(), 0u);
  EXPECT_TRUE(app_->RouteKey(chord, Playlist().Hwnd()));
  const int32_t stepped = b.ViewMode();
  EXPECT_NE(stepped, kViewPlaylists);

  // After the find box closes with Escape the keys still reach the panes.
  ActionContext find;
  find.action = "playlist.find";
  ASSERT_TRUE(Panes().DispatchAction(find));
  system_.Advance(10);
  ASSERT_NE(system_.Focus(), Playlist().Hwnd());
  Press(zwin::kVkEscape);
  EXPECT_EQ(system_.Focus(), Playlist().Hwnd());
  Press(zwin::kVkDown, zwin::kModControl);
  EXPECT_NE(b.ViewMode(), stepped);
}

// Passes the library's messages on to the main window and tells when a scan is done.
class ScanDone final : public MessageTarget {
 public:
  explicit ScanDone(MessageTargetRef next) : next_(std::move(next)) {}
  void Post(uint32_t message, uint64_t wParam, int64_t lParam) override {
    if (auto target = next_.lock()) target->Post(message, wParam, lParam);
    if (message != WM_APP_LIBRARY_CHANGED) return;
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    cv_.notify_all();
  }
  // Blocks (bounded in real time) until the done message came.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; });
  }

 private:
  MessageTargetRef next_;
  std::mutex mutex_;  // guards done_
  std::condition_variable cv_;
  bool done_ = false;
};

MediaLibrary* PanesApp::ScanMusicFolder() {
  const std::unique_ptr<SettingsDialogHost> host = app_->MakeSettingsHost();
  MediaLibrary* library = host->Library(true);
  if (!library) return nullptr;
  EXPECT_TRUE(library->ReplaceFolders({{(dir_ / "music").u16string(), true}}));
  auto done = std::make_shared<ScanDone>(system_.Find(window_->Hwnd()));
  library->SetNotifyWindow(done, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
  host->RescanLibrary();
  EXPECT_TRUE(done->Wait());
  // The worker clears its busy flag and the scan's settle time just after the done message.
  for (int i = 0; i < 20000 && (library->IsBusy() || library->SettleDeadline() != 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  system_.Advance(10);
  return library;
}

TEST_F(PanesApp, FoldersTheSettingsGiveAreScannedIntoTheViews) {
  for (const char* name : {"a", "b", "c"})
    ztest::WriteFile(dir_ / "music" / (std::string(name) + ".flac"), libtest::FlacBytes(name));
  Start();
  Panes().SwitchToView(kViewArtists);
  LibraryBrowser& b = app_->Browser();
  ASSERT_EQ(b.Rows().size(), 1u);  // the empty library's hint
  // The rescan item waits for folders.
  app_->ShowLibraryPaneMenu({0, 0});
  ASSERT_FALSE(menus_.History().empty());
  const zwin::MenuItem* rescan = menus_.History().back().menu.Find(kCmdLibraryRescanForTest);
  ASSERT_NE(rescan, nullptr);
  EXPECT_TRUE(rescan->disabled);

  // The done message of the scan the settings ask for rebuilds the view.
  ASSERT_NE(ScanMusicFolder(), nullptr);
  ASSERT_EQ(b.Rows().size(), 1u);
  EXPECT_EQ(b.Rows()[0].displayName, u"Kit Lane");
  EXPECT_EQ(b.Rows()[0].trackCount, 3);
  app_->ShowLibraryPaneMenu({0, 0});
  rescan = menus_.History().back().menu.Find(kCmdLibraryRescanForTest);
  ASSERT_NE(rescan, nullptr);
  EXPECT_FALSE(rescan->disabled);
}

// A row resolved while the scan's first phase had staged its track without tags shows the tags
// once the scan is done, without a restart.
TEST_F(PanesApp, RowsResolvedBeforeTheScanReadTheirTagsShowTheTagsAfterIt) {
  const fs::path music = dir_ / "music";
  ztest::WriteFile(music / "01 a.flac", libtest::FlacBytes("Blue Hour"));
  Start();
  const std::unique_ptr<SettingsDialogHost> host = app_->MakeSettingsHost();
  MediaLibrary* library = host->Library(true);
  ASSERT_NE(library, nullptr);
  ASSERT_TRUE(library->ReplaceFolders({{music.u16string(), true}}));
  // What the scan's first phase leaves: the track's row without its tags.
  MediaLibrary::TrackRecord staged;
  staged.path = (music / "01 a.flac").u16string();
  {
    std::lock_guard<std::mutex> lock(library->Mutex());
    ASSERT_TRUE(library->PersistTracks({staged}, nullptr));
  }
  app_->OnLibraryChanged();
  Panes().SwitchToView(kViewFolders);
  Panes().OnLibraryRowClick(0);
  // One paint of the first track row and the background's answer to it; the row's title.
  const auto shownTitle = [&] {
    PaneTrackRow row;
    EXPECT_TRUE(Panes().TrackRow(0, &row));
    Panes().TrackRowsPainted();
    EXPECT_TRUE(ThreadPool::Instance().WaitIdle("test", 20000));
    EXPECT_TRUE(Panes().TrackRow(0, &row));
    EXPECT_EQ(row.path, staged.path);
    return row.title;
  };
  const std::u16string before = shownTitle();
  ASSERT_FALSE(before.empty());
  ASSERT_NE(before, u"Blue Hour");

  // The scan reads the tags; its done message reaches the main window.
  auto done = std::make_shared<ScanDone>(system_.Find(window_->Hwnd()));
  library->SetNotifyWindow(done, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
  host->RescanLibrary();
  ASSERT_TRUE(done->Wait());
  system_.Advance(10);
  EXPECT_EQ(shownTitle(), u"Blue Hour");
}

// A scan on a disk that fills while it writes: the main window says once that the scan could not
// be saved, with the library's reason, and the settings' library status line says so too.
TEST_F(PanesApp, AScanThatCannotBeSavedIsToldAndShownInTheLibraryStatus) {
  constexpr int kFiles = 300;
  // Room for the library's schema and a few batches, not for the whole scan.
  constexpr int64_t kFileLimit = 600 * 1024;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "t" + std::to_string(i);
    ztest::WriteFile(dir_ / "music" / (name + ".flac"), libtest::FlacBytes(name, 6000, name));
  }
  Start();
  ztest::ScopedFullDiskVfs full(kFileLimit);
  ASSERT_NE(ScanMusicFolder(), nullptr);
  EXPECT_GT(full.Refused(), 0);
  const std::u16string reason = Localize("error.library.disk_full");
  EXPECT_EQ(dialogs_.shown,
            std::vector<std::u16string>{LocalizeFormat1("msg.library_scan_not_saved", reason)});
  app_->OnLibraryChanged();  // told once
  EXPECT_EQ(dialogs_.shown.size(), 1u);

  SettingsDialogUser user(system_);
  std::u16string status;
  user.When([&](SettingsDialog& d) { status = d.Find(kSetLibraryStatus)->Text(); });
  app_->ShowSettingsDialog(kSettingsLibraryPage);
  EXPECT_NE(status.find(reason), std::u16string::npos) << WideToUtf8(status);
}

// A library a full disk keeps from being written (its log index cannot grow either): the window
// shows it whole and says why in the footer; once there is room its look of about once a second
// opens it for writing, a file added to the music folder meanwhile shows, and the folder is
// watched from then on.
TEST_F(PanesApp, ALibraryOnAFullDiskIsShownWholeAndComesBackOnceThereIsRoom) {
  constexpr int kFiles = 200;
  const fs::path music = dir_ / "music";
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "t" + std::to_string(i);
    ztest::WriteFile(music / (name + ".flac"), libtest::FlacBytes(name, 6000, name));
  }
  {
    MediaLibrary earlier;
    auto scanned = std::make_shared<libtest::RecordingWindow>();
    earlier.SetNotifyWindow(scanned, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
    ASSERT_TRUE(earlier.ReplaceFolders({{music.u16string(), true}}));
    earlier.RequestFullRescan();
    ASSERT_TRUE(scanned->WaitFor(WM_APP_LIBRARY_CHANGED, earlier.Generation()));
    earlier.StopWorker(true, MediaLibrary::kNoTimeLimit);
    ASSERT_EQ(earlier.TrackCount(), kFiles);
  }
  std::optional<ztest::ScopedFullDiskVfs> full(std::in_place, 0, true);
  Start();
  MediaLibrary* library = Panes().Library();
  ASSERT_NE(library, nullptr);
  EXPECT_TRUE(library->IsReadOnly());
  Panes().SwitchToView(kViewArtists);
  LibraryBrowser& b = app_->Browser();
  ASSERT_EQ(b.Rows().size(), 1u);
  EXPECT_EQ(b.Rows()[0].trackCount, kFiles);
  const std::u16string why =
      LocalizeFormat1("library.read_only_line", Localize("error.library.disk_full"));
  EXPECT_EQ(Panes().FooterText().rfind(why, 0), 0u) << WideToUtf8(Panes().FooterText());
  EXPECT_TRUE(dialogs_.shown.empty());

  // Room again, and a new file in the music folder: the next look opens the library for writing
  // and its scan shows the file.
  full.reset();
  ztest::WriteFile(music / "new.flac", libtest::FlacBytes("new", 6000, "new"));
  auto done = std::make_shared<ScanDone>(system_.Find(window_->Hwnd()));
  library->SetNotifyWindow(done, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
  system_.Advance(1100);
  ASSERT_TRUE(done->Wait());
  system_.Advance(10);
  EXPECT_FALSE(library->IsReadOnly());
  EXPECT_EQ(library->TrackCount(), kFiles + 1);
  ASSERT_EQ(b.Rows().size(), 1u);
  EXPECT_EQ(b.Rows()[0].trackCount, kFiles + 1);
  EXPECT_EQ(Panes().FooterText().find(why), std::u16string::npos);
  EXPECT_FALSE(library->WatchFailed());
  EXPECT_TRUE(dialogs_.shown.empty());
}

// A scan an earlier run could not save (the console's, on a full disk): the window tells it once
// at start and scans again, there being room now; once that scan completes the settings' status
// line has only the tracks to say.
TEST_F(PanesApp, AScanAnEarlierRunCouldNotSaveIsToldAtStartAndFinished) {
  constexpr int kFiles = 300;
  constexpr int64_t kFileLimit = 600 * 1024;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "t" + std::to_string(i);
    ztest::WriteFile(dir_ / "music" / (name + ".flac"), libtest::FlacBytes(name, 6000, name));
  }
  {
    ztest::ScopedFullDiskVfs full(kFileLimit);
    MediaLibrary earlier;
    ASSERT_TRUE(earlier.ReplaceFolders({{(dir_ / "music").u16string(), true}}));
    earlier.RequestFullRescan();
    for (int i = 0; i < 20000 && earlier.ScanFailure().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    earlier.StopWorker(true, MediaLibrary::kNoTimeLimit);
    ASSERT_GT(full.Refused(), 0);
  }
  Start();
  system_.Advance(10);
  const std::u16string reason = Localize("error.library.disk_full");
  EXPECT_EQ(dialogs_.shown,
            std::vector<std::u16string>{LocalizeFormat1("msg.library_scan_not_saved", reason)});
  MediaLibrary* library = Panes().Library();
  ASSERT_NE(library, nullptr);
  for (int i = 0; i < 20000 && (library->IsBusy() || !library->QueuedTasks().empty() ||
                                library->TrackCount() != kFiles);
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(library->TrackCount(), kFiles);
  EXPECT_EQ(library->ScanFailure(), "");
  system_.Advance(10);
  SettingsDialogUser user(system_);
  std::u16string status;
  user.When([&](SettingsDialog& d) { status = d.Find(kSetLibraryStatus)->Text(); });
  app_->ShowSettingsDialog(kSettingsLibraryPage);
  EXPECT_EQ(status.find(reason), std::u16string::npos) << WideToUtf8(status);
  EXPECT_NE(status.find(u"300"), std::u16string::npos) << WideToUtf8(status);
  EXPECT_EQ(dialogs_.shown.size(), 1u);
}

// What the last scan set aside, for several reasons: after a restart the settings' library page
// still names each reason with its count, every line of the status within its place.
TEST_F(PanesApp, TheLibraryPageNamesWhatTheLastScanSetAsideAfterARestart) {
  for (int i = 0; i < 3; ++i) {
    const std::string name = "t" + std::to_string(i);
    ztest::WriteFile(dir_ / "music" / (name + ".flac"), libtest::FlacBytes(name, 6000, name));
  }
  ztest::WriteFile(dir_ / "music" / "tiny.flac", "fLaC");
  ztest::WriteFile(dir_ / "music" / "noise.mp3", std::string(6000, 'x'));
  ztest::WriteFile(dir_ / "music" / "page.flac", "<!DOCTYPE html><html>" + std::string(5980, ' '));
  std::string tagOnly("ID3\x03\x00\x00\x00\x00\x2E\x66", 10);  // a tag of 5990 bytes
  tagOnly.append(5990, '\0');
  ztest::WriteFile(dir_ / "music" / "tags.mp3", tagOnly);
  {
    MediaLibrary earlier;
    ASSERT_TRUE(earlier.ReplaceFolders({{(dir_ / "music").u16string(), true}}));
    earlier.RequestFullRescan();
    for (int i = 0; i < 20000 && (earlier.IsBusy() || !earlier.QueuedTasks().empty() ||
                                  earlier.TrackCount() != 3);
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    earlier.StopWorker(true, MediaLibrary::kNoTimeLimit);
  }
  Start();
  system_.Advance(10);
  SettingsDialogUser user(system_);
  std::u16string status;
  int32_t height = 0;
  int32_t needed = 0;
  user.When([&](SettingsDialog& d) {
    const DialogControl* control = d.Find(kSetLibraryStatus);
    status = control->Text();
    height = control->Rect().h;
    needed = control->CaptionHeight();
  });
  app_->ShowSettingsDialog(kSettingsLibraryPage);
  for (const char* key : {"library.scan_skipped_small", "library.scan_skipped_other_format",
                          "library.scan_skipped_tags_only", "library.scan_skipped_no_audio"}) {
    const std::u16string line = LocalizeFormat1(CountKey(key, 1).c_str(), u"1");
    EXPECT_NE(status.find(line.substr(0, line.find(u"{1}"))), std::u16string::npos)
        << key << "\n"
        << WideToUtf8(status);
  }
  EXPECT_GE(height, needed) << WideToUtf8(status);
}

TEST_F(PanesApp, TheTypeAheadBadgeGoesWithItsWindow) {
  {
    PlaylistStore store;
    std::string id;
    ASSERT_TRUE(store.Create(u"Kilo", {WriteFlac(dir_ / "m" / "a.flac")}, &id));
    ASSERT_TRUE(store.Create(u"Lima", {WriteFlac(dir_ / "m" / "b.flac")}, &id));
  }
  Start();
  ASSERT_TRUE(system_.SetFocus(Playlist().Hwnd()));
  const std::u16string& badge = Panes().View().Main().jumpText;
  TypeKeys(u"k");
  EXPECT_EQ(badge, u"K");
  system_.Advance(static_cast<int64_t>(LibraryBrowser::kTypeAheadWindowMs) - 20);
  TypeKeys(u"i");  // within the window: the text goes on
  EXPECT_EQ(badge, u"KI");
  system_.Advance(static_cast<int64_t>(LibraryBrowser::kTypeAheadWindowMs) - 20);
  EXPECT_EQ(badge, u"KI");
  // A click elsewhere meanwhile does not keep it: the window after the last key ends it.
  Click(EntryRect("playlists"));
  system_.Advance(30);
  EXPECT_EQ(badge, u"");
  // The next letter starts afresh.
  TypeKeys(u"l");
  EXPECT_EQ(badge, u"L");
}

// Type-ahead takes the character the keyboard layout gives, whatever the key code says: on a
// French layout the key of 'é' is the key of '2', on a German one 'ü' has no key code at all; text
// typed with Alt or Ctrl held is no search.
TEST_F(PanesApp, TypeAheadTakesTheLayoutsCharacterNotTheKeyCode) {
  {
    PlaylistStore store;
    std::string id;
    for (const char16_t* name : {u"2 Step", u"\u00C9clair", u"\u00DCber", u"Zeta"})
      ASSERT_TRUE(store.Create(name, {WriteFlac(dir_ / "m" / "a.flac")}, &id));
  }
  Start();
  ASSERT_TRUE(system_.SetFocus(Playlist().Hwnd()));
  LibraryBrowser& b = app_->Browser();
  const auto selectedName = [&] {
    const int32_t row = b.SelectedRow();
    return row >= 0 && static_cast<size_t>(row) < b.Rows().size()
               ? b.Rows()[static_cast<size_t>(row)].displayName
               : std::u16string();
  };
  const auto pause = [&] {
    system_.Advance(static_cast<int64_t>(LibraryBrowser::kTypeAheadWindowMs) + 100);
  };
  system_.InjectKey(zwin::kVk0 + 2, true, 0);
  system_.InjectCommit(u"\u00E9");
  system_.InjectKey(zwin::kVk0 + 2, false, 0);
  system_.Advance(10);
  EXPECT_EQ(selectedName(), u"\u00C9clair");
  pause();
  system_.InjectCommit(u"\u00FC");
  system_.Advance(10);
  EXPECT_EQ(selectedName(), u"\u00DCber");
  pause();
  TypeKeys(u"z", zwin::kModAlt);
  TypeKeys(u"z", zwin::kModControl);
  EXPECT_EQ(selectedName(), u"\u00DCber");
  TypeKeys(u"z");
  EXPECT_EQ(selectedName(), u"Zeta");
}

TEST_F(PanesApp, AddToQueueShowsTheRowInTheQueuePane) {
  const std::vector<std::u16string> tracks = {WriteFlac(dir_ / "m" / "a.flac"),
                                              WriteFlac(dir_ / "m" / "b.flac")};
  const std::u16string added = WriteFlac(dir_ / "n" / "c.flac");
  {
    PlaylistStore store;
    std::string id;
    ASSERT_TRUE(store.Create(u"Two", tracks, &id));
    ASSERT_TRUE(store.Create(u"Other", {added}, &id));
  }
  Start();
  LibraryBrowser& b = app_->Browser();
  const auto rowOf = [&](std::u16string_view name) {
    const auto& rows = b.Rows();
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const LibraryPaneRow& r) { return r.displayName == name; });
    return static_cast<int32_t>(it - rows.begin());
  };
  // Something plays: its list is the queue, which the pane below the track list shows.
  Panes().OnLibraryRowDoubleClick(rowOf(u"Two"));
  ASSERT_EQ(app_->Queue().items, tracks);
  QueuePane& queue = Panes().Queue();
  ASSERT_TRUE(queue.Visible());
  EXPECT_EQ(queue.TrackCount(), 2);

  // Another list shown; the track menu's "Add to Queue" on its row, chosen by a right click.
  Panes().OnLibraryRowClick(rowOf(u"Other"));
  system_.Advance(100);
  ListArea area;
  {
    const ScopedLayoutPass pass(Skin().layout);
    ASSERT_TRUE(Panes().View().Main().ListAreaOf(false, Skin().runtime, Map(), Panes().TrackCount(),
                                                 &area));
  }
  menus_.ScriptChoice(kCmdQueueAppendForTest);
  system_.InjectClick({frame_.left + area.rows.left + 40, frame_.top + area.rows.top + 5},
                      zwin::MouseButton::Right);
  system_.Advance(100);
  ASSERT_EQ(queue.TrackCount(), 3);
  PaneTrackRow row;
  ASSERT_TRUE(queue.TrackRow(2, &row));
  EXPECT_EQ(row.path, added);
  // The queue pane shows in the window, below the track list.
  const SkinRoleVisual* pane = Skin().package.FindVisual("playlist.queue");
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(Skin().runtime.IsVisible("playlist.queue"));
  const ScopedLayoutPass pass(Skin().layout);
  EXPECT_GE(Map()(*pane).top, area.rect.bottom);
}

// A restart shows what it restored: the volume slider at the saved volume, the queue pane's rows
// with their durations (the track list shows the albums view's list, not the queue), and the view
// list's mark on the view the left pane shows.
TEST_F(PanesApp, ARestartShowsTheVolumeTheQueuesDurationsAndTheViewItRestored) {
  const fs::path fixture = ztest::FixturePath(ztest::AudioFixture::Flac);
  ASSERT_FALSE(fixture.empty()) << ztest::FixtureError();
  SessionState saved;
  for (const char* name : {"a.flac", "b.flac"}) {
    fs::create_directories(dir_ / "m");
    fs::copy_file(fixture, dir_ / "m" / name);
    saved.items.push_back((dir_ / "m" / name).u16string());
  }
  saved.index = 0;
  saved.volume = 0.5f;
  saved.libraryViewMode = kViewAlbums;
  ASSERT_TRUE(SessionStore(u"").Save(saved));
  player_ = std::make_unique<Player>();
  Start();

  EXPECT_FLOAT_EQ(window_->VolumeValue(), 0.5f);
  EXPECT_EQ(app_->Browser().ViewMode(), kViewAlbums);
  EXPECT_FALSE(Panes().NowPlayingView());
  // Each row's duration once its probe answered (bounded real time: the probe reads the file).
  QueuePane& queue = Panes().Queue();
  ASSERT_EQ(queue.TrackCount(), 2);
  for (int32_t i = 0; i < queue.TrackCount(); ++i) {
    SCOPED_TRACE(i);
    PaneTrackRow row;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (queue.TrackRow(i, &row) && row.duration <= 0 &&
           std::chrono::steady_clock::now() < until) {
      system_.Advance(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NEAR(row.duration, ztest::kFixtureSeconds, 0.1);
  }
  player_->Shutdown(1000);
}

// A URL list closed paused 4.7 s into a file that a web server serves seekably comes back paused
// there; a stream that cannot seek (a server without ranges) comes back at its beginning.
TEST_F(PanesApp, AUrlListComesBackAtItsPositionWhenItsFileCanSeek) {
  const fs::path fixture = ztest::FixturePath(ztest::AudioFixture::Flac);
  ASSERT_FALSE(fixture.empty()) << ztest::FixtureError();
  const std::string file = ztest::ReadFile(fixture);
  ztest::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  server.Route("/seekable.flac", [&file](const ztest::HttpRequestInfo& request) {
    return ztest::RangeResponse(request, file);
  });
  ztest::HttpResponse whole;
  whole.body = file;
  server.Serve("/whole.flac", whole);
  struct Case {
    const char* path;
    double position;
  };
  const Case cases[] = {{"/seekable.flac", 4.7}, {"/whole.flac", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TearDown();
    const std::u16string url = Utf8ToWide(server.Url(c.path));
    SessionState saved;
    saved.hasUrlPlaylist = true;
    saved.urlItems = {url};
    saved.urlIndex = 0;
    saved.urlWasActive = true;
    saved.position = 4.7;
    saved.wasPlaying = false;
    ASSERT_TRUE(SessionStore(u"").Save(saved));
    window_.reset();
    app_.reset();
    player_ = std::make_unique<Player>();
    Start(false);
    ASSERT_EQ(app_->Queue().sourceKind, PlaylistSource::Url);
    // The start-up audio runs after the first frame; the open on the pool answers by message.
    app_->OnFramePresented();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (player_->GetState() != 2 && std::chrono::steady_clock::now() < until) {
      system_.Advance(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(player_->CurrentPath(), url);
    EXPECT_EQ(player_->GetState(), 2);
    EXPECT_NEAR(player_->Position(), c.position, 0.1);
    player_->Shutdown(1000);
  }
}

// What the playlist window's retained frame draws: each item's kind, place and image (a text's
// mask is one image per text).
std::vector<std::string> DrawnItems(PlaylistWindow& window) {
  std::vector<std::string> items;
  for (const SceneItem& item : window.Scene().items) {
    items.push_back(std::to_string(static_cast<int>(item.kind)) + " " +
                    std::to_string(item.dest.left) + "," + std::to_string(item.dest.top) + " " +
                    std::to_string(item.image.id));
  }
  return items;
}

// A stream's row shows the title its tags give once it opened (as the main window does), not the
// name of the file the server sends: the window draws the row again when the title is learned.
TEST_F(PanesApp, AStreamsRowShowsTheTitleLearnedAtItsOpen) {
  const fs::path fixture = ztest::FixturePath(ztest::AudioFixture::Mp3);
  ASSERT_FALSE(fixture.empty()) << ztest::FixtureError();
  const std::string file = ztest::ReadFile(fixture);
  ztest::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  server.Route("/tone.mp3", [&file](const ztest::HttpRequestInfo& request) {
    return ztest::RangeResponse(request, file);
  });
  player_ = std::make_unique<Player>();
  ConsoleOutputOptions output;  // played unheard
  output.deviceGiven = true;
  output.device = "null";
  ApplyConsoleOutputOptions(*player_, output, AppSettings());
  Start();
  const std::u16string url = Utf8ToWide(server.Url("/tone.mp3"));
  ASSERT_TRUE(app_->Browser().AddUrlToUrlList(url, true, u""));
  PaneTrackRow row;
  const auto titled = [&] {
    return Panes().TrackRow(0, &row) && row.path == url &&
           WideToUtf8(row.title) == ztest::kFixtureTitle;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((player_->GetState() != 1 || !titled()) && std::chrono::steady_clock::now() < until) {
    system_.Advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(player_->GetState(), 1);
  ASSERT_TRUE(Panes().TrackRow(0, &row));
  EXPECT_EQ(row.path, url);
  EXPECT_EQ(WideToUtf8(row.title), ztest::kFixtureTitle);
  // What the window shows, once the stream's row has settled (its length may come a little
  // after its title on a busy machine), is what a whole new paint of the panes shows.
  system_.Advance(200);
  std::vector<std::string> shown = DrawnItems(Playlist());
  for (const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       std::chrono::steady_clock::now() < settle;) {
    system_.Advance(200);
    std::vector<std::string> again = DrawnItems(Playlist());
    if (again == shown) break;
    shown = std::move(again);
  }
  ASSERT_FALSE(shown.empty());
  Panes().View().Main().InvalidatePaintCache("test");
  system_.Invalidate(Playlist().Hwnd());
  system_.Advance(200);
  EXPECT_EQ(DrawnItems(Playlist()), shown) << "the row still shows the file's name";
  player_->Shutdown(1000);
}

// A list of two stations shown for five seconds while the first plays: the station rows show the
// list's titles and are never opened to find a length; the one request is the playing station's.
TEST_F(PanesApp, StationRowsOnShowAreNeverOpenedOnlyThePlayingStationIs) {
  const fs::path mp3 = dir_ / "station.mp3";
  ASSERT_TRUE(ztest::RunFfmpeg(
      "-f lavfi -i \"sine=frequency=440:duration=2\" -c:a libmp3lame -b:a 64k -write_xing 0 "
      "-id3v2_version 0 -map_metadata -1 \"" +
      mp3.string() + "\""));
  ztest::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  ztest::HttpResponse station;
  station.contentType = "audio/mpeg";
  station.body = ztest::ReadFile(mp3);
  station.endlessStream = true;
  server.Serve("/one", station);
  server.Serve("/two", station);
  const fs::path list = dir_ / "radio.m3u8";
  ztest::WriteFile(list, "#EXTM3U\n#EXTINF:-1,Station One\n" + server.Url("/one") +
                             "\n#EXTINF:-1,Station Two\n" + server.Url("/two") + "\n");
  player_ = std::make_unique<Player>();
  ConsoleOutputOptions output;  // played unheard
  output.deviceGiven = true;
  output.device = "null";
  ApplyConsoleOutputOptions(*player_, output, AppSettings());
  Start();
  app_->HandleMainWindowDrop({list.u16string()});
  ASSERT_TRUE(server.WaitForRequests(1));
  // Five seconds on show, painted again and again (the playing time moves on).
  for (int step = 0; step < 50; ++step) {
    system_.Invalidate(Playlist().Hwnd());
    system_.Advance(100);
  }
  EXPECT_TRUE(ThreadPool::Instance().WaitIdle("test", 10000));
  EXPECT_EQ(server.Requests(), std::vector<std::string>{"/one"});
  PaneTrackRow row;
  ASSERT_TRUE(Panes().TrackRow(1, &row));
  EXPECT_EQ(row.title, u"Station Two");
  EXPECT_EQ(row.duration, 0);
  // The shut-down stops the Player, which waits on the program's clock: moved on meanwhile.
  ztest::ClockPump pump(clock_, 5);
  pump.Start();
  system_.Post(window_->Hwnd(), WM_APP_EXIT, 0, 0);
  system_.Run();
}

TEST_F(PanesApp, TheTemporaryListRowCountsWhatOpenedBeforeThePanesShowed) {
  const std::u16string track = WriteFlac(dir_ / "m" / "a.flac");
  Start(false);
  // Files open while the playlist window is out of sight (as a screenshot run opens its files).
  ASSERT_EQ(app_->OpenFiles({track}), 0);
  ASSERT_FALSE(Panes().ListPanesShown());

  ShowPlaylist();
  ASSERT_EQ(app_->Browser().ViewMode(), kViewPlaylists);
  const LibraryPaneRow& temporary = app_->Browser().Rows().front();
  ASSERT_EQ(temporary.kind, PlaylistSource::Temporary);
  EXPECT_EQ(temporary.trackCount, 1u);
  EXPECT_EQ(temporary.samplePath, track);
}

TEST_F(PanesApp, BarMenusOpenAboveTheirChipsAndTheOpeningClickChangesNothing) {
  const std::vector<std::u16string> tracks = {WriteFlac(dir_ / "m" / "b.flac"),
                                              WriteFlac(dir_ / "m" / "a.flac")};
  {
    PlaylistStore store;
    std::string id;
    ASSERT_TRUE(store.Create(u"Two", tracks, &id));
  }
  Start();
  LibraryBrowser& b = app_->Browser();
  const std::vector<LibraryPaneRow>& rows = b.Rows();
  const auto two = std::find_if(rows.begin(), rows.end(),
                                [](const LibraryPaneRow& r) { return r.displayName == u"Two"; });
  ASSERT_NE(two, rows.end());
  Panes().OnLibraryRowClick(static_cast<int32_t>(two - rows.begin()));
  system_.Advance(100);
  ASSERT_EQ(Panes().TrackCount(), 2);

  ListArea tracksArea, libraryArea;
  {
    const ScopedLayoutPass pass(Skin().layout);
    ListPaneState& pane = Panes().View().Main();
    ASSERT_TRUE(pane.ListAreaOf(false, Skin().runtime, Map(), 2, &tracksArea));
    ASSERT_TRUE(pane.ListAreaOf(true, Skin().runtime, Map(), 0, &libraryArea));
  }
  ListPaneState& pane = Panes().View().Main();
  struct Case {
    const char* name;
    RenderRect chip;
    int32_t anchorTop;  // client y the menu's bottom edge sits on
  };
  const Case cases[] = {
      {"sort chip", pane.SortChipRect(tracksArea.bar), pane.SortChipRect(tracksArea.bar).top},
      {"locate chip", pane.FooterLocateChipRect(tracksArea.bar),
       pane.FooterLocateChipRect(tracksArea.bar).top},
      {"view menu", pane.LibraryMenuButtonRect(libraryArea.bar, *libraryArea.visual),
       libraryArea.bar.top},
  };
  const PathList before = b.Browse().rows;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.chip.IsEmpty());
    const size_t shown = menus_.History().size();
    Click(c.chip);
    ASSERT_EQ(menus_.History().size(), shown + 1);
    const zwin::SimMenuPresenter::Shown& menu = menus_.History().back();
    EXPECT_TRUE(menu.menu.above);
    EXPECT_EQ(menu.screen.y, frame_.top + c.anchorTop);
    EXPECT_LE(menu.screen.y, frame_.top + c.chip.top);
  }
  EXPECT_EQ(b.Browse().rows, before);  // no sort was chosen by the opening click
}

}  // namespace

}  // namespace skin_app_panes_test
