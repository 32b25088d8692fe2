/*
 * Runs the resolve command on tagged, untagged and absent files and checks the printed titles,
 * artists and exit status. The command's first argument picks the language of the artist names,
 * while SetUiLanguage fixes that of the labels. Each output capture is collected before the next
 * one starts, as the test library requires.
 */
#include "app/console/ConsoleResolve.h"

#include <gtest/gtest.h>

#include "foundation/Localization.h"
#include "support/CatalogFixture.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace console_resolve_test {

namespace {

using namespace tagtest;

TEST(ConsoleResolve, PrintsTitlesAndArtistsAsTheListsShowThem) {
  ztest::TestCatalog catalog(R"({"artists":[
    {"name":"周杰伦","aliases":["周杰倫","Jay Chou"]},{"name":"费玉清","aliases":["費玉清"]}]})");
  ztest::TempDir dir;
  const auto tagged = dir / "a.mp3";
  // One artist field holds two names joined by "&"; the output must show them as two artists, each
  // looked up in the catalog.
  ztest::WriteFile(tagged, Id3Tag(Frame("TPE1", Utf16Text(u"周杰伦&费玉清")) +
                                  Frame("TIT2", Utf16Text(u"千里之外"))) +
                               Mp3Audio(4));
  // Without tags, the folder supplies the artist and the file name the title, with the leading "01
  // - " removed.
  const auto untagged = dir / "周杰伦" / "01 - 晴天.mp3";
  ztest::WriteFile(untagged, Mp3Audio(4));

  SetUiLanguage("en-US");  // the labels' language
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunResolveCommand("zh-TW", {tagged.string(), untagged.string()}), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  Title    千里之外\n  Artists  周杰倫 + 費玉清\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("  Title    晴天\n  Artists  周杰倫\n"), std::string::npos) << out;

  testing::internal::CaptureStdout();
  EXPECT_EQ(RunResolveCommand("system", {tagged.string()}), 0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  Artists  周杰伦 + 费玉清\n"), std::string::npos) << out;

  testing::internal::CaptureStdout();
  // The names are still worked out from the path, but the absent file turns the status to 1. An
  // empty file list gives 2.
  EXPECT_EQ(RunResolveCommand("en-US", {(dir / "周杰伦 - 晴天.mp3").string()}), 1);  // missing
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  Title    晴天\n  Artists  Jay Chou\n"), std::string::npos) << out;
  EXPECT_EQ(RunResolveCommand("system", {}), 2);
}

}  // namespace

}  // namespace console_resolve_test
