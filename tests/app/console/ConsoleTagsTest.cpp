#include "app/console/ConsoleTags.h"

#include <gtest/gtest.h>

#include "metadata/TagService.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace console_tags_test {

namespace {

using namespace tagtest;

TEST(ConsoleTags, SetsTagsAndPrintsThem) {
  ztest::TempDir dir;
  const auto file = dir / "song.mp3";
  ztest::WriteFile(file, Id3Tag(Frame("TPE1", Latin1Text("Band"))) + Mp3Audio(4));
  ASSERT_EQ(RunSetTagCommand({"title=Blue", "rating=4", "track=2"}, {file.string()}), 0);
  ASSERT_EQ(RunSetTagCommand({"rating=7"}, {file.string()}), 0);
  TrackTags t;
  ASSERT_TRUE(ReadFileTags(W(file), t, nullptr, false));
  EXPECT_EQ(*t.title, u"Blue");
  EXPECT_EQ(*t.artist, u"Band");
  EXPECT_EQ(t.trackNumber, 2);
  EXPECT_EQ(t.rating, 5);

  testing::internal::CaptureStdout();
  EXPECT_EQ(RunTagsCommand({file.string()}), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  title        Blue\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  bitrate      128\n"), std::string::npos) << out;

  EXPECT_EQ(RunSetTagCommand({"colour=red"}, {file.string()}), 2);
  EXPECT_EQ(RunSetTagCommand({"title"}, {file.string()}), 2);
  EXPECT_EQ(RunTagsCommand({(dir / "missing.mp3").string()}), 1);
  EXPECT_EQ(RunTagsCommand({}), 2);
}

}  // namespace

}  // namespace console_tags_test
