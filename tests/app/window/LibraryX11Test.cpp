// The library from the windows on the X server of DISPLAY (Xvfb in CI), with the built-in skin and
// the user's input made by xdotool: from a first start without a library the settings' library
// page takes a folder from the folder chooser (a stand-in child process answers) and OK scans
// it; the page's status line then counts the scanned tracks; a click on the view list opens the
// artists view with the folder's artists, and the albums view its albums, each row painting its
// folder's cover.jpg. With
// the playlist window focused, Down, Enter, Ctrl+Down and typed letters act on the panes, typed
// at a person's pace and as quick bursts. Every wait is for the program's answer: the modal
// dialog's steps run on ticks that move the test's clock, never on the wall clock's delays.
// Skips without a display or without the built skin.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/intake/SingleInstance.h"
#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "browser/LibraryBrowser.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/ChooserParent.h"
#include "dialogs/SettingsDialog.h"
#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "library/PlaylistStore.h"
#include "skin/SkinRuntime.h"
#include "skin/WindowLayoutState.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/ImageFixtures.h"
#include "support/RequiredTools.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"
#include "support/X11Screen.h"
#include "support/X11WindowHarness.h"
#include "windows/LibraryViewMode.h"
#include "windows/LibraryViews.h"
#include "windows/ListPaneMetrics.h"
#include "windows/ListScrollGeometry.h"
#include "windows/MainSkinWindow.h"
#include "windows/PlaylistWindow.h"
#include "windows/SatelliteWindows.h"

