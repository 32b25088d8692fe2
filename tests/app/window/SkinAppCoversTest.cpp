// The covers of the application: whether the skin shows them, the requests of the playing track's
// cover under rising generations (only the newest answer counts), the media overlay's thumbnail
// following the cover, and the library rows' covers of the user's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/SmtcController.h"
#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/ChooserParent.h"
#include "engine/Player.h"
#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "metadata/TagService.h"
#include "render/WindowRenderScene.h"
#include "services/CoverArtService.h"
#include "services/CoverDiskCache.h"
#include "support/AudioFixtures.h"
#include "support/ImageFixtures.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProcessRun.h"
#include "support/SimWindowHarness.h"
#include "support/TempDir.h"
#include "windows/ListPaneMetrics.h"
#include "windows/MainSkinWindow.h"

namespace skin_app_covers_test {

namespace fs = std::filesystem;

namespace {

// A limit in milliseconds for StartPrivateBus, kept apart from kCoverWait because the bus is
// started once for the whole suite and not per test.
constexpr int kBusStartMs = 20000;
// Real time the pool's cover work gets.
constexpr auto kCoverWait = std::chrono::seconds(20);

// Keeps the text of each message instead of showing it, so a test can prove that a path stays
// silent by finding texts empty. The title and the icon are dropped.
class RecordingDialogs final : public AppDialogs {
 public:
  std::vector<std::u16string> texts;
  void ShowMessage(const std::u16string& text, const std::u16string&, MessageBoxIcon) override {
    texts.push_back(text);
  }
};

// The image chooser answers with a file, or cancels without one.
class ScriptedChooser final : public ChooserService {
 public:
  // Must be set before the command that opens the chooser. Empty means that the user cancels.
  std::u16string answer;
  int shown = 0;
  bool Choose(zwin::WindowHandle, const ChooserRequest&,
              std::vector<std::u16string>* paths) override {
    // Counted before the cancel check, so a cancelled opening counts too and a test can tell
    // "cancelled" from "never opened".
    ++shown;
    // Cleared before the answer is looked at, so a cancel leaves no earlier path in the caller's
    // list.
    paths->clear();
    if (answer.empty()) return false;
    paths->push_back(answer);
    return true;
  }
};

// Only the kind and the cover size are set. A size of 0 gives a list that is present but has no
// covers of its own, which is a different case from a skin without the list.
SkinRoleVisual ListVisual(int32_t coverSize) {
  SkinRoleVisual v;
  v.kind = SkinVisualKind::List;
  v.avatarSize = coverSize;
  return v;
}

// The library pane's list (300 wide, 48 px rows, 40 px covers) in a loaded skin; the visual as
// the skin holds it, for a test to change.
SkinRoleVisual& UseLibraryList(SkinSet& skin) {
  skin.package.loaded = true;
  SkinRoleVisual list = ListVisual(40);
  list.id = "playlist.library";
  list.width = 300;
  list.rowHeight = 48;
  // The assignment yields the map's own entry, so the returned reference outlives the local and a
  // height set through it later reaches the skin. Clearing the visuals would leave it dangling.
  SkinRoleVisual& held = skin.package.visuals[list.id] = list;
  // The runtime reads the visuals through this pointer. The tests that call this function set it
  // back to null and the package to not loaded at their end.
  skin.runtime.package = &skin.package;
  return held;
}

// Gives each test an application with its own data folder, simulated windows, scripted dialogs and
// chooser, and a player, while one private message bus serves the whole suite. Tests that need a
// window call OpenWindow; those with library rows put their records in place through LibraryWith
// before they choose a view mode. Cover work runs on the thread pool and its answers arrive
// through the window loop, so a test waits with PumpUntil instead of sleeping.
class SkinAppCoversTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    busDir_ = new ztest::TempDir;
    std::string address;
    bus_ = ztest::StartPrivateBus(busDir_->Path(), kBusStartMs, &address);
    // getenv returns null for an unset variable, so oldBus_ stays empty and the teardown knows to
    // unset the variable rather than restore it.
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) oldBus_ = old;
    // The address is replaced only when a bus process was really started; otherwise the
    // environment keeps what it had.
    if (bus_ > 0) setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  static void TearDownTestSuite() {
    // The environment is put back before the bus is stopped, so the variable does not go on naming
    // a bus that has ended.
    if (oldBus_.empty()) {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
      setenv("DBUS_SESSION_BUS_ADDRESS", oldBus_.c_str(), 1);
    }
    ztest::StopProcessGroup(bus_);
    bus_ = -1;
    // Deleted after the process group is stopped, because the bus was started with this folder.
    delete busDir_;
    busDir_ = nullptr;
  }

  // LOCALAPPDATA points into the test's folder before app_ is constructed, so data looked up
  // through it lands there. The language is set because tests compare displayed names such as
  // "Unknown album".
  SkinAppCoversTest()
      : env_("LOCALAPPDATA", dir_.Str().c_str()), scope_(harness_.Sim()), app_(Services()) {
    SetUiLanguage("en-US");
    ChooserService::SetInstance(&chooser_);
    app_.SetPlayer(&player_);
  }
  // The chooser is a member, so the global instance must let go of it first. The application then
  // releases its content and forgets the window before the window is destroyed, while app_ itself
  // still exists; the window was built with a reference to it.
  ~SkinAppCoversTest() override {
    ChooserService::SetInstance(nullptr);
    app_.ReleaseContent();
    app_.SetMainWindow(nullptr);
    window_.reset();
  }

