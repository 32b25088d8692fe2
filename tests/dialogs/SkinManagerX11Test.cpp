// The skin manager and the audio-device report on the X display, light and dark, once the
// catalogue has loaded: what xwd reads back from the server equals the dialog's own render within
// 2 per channel. The captures are left in build/test-output/dialogs for a look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "DialogCapture.h"
#include "SkinFoldersHost.h"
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
#include "support/ZipFixtures.h"

namespace skin_manager_x11_test {

namespace {

namespace fs = std::filesystem;

using Host = dialogtest::SkinFoldersHost;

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
  dialogtest::ExpectDialogsShowWhatTheyRender(
      system, {
                  {"skins",
                   [&] {
                     SkinManagerDialog dialog(host, server.Url("/cat/"),
                                              SkinManagerController::FetchMode::Inline);
                     dialog.RunModal(0);
                   }},
                  {"devices", [] { ShowAudioDeviceReport(0, {}); }},
              });
}

}  // namespace skin_manager_x11_test
