// The CD list's titles from the CD metadata service (served from loopback): a list still called by
// its default name or its drive takes the album's name, a name the user gave stays, and an answer
// for a lookup the list no longer waits for is dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/SkinApp.h"
#include "browser/LibraryBrowser.h"
#include "dialogs/AppDialogs.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "media/CdRom.h"
#include "services/CdMetadataService.h"
#include "support/CdImageFixtures.h"
#include "support/LoopbackHttpServer.h"
#include "support/SimWindowHarness.h"
#include "support/TempDir.h"
#include "windows/MainSkinWindow.h"

namespace {

// One release with two tracks, matching the two-track disc the fixture inserts. Its title is the
// name the CD list is expected to take.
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
  // Replaceable names are empty, the localized default, or one drive letter with a colon,
  // optionally followed by a slash, a backslash or the localized CD mark in brackets. Anything
  // more, such as E:x, two letters or a digit, counts as the user's own.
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
}

class SkinAppCdMetadataTest : public ::testing::Test {
 protected:
  // Member order matters: the environment variable has to point at the temporary directory before
  // app_ is built, and Services() uses dir_ and dialogs_, so these are declared ahead of app_.
  SkinAppCdMetadataTest()
      : env_("LOCALAPPDATA", dir_.Str().c_str()), scope_(harness_.Sim()), app_(Services()) {
    SetUiLanguage("en-US");
    // Keeps a proxy set on the machine from taking the requests meant for the loopback server.
    setenv("no_proxy", "127.0.0.1", 1);
    EXPECT_TRUE(server_.Start());
    server_.Route("/ws/2/discid/", [](const ztest::HttpRequestInfo&) {
      ztest::HttpResponse r;
      r.body = kReply;
      return r;
    });
    // Points the lookup at the loopback server, clears the other service so that it cannot answer,
    // and marks the consent question as already asked so that no dialog is needed.
    AppSettings s = app_.Settings();
    s.webServices.musicBrainz = server_.Url("");
    s.webServices.cddb.clear();
    s.networkCdMeta = true;
    s.networkCdMetaConsentAsked = true;
    app_.ApplySettings(s);
    EXPECT_TRUE(RuntimeLog::Instance().Start());
    window_ = std::make_unique<MainSkinWindow>(harness_.Sim(), app_);
    // Reports each frame as presented without drawing it; these tests need the window's message
    // loop, not its picture.
    window_->SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return true; });
    EXPECT_TRUE(window_->Create());
    app_.SetMainWindow(window_.get());
    drives_.Drives().Insert(u'E', ztest::MakeAudioCd({15000, 20000}));
    // Drops a table of contents cached by an earlier test, so the disc just inserted is the one
    // read.
    CdRom::DropTocCache();
  }
  // The application lets go of its content and its pointer to the window before the window is
  // destroyed; the window in turn was built on app_, so it goes before app_ does.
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
    // The disc id is computed from the inserted disc's own table of contents, so the list and the
    // lookup speak of the same disc.
    ASSERT_TRUE(CdRom::ReadToc(u'E', disc, nullptr));
    CdListSnapshot& cd = app_.Lists().cd;
    cd.items = {u"cd-audio://E/Track 01", u"cd-audio://E/Track 02"};
    cd.index = 0;
    cd.name = name;
    cd.drive = u'E';
    cd.discId = CdRom::DiscKey(disc);
    cd.present = true;
  }
  // Pumps the window loop until the lookup's answer was taken or the log has the line.
  bool WaitForLog(const std::string& line) {
    const auto until = std::chrono::steady_clock::now() + kLookupWait;
    while (std::chrono::steady_clock::now() < until) {
      // The answer is taken on the window loop, so sleeping alone would never let the line appear.
      // The log is read after each pump until the line is found or the 20 seconds are over.
      harness_.Sim().PumpOnce();
      if (LogText().find(line) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  std::string LogText() {
    // Cuts off everything logged before the last MarkLog, so a line left by an earlier lookup
    // cannot satisfy a wait.
    return ztest::ReadFile(WideToUtf8(RuntimeLog::Instance().LogPath())).substr(logStart_);
  }
  // Call this before starting the lookup; marking afterwards could skip the very line the test
  // waits for.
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
  // The log line proves that the answer arrived. Checking the name without it would pass simply
  // because the lookup had not finished.
  ASSERT_TRUE(WaitForLog("CdMeta: found but nothing applied (fields already filled?)"))
      << LogText();
  EXPECT_EQ(app_.Lists().cd.name, u"Road Trip");
}

TEST_F(SkinAppCdMetadataTest, AnAnswerForAForgottenListIsStale) {
  MakeCdList(u"E:");
  MarkLog();
  app_.LookupCdMetadata();
  const uint64_t asked = app_.CdMetadataGeneration();
  // Also keeps asked - 1 below from wrapping round, as the number is unsigned.
  ASSERT_NE(asked, 0u);
  // Delivered by hand with the previous number, so it must be refused while the real lookup is
  // still the current one.
  app_.OnCdMetadataReady(asked - 1);  // an older lookup's answer
  EXPECT_NE(LogText().find("CdMeta: ready ignored stale gen=" + std::to_string(asked - 1)),
            std::string::npos);
  // The disc changes meanwhile: the list is forgotten and the answer dropped when it comes.
  app_.Browser().ResetCdPlaylistState();
  // Forgetting the list raises the number, so the answer still on its way, which carries the old
  // one, no longer matches and is logged as stale.
  EXPECT_GT(app_.CdMetadataGeneration(), asked);
  ASSERT_TRUE(WaitForLog("CdMeta: ready ignored stale gen=" + std::to_string(asked))) << LogText();
}

}  // namespace