  // Runs inside the initialiser of app_, so it may use only members declared before app_, here
  // dialogs_ and dir_.
  SkinAppServices Services() {
    SkinAppServices s;
    s.dialogs = &dialogs_;
    s.settingsPath = Utf8ToWide((dir_ / "settings.json").string());
    return s;
  }
  // The present function reports success without presenting anything. A failed assertion in here
  // leaves only this helper, not the calling test, and the application then never learns of the
  // window.
  void OpenWindow() {
    window_ = std::make_unique<MainSkinWindow>(harness_.Sim(), app_);
    window_->SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return true; });
    ASSERT_TRUE(window_->Create());
    app_.SetMainWindow(window_.get());
  }
  // Goes through ApplySettings with a full copy, so the other settings stay as they are and the
  // effects of the change run too, such as the dropping of list covers when the value is 5.
  void SetCoverSizeSetting(int32_t value) {
    AppSettings s = app_.Settings();
    s.playlistLibraryCoverSize = value;
    app_.ApplySettings(s);
  }
  // A copy of the MP3 fixture in its own folder with a picture beside it; its path.
  std::u16string TrackWithPicture(const std::string& folder, uint32_t seed) {
    // copy_file does not create the target's folder. It also fails when the target exists, so a
    // folder name can be used once per test.
    fs::create_directories(dir_ / folder);
    const fs::path to = dir_ / folder / (folder + ".mp3");
    fs::copy_file(ztest::FixturePath(ztest::AudioFixture::Mp3), to);
    ztest::WriteFile(
        dir_ / folder / "cover.png",
        ztest::EncodePng(ztest::MakePhotograph(64, 64, seed), ztest::PngVariant::Rgb8));
    // Tags of its own: another subject than the other tracks'.
    const std::u16string path = Utf8ToWide(to.string());
    // The tags are read, changed and written back, so the fields other than artist and album keep
    // the values of the fixture file.
    TrackTags tags;
    EXPECT_TRUE(ReadFileTags(path, tags, nullptr, false));
    AssignSharedText(tags.artist, Utf8ToWide("Artist " + folder));
    AssignSharedText(tags.album, Utf8ToWide("Album " + folder));
    EXPECT_TRUE(WriteFileTags(path, tags, nullptr));
    return path;
  }
  // Makes the last queue entry the current one and opens the same path in the player, so both
  // agree on the playing track. With two entries in the queue the index becomes 1.
  void OpenTrack(const std::u16string& path) {
    ASSERT_GE(app_.OpenFiles({path}), 0);
    app_.Queue().index = static_cast<int32_t>(app_.Queue().items.size()) - 1;
    ASSERT_TRUE(player_.Open(path));
  }
  // The panes' media library holding the records (made in the data folder first, as a scan
  // would have).
  MediaLibrary& LibraryWith(const std::vector<MediaLibrary::TrackRecord>& records) {
    {
      // Lives in a scope of its own, so this library is closed before the panes open theirs on the
      // same data. The lock is declared after it and is therefore released before the library and
      // its mutex are destroyed.
      MediaLibrary made;
      std::lock_guard<std::mutex> lock(made.Mutex());
      EXPECT_TRUE(made.Open());
      EXPECT_TRUE(made.PersistTracks(records, nullptr));
    }
    // Called for its effect alone, since the result is dropped. It comes before Panes() is
    // dereferenced on the next line.
    app_.Browser();
    app_.Panes()->OpenUserData();
    return *app_.Panes()->Library();
  }
  // Built from the arguments alone; no file is opened, so the path need not exist. tagsReady marks
  // the tags as already read.
  static MediaLibrary::TrackRecord Track(const std::string& path, const std::u16string& artist,
                                         const std::u16string& album) {
    MediaLibrary::TrackRecord r;
    r.path = Utf8ToWide(path);
    AssignSharedText(r.tags.title, u"Song");
    AssignSharedText(r.tags.artist, std::u16string(artist));
    AssignSharedText(r.tags.album, std::u16string(album));
    r.tagsReady = true;
    return r;
  }
  // A "cover.jpg" in the folder under the test's folder; the folder's path.
  std::string FolderWithCover(const std::string& folder, uint32_t seed) {
    const fs::path at = dir_ / folder;
    ztest::WriteFile(at / "cover.jpg", ztest::EncodeJpeg(ztest::MakePhotograph(64, 64, seed),
                                                         ztest::JpegVariant::Rgb));
    return at.string();
  }
  // The rows in view ask for their covers (as at every paint) until the subject's picture is in
  // memory.
  bool PrefetchUntilShown(ListCoverKind kind, const std::u16string& artist,
                          const std::u16string& album) {
    // The key is made from the same fields as a row's request, with an empty album for an artist.
    // The picture is looked up at 64, the size under which other tests store theirs.
    ListCoverQuery q;
    q.kind = static_cast<int32_t>(kind);
    q.artist = artist;
    q.album = album;
    const std::string subject = ListCoverSubjectKey(q);
    CoverArtService* covers = app_.Covers();
    // Each poll asks again and then looks, so a request that could not be served in one round is
    // repeated in the next, until kCoverWait runs out.
    return PumpUntil([&] {
      app_.PrefetchVisibleLibraryListCovers();
      return covers->FindListCover(subject, 64) != nullptr;
    });
  }
  static DecodedCover Picture() {
    // Decoded on the calling thread, so a test can put a picture into the cache directly, without
    // a request or the pool.
    const std::string png =
        ztest::EncodePng(ztest::MakePhotograph(64, 64, 4), ztest::PngVariant::Rgb8);
    DecodedCover c;
    DecodeCoverImage(reinterpret_cast<const uint8_t*>(png.data()), png.size(), c, 0);
    return c;
  }
  // Pumps the window loop until done (real time bounded: the work runs on the pool).
  bool PumpUntil(const std::function<bool()>& done) {
    // The condition is checked before the first pump, so one that already holds returns at once.
    // It is checked once more after the loop, so a condition with side effects runs at least
    // twice. The steady clock keeps the limit unaffected by changes of the system time.
    const auto until = std::chrono::steady_clock::now() + kCoverWait;
    while (!done() && std::chrono::steady_clock::now() < until) {
      harness_.Sim().PumpOnce();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }

  // Shared by all tests of the suite and set in SetUpTestSuite. A bus_ of -1 means that no bus was
  // started.
  static inline ztest::TempDir* busDir_ = nullptr;
  static inline pid_t bus_ = -1;
  static inline std::string oldBus_;

  // The order of these members matters: they are constructed from top to bottom and destroyed in
  // reverse. The folder comes before the environment that names it, and the dialogs, chooser and
  // player come before app_, which is given pointers to them. window_ is last because it refers to
  // app_.
  ztest::TempDir dir_;
  ztest::ScopedEnv env_;
  ztest::SimWindowHarness harness_;
  zwin::ScopedWindowSystem scope_;
  RecordingDialogs dialogs_;
  ScriptedChooser chooser_;
  Player player_;
  SkinApp app_;
  std::unique_ptr<MainSkinWindow> window_;
};

