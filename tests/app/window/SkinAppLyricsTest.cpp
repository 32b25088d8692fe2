// The lyrics commands on the open track: a timing change is kept where the lyrics came from (the
// ".lrc" beside the track at once, the file's tags once a run of presses ended or at shut-down),
// embedding stores where the format allows, and a dismissal holds until the track comes again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/window/SkinApp.h"
#include "dialogs/AppDialogs.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "foundation/SettingsStore.h"
#include "lib/text/Utf.h"
#include "metadata/TagService.h"
#include "render/LyricsSnapshot.h"
#include "support/AudioFixtures.h"
#include "support/LoopbackHttpServer.h"
#include "support/SimWindowHarness.h"
#include "support/TempDir.h"
#include "windows/MainSkinWindow.h"

namespace skin_app_lyrics_test {

namespace fs = std::filesystem;

namespace {

constexpr char16_t kLyrics[] =
    u"[00:01.00]first line\n[00:03.00]second line\n[00:05.00]third line\n";
// Real time a lookup on the pool gets to publish its lyrics.
constexpr auto kLookupWait = std::chrono::seconds(20);

class RecordingDialogs final : public AppDialogs {
 public:
  std::vector<std::u16string> texts;
  void ShowMessage(const std::u16string& text, const std::u16string&, MessageBoxIcon) override {
    texts.push_back(text);
  }
};

std::u16string EmbeddedLyrics(const std::u16string& path) {
  TrackTags tags;
  return ReadFileTags(path, tags, nullptr, true) ? tags.lyrics : std::u16string();
}

std::string ReadText(const fs::path& path) { return ztest::ReadFile(path); }

class SkinAppLyricsTest : public ::testing::Test {
 protected:
  SkinAppLyricsTest()
      : env_("LOCALAPPDATA", dir_.Str().c_str()), scope_(harness_.Sim()), app_(Services()) {
    SetUiLanguage("en-US");
    std::u16string failure;
    app_.LoadSkin(std::u16string(), &failure);  // the built-in skin has a lyrics window
    app_.SetPlayer(&player_);
    window_ = std::make_unique<MainSkinWindow>(harness_.Sim(), app_);
    window_->SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return true; });
    EXPECT_TRUE(window_->Create());
    app_.SetMainWindow(window_.get());
    app_.OnMainWindowCreated(harness_.Sim());
  }
  ~SkinAppLyricsTest() override {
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

  // A copy of the MP3 fixture, with these lyrics in its tags when given.
  std::u16string Mp3(const std::string& name, const std::u16string& lyrics) {
    const fs::path to = dir_ / name;
    fs::copy_file(ztest::FixturePath(ztest::AudioFixture::Mp3), to);
    const std::u16string path = Utf8ToWide(to.string());
    if (!lyrics.empty()) {
      TrackTags tags;
      EXPECT_TRUE(ReadFileTags(path, tags, nullptr, true));
      tags.lyrics = lyrics;
      EXPECT_TRUE(WriteFileTags(path, tags, nullptr));
    }
    return path;
  }

  // The track opened as the current entry and its lyrics looked up (waits for the answer).
  bool OpenWithLyrics(const std::u16string& path) {
    if (app_.OpenFiles({path}) != 0) return false;
    app_.Queue().index = 0;
    if (!player_.Open(path)) return false;
    app_.FollowNowPlaying();  // as the window's tick notices the new track
    return WaitForLyrics();
  }
  bool WaitForLyrics() {
    const auto until = std::chrono::steady_clock::now() + kLookupWait;
    while (std::chrono::steady_clock::now() < until) {
      const LyricsSnapshotSource* source = app_.LyricsSource();
      const auto snapshot = source ? source->Snapshot() : nullptr;
      if (snapshot && snapshot->state == LyricsSnapshot::kReady && !snapshot->lines.empty())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  double FirstLineTime() {
    const auto snapshot = app_.LyricsSource()->Snapshot();
    return snapshot && !snapshot->lines.empty() ? snapshot->lines.front().time : -1;
  }

  ztest::TempDir dir_;
  ztest::ScopedEnv env_;
  ztest::SimWindowHarness harness_;
  zwin::ScopedWindowSystem scope_;
  RecordingDialogs dialogs_;
  Player player_;
  SkinApp app_;
  std::unique_ptr<MainSkinWindow> window_;
};

TEST_F(SkinAppLyricsTest, FivePressesOnEmbeddedLyricsRewriteTheFileOnceAfterTheLast) {
  const std::u16string path = Mp3("embedded.mp3", kLyrics);
  ASSERT_TRUE(app_.CanShowLyrics());
  ASSERT_TRUE(OpenWithLyrics(path));
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(app_.HandleAppCommand(kCmdLyricsOffsetPlus));
    harness_.Sim().Advance(kLyricsEmbedMs / 2);  // presses 400 ms apart: one run
  }
  EXPECT_NEAR(FirstLineTime(), 3.5, 1e-6);
  EXPECT_EQ(EmbeddedLyrics(path), kLyrics);  // nothing written during the run
  harness_.Sim().Advance(kLyricsEmbedMs - kLyricsEmbedMs / 2 - 1);
  EXPECT_EQ(EmbeddedLyrics(path), kLyrics);
  harness_.Sim().Advance(1);
  const std::u16string written = EmbeddedLyrics(path);
  EXPECT_NE(written.find(u"[00:03.50]first line"), std::u16string::npos) << WideToUtf8(written);
  EXPECT_NE(written.find(u"[00:05.50]second line"), std::u16string::npos);
  EXPECT_TRUE(player_.Engine()->open.load());  // the track is open again
  EXPECT_EQ(player_.CurrentPath(), path);
}

TEST_F(SkinAppLyricsTest, TheHighlightedLineIsForgottenWhenTheTimingMovesOrTheLyricsAreAskedFor) {
  // Lyrics shown in the main window.
  SkinPackage& package = app_.Skin()->package;
  package.lyricsLayout = 1;
  SkinRoleVisual view;
  view.width = view.height = 200;
  package.visuals["main.lyrics"] = view;
  ASSERT_TRUE(OpenWithLyrics(Mp3("view.mp3", kLyrics)));
  const auto highlighted = [this] { return window_->LyricsLine().hasScrollLine; };
  window_->OnTick();  // the window's tick follows the sung line
  ASSERT_TRUE(highlighted());
  EXPECT_TRUE(app_.HandleAppCommand(kCmdLyricsOffsetPlus));
  EXPECT_FALSE(highlighted());
  EXPECT_EQ(window_->LyricsLine().targetLine, -1);
  window_->OnTick();
  ASSERT_TRUE(highlighted());
  app_.RefreshNowPlayingInfo(true);
  EXPECT_FALSE(highlighted());
}

TEST_F(SkinAppLyricsTest, AnLrcBesideTheTrackIsRewrittenAtOnce) {
  const std::u16string path = Mp3("local.mp3", u"");
  ztest::WriteFile(dir_ / "local.lrc", WideToUtf8(kLyrics));
  ASSERT_TRUE(OpenWithLyrics(path));
  EXPECT_TRUE(app_.HandleAppCommand(kCmdLyricsOffsetMinus));
  const std::string lrc = ReadText(dir_ / "local.lrc");
  EXPECT_NE(lrc.find("[00:00.50]first line"), std::string::npos) << lrc;
  EXPECT_NE(lrc.find("[00:02.50]second line"), std::string::npos) << lrc;
}

TEST_F(SkinAppLyricsTest, QuittingBeforeTheTimerWritesThePendingRewrite) {
  const std::u16string path = Mp3("quit.mp3", kLyrics);
  ASSERT_TRUE(OpenWithLyrics(path));
  EXPECT_TRUE(app_.HandleAppCommand(kCmdLyricsOffsetPlus));
  harness_.Sim().Advance(100);
  app_.WritePendingLyricsEmbedAtExit();
  EXPECT_NE(EmbeddedLyrics(path).find(u"[00:01.50]first line"), std::u16string::npos);
  EXPECT_TRUE(player_.CurrentPath().empty() || !player_.Engine()->open.load());  // left closed
  // Nothing is written again when the timer would have fired.
  const auto before = fs::last_write_time(dir_ / "quit.mp3");
  harness_.Sim().Advance(kLyricsEmbedMs);
  EXPECT_EQ(fs::last_write_time(dir_ / "quit.mp3"), before);
}

TEST_F(SkinAppLyricsTest, EmbeddingGoesWhereTheFormatAllows) {
  // A stream cannot take lyrics, nor an empty path.
  EXPECT_FALSE(app_.WriteLyricsToTrack(u"https://radio.example/live", kLyrics, true));
  ASSERT_FALSE(dialogs_.texts.empty());
  EXPECT_EQ(dialogs_.texts.back(), Localize("msg.lyrics_embed_unsupported"));
  EXPECT_FALSE(app_.WriteLyricsToTrack(u"", kLyrics, true));
  EXPECT_EQ(dialogs_.texts.back(), Localize("msg.lyrics_embed_empty"));

  const std::u16string mp3 = Mp3("embed.mp3", u"");
  EXPECT_TRUE(app_.WriteLyricsToTrack(mp3, kLyrics, false));
  EXPECT_EQ(EmbeddedLyrics(mp3), kLyrics);
}

TEST_F(SkinAppLyricsTest, ADismissalHoldsUntilAnotherTrackOrASearch) {
  const std::u16string one = Mp3("one.mp3", kLyrics);
  const std::u16string two = Mp3("two.mp3", kLyrics);
  ASSERT_EQ(app_.OpenFiles({one, two}), 0);
  app_.Queue().index = 0;
  ASSERT_TRUE(player_.Open(one));
  app_.RefreshNowPlayingInfo(false);
  ASSERT_TRUE(WaitForLyrics());
  app_.DismissLyrics();
  app_.RefreshNowPlayingInfo(false);  // an automatic request: still dismissed
  EXPECT_EQ(app_.LyricsSource()->Snapshot()->state, LyricsSnapshot::kEmpty);
  // Away and back: asked again.
  app_.Queue().index = 1;
  ASSERT_TRUE(player_.Open(two));
  app_.RefreshNowPlayingInfo(false);
  ASSERT_TRUE(WaitForLyrics());
  app_.Queue().index = 0;
  ASSERT_TRUE(player_.Open(one));
  app_.RefreshNowPlayingInfo(false);
  EXPECT_TRUE(WaitForLyrics());
}

// A track without lyrics of its own gets the lyrics database's lines once the user consented, from
// the address in the settings when the content was made, then from the one the settings change to.
TEST_F(SkinAppLyricsTest, OnlineLyricsComeFromTheAddressesInTheSettings) {
  const auto serve = [](ztest::LoopbackHttpServer& server, const std::string& word) {
    server.Route("/api/get", [word](const ztest::HttpRequestInfo&) {
      ztest::HttpResponse r;
      r.contentType = "application/json";
      r.body = R"({"syncedLyrics":"[00:01.00])" + word + R"( first\n[00:03.00])" + word +
               R"( second\n[00:05.00])" + word + R"( third\n"})";
      return r;
    });
    return server.Start();
  };
  ztest::LoopbackHttpServer first;
  ztest::LoopbackHttpServer second;
  ASSERT_TRUE(serve(first, "one"));
  ASSERT_TRUE(serve(second, "two"));
  const auto settingsWith = [](const ztest::LoopbackHttpServer& server) {
    AppSettings s;
    s.networkLyrics = true;
    s.networkLyricsConsentAsked = true;
    s.webServices.lyricsDatabase = server.Url("");
    s.webServices.lyricsMusicSite.clear();
    s.webServices.lyricsSearch.clear();
    s.webServices.lyricsFreeApi.clear();
    return s;
  };
  ASSERT_EQ(app_.LyricsSource(), nullptr);  // the content is made from the settings below
  ASSERT_TRUE(SettingsStore(Services().settingsPath).Save(settingsWith(first)));
  app_.LoadSettings();
  const auto lines = [this] {
    std::vector<std::u16string> out;
    for (const LyricsLine& line : app_.LyricsSource()->Snapshot()->lines) out.push_back(line.text);
    return out;
  };
  ASSERT_TRUE(OpenWithLyrics(Mp3("bare.mp3", u"")));
  EXPECT_EQ(lines(), (std::vector<std::u16string>{u"one first", u"one second", u"one third"}));
  EXPECT_FALSE(first.Requests().empty());

  app_.ApplySettings(settingsWith(second));  // the settings dialog's OK
  app_.RefreshNowPlayingInfo(true);          // "search again"
  ASSERT_TRUE(WaitForLyrics());
  EXPECT_EQ(lines(), (std::vector<std::u16string>{u"two first", u"two second", u"two third"}));
  EXPECT_FALSE(second.Requests().empty());
}

}  // namespace

}  // namespace skin_app_lyrics_test
