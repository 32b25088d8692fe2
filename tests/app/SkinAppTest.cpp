// The interim application object: a skin that does not load leaves the built-in skin in use and
// says which skin failed and why, touching no file; a track that cannot be opened is skipped with
// a log line.

#include "app/SkinApp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/Player.h"
#include "lib/text/Utf.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace fs = std::filesystem;

namespace {

// Every file below root with its size, to show a failed load changed nothing.
std::vector<std::pair<std::string, uintmax_t>> Listing(const fs::path& root) {
  std::vector<std::pair<std::string, uintmax_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.emplace_back(e.path().string(), e.is_regular_file() ? e.file_size() : 0);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SkinApp, ASkinThatDoesNotLoadLeavesTheBuiltInSkin) {
  if (!fs::exists(WideToUtf8(SkinApp::BuiltInSkinPath())))
    GTEST_SKIP() << "the built-in skin is not built";
  ztest::TempDir dir;
  const fs::path broken = dir / "broken";
  fs::create_directories(broken);
  ztest::WriteFile(broken / "skin.json",
                   "{\"format\": \"zelvo-skin/1\", \"id\": \"broken\", \"stylesheet\": "
                   "\"theme.css\"}");
  ztest::WriteFile(broken / "theme.css", "main.window { width: ; height 12px; {{{");
  const fs::path zip = dir / "plain.zip";
  ASSERT_TRUE(ztest::WriteZipFixture(zip.string(), {{"readme.txt", "no skin here"}}));
  const fs::path missing = dir / "missing";

  for (const fs::path& path : {broken, zip, missing}) {
    SCOPED_TRACE(path.string());
    const auto before = Listing(dir.Path());
    SkinApp app;
    std::u16string failure;
    EXPECT_FALSE(app.LoadSkin(path.u16string(), &failure));
    EXPECT_EQ(failure.rfind(path.u16string() + u": ", 0), 0u) << WideToUtf8(failure);
    EXPECT_GT(failure.size(), path.u16string().size() + 2);  // a reason follows
    EXPECT_TRUE(app.Skin()->package.loaded);
    EXPECT_NE(app.Skin()->package.FindVisual("main.window"), nullptr);
    EXPECT_EQ(Listing(dir.Path()), before);
  }
}

TEST(SkinApp, TracksThatCannotBeOpenedAreSkippedWithALogLine) {
  ztest::TempDir dir;
  const fs::path bad = dir / "not-audio.flac";
  ztest::WriteFile(bad, "this is not a flac file");
  Player player;
  SkinApp app;
  app.SetPlayer(&player);
  const int32_t first =
      app.OpenFiles({bad.u16string(), (dir / "missing.flac").u16string()});
  ASSERT_EQ(first, 0);
  testing::internal::CaptureStderr();
  app.PlayAtIndex(first, 1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("not-audio.flac"), std::string::npos) << log;
  EXPECT_NE(log.find("missing.flac"), std::string::npos) << log;
  EXPECT_FALSE(app.Playback().open);
  player.Shutdown(1000);
}

}  // namespace