// Checks three answers for each mix of setting and visuals: avatars in library rows, covers in
// lists at all, and covers anywhere. They widen in that order: a backdrop turns on the second and
// third only, and a main window cover only the third.
TEST_F(SkinAppCoversTest, TheSkinDecidesWhereCoversShow) {
  SkinPackage& package = app_.Skin()->package;
  // An image-pack skin always shows covers and list avatars.
  ASSERT_FALSE(package.loaded);
  EXPECT_TRUE(app_.SkinShowsCovers());
  EXPECT_TRUE(app_.SkinUsesListAvatar());

  struct Case {
    const char* what;
    int32_t setting;
    // -1 leaves the visual out, while 0 puts it in without a cover size. With setting 2 and size 0
    // the rows still show covers, because the setting's size counts instead of the skin's.
    int32_t libraryCover;  // cover size of "playlist.library", -1: no such visual
    bool backdrop;         // "--list-backdrop-cover" of "playlist.list"
    bool mainCover;        // "main.cover" with a size
    bool avatars, listCovers, shows;
  };
  const Case cases[] = {
      {"nothing shows covers", 0, -1, false, false, false, false, false},
      {"library rows with covers", 0, 40, false, false, true, true, true},
      {"no covers set: the library list does not count", 5, 40, false, false, false, false, false},
      {"a fixed size always shows them", 2, 0, false, false, true, true, true},
      {"the track list's backdrop", 0, -1, true, false, false, true, true},
      {"the backdrop with no covers set", 5, -1, true, false, false, false, false},
      {"a cover in the main window", 5, -1, false, true, false, false, true},
  };
  for (const Case& c : cases) {
    package.loaded = true;
    package.visuals.clear();
    if (c.libraryCover >= 0) package.visuals["playlist.library"] = ListVisual(c.libraryCover);
    // The track list is present in every case with no cover size, so it can add covers only
    // through its backdrop flag.
    SkinRoleVisual list = ListVisual(0);
    list.listBackdropCover = c.backdrop;
    package.visuals["playlist.list"] = list;
    if (c.mainCover) {
      SkinRoleVisual cover;
      cover.width = cover.height = 120;
      package.visuals["main.cover"] = cover;
    }
    // Applied after the visuals are in place, so whatever the change triggers already sees this
    // case's skin.
    SetCoverSizeSetting(c.setting);
    EXPECT_EQ(app_.SkinUsesListAvatar(), c.avatars) << c.what;
    EXPECT_EQ(app_.ListCoversEnabled(), c.listCovers) << c.what;
    EXPECT_EQ(app_.SkinShowsCovers(), c.shows) << c.what;
  }
  // Without any place for a cover a refresh asks for nothing and drops the covers, every time.
  package.visuals.clear();
  // The package is still marked loaded from the last case, so the empty visuals count as a skin
  // without covers and not as an image-pack skin, which would show them.
  SetCoverSizeSetting(0);
  OpenWindow();
  OpenTrack(TrackWithPicture("none", 1));
  CoverArtService* covers = app_.Covers();
  // A cover is stored anew in each round, so the empty cache after the second shows that the
  // refresh drops covers each time and not just on the first call.
  for (int i = 0; i < 2; ++i) {
    covers->StoreListCover(ListCoverCacheKey("al2:x", 64), Picture());
    app_.RefreshCoverArt();
    EXPECT_EQ(covers->Core().ListCacheSize(), 0u);
  }
  // The generation rises with each request, so 0 proves that neither refresh sent one.
  EXPECT_EQ(app_.CoverGeneration(), 0u);
  package.loaded = false;
}

TEST_F(SkinAppCoversTest, OnlyTheNewestRequestsAnswerIsTakenAndTheOverlayShowsIt) {
  OpenWindow();
  // This is what brings the overlay into being, so it has to run before Overlay() is read.
  app_.OnMainWindowCreated(harness_.Sim());
  SmtcController* overlay = app_.Overlay();
  ASSERT_NE(overlay, nullptr);
  // The overlay's connection is made off the UI thread; the loop takes it over.
  ASSERT_TRUE(PumpUntil([&] { return overlay->IsAttached(); })) << "the suite's bus did not start";

  OpenTrack(TrackWithPicture("one", 1));
  app_.RefreshCoverArt();
  // The second refresh raises the generation to n + 1, which makes the answer to n stale:
  // AcceptCoverReady refuses it even if it arrives first.
  const uint64_t n = app_.CoverGeneration();
  app_.RefreshCoverArt();
  EXPECT_EQ(app_.CoverGeneration(), n + 1);
  EXPECT_FALSE(app_.AcceptCoverReady(n));
  ASSERT_TRUE(PumpUntil([&] { return !overlay->ThumbnailPath().empty(); }));
  const std::string first = overlay->ThumbnailPath();
  const std::string firstBytes = ztest::ReadFile(first);
  // A PNG file starts with one non-text byte followed by the letters PNG, so the check skips byte
  // 0 and reads the next three.
  EXPECT_EQ(firstBytes.substr(1, 3), "PNG");

  // Another track with another picture: the thumbnail follows.
  OpenTrack(TrackWithPicture("two", 2));
  app_.RefreshCoverArt();
  // The path and the bytes must both differ: a new path alone could hold the old picture. An empty
  // path during the change just means another round.
  EXPECT_TRUE(PumpUntil([&] {
    const std::string path = overlay->ThumbnailPath();
    return !path.empty() && path != first && ztest::ReadFile(path) != firstBytes;
  }));
}

