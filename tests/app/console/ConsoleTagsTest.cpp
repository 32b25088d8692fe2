#include "app/console/ConsoleTags.h"

#include <gtest/gtest.h>

#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "metadata/TagService.h"
#include "platform/fs/FaultInjector.h"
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

// Another program renames its own version over the file while --set-tag copies it: the command
// fails naming the reason, and the other program's version stays with no temporary beside it.
TEST(ConsoleTags, AFileReplacedDuringTheSaveFailsAndKeepsTheReplacement) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  const auto file = dir / "big.flac";
  ztest::WriteFile(file, FlacFile({{0, StreamInfoBody()}, {4, VorbisCommentBody("v", {"TITLE=T"})}},
                                  FlacAudio() + std::string(300000, '\x55')));
  const std::string replacement = "fLaC and the other program's bytes";
  bool replaced = false;
  testing::internal::CaptureStderr();
  {
    zfs::ScopedFaultInjector hook([&](zfs::FsOp op, std::u16string_view path) {
      if (op == zfs::FsOp::Flush && !replaced &&
          WideToUtf8(path).find(".zelvo-tmp.") != std::string::npos) {
        ztest::WriteFile(dir / "new", replacement);
        std::filesystem::rename(dir / "new", file);
        replaced = true;
      }
      return 0;
    });
    EXPECT_EQ(RunSetTagCommand({"title=X", "lyrics=" + std::string(20000, 'l')}, {file.string()}),
              1);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(replaced);
  EXPECT_NE(
      err.find("zelvo: " + file.string() + ": " + LocalizeUtf8("msg.tag_file_changed") + "\n"),
      std::string::npos)
      << err;
  EXPECT_EQ(ztest::ReadFile(file), replacement);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace

}  // namespace console_tags_test
