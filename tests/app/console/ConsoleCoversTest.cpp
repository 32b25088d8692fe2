/*
 * Drives the console's cover command through its options struct and checks the exit code and the
 * captured stdout. A probe reports the picture chosen for a track or the reason there is none, a
 * cache clear reports a count, and a cover request prints stage, source and size and can write a
 * thumbnail. The command gets no data folder as an argument, so each test first points
 * LOCALAPPDATA at its own temporary folder.
 */
#include "app/console/ConsoleCovers.h"

#include <gtest/gtest.h>

#include "support/CatalogFixture.h"
#include "support/ImageFixtures.h"
#include "support/TempDir.h"

namespace {

TEST(ConsoleCovers, ProbePrintsThePictureOrTheReasonAndClearingPrintsTheCount) {
  ztest::TempDir dir;
  ztest::ScopedEnv env("LOCALAPPDATA", dir.Str().c_str());
  ztest::TestCatalog catalog("");
  const auto album = dir / "Moonrise";
  // One byte is no real audio and holds no embedded picture, so the cover has to come from the
  // image beside it.
  ztest::WriteFile(album / "01 a.flac", "x");
  ztest::WriteFile(album / "front.png",
                   ztest::EncodePng(ztest::MakeFewColours(20, 10, 3), ztest::PngVariant::Rgba8));

  ConsoleCoverOptions o;
  o.probeFile = (album / "01 a.flac").string();
  o.target = "album";
  o.album = "Moonrise";
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunConsoleCoverCommand(o), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("front.png score=1100 size=20x10 candidates=13\n"), std::string::npos) << out;
  EXPECT_NE(out.find("identity: accept"), std::string::npos) << out;

  // File and picture stay the same and only the expected album changes, so the rejection comes
  // from the name.
  o.album = "Other";  // the picture does not pass the identity check
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunConsoleCoverCommand(o), 1);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("no cover: all_candidates_failed\nidentity: reject"), std::string::npos)
      << out;

  // Starting from fresh options keeps the earlier album and target out of this probe. The folder
  // is never created, so it offers no picture.
  o = {};
  o.probeFile = (dir / "empty" / "x.flac").string();
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunConsoleCoverCommand(o), 1);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("no cover: no_unambiguous_candidate"), std::string::npos) << out;

  o = {};
  o.cacheClear = "all";
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunConsoleCoverCommand(o), 0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("cover cache all: cleared, catalogue rows invalidated: 0"), std::string::npos)
      << out;
}

}  // namespace

namespace {

TEST(ConsoleCovers, MainCoverRequestPrintsStageSourceAndSize) {
  ztest::TempDir dir;
  ztest::ScopedEnv env("LOCALAPPDATA", dir.Str().c_str());
  ztest::TestCatalog catalog("");
  const auto album = dir / "Moonrise";
  ztest::WriteFile(album / "01 a.flac", "x");
  ztest::WriteFile(album / "cover.png",
                   ztest::EncodePng(ztest::MakeFewColours(20, 10, 3), ztest::PngVariant::Rgba8));
  ConsoleCoverOptions o;
  o.coverFile = (album / "01 a.flac").string();
  o.album = "Moonrise";
  o.offline = true;
  o.thumbnailPath = (dir / "thumb.png").string();
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunConsoleCoverCommand(o), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  // Compares the whole output, so any additional line would fail the test.
  EXPECT_EQ(out, "cover: album source=" + (album / "cover.png").string() + " 20x10\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "thumb.png"));

  // A second run answers from the catalogue; another album beside no picture finds nothing.
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunConsoleCoverCommand(o), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), out);
  o.coverFile = (dir / "elsewhere" / "x.flac").string();
  o.album = "Elsewhere";
  // Without this the request would still name the thumbnail file of the first run.
  o.thumbnailPath.clear();
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunConsoleCoverCommand(o), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "cover: none\n");
}

}  // namespace