TEST_F(SkinAppCoversTest, ATrackWithoutATitleAsksWithTheTitleOfItsFileName) {
  OpenWindow();
  fs::create_directories(dir_ / "untitled");
  const fs::path to = dir_ / "untitled" / "01 - Intro.mp3";
  fs::copy_file(ztest::FixturePath(ztest::AudioFixture::Mp3), to);
  const std::u16string path = Utf8ToWide(to.string());
  TrackTags tags;
  ASSERT_TRUE(ReadFileTags(path, tags, nullptr, false));
  // The title is emptied in the file itself, so the only source left is the name "01 - Intro",
  // from which the number and the dash must be removed.
  AssignSharedText(tags.title, u"");
  ASSERT_TRUE(WriteFileTags(path, tags, nullptr));
  ASSERT_TRUE(RuntimeLog::Instance().Start());
  const std::string logPath = WideToUtf8(RuntimeLog::Instance().LogPath());
  // Measured after the log was started and before the refresh, so that only lines written from
  // here on are searched.
  const size_t logStart = ztest::ReadFile(logPath).size();
  OpenTrack(path);
  app_.RefreshCoverArt();
  const std::string log = ztest::ReadFile(logPath).substr(logStart);
  EXPECT_NE(log.find("CoverArt refresh request gen="), std::string::npos);
  // The text on both sides pins the whole title: "title=01 - Intro" would not match. The log is
  // read without pumping, so the line has to be written before RefreshCoverArt returns.
  EXPECT_NE(log.find(" title=Intro network="), std::string::npos) << log;
}

TEST_F(SkinAppCoversTest, ARowTakesThePictureChosenAndLosesItOnClearOrSearch) {
  OpenWindow();
  const std::u16string track = TrackWithPicture("row", 3);
  OpenTrack(track);
  LibraryBrowser& browser = app_.Browser();
  browser.RebuildLibraryPaneRows(false);
  ASSERT_FALSE(browser.Rows().empty());
  const int32_t row = 0;  // the temporary list
  ASSERT_EQ(browser.Rows()[0].coverKey, "temp");
  CoverArtService* covers = app_.Covers();
  ASSERT_NE(covers, nullptr);

  // Cancelling the chooser changes nothing and says nothing.
  chooser_.answer.clear();
  // The chooser opens once, yet the call reports false and the row stays without a picture of its
  // own.
  EXPECT_FALSE(app_.SetLibraryRowCoverFromFile(row));
  EXPECT_EQ(chooser_.shown, 1);
  EXPECT_FALSE(app_.LibraryRowHasCustomCover(row));
  EXPECT_TRUE(dialogs_.texts.empty());

  const fs::path picture = dir_ / "mine.png";
  ztest::WriteFile(picture,
                   ztest::EncodePng(ztest::MakePhotograph(32, 32, 9), ztest::PngVariant::Rgb8));
  chooser_.answer = Utf8ToWide(picture.string());
  ASSERT_TRUE(app_.RunLibraryCoverCommand(kCmdLibrarySetCover, row));
  // The command returns before the picture is stored, so the row may be asked only after the pool
  // task has ended. Clearing needs no such wait and is checked directly.
  ASSERT_TRUE(PumpUntil([&] { return covers->TasksInFlight() == 0; }));
  EXPECT_TRUE(app_.LibraryRowHasCustomCover(row));
  EXPECT_TRUE(app_.RunLibraryCoverCommand(kCmdLibraryClearCover, row));
  EXPECT_FALSE(app_.LibraryRowHasCustomCover(row));

  // A new search removes the user's picture first.
  ASSERT_TRUE(app_.SetLibraryRowCoverFromFile(row));
  ASSERT_TRUE(PumpUntil([&] { return covers->TasksInFlight() == 0; }));
  ASSERT_TRUE(app_.LibraryRowHasCustomCover(row));
  // The chosen picture is gone as soon as the call returns, whatever the new search finds later;
  // that is why nothing is pumped before the check.
  EXPECT_TRUE(app_.RefetchLibraryRowCover(row, 1));
  EXPECT_FALSE(app_.LibraryRowHasCustomCover(row));
  EXPECT_TRUE(dialogs_.texts.empty());
}

TEST_F(SkinAppCoversTest, NothingIsAskedForWhileAListOrTheWindowIsDragged) {
  OpenWindow();
  LibraryBrowser& browser = app_.Browser();
  (void)browser;
  // The drag states are written straight into the pane, so no mouse input has to be simulated.
  ListPaneState& pane = app_.Panes()->View().Main();
  EXPECT_FALSE(app_.IsPointerInteractionActive());
  struct Drag {
    int32_t press;
    int32_t scroll;
    bool split;
  };
  // Each entry sets one of the three states and leaves the others at rest, which shows that any
  // one of them is enough to count as a drag.
  for (const Drag d : {Drag{2, 0, false}, Drag{0, 2, false}, Drag{0, 0, true}}) {
    pane.pressState = d.press;
    pane.scrollDrag = d.scroll;
    pane.splitDrag = d.split;
    EXPECT_TRUE(app_.IsAnyListPaneDragging());
    EXPECT_TRUE(app_.IsPointerInteractionActive());
  }
  pane.pressState = 1;  // a press that is no drag yet
  pane.scrollDrag = 0;
  pane.splitDrag = false;
  EXPECT_FALSE(app_.IsPointerInteractionActive());
}

