// The texts a track's tags give where a user sees them: the list rows, the main window's title line
// and the media overlay that desktop tools read over D-Bus (MPRIS, read with playerctl). Tags
// written in Unicode show as they were tagged, whatever GBK would make of their characters.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/window/SkinApp.h"
#include "browser/TrackDisplayCache.h"
#include "engine/EngineTestSupport.h"
#include "engine/Player.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "metadata/TagService.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/ProcessRun.h"
#include "support/RequiredTools.h"
#include "support/SimAudioHarness.h"
#include "support/SimWindowHarness.h"
#include "support/TempDir.h"
#include "windows/MainSkinWindow.h"

namespace skin_app_tag_texts_test {

namespace fs = std::filesystem;

namespace {

constexpr int kBusStartMs = 20000;
// Real time the window loop gets to answer (the player runs on the virtual clock).
constexpr auto kWait = std::chrono::seconds(20);
// Virtual time the window loop moves on by at each turn.
constexpr int64_t kTickMs = 16;

class SkinAppTagTextsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    busDir_ = new ztest::TempDir;
    std::string address;
    bus_ = ztest::StartPrivateBus(busDir_->Path(), kBusStartMs, &address);
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) oldBus_ = old;
    if (bus_ > 0) setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (oldBus_.empty()) {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
      setenv("DBUS_SESSION_BUS_ADDRESS", oldBus_.c_str(), 1);
    }
    ztest::StopProcessGroup(bus_);
    bus_ = -1;
    delete busDir_;
    busDir_ = nullptr;
  }

  SkinAppTagTextsTest() : env_("LOCALAPPDATA", dir_.Str().c_str()), scope_(harness_.Sim()) {
    SetUiLanguage("en-US");
    zaudio::SimEndpointConfig cfg;
    cfg.id = u"{sim}.dac";
    cfg.mixFormat = zaudio::WaveFormat::Extensible(48000, 2, 32, 32, true, 0x3);
    endpoint_ = audio_.AddEndpoint(cfg);
    pump_.Start();
    app_.SetPlayer(&player_);
  }
  ~SkinAppTagTextsTest() override {
    player_.Shutdown(1000);
    pump_.Stop();
    app_.ReleaseContent();
    app_.SetMainWindow(nullptr);
    window_.reset();
  }

  void OpenWindow() {
    window_ = std::make_unique<MainSkinWindow>(harness_.Sim(), app_);
    window_->SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return true; });
    ASSERT_TRUE(window_->Create());
    app_.SetMainWindow(window_.get());
    app_.OnMainWindowCreated(harness_.Sim());
  }
  // A copy of the FLAC fixture tagged with the texts; its path.
  std::u16string TaggedFlac(const std::string& name, const std::u16string& title,
                            const std::u16string& artist, const std::u16string& album) {
    const fs::path to = dir_ / (name + ".flac");
    fs::copy_file(ztest::FixturePath(ztest::AudioFixture::Flac), to);
    const std::u16string path = Utf8ToWide(to.string());
    TrackTags tags;
    EXPECT_TRUE(ReadFileTags(path, tags, nullptr, false));
    AssignSharedText(tags.title, std::u16string(title));
    AssignSharedText(tags.artist, std::u16string(artist));
    AssignSharedText(tags.album, std::u16string(album));
    std::string error;
    EXPECT_TRUE(WriteFileTags(path, tags, &error)) << error;
    return path;
  }
  // Runs the window loop, its timers on its virtual clock (the main window's tick follows the
  // playing track), until done (real time bounded: the player's threads work meanwhile).
  bool PumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (!done() && std::chrono::steady_clock::now() < until) {
      harness_.Sim().Advance(kTickMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  // What playerctl reads of the overlay: "title|artist|album"; the window loop answers meanwhile.
  std::string OverlayTexts() {
    auto reading = std::async(std::launch::async, [] {
      std::string out;
      ztest::RunCommand("playerctl -p zelvo metadata --format '{{title}}|{{artist}}|{{album}}'",
                        out);
      return out;
    });
    PumpUntil(
        [&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return reading.get();
  }

  static inline ztest::TempDir* busDir_ = nullptr;
  static inline pid_t bus_ = -1;
  static inline std::string oldBus_;

  ztest::TempDir dir_;
  ztest::ScopedEnv env_;
  ztest::SimWindowHarness harness_;
  zwin::ScopedWindowSystem scope_;
  ztest::SimAudioHarness audio_;
  std::shared_ptr<zaudio::SimEndpoint> endpoint_;
  ztest::ClockPump pump_{audio_.Clock(), 5};
  Player player_;
  SkinApp app_;
  std::unique_ptr<MainSkinWindow> window_;
};

// FLAC tags (UTF-8 by definition) made of Latin-1 letters, whose characters taken for bytes would
// be GBK: each shows as tagged in the row, the title line and the overlay.
TEST_F(SkinAppTagTextsTest, WellFormedLatin1TagsShowAsTaggedInTheRowsTheTitleLineAndTheOverlay) {
  ASSERT_TRUE(ztest::HaveTool("playerctl"));
  struct Case {
    std::u16string title, artist, album;
  };
  std::u16string longArtist;
  while (longArtist.size() < 120) longArtist += u"Ä{0}";
  const Case kCases[] = {
      {u"Öö", u"Ää Öö", u"ÄÖÜ"},
      {u"Þú ert", u"Éé", u"Óðinn"},
      {u"Ää Öö", longArtist, u"Öö"},
  };
  OpenWindow();
  std::vector<std::u16string> paths;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    paths.push_back(TaggedFlac("t" + std::to_string(i), c.title, c.artist, c.album));
  }
  ASSERT_EQ(app_.OpenFiles(paths), 0);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(WideToUtf8(c.title));
    const MediaTrackDisplay row = ResolveTrackDisplay(nullptr, paths[i], "en-US");
    EXPECT_EQ(WideToUtf8(row.title), WideToUtf8(c.title));
    EXPECT_EQ(WideToUtf8(row.artist), WideToUtf8(c.artist));
    EXPECT_EQ(WideToUtf8(row.album), WideToUtf8(c.album));

    app_.PlayAtIndex(static_cast<int32_t>(i), 1);
    ASSERT_TRUE(
        PumpUntil([&] { return player_.GetState() == 1 && player_.CurrentPath() == paths[i]; }));
    // Paused, the track stays open while the window answers (the clock of the device runs on).
    player_.Pause();
    ASSERT_TRUE(PumpUntil([&] { return player_.GetState() == 2; }));
    EXPECT_TRUE(PumpUntil([&] { return app_.NowPlayingTitleText() == c.title; }))
        << WideToUtf8(app_.NowPlayingTitleText());
    const std::string want = WideToUtf8(c.title + u"|" + c.artist + u"|" + c.album) + "\n";
    std::string shown;
    EXPECT_TRUE(PumpUntil([&] { return (shown = OverlayTexts()) == want; })) << shown;
  }
}

}  // namespace

}  // namespace skin_app_tag_texts_test