namespace library_x11_test {

namespace fs = std::filesystem;

namespace {

// Bounds against a hang only: a loaded machine may take many rounds to start or to scan.
constexpr int kRounds = 24;
constexpr uint32_t kTickMessage = 0xB7A1;
constexpr int64_t kTickMs = 20;
constexpr auto kTickPace = std::chrono::milliseconds(20);
constexpr int kDialogSettleTicks = 5;
// How far a painted channel may be from a cover's own colour (JPEG, scaling, blending).
constexpr int kColourSlack = 40;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;

class SilentDialogs final : public AppDialogs {
 public:
  void ShowMessage(const std::u16string&, const std::u16string&, MessageBoxIcon) override {}
};

// A tagged FLAC file big enough for the scan to keep it.
std::string TaggedFlac(const std::string& title, const std::string& artist,
                       const std::string& album) {
  using namespace tagtest;
  std::vector<FlacBlockSpec> blocks = {
      {0, StreamInfoBody()},
      {4, VorbisCommentBody("zelvo", {"TITLE=" + title, "ARTIST=" + artist, "ALBUM=" + album})},
      {1, std::string(6000, '\0')}};
  return FlacFile(blocks, FlacAudio());
}

// A JPEG picture of one colour (0xRRGGBB).
std::string PlainJpeg(uint32_t rgb) {
  ztest::RgbaPicture picture;
  picture.width = picture.height = 64;
  picture.rgba.resize(64 * 64 * 4);
  for (size_t i = 0; i < picture.rgba.size(); i += 4) {
    picture.rgba[i] = static_cast<uint8_t>(rgb >> 16);
    picture.rgba[i + 1] = static_cast<uint8_t>(rgb >> 8);
    picture.rgba[i + 2] = static_cast<uint8_t>(rgb);
    picture.rgba[i + 3] = 255;
  }
  return ztest::EncodeJpeg(picture, ztest::JpegVariant::Rgb);
}

std::string At(zwin::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

bool ClickAt(zwin::Point p) {
  return ztest::X11WindowHarness::Xdotool("mousemove " + At(p) + " click 1");
}

// Steps for a modal loop the test cannot run itself (a dialog's): a thread of the test posts
// ticks to a window of its own; each tick moves the test's clock on by 20 ms, so the dialog's
// timers run, and runs the first step left, which returns true once its turn has come and it
// acted.
class ModalSteps final : public zwin::WindowHandler {
 public:
  explicit ModalSteps(ztest::X11WindowHarness& harness) : harness_(harness) {
    harness_.X11().RegisterClass({"modal-steps", false});
    zwin::WindowParams params;
    params.className = "modal-steps";
    params.rect = {0, 0, 1, 1};
    driver_ =
        harness_.X11().Create(params, std::shared_ptr<zwin::WindowHandler>(this, [](auto*) {}));
    ticker_ = std::thread([this] {
      while (!stop_) {
        harness_.X11().Post(driver_, kTickMessage, 0, 0);
        std::this_thread::sleep_for(kTickPace);
      }
    });
  }
  ~ModalSteps() override {
    stop_ = true;
    ticker_.join();
    harness_.X11().Destroy(driver_);
  }
  ModalSteps(const ModalSteps&) = delete;
  ModalSteps& operator=(const ModalSteps&) = delete;

  void Then(std::function<bool()> step) { steps_.push_back(std::move(step)); }
  bool Done() const { return steps_.empty(); }

  int64_t OnMessage(zwin::WindowHandle, uint32_t message, uint64_t, int64_t) override {
    if (message != kTickMessage) return 0;
    harness_.Clock().AdvanceMs(kTickMs);
    if (!steps_.empty() && steps_.front()()) steps_.pop_front();
    return 0;
  }

 private:
  ztest::X11WindowHarness& harness_;
  zwin::WindowHandle driver_ = 0;
  std::deque<std::function<bool()>> steps_;
  std::atomic<bool> stop_{false};
  std::thread ticker_;
};

// The centre of a control of the open settings dialog, in screen pixels.
zwin::Point ControlCentre(ztest::X11WindowHarness& harness, SettingsDialog& d, int32_t id) {
  zwin::ScreenRect w;
  harness.X11().GetRect(d.Window(), &w);
  const DialogRect r = d.WindowRectOf(*d.Find(id));
  return {w.left + r.x + r.w / 2, w.top + r.y + r.h / 2};
}

class LibraryX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!ztest::X11WindowHarness::Available(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(ztest::HaveTool("xdotool"));
    if (!fs::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      GTEST_SKIP() << "the built-in skin is not built";
  }
  void TearDown() override {
    ChooserService::SetInstance(nullptr);
    if (window_ && window_->Hwnd()) {
      harness_->X11().Destroy(window_->Hwnd());
      harness_->RunUntil([&] { return window_->Hwnd() == 0; });
    }
  }
  // The program started with the built-in skin and its playlist window shown, on what the data
  // folder holds.
  void Start() {
    harness_ = std::make_unique<ztest::X11WindowHarness>();
    clockScope_ = std::make_unique<zsys::ScopedClock>(harness_->Clock());
    scope_ = std::make_unique<zwin::ScopedWindowSystem>(harness_->X11());
    services_.clock = &harness_->Clock();
    services_.dialogs = &dialogs_;
    services_.mediaOverlay = false;
    services_.exitProcess = [](int) {};
    app_ = std::make_unique<SkinApp>(services_);
    window_ = std::make_unique<MainSkinWindow>(harness_->X11(), *app_);
    int exitCode = 0;
    ASSERT_TRUE(StartSkinApplication(harness_->X11(), *app_, {}, *window_, &exitCode));
    app_->StartSession(nullptr, {});
    ASSERT_TRUE(app_->ShowSatellites("playlist"));
    WaitFor([this] { return Playlist().Visible() && Playlist().PanePaints() > 0; },
            "the playlist window's first paint");
  }
  void WaitFor(const std::function<bool()>& done, const char* what) {
    for (int round = 0; round < kRounds && !done(); ++round) harness_->RunUntil(done);
    ASSERT_TRUE(done()) << what;
  }

  PlaylistWindow& Playlist() { return app_->Satellites()->Playlist(); }
  LibraryBrowser& Browser() { return app_->Browser(); }
  SkinSet& Skin() { return *app_->Skin(); }
  zwin::ScreenRect Frame() {
    zwin::ScreenRect r;
    harness_->X11().GetRect(Playlist().Hwnd(), &r);
    return r;
  }
  // The view list's entry of a view key, as the painter lays it out, in screen pixels.
  zwin::Point EntryCentre(std::string_view key) {
    const SkinRoleVisual* list = Skin().package.FindVisual("playlist.view_list");
    EXPECT_NE(list, nullptr);
    if (!list) return {};
    PlaylistWindow* playlist = &Playlist();
    const ScopedLayoutPass pass(Skin().layout);
    int32_t offset = 0;
    const IconListScroll layout =
        IconListScrollLayout(playlist->MapRoleRect(*list), *list, &offset);
    const std::vector<LibraryViewEntry>& entries = LibraryViewListEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
      RenderRect e;
      if (entries[i].key == key &&
          IconListEntryRect(layout.content, *list, offset, static_cast<int32_t>(i), &e)) {
        const zwin::ScreenRect f = Frame();
        return {f.left + (e.left + e.right) / 2, f.top + (e.top + e.bottom) / 2};
      }
    }
    ADD_FAILURE() << "no view list entry " << key;
    return {};
  }
  std::vector<std::u16string> RowNames() {
    std::vector<std::u16string> names;
    for (const auto& row : Browser().Rows()) names.push_back(row.displayName);
    return names;
  }
  // Whether the playlist window's last frame paints each library row's cover cell (its middle,
  // where the painter lays it out) in the colour given (0xRRGGBB). The window's pixels are read
  // once per new frame.
  bool RowCoversShow(const std::vector<uint32_t>& colours) {
    const int64_t frames = Playlist().FramesPresented();
    if (frames != lookedAtFrame_) {
      lookedAtFrame_ = frames;
      coversShown_ = PaintedCoversAre(colours);
    }
    return coversShown_;
  }
  bool PaintedCoversAre(const std::vector<uint32_t>& colours) {
    ListArea area;
    if (!app_->Panes()->LibraryArea(&area) || !area.visual || area.rowHeight <= 0) return false;
    const int32_t edge = ListFittedCoverSize(area.visual);
    const int32_t pad = area.visual->avatarPad < 1 ? 4 : area.visual->avatarPad;
    std::vector<uint8_t> bgra;
    int32_t width = 0, height = 0;
    if (edge <= 0 || !harness_->X11().Capture(Playlist().Hwnd(), &bgra, &width, &height))
      return false;
    const auto near = [](uint8_t painted, uint32_t wanted) {
      return std::abs(int{painted} - static_cast<int>(wanted & 0xFF)) <= kColourSlack;
    };
    for (size_t row = 0; row < colours.size(); ++row) {
      const int32_t x = area.rows.left + pad + edge / 2;
      const int32_t y =
          area.rows.top + static_cast<int32_t>(row) * area.rowHeight + area.rowHeight / 2;
      if (x < 0 || y < 0 || x >= width || y >= height) return false;
      const uint8_t* px = &bgra[(static_cast<size_t>(y) * width + x) * 4];
      if (!near(px[2], colours[row] >> 16) || !near(px[1], colours[row] >> 8) ||
          !near(px[0], colours[row]))
        return false;
    }
    return true;
  }
  std::u16string SelectedName() {
    const int32_t row = Browser().SelectedRow();
    return row >= 0 && static_cast<size_t>(row) < Browser().Rows().size()
               ? Browser().Rows()[static_cast<size_t>(row)].displayName
               : std::u16string();
  }
  ztest::TempDir dir_;
  ztest::ScopedEnv data_{"LOCALAPPDATA", (dir_ / "data").string().c_str()};
  ztest::ScopedEnv runtime_{"XDG_RUNTIME_DIR", (dir_ / "run").string().c_str()};
  std::unique_ptr<ztest::X11WindowHarness> harness_;
  std::unique_ptr<zsys::ScopedClock> clockScope_;
  std::unique_ptr<zwin::ScopedWindowSystem> scope_;
  SilentDialogs dialogs_;
  SkinAppServices services_;
  std::unique_ptr<SkinApp> app_;
  std::unique_ptr<MainSkinWindow> window_;
  int64_t lookedAtFrame_ = -1;
  bool coversShown_ = false;
};

TEST_F(LibraryX11, AFolderChosenInTheSettingsReachesTheArtistsAndAlbumsViews) {
  fs::create_directories(dir_ / "run");
  const fs::path music = dir_ / "music";
  const fs::path album = music / "Kit Lane" / "2019";
  ztest::WriteFile(album / "01.flac", TaggedFlac("Dawn", "Kit Lane", "Blue Hours"));
  ztest::WriteFile(album / "02.flac", TaggedFlac("Dusk", "Kit Lane", "Blue Hours"));
  ztest::WriteFile(music / "Ora Vey" / "01.flac", TaggedFlac("Tide", "Ora Vey", "Night Sea"));
  // Folder pictures whose folders and files do not name the album: the tags do.
  ztest::WriteFile(album / "cover.jpg", PlainJpeg(kRed));
  ztest::WriteFile(music / "Ora Vey" / "cover.jpg", PlainJpeg(kBlue));
  // The folder chooser's child: answers with the music folder.
  const fs::path child = dir_ / "chooser.sh";
  ztest::WriteFile(child, "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --out=*) printf '%s\\n' " +
                              ztest::Quoted(music) + " > \"${a#--out=}\";; esac; done\n");
  fs::permissions(child, fs::perms::owner_all);
  ChildChooserService chooser(child.u16string());
  ChooserService::SetInstance(&chooser);

  Start();
  ASSERT_EQ(app_->Panes()->Library(), nullptr);  // a first start: no library

  // Settings, its library page, Add (the chooser answers), OK: each a click where it shows.
  std::u16string firstStatus;
  {
    ModalSteps steps(*harness_);
    int settled = 0;
    steps.Then([&] {
      SettingsDialog* d = SettingsDialog::Open();
      if (!d || ++settled < kDialogSettleTicks) return false;
      zwin::ScreenRect w;
      harness_->X11().GetRect(d->Window(), &w);
      const DialogRect row = d->PageList()->RowRect(kSettingsLibraryPage);
      EXPECT_TRUE(ClickAt({w.left + row.x + row.w / 2, w.top + row.y + row.h / 2}));
      return true;
    });
    steps.Then([&] {
      SettingsDialog* d = SettingsDialog::Open();
      if (d->CurrentPage() != kSettingsLibraryPage) return false;
      firstStatus = d->Find(kSetLibraryStatus)->Text();
      EXPECT_TRUE(ClickAt(ControlCentre(*harness_, *d, kSetLibraryAdd)));
      return true;
    });
    steps.Then([&] {
      SettingsDialog* d = SettingsDialog::Open();
      if (d->FindAs<DialogList>(kSetLibraryFolders)->RowCount() == 0) return false;
      EXPECT_EQ(d->FindAs<DialogList>(kSetLibraryFolders)->Cells(0).front(), music.u16string());
      EXPECT_TRUE(ClickAt(ControlCentre(*harness_, *d, kDialogOk)));
      return true;
    });
    EXPECT_TRUE(app_->HandleAppCommand(kCmdSettings));
    EXPECT_TRUE(steps.Done());
  }
  EXPECT_EQ(firstStatus, LibraryStatusText({}, [](const char* key) { return Localize(key); }));

  // The scan fills the library; the page's status line counts its tracks.
  WaitFor(
      [&] {
        MediaLibrary* library = app_->Panes()->Library();
        return library && !library->IsBusy() && library->TrackCount() == 3;
      },
      "the scan");
  LibraryStatusFacts idle;
  idle.tracks = 3;
  idle.hasFolders = true;
  const std::u16string counted =
      LibraryStatusText(idle, [](const char* key) { return Localize(key); });
  std::u16string status;
  {
    ModalSteps steps(*harness_);
    steps.Then([&] {
      SettingsDialog* d = SettingsDialog::Open();
      if (!d) return false;
      status = d->Find(kSetLibraryStatus)->Text();
      if (status != counted) return false;
      EXPECT_TRUE(ClickAt(ControlCentre(*harness_, *d, kDialogCancel)));
      return true;
    });
    app_->ShowSettingsDialog(kSettingsLibraryPage);
    EXPECT_TRUE(steps.Done());
  }
  EXPECT_EQ(status, counted);

  // A click on the view list opens the artists view with the folder's artists.
  ASSERT_EQ(Browser().ViewMode(), kViewPlaylists);
  ASSERT_TRUE(ClickAt(EntryCentre("artists")));
  WaitFor([&] { return Browser().ViewMode() == kViewArtists; }, "the artists view");
  EXPECT_EQ(RowNames(), (std::vector<std::u16string>{u"Kit Lane", u"Ora Vey"}));

  // The albums view lists the folder's albums (an album tag that only repeats its folder's name
  // names no album, so the album folder has another name).
  ASSERT_TRUE(ClickAt(EntryCentre("albums")));
  WaitFor([&] { return Browser().ViewMode() == kViewAlbums; }, "albums view");
  EXPECT_EQ(RowNames(), (std::vector<std::u16string>{u"Blue Hours", u"Night Sea"}));
  // Each album row shows its folder's cover.jpg (the window paints on the test's clock, which the
  // ticks move on while the covers are read).
  {
    ModalSteps ticks(*harness_);
    WaitFor([&] { return RowCoversShow({kRed, kBlue}); }, "the album rows' covers");
  }
}

// Console scans while the window runs: on a first start (no library yet) the window opens the
// library the scan made and shows its artists within five seconds of its clock; a later scan of
// another folder, the library open meanwhile, shows the same way.
TEST_F(LibraryX11, ALibraryAConsoleScanChangesShowsInTheRunningWindow) {
  fs::create_directories(dir_ / "run");
  const fs::path music = dir_ / "music";
  ztest::WriteFile(music / "a" / "01.flac", TaggedFlac("Dawn", "Kit Lane", "Blue Hours"));
  ztest::WriteFile(music / "b" / "01.flac", TaggedFlac("Tide", "Ora Vey", "Night Sea"));
  Start();
  ASSERT_EQ(app_->Panes()->Library(), nullptr);  // a first start: no library
  ASSERT_TRUE(ClickAt(EntryCentre("artists")));
  WaitFor([&] { return Browser().ViewMode() == kViewArtists; }, "the artists view");

  const auto scanShows = [&](const fs::path& folder, const std::vector<std::u16string>& names) {
    std::string out;
    EXPECT_EQ(ztest::RunCommand(ztest::Quoted(ztest::ConsoleProgram("zelvo")) + " --scan " +
                                    ztest::Quoted(folder) + " 2>&1",
                                out),
              0)
        << out;
    // The window's clock moves on a frame's time at a time, each round running what came due.
    constexpr int64_t kStepMs = 33;
    for (int64_t ms = 0; ms < 5000 && RowNames() != names; ms += kStepMs) {
      harness_->Clock().AdvanceMs(kStepMs);
      harness_->X11().PumpOnce();
    }
    EXPECT_EQ(RowNames(), names) << folder;
  };
  scanShows(music / "a", {u"Kit Lane"});
  scanShows(music / "b", {u"Ora Vey"});
}

TEST_F(LibraryX11, ListKeysActFromThePlaylistWindowAtAPersonsPaceAndInQuickBursts) {
  std::vector<std::u16string> tracks;
  for (const char* name : {"a", "b", "c"}) {
    const fs::path file = dir_ / "m" / (std::string(name) + ".flac");
    ztest::WriteFile(file, TaggedFlac(name, "Kit Lane", "Blue Hours"));
    tracks.push_back(file.u16string());
  }
  std::string kaloka;
  {
    PlaylistStore store;
    std::string id;
    ASSERT_TRUE(store.Create(u"Alpha", {tracks[0]}, &id));
    ASSERT_TRUE(store.Create(u"Kaloka 020", tracks, &kaloka));
    ASSERT_TRUE(store.Create(u"Kilo", {tracks[1]}, &id));
  }
  Start();
  ASSERT_EQ(Browser().ViewMode(), kViewPlaylists);
  // The playlist window takes the keys as a person gives them to it: the desktop's focus and a
  // click on it (on the view it shows already).
  harness_->DesktopActivate(Playlist().Hwnd());
  ASSERT_TRUE(ClickAt(EntryCentre("playlists")));
  WaitFor(
      [&] {
        return harness_->X11().Active() == Playlist().Hwnd() &&
               harness_->X11().Focus() == Playlist().Hwnd();
      },
      "the playlist window's focus");
  const std::string focus =
      "windowfocus --sync " + std::to_string(harness_->X11().NativeId(Playlist().Hwnd())) + " ";
  const auto keys = [&focus](const std::string& args) {
    EXPECT_TRUE(ztest::X11WindowHarness::Xdotool(focus + args)) << args;
  };
  // Ends the typed text (its window is 1.2 s of the test's clock).
  const auto endTyping = [&] {
    harness_->Advance(1300);
    harness_->Settle();
  };

  // Typed at a person's pace, one search per press: "kal" finds its row.
  keys("key --delay 250 k a l");
  WaitFor([&] { return SelectedName() == u"Kaloka 020"; }, "kal at a person's pace");
  endTyping();
  // As a quick burst after another row was found.
  keys("key --delay 0 a");
  WaitFor([&] { return SelectedName() == u"Alpha"; }, "a quick a");
  endTyping();
  keys("key --delay 0 k a l");
  WaitFor([&] { return SelectedName() == u"Kaloka 020"; }, "a quick kal");
  endTyping();

  // Down moves the track list's selection, Enter plays the selected track.
  keys("key --delay 250 Down Down");
  WaitFor([&] { return Browser().Browse().selectedRows == std::set<int32_t>{1}; }, "Down Down");
  keys("key Return");
  WaitFor([&] { return app_->Queue().sourceId == kaloka && app_->Queue().index == 1; }, "Enter");

  // Ctrl+Down steps the views, as a quick chord and held at a person's pace.
  keys("key --delay 0 ctrl+Down");
  WaitFor([&] { return Browser().ViewMode() != kViewPlaylists; }, "a quick Ctrl+Down");
  const int32_t stepped = Browser().ViewMode();
  keys("keydown ctrl sleep 0.3 key Down sleep 0.3 keyup ctrl");
  WaitFor([&] { return Browser().ViewMode() != stepped; }, "a held Ctrl+Down");
}

// The keyboard layouts people type with, set on a private X server by setxkbmap before the
// program starts: each press is a physical key (an X key code), and the left pane jumps to the row
// of the character that layout types on it. On the French layout the key of 'é' is the key of 2
// and that of 'ç' the key of 9; on the German one 'ü' and 'ö' have keys of their own and z sits
// where y sits elsewhere.
class TypeAheadOnALayoutX11 : public LibraryX11, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    server_ = std::make_unique<ztest::PrivateXServer>(false);
    ASSERT_TRUE(server_->Ok()) << server_->Error();
    ASSERT_TRUE(ztest::HaveTool("setxkbmap"));
    std::string out;
    ASSERT_EQ(ztest::RunCommand("setxkbmap -layout " + std::string(GetParam()) + " 2>&1", out), 0)
        << out;
    LibraryX11::SetUp();
  }
  void TearDown() override {
    LibraryX11::TearDown();
    // Everything that holds a connection to the server goes before it.
    window_.reset();
    app_.reset();
    scope_.reset();
    clockScope_.reset();
    harness_.reset();
    server_.reset();
  }
  std::unique_ptr<ztest::PrivateXServer> server_;
};