TEST_F(SkinAppCoversTest, AnArtistRowIsLookedForAgainWithItsTracksInOtherFolders) {
  const std::string base = dir_.Str() + "/music";
  // The five Kit Lane tracks lie in a, b, B and c, so there are four distinct folders. Folder a
  // belongs to the row's sample track, which leaves three alternates, one track from each other
  // folder: 3.flac, 4.flac and 5.flac. The second track in a adds nothing.
  LibraryWith({Track(base + "/a/1.flac", u"Kit Lane", u"Blue"),
               Track(base + "/a/2.flac", u"Kit Lane", u"Blue"),
               Track(base + "/b/3.flac", u"Kit Lane", u"Red"),
               Track(base + "/B/4.flac", u"Kit Lane", u"Red"),  // another folder on Linux
               Track(base + "/c/5.flac", u"Kit Lane", u"Green"),
               Track(base + "/d/6.flac", u"Bo Ray", u"Grey")});
  ASSERT_TRUE(RuntimeLog::Instance().Start());
  const std::string logPath = WideToUtf8(RuntimeLog::Instance().LogPath());
  const size_t logStart = ztest::ReadFile(logPath).size();
  LibraryBrowser& browser = app_.Browser();
  browser.SetLibraryViewMode(kViewArtists);
  // The row is searched by name, so the test does not depend on how artists are sorted.
  int32_t at = -1;
  for (size_t i = 0; i < browser.Rows().size(); ++i)
    if (browser.Rows()[i].displayName == u"Kit Lane") at = static_cast<int32_t>(i);
  ASSERT_GE(at, 0);
  LibraryPaneRow& row = *browser.MutableRow(at);
  ASSERT_EQ(row.samplePath, Utf8ToWide(base + "/a/1.flac"));

  // The artist's picture so far is dropped: it is looked for again with the wider sample.
  CoverArtService* covers = app_.Covers();
  ListCoverQuery q;
  q.kind = static_cast<int32_t>(ListCoverKind::Artist);
  q.artist = u"Kit Lane";
  const std::string subject = ListCoverSubjectKey(q);
  covers->StoreListCover(ListCoverCacheKey(subject, 64), Picture());
  // Called directly instead of through a paint, so the test decides exactly how often the row is
  // looked at.
  app_.CollectArtistCoverHints(row);
  EXPECT_TRUE(row.coverHintsLoaded);
  EXPECT_EQ(row.coverHintPaths, (std::vector<std::u16string>{Utf8ToWide(base + "/b/3.flac"),
                                                             Utf8ToWide(base + "/B/4.flac"),
                                                             Utf8ToWide(base + "/c/5.flac")}));
  EXPECT_EQ(covers->FindListCover(subject, 64), nullptr);
  const std::string line =
      "CoverArt artist hints name=Kit Lane tracksSampled=5 distinctDirs=4 alternates=3";
  EXPECT_NE(ztest::ReadFile(logPath).substr(logStart).find(line), std::string::npos);

  // Loaded once: the next look neither asks the library nor drops the picture again.
  covers->StoreListCover(ListCoverCacheKey(subject, 64), Picture());
  // A picture stored again after the first look survives this one, which shows that
  // coverHintsLoaded stops the call before it drops anything.
  app_.CollectArtistCoverHints(row);
  EXPECT_NE(covers->FindListCover(subject, 64), nullptr);

  // An artist whose tracks all lie in one folder is asked and logged once, not at every paint.
  int32_t one = -1;
  for (size_t i = 0; i < browser.Rows().size(); ++i)
    if (browser.Rows()[i].displayName == u"Bo Ray") one = static_cast<int32_t>(i);
  ASSERT_GE(one, 0);
  // Counts how often the line occurs in the log since logStart. Each search resumes one character
  // after the last hit, so the same hit is not counted twice.
  const auto oneFolderLines = [&] {
    const std::string log = ztest::ReadFile(logPath).substr(logStart);
    const std::string line =
        "CoverArt artist hints name=Bo Ray tracksSampled=1 distinctDirs=1 alternates=0";
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  for (int look = 0; look < 3; ++look) app_.CollectArtistCoverHints(*browser.MutableRow(one));
  // The flag is set although no paths were found. An empty list therefore does not mean "not asked
  // yet", and three looks leave a single log line.
  EXPECT_TRUE(browser.Rows()[static_cast<size_t>(one)].coverHintsLoaded);
  EXPECT_TRUE(browser.Rows()[static_cast<size_t>(one)].coverHintPaths.empty());
  EXPECT_EQ(oneFolderLines(), 1u);

  // Album rows have no artist hints.
  browser.SetLibraryViewMode(kViewAlbums);
  ASSERT_FALSE(browser.Rows().empty());
  // Fetched anew because the view mode has changed the rows; references taken in the artists view
  // must not be used any more.
  LibraryPaneRow& album = *browser.MutableRow(0);
  app_.CollectArtistCoverHints(album);
  EXPECT_FALSE(album.coverHintsLoaded);
}

TEST_F(SkinAppCoversTest, AnAlbumRowShowsItsPictureOnceItsArtistIsFilledIn) {
  OpenWindow();
  app_.AttachPanes(harness_.Sim(), *window_);
  const std::string folder = dir_.Str() + "/music/Kit Lane/Blue (2001)";
  LibraryWith({Track(folder + "/01 Song.flac", u"Kit Lane", u"Blue")});
  SkinSet& skin = *app_.Skin();
  UseLibraryList(skin).height = 200;
  LibraryBrowser& browser = app_.Browser();
  // The rows are built before the panes get their window on purpose: the test needs a row whose
  // artist is still empty.
  browser.SetLibraryViewMode(kViewAlbums);
  ASSERT_EQ(browser.Rows().size(), 1u);
  // The rows are built without their artist, which nothing could fill in before the panes
  // had their window.
  ASSERT_TRUE(browser.Rows()[0].artist.empty());
  app_.Panes()->AttachWindow(window_->Hwnd(), "main");

  // The album's picture is in memory already: no answer will come for it.
  CoverArtService* covers = app_.Covers();
  ListCoverQuery q;
  q.kind = static_cast<int32_t>(ListCoverKind::Album);
  q.artist = u"Kit Lane";
  q.album = u"Blue";
  const std::string subject = ListCoverSubjectKey(q);
  covers->StoreListCover(ListCoverCacheKey(subject, 64), Picture());
  // The id of the cached image is what ties a drawn scene item to this very picture.
  const uint64_t picture = SceneImageRef::From(covers->FindListCover(subject, 64)).id;
  ASSERT_NE(picture, 0u);
  ListPaneState& pane = app_.Panes()->View().Main();
  // Painting also runs the prefetch and so changes the rows. The two calls below are therefore not
  // interchangeable: the first fills the artist in, the second draws with it.
  const auto paintShowsPicture = [&] {
    WindowRenderScene scene;
    scene.Reset(300, 200, 255);
    app_.Panes()->Paint(scene, skin.runtime, {});
    return std::any_of(scene.items.begin(), scene.items.end(),
                       [&](const SceneItem& item) { return item.image.id == picture; });
  };

  // The first paint asks without the artist; the prefetch after it fills the artist in and the
  // row is drawn again under its new key.
  EXPECT_FALSE(paintShowsPicture());
  EXPECT_EQ(browser.Rows()[0].artist, u"Kit Lane");
  // Only row 0 is marked for repainting, so filling in the artist does not redraw the whole list.
  EXPECT_EQ(pane.dirtyLibraryRows, std::vector<int32_t>{0});
  EXPECT_TRUE(paintShowsPicture());
  EXPECT_TRUE(pane.dirtyLibraryRows.empty());  // nothing more changed: no further repaint
  EXPECT_FALSE(pane.cellsDirty);
  skin.runtime.package = nullptr;
  skin.package.loaded = false;
}

// The common layout "Artist/Album/NN Title.flac" with album tags equal to the folder names: each
// album is a row of its own with its folder's picture, and the tracks show their album.
TEST_F(SkinAppCoversTest, AlbumsNamedLikeTheirFoldersAreRowsWithTheirFoldersPictures) {
  OpenWindow();
  app_.AttachPanes(harness_.Sim(), *window_);
  struct Case {
    const char* folder;
    std::u16string album;  // the album tag
    bool picture;          // a cover.jpg beside the track
    std::u16string row;    // the albums view's row of the track
  };
  const Case cases[] = {
      {"Blue Note", u"Blue Note", true, u"Blue Note"},
      {"Red Sky", u"Red Sky", true, u"Red Sky"},
      {"FLAC", u"FLAC", false, u"FLAC"},  // a generic folder name
      {"Loose", u"", false, u"Unknown album"},
  };
  std::vector<MediaLibrary::TrackRecord> records;
  for (const Case& c : cases) {
    const std::string folder = std::string("music/Sea Band/") + c.folder;
    fs::create_directories(dir_ / folder);
    // The seed comes from the number of records so far, so the first album gets 1 and the second
    // 2, and their pictures differ.
    if (c.picture) FolderWithCover(folder, static_cast<uint32_t>(records.size() + 1));
    // One record per case in the same order, so records[i] belongs to cases[i] in the checks
    // below.
    records.push_back(Track((dir_ / folder / "01 Song.flac").string(), u"Sea Band", c.album));
  }
  MediaLibrary& library = LibraryWith(records);
  SkinSet& skin = *app_.Skin();
  UseLibraryList(skin).height = 400;
  LibraryBrowser& browser = app_.Browser();
  browser.SetLibraryViewMode(kViewAlbums);
  app_.Panes()->AttachWindow(window_->Hwnd(), "main");
  ASSERT_EQ(browser.Rows().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.folder);
    // Found by the displayed name, because the view's order need not be that of the cases. The
    // untagged track appears under "Unknown album" while its own album stays empty.
    const auto row = std::find_if(browser.Rows().begin(), browser.Rows().end(),
                                  [&](const LibraryPaneRow& r) { return r.displayName == c.row; });
    ASSERT_NE(row, browser.Rows().end());
    EXPECT_EQ(row->trackCount, 1u);
    EXPECT_EQ(library.BuildTrackDisplay(records[i].path, 0, "en-US").album, c.album);
    // Albums without a picture are left out: waiting for one that never comes would use up the
    // whole of kCoverWait.
    if (c.picture) {
      EXPECT_TRUE(PrefetchUntilShown(ListCoverKind::Album, u"Sea Band", c.album));
    }
  }
  skin.runtime.package = nullptr;
  skin.package.loaded = false;
}

