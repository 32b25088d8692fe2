// The CD list's titles from the CD metadata service (served from loopback): a list still called by
// its default name or its drive takes the album's name, a name the user gave stays, the tracks in
// the media library get what they lack (a placeholder title is replaced, a typed one stays), a
// disc with everything filled asks for nothing, and an answer for a lookup the list no longer
// waits for is dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "browser/LibraryBrowser.h"
#include "dialogs/AppDialogs.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "media/CdLocations.h"
#include "media/CdRom.h"
#include "services/CdMetadata.h"
#include "services/CdMetadataService.h"
#include "support/CdImageFixtures.h"
#include "support/LoopbackHttpServer.h"
#include "support/SimWindowHarness.h"
#include "support/TempDir.h"
#include "windows/MainSkinWindow.h"

namespace skin_app_cd_metadata_test {

namespace {

constexpr char kReply[] =
    R"({"releases": [{"id": "rel-9", "title": "Image Album", "status": "Official",)"
    R"( "date": "1999", "artist-credit": [{"name": "Image Band"}], "media": [{"track-count": 2,)"
    R"( "tracks": [{"number": "1", "title": "First"}, {"number": "2", "title": "Second"}]}]}]})";
// Real time the lookup on the pool gets.
constexpr auto kLookupWait = std::chrono::seconds(20);

class SilentDialogs final : public AppDialogs {
 public:
  void ShowMessage(const std::u16string&, const std::u16string&, MessageBoxIcon) override {}
};

TEST(CdListName, OnlyTheProgramsOwnNamesMayBeReplaced) {
  SetUiLanguage("en-US");
  const std::u16string mark = Localize("name.cd_mark");
  struct Case {
    std::u16string name;
    bool replaceable;
  };
  const Case cases[] = {
      {u"", true},
      {u"E:", true},
      {u"e:\\", true},
      {u"E:/", true},
      {u"E: (" + mark + u")", true},
      {Localize("name.cd_default"), true},
      {u"Road Trip", false},
      {u"E:x", false},
      {u"EE:", false},
      {u"1:", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsDefaultCdListName(c.name), c.replaceable) << WideToUtf8(c.name);
  // The drive's own name is the program's only for that drive.
  EXPECT_TRUE(IsDefaultCdListName(u"sr0 (" + mark + u")", u"sr0"));
  EXPECT_FALSE(IsDefaultCdListName(u"sr0", u"sr1"));
}

class SkinAppCdMetadataTest : public ::testing::Test {
 protected:
  SkinAppCdMetadataTest()
      : env_("LOCALAPPDATA", dir_.Str().c_str()), scope_(harness_.Sim()), app_(Services()) {
    SetUiLanguage("en-US");
    setenv("no_proxy", "127.0.0.1", 1);
    EXPECT_TRUE(server_.Start());
    server_.Route("/ws/2/discid/", [](const ztest::HttpRequestInfo&) {
      ztest::HttpResponse r;
      r.body = kReply;
      return r;
    });
    AppSettings s = app_.Settings();
    s.webServices.musicBrainz = server_.Url("");
    s.webServices.cddb.clear();
    s.networkCdMeta = true;
    s.networkCdMetaConsentAsked = true;
    app_.ApplySettings(s);
    EXPECT_TRUE(RuntimeLog::Instance().Start());
    window_ = std::make_unique<MainSkinWindow>(harness_.Sim(), app_);
    window_->SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return true; });
    EXPECT_TRUE(window_->Create());
    app_.SetMainWindow(window_.get());
    drives_.Drives().Insert(u'E', ztest::MakeAudioCd({15000, 20000}));
    CdRom::DropTocCache();
  }
  ~SkinAppCdMetadataTest() override {
    app_.ReleaseContent();
    app_.SetMainWindow(nullptr);
    window_.reset();
  }

