// The skin manager and the audio-device report on the X display, light and dark, once the
// catalogue has loaded: what xwd reads back from the server equals the dialog's own render within
// 2 per channel. The captures are left in build/test-output/dialogs for a look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "dialogs/AudioDeviceReportDialog.h"
#include "dialogs/DialogWindow.h"
#include "dialogs/SkinManagerDialog.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "skin/SkinFolders.h"
#include "support/LoopbackHttpServer.h"
#include "support/SimAudioHarness.h"
#include "support/TempDir.h"
#include "support/XwdImage.h"
#include "support/ZipFixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMaxChannelDifference = 2;
constexpr uint32_t kTickMs = 50;
constexpr int kSettleTicks = 4;

fs::path OutputFolder() {
  const char* bin = std::getenv("ZELVO_TEST_BIN");
  return (bin ? fs::path(bin) : fs::current_path()) / "test-output" / "dialogs";
}

class Host final : public SkinManagerHost {
 public:
  explicit Host(SkinFolders folders) : folders_(std::move(folders)) {}
  std::vector<std::u16string> AvailableSkins() override { return ListAvailableSkins(folders_); }
  std::u16string SkinPath(std::u16string_view id) override { return ResolveSkinPath(folders_, id); }
  std::u16string LoadedSkinId() override { return u"Ink"; }
  bool ApplySkin(const std::u16string&, bool* shown) override {
    *shown = false;
    return true;
  }
  std::u16string UserFolder() override { return folders_.user; }

 private:
  SkinFolders folders_;
};

// Waits some ticks for the dialog's frame, then compares the server's pixels with the render.
struct Checker : zwin::WindowHandler {
  zwin::X11WindowSystem* system = nullptr;
  std::string name;
  int ticks = 0;
  int worst = -1;
  std::string error;
  void OnTimer(zwin::WindowHandle, uint64_t) override {
    DialogWindow* d = DialogWindow::Active();
    if (!d || ++ticks < kSettleTicks) return;
    system->Sync();
    fs::create_directories(OutputFolder());
    ztest::XwdImage shown;
    if (ztest::CaptureXwd(system->NativeId(d->Window()),
                          (OutputFolder() / (name + ".xwd")).string(), &shown, &error)) {
      std::vector<uint8_t> rendered;
      int32_t w = 0;
      int32_t h = 0;
      d->Render(&rendered, &w, &h);
      if (w == shown.width && h == shown.height) {
        worst = ztest::WorstDifferenceOver(
            shown,
            [&](int32_t x, int32_t y) {
              const uint8_t* p = &rendered[(static_cast<size_t>(y) * w + x) * 4];
              return (static_cast<uint32_t>(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
            },
            0);
      } else {
        error = "size " + std::to_string(shown.width) + "x" + std::to_string(shown.height);
      }
    }
    d->End(kDialogCancel);
  }
};

}  // namespace

TEST(SkinDialogsX11, ShowWhatTheyRenderLightAndDark) {
  std::string why;
  ASSERT_TRUE(zwin::X11WindowSystem::Available(&why)) << why;
  setenv("no_proxy", "127.0.0.1", 1);
  ztest::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  ztest::HttpResponse catalogue;
  catalogue.body = R"({ "format": "zelvo-skin-catalog/1", "skins": [
      { "id": "Ink", "md5": "00000000000000000000000000000000", "sizeBytes": 2400000 },
      { "id": "Neo", "title": "新皮肤 Neo", "version": "2.1", "author": "Z", "sizeBytes": 5300 } ] })";
  server.Serve("/cat/catalog.json", catalogue);
  ztest::TempDir tmp;
  fs::create_directories(tmp / "user");
  fs::create_directories(tmp / "builtin");
  ASSERT_TRUE(ztest::WriteZipFixture(
      (tmp / "user" / "Ink.zip").string(),
      {{"skin.json", "{ \"format\": \"zelvo-skin/1\", \"title\": \"Ink\" }"}, {"theme.css", ""}}));
  Host host({Utf8ToWide((tmp / "user").string()), Utf8ToWide((tmp / "builtin").string())});
  ztest::SimAudioHarness audio;  // the report lists the simulated devices
  zaudio::SimEndpointConfig speakers;
  speakers.id = u"{sim}.spk";
  speakers.name = u"Speakers";
  audio.AddEndpoint(speakers);

  SetUiLanguage("zh-CN");
  zsys::SteadyClock clock;
  zwin::X11WindowSystem system(clock);
  ASSERT_TRUE(system.Started()) << system.LastError();
  zwin::ScopedWindowSystem scope(system);
  system.RegisterClass({"checker", false});
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"skins",
       [&] {
         SkinManagerDialog dialog(host, server.Url("/cat/"),
                                  SkinManagerController::FetchMode::Inline);
         dialog.RunModal(0);
       }},
      {"devices", [] { ShowAudioDeviceReport(0, {}); }},
  };
  for (const bool dark : {false, true}) {
    SetDialogsDarkOverride(dark);
    for (const Case& c : cases) {
      auto checker = std::make_shared<Checker>();
      checker->system = &system;
      checker->name = std::string(c.name) + (dark ? "-dark" : "-light");
      zwin::WindowParams params;
      params.className = "checker";
      params.rect = {0, 0, 1, 1};
      const zwin::WindowHandle driver = system.Create(params, checker);
      system.SetTimer(driver, 1, kTickMs);
      c.run();
      system.Destroy(driver);
      EXPECT_GE(checker->worst, 0) << checker->name << " " << checker->error;
      EXPECT_LE(checker->worst, kMaxChannelDifference) << checker->name;
    }
  }
  SetDialogsDarkOverride(std::nullopt);
}