// An artist row asks with the artist's tracks in other folders: the picture of an album folder
// other than the first track's shows.
TEST_F(SkinAppCoversTest, AnArtistRowShowsThePictureOfOneOfItsAlbumFolders) {
  OpenWindow();
  app_.AttachPanes(harness_.Sim(), *window_);
  const std::string band = dir_.Str() + "/music/Sea Band";
  fs::create_directories(band + "/Blue Note");  // the first track's folder has no picture
  FolderWithCover("music/Sea Band/Red Sky", 7);
  LibraryWith({Track(band + "/Blue Note/01 Song.flac", u"Sea Band", u"Blue Note"),
               Track(band + "/Red Sky/01 Song.flac", u"Sea Band", u"Red Sky")});
  SkinSet& skin = *app_.Skin();
  UseLibraryList(skin).height = 200;
  LibraryBrowser& browser = app_.Browser();
  browser.SetLibraryViewMode(kViewArtists);
  app_.Panes()->AttachWindow(window_->Hwnd(), "main");
  ASSERT_EQ(browser.Rows().size(), 1u);
  // Confirms that the row's sample lies in the folder without a picture, so a cover that shows
  // must have come from the other album's folder.
  ASSERT_EQ(browser.Rows()[0].samplePath, Utf8ToWide(band + "/Blue Note/01 Song.flac"));
  EXPECT_TRUE(PrefetchUntilShown(ListCoverKind::Artist, u"Sea Band", u""));
  skin.runtime.package = nullptr;
  skin.package.loaded = false;
}