TEST_P(TypeAheadOnALayoutX11, TheLeftPaneFindsTheCharacterTheLayoutTypes) {
  struct Press {
    const char* layout;
    int keyCode;  // the key's place on the keyboard, whatever the layout makes of it
    std::u16string row;
  };
  const Press kPresses[] = {
      {"us", 38, u"Alpha"},       {"us", 11, u"2 Step"},     {"us", 52, u"Zeta"},
      {"de", 34, u"\u00DCber"},   {"de", 47, u"\u00D6lung"}, {"de", 29, u"Zeta"},
      {"fr", 11, u"\u00C9clair"}, {"fr", 18, u"\u00C7ava"},  {"fr", 24, u"Alpha"},
  };
  {
    const fs::path track = dir_ / "m" / "a.flac";
    ztest::WriteFile(track, TaggedFlac("a", "Kit Lane", "Blue Hours"));
    PlaylistStore store;
    std::string id;
    for (const char16_t* name : {u"2 Step", u"9 Lives", u"Alpha", u"\u00C7ava", u"\u00C9clair",
                                 u"\u00D6lung", u"\u00DCber", u"Zeta"})
      ASSERT_TRUE(store.Create(name, {track.u16string()}, &id));
  }
  Start();
  ASSERT_EQ(Browser().ViewMode(), kViewPlaylists);
  harness_->DesktopActivate(Playlist().Hwnd());
  ASSERT_TRUE(ClickAt(EntryCentre("playlists")));
  WaitFor([&] { return harness_->X11().Focus() == Playlist().Hwnd(); },
          "the playlist window's focus");
  const std::string focus =
      "windowfocus --sync " + std::to_string(harness_->X11().NativeId(Playlist().Hwnd())) + " ";
  for (const Press& p : kPresses) {
    if (std::string(p.layout) != GetParam()) continue;
    const std::string what = std::string(p.layout) + " key " + std::to_string(p.keyCode);
    EXPECT_TRUE(ztest::X11WindowHarness::Xdotool(focus + "key " + std::to_string(p.keyCode)))
        << what;
    WaitFor([&] { return SelectedName() == p.row; }, what.c_str());
    EXPECT_EQ(WideToUtf8(SelectedName()), WideToUtf8(p.row)) << what;
    // Ends the typed text (its window is 1.2 s of the test's clock).
    harness_->Advance(1300);
    harness_->Settle();
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TypeAheadOnALayoutX11, ::testing::Values("us", "de", "fr"));

}  // namespace

}  // namespace library_x11_test