  SkinAppServices Services() {
    SkinAppServices s;
    s.dialogs = &dialogs_;
    s.mediaOverlay = false;
    s.settingsPath = Utf8ToWide((dir_ / "settings.json").string());
    return s;
  }
  // The disc in E as the CD list under a name.
  void MakeCdList(const std::u16string& name) {
    CdRom::DiscInfo disc;
    ASSERT_TRUE(CdRom::ReadToc(u'E', disc, nullptr));
    CdListSnapshot& cd = app_.Lists().cd;
    cd.items = {u"cd-audio://E/Track 01", u"cd-audio://E/Track 02"};
    cd.index = 0;
    cd.name = name;
    cd.drive = u'E';
    cd.discId = CdRom::DiscKey(disc);
    cd.present = true;
  }
  // The panes' media library (made in the data folder first, as a scan would have).
  MediaLibrary& Library() {
    if (!app_.Panes() || !app_.Panes()->Library()) {
      {
        MediaLibrary made;
        std::lock_guard<std::mutex> lock(made.Mutex());
        EXPECT_TRUE(made.Open());
      }
      app_.Browser();
      app_.Panes()->OpenUserData();
    }
    return *app_.Panes()->Library();
  }
  std::u16string TrackKey(int32_t number) {
    return app_.StableTrackKey(app_.Lists().cd.items[static_cast<size_t>(number - 1)]);
  }
  // Stores a CD track's tags in the library under its disc key.
  void StoreTrack(int32_t number, const std::u16string& title, const std::u16string& artist = u"",
                  const std::u16string& album = u"") {
    TrackTags t;
    AssignSharedText(t.title, std::u16string(title));
    AssignSharedText(t.artist, std::u16string(artist));
    AssignSharedText(t.album, std::u16string(album));
    t.trackNumber = number;
    ASSERT_TRUE(Library().UpdateTrackTags(TrackKey(number), t, true, false, true));
  }
  TrackTags StoredTags(int32_t number) {
    MediaLibrary::TrackRecord r;
    EXPECT_TRUE(Library().FindTrack(TrackKey(number), r));
    return r.tags;
  }
  // Pumps the window loop until the lookup's answer was taken or the log has the line.
  bool WaitForLog(const std::string& line) {
    const auto until = std::chrono::steady_clock::now() + kLookupWait;
    while (std::chrono::steady_clock::now() < until) {
      harness_.Sim().PumpOnce();
      if (LogText().find(line) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  std::string LogText() {
    return ztest::ReadFile(WideToUtf8(RuntimeLog::Instance().LogPath())).substr(logStart_);
  }
  void MarkLog() {
    logStart_ = ztest::ReadFile(WideToUtf8(RuntimeLog::Instance().LogPath())).size();
  }

  ztest::TempDir dir_;
  ztest::ScopedEnv env_;
  ztest::ScopedImageDrives drives_;
  ztest::LoopbackHttpServer server_;
  ztest::SimWindowHarness harness_;
  zwin::ScopedWindowSystem scope_;
  SilentDialogs dialogs_;
  SkinApp app_;
  std::unique_ptr<MainSkinWindow> window_;
  size_t logStart_ = 0;
};

TEST_F(SkinAppCdMetadataTest, ADriveNamedListTakesTheAlbumAndAUserNameStays) {
  MakeCdList(u"E:");
  MarkLog();
  app_.LookupCdMetadata();
  ASSERT_TRUE(WaitForLog("CdMeta: applied tags to library")) << LogText();
  EXPECT_EQ(app_.Lists().cd.name, u"Image Album");

  MakeCdList(u"Road Trip");
  MarkLog();
  app_.LookupCdMetadata();
  ASSERT_TRUE(WaitForLog("CdMeta: found but nothing applied (fields already filled?)"))
      << LogText();
  EXPECT_EQ(app_.Lists().cd.name, u"Road Trip");
}

TEST_F(SkinAppCdMetadataTest, AnAnswerForAForgottenListIsStale) {
  MakeCdList(u"E:");
  MarkLog();
  app_.LookupCdMetadata();
  const uint64_t asked = app_.CdMetadataGeneration();
  ASSERT_NE(asked, 0u);
  app_.OnCdMetadataReady(asked - 1);  // an older lookup's answer
  EXPECT_NE(LogText().find("CdMeta: ready ignored stale gen=" + std::to_string(asked - 1)),
            std::string::npos);
  // The disc changes meanwhile: the list is forgotten and the answer dropped when it comes.
  app_.Browser().ResetCdPlaylistState();
  EXPECT_GT(app_.CdMetadataGeneration(), asked);
  ASSERT_TRUE(WaitForLog("CdMeta: ready ignored stale gen=" + std::to_string(asked))) << LogText();
}

TEST_F(SkinAppCdMetadataTest, TheAnswerFillsWhatTheTracksLackAndKeepsTypedTitles) {
  MakeCdList(u"E:");
  StoreTrack(1, u"Track 01");                // the placeholder of a new disc
  StoreTrack(2, u"Road Song", u"Kit Lane");  // typed by the user
  MarkLog();
  app_.LookupCdMetadata();
  ASSERT_TRUE(WaitForLog("CdMeta: applied tags to library")) << LogText();

  const TrackTags first = StoredTags(1);
  EXPECT_EQ(*first.title, u"First");
  EXPECT_EQ(*first.artist, u"Image Band");
  EXPECT_EQ(*first.album, u"Image Album");
  EXPECT_EQ(*first.albumArtist, u"Image Band");
  EXPECT_EQ(*first.year, u"1999");
  const TrackTags second = StoredTags(2);
  EXPECT_EQ(*second.title, u"Road Song");
  EXPECT_EQ(*second.artist, u"Kit Lane");
  EXPECT_EQ(*second.album, u"Image Album");
  EXPECT_EQ(app_.Lists().cd.name, u"Image Album");

  // Everything is filled now: the next look asks the service for nothing.
  const uint64_t generation = app_.CdMetadataGeneration();
  const size_t asked = server_.Requests().size();
  MarkLog();
  app_.LookupCdMetadata();
  EXPECT_NE(LogText().find("CdMeta: skip lookup, tags already filled"), std::string::npos)
      << LogText();
  EXPECT_EQ(app_.CdMetadataGeneration(), generation);
  EXPECT_EQ(server_.Requests().size(), asked);
}

TEST_F(SkinAppCdMetadataTest, AnAnswerThatChangesNothingRefreshesNothing) {
  MakeCdList(u"Road Trip");
  StoreTrack(1, u"Track 01");
  StoreTrack(2, u"Track 02");
  MarkLog();
  app_.LookupCdMetadata();
  ASSERT_NE(app_.CdMetadataGeneration(), 0u);
  // The user fills the tracks while the lookup runs (its answer waits in the window's queue).
  const auto until = std::chrono::steady_clock::now() + kLookupWait;
  while (app_.CdMetadata()->InFlight() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  for (const int32_t n : {1, 2}) {
    TrackTags t;
    AssignSharedText(t.title, n == 1 ? u"Mine" : u"Yours");
    AssignSharedText(t.artist, u"Kit Lane");
    AssignSharedText(t.album, u"Tape");
    AssignSharedText(t.albumArtist, u"Kit Lane");
    AssignSharedText(t.year, u"2020");
    t.trackNumber = n;
    ASSERT_TRUE(Library().UpdateTrackTags(TrackKey(n), t, true, false, true));
  }
  ASSERT_TRUE(WaitForLog("CdMeta: found but nothing applied (fields already filled?)"))
      << LogText();
  EXPECT_EQ(LogText().find("CdMeta: applied tags"), std::string::npos);
  EXPECT_EQ(*StoredTags(1).title, u"Mine");
  EXPECT_EQ(*StoredTags(2).album, u"Tape");
  EXPECT_EQ(app_.Lists().cd.name, u"Road Trip");
}

}  // namespace

}  // namespace skin_app_cd_metadata_test