// The temporary list's name is a label: its row never asks the music store for it, nor for the
// name of its track's file; it settles on what this machine has.
TEST_F(SkinAppCoversTest, TheTemporaryListsRowSendsNothingToTheMusicStore) {
  ztest::LoopbackHttpServer store;
  ASSERT_TRUE(store.Start());
  // Answers any search with an empty result, so a request sent by mistake would be recorded and
  // would not fail for want of a server.
  store.Route("/search", [](const ztest::HttpRequestInfo&) {
    ztest::HttpResponse r;
    r.contentType = "application/json";
    r.body = R"({"resultCount": 0, "results": []})";
    return r;
  });
  // Network covers are turned on and the question of consent is marked as asked, so a quiet store
  // is not merely the result of a disabled setting. This is a different file from the
  // settings.json whose path app_ was given.
  ztest::WriteFile(dir_ / "Zelvo Music Suite" / "settings.json",
                   "{\n  \"version\": 1,\n  \"networkCover\": true,\n"
                   "  \"networkCoverConsentAsked\": true,\n  \"webServices\": {\n"
                   "    \"musicStore\": \"" +
                       store.Url("") + "\"\n  }\n}\n");
  OpenWindow();
  app_.AttachPanes(harness_.Sim(), *window_);
  SkinSet& skin = *app_.Skin();
  UseLibraryList(skin).height = 200;
  LibraryBrowser& browser = app_.Browser();
  app_.Panes()->AttachWindow(window_->Hwnd(), "main");
  CoverArtService* covers = app_.Covers();
  ASSERT_NE(covers, nullptr);
  // One prefetch, then a wait for both counts: with no task running a request may still be queued,
  // and with an empty queue a task may still be at work.
  const auto settled = [&] {
    app_.PrefetchVisibleLibraryListCovers();
    return PumpUntil(
        [&] { return covers->Core().QueuedListRequests() == 0 && covers->TasksInFlight() == 0; });
  };
  struct Case {
    const char* what;
    const char* track;  // opened into the temporary list; none: it is empty
  };
  const Case cases[] = {{"an empty list", nullptr}, {"a track without tags", "loose/01 Intro"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.track) {
      const fs::path to = dir_ / (std::string(c.track) + ".flac");
      // The FLAC marker of four bytes and 252 zero bytes make a file of 256 bytes that has the
      // right beginning but no tags.
      ztest::WriteFile(to, "fLaC" + std::string(252, '\0'));
      ASSERT_GE(app_.OpenFiles({Utf8ToWide(to.string())}), 0);
    }
    browser.SetLibraryViewMode(kViewPlaylists);
    ASSERT_FALSE(browser.Rows().empty());
    ASSERT_EQ(browser.Rows()[0].kind, PlaylistSource::Temporary);
    EXPECT_TRUE(browser.Rows()[0].artist.empty());
    EXPECT_TRUE(browser.Rows()[0].album.empty());
    ASSERT_TRUE(settled());
    // The server's record is not cleared between the cases, so the second check covers the first
    // case as well.
    EXPECT_EQ(store.Requests(), std::vector<std::string>{});
  }
  skin.runtime.package = nullptr;
  skin.package.loaded = false;
}

TEST_F(SkinAppCoversTest, ReleasingTheContentLeavesATaskInFlightToThePoolsWait) {
  OpenWindow();
  CoverArtService* covers = app_.Covers();
  ASSERT_NE(covers, nullptr);
  // Every pool worker held: the cover task waits in the queue and counts as in flight.
  ThreadPool& pool = ThreadPool::Instance();
  std::mutex mutex;
  std::condition_variable changed;
  uint32_t holding = 0;
  bool release = false;
  // Submits one blocking task per worker. Each counts itself and then sleeps until release is set,
  // so no worker is left for the cover task.
  for (uint32_t i = 0; i < pool.WorkerCount(); ++i) {
    ASSERT_TRUE(pool.Submit("hold", [&] {
      std::unique_lock lock(mutex);
      ++holding;
      changed.notify_all();
      // The predicate is needed because the workers' own notifications use the same condition
      // variable and would otherwise wake those already waiting.
      changed.wait(lock, [&] { return release; });
    }));
  }
  const auto letGo = [&] {
    std::lock_guard lock(mutex);
    release = true;
    changed.notify_all();
  };
  {
    std::unique_lock lock(mutex);
    // Waits until every worker is really held; a worker still free could run the cover task before
    // the checks below.
    ASSERT_TRUE(changed.wait_for(lock, kCoverWait, [&] { return holding == pool.WorkerCount(); }));
  }
  const fs::path picture = dir_ / "mine.png";
  ztest::WriteFile(picture,
                   ztest::EncodePng(ztest::MakePhotograph(32, 32, 9), ztest::PngVariant::Rgb8));
  // Given an empty message target, since this test looks at the task count and not at an answer.
  ASSERT_TRUE(covers->SetUserCover("temp", Utf8ToWide(picture.string()), MessageTargetRef()));
  ASSERT_EQ(covers->TasksInFlight(), 1);

  // The shut-down's release closes the service and moves on; the service stays for its task.
  app_.ReleaseContent();
  // The application no longer hands the service out, but the local pointer stays valid because the
  // service lives on for its task.
  EXPECT_EQ(app_.Covers(), nullptr);
  EXPECT_EQ(covers->TasksInFlight(), 1);
  letGo();
  // The wait takes milliseconds, so the 20 seconds of kCoverWait become 20000.
  ASSERT_TRUE(pool.WaitIdle("test", static_cast<uint32_t>(kCoverWait.count() * 1000)));
  EXPECT_EQ(covers->TasksInFlight(), 0);
  EXPECT_FALSE(HasUserCover("temp"));  // the closed service stored nothing
}

TEST_F(SkinAppCoversTest, OnlyTheRowsInViewAreAskedForAndNothingDuringADrag) {
  OpenWindow();
  app_.AttachPanes(harness_.Sim(), *window_);
  app_.Panes()->AttachWindow(window_->Hwnd(), "main");
  std::vector<MediaLibrary::TrackRecord> records;
  for (int i = 0; i < 30; ++i) {
    // Padded to two digits, so sorting by name gives the same order as the numbers: "Album 05"
    // comes before "Album 10".
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    records.push_back(
        Track(dir_.Str() + "/music/" + n + "/1.flac", u"Kit Lane", Utf8ToWide("Album " + n)));
  }
  LibraryWith(records);
  SkinSet& skin = *app_.Skin();
  SkinRoleVisual& list = UseLibraryList(skin);
  list.libraryBottomBar = false;
  // Taken from the visual as the list itself would compute it, so the heights in the cases follow
  // the real row height.
  const int32_t rowHeight = ListRowHeight(&list);
  LibraryBrowser& browser = app_.Browser();
  browser.SetLibraryViewMode(kViewAlbums);
  ASSERT_EQ(browser.Rows().size(), 30u);
  CoverArtService* covers = app_.Covers();
  ListPaneState& pane = app_.Panes()->View().Main();

  struct Case {
    const char* what;
    int32_t height;  // of the library list
    int32_t top;     // its top row
    int32_t drag;    // the pane's press state
    size_t asked;
  };
  // Three rows from the top ask for rows 0 to 3, which makes 4. With 30 rows and row 25 on top,
  // the short pane asks for rows 25 to 29, which makes 5. Press state 2 is a drag and asks for
  // none.
  const Case cases[] = {
      {"three rows in view ask for those and the next", 3 * rowHeight, 0, 0, 4},
      {"a pane shorter than one row asks from the top row to the end", rowHeight / 2, 25, 0, 5},
      {"nothing while a row is dragged", 3 * rowHeight, 0, 2, 0},
  };
  for (const Case& c : cases) {
    list.height = c.height;
    // The height was changed directly in the visual, so what the runtime has cached about
    // visibility is cleared before the paint.
    skin.runtime.visibleCache.clear();
    pane.SetLibraryScroll(c.top);
    pane.pressState = c.drag;
    // Empties what the previous case left, so the count after the paint belongs to this case
    // alone.
    covers->ClearListCovers();
    WindowRenderScene scene;
    scene.Reset(300, 400, 255);
    app_.Panes()->Paint(scene, skin.runtime, {});
    // Read right after the paint without pumping the loop, while the requests are still in the
    // queue.
    EXPECT_EQ(covers->Core().QueuedListRequests(), c.asked) << c.what;
  }
  pane.pressState = 0;
  skin.runtime.package = nullptr;
  skin.package.loaded = false;
}

TEST_F(SkinAppCoversTest, TheRowOfAnEmptyLibraryAsksForNothing) {
  OpenWindow();
  app_.AttachPanes(harness_.Sim(), *window_);
  app_.Panes()->AttachWindow(window_->Hwnd(), "main");
  // Opens a library that exists but holds no tracks.
  LibraryWith({});
  SkinPackage& package = app_.Skin()->package;
  package.loaded = true;
  package.visuals["playlist.library"] = ListVisual(40);
  LibraryBrowser& browser = app_.Browser();
  browser.SetLibraryViewMode(kViewAlbums);
  // The empty view still has one row, a placeholder. It has no cover key, so a prefetch that went
  // by the row count alone would ask for a subject that does not exist.
  ASSERT_EQ(browser.Rows().size(), 1u);
  ASSERT_TRUE(browser.IsPlaceholderLibraryRow(0));
  EXPECT_TRUE(browser.Rows()[0].coverKey.empty());
  CoverArtService* covers = app_.Covers();
  covers->ClearListCovers();
  app_.PrefetchVisibleLibraryListCovers();
  EXPECT_EQ(covers->Core().QueuedListRequests(), 0u);
  EXPECT_TRUE(browser.Rows()[0].coverHintPaths.empty());
  package.loaded = false;
}

TEST_F(SkinAppCoversTest, NoCoversSetDropsEveryListCoverAndAsksForNone) {
  OpenWindow();
  app_.AttachPanes(harness_.Sim(), *window_);
  app_.Panes()->AttachWindow(window_->Hwnd(), "main");
  const std::string base = dir_.Str() + "/music";
  LibraryWith({Track(base + "/a/1.flac", u"Kit Lane", u"Blue"),
               Track(base + "/b/2.flac", u"Bo Ray", u"Red")});
  SkinPackage& package = app_.Skin()->package;
  package.loaded = true;
  package.visuals["playlist.library"] = ListVisual(40);
  app_.Browser().SetLibraryViewMode(kViewAlbums);
  CoverArtService* covers = app_.Covers();
  covers->ClearListCovers();
  app_.PrefetchVisibleLibraryListCovers();
  EXPECT_EQ(covers->Core().QueuedListRequests(), 2u);  // the two albums

  // A finished cover is added beside the two queued requests, so the change of setting has both
  // kinds to remove.
  covers->StoreListCover(ListCoverCacheKey("al2:x", 64), Picture());
  // ApplySettings clears the cache and the queue before it returns, as the checks follow without
  // pumping.
  SetCoverSizeSetting(5);
  EXPECT_EQ(covers->Core().ListCacheSize(), 0u);
  EXPECT_EQ(covers->Core().QueuedListRequests(), 0u);
  // Asks once more with the rows and the skin unchanged, so the setting alone keeps the queue
  // empty.
  app_.PrefetchVisibleLibraryListCovers();
  EXPECT_EQ(covers->Core().QueuedListRequests(), 0u);
  package.loaded = false;
}

}  // namespace

}  // namespace skin_app_covers_test
