// The console's library scan: the program run on 30 generated files reports 30 tracks and the
// files it set aside, then the library's file types and bit-rate classes; a scan whose writes the
// disk refuses ends with the reason.
#include "app/console/ConsoleScan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/Localization.h"
#include "support/ConsoleRun.h"
#include "support/FullDiskVfs.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using ztest::Quoted;
using ztest::RunCommand;

TEST(ConsoleScanTest, ScanningThirtyFilesReportsThirtyTracks) {
  const fs::path program = ztest::ConsoleProgram("zelvo");
  if (!fs::exists(program)) GTEST_SKIP() << "no console program at " << program;
  using namespace tagtest;
  ztest::TempDir dir;
  for (int i = 0; i < 30; ++i) {
    const std::string title = "Track " + std::to_string(i);
    ztest::WriteFile(dir / "music" / ("disc" + std::to_string(i % 3)) / (title + ".flac"),
                     FlacFile({{0, StreamInfoBody()},
                               {4, VorbisCommentBody("zelvo", {"TITLE=" + title, "ARTIST=Kit Lane",
                                                               "ALBUM=Blue Hours"})},
                               {1, std::string(3000, '\0')}},
                              FlacAudio()));
  }
  ztest::WriteFile(dir / "music" / "cover.jpg", "not audio");
  // Files too small to hold a track are set aside, and the report says so.
  for (int i = 0; i < 5; ++i)
    ztest::WriteFile(dir / "music" / ("tiny" + std::to_string(i) + ".flac"), "fLaC");
  std::string out;
  EXPECT_EQ(RunCommand("LC_ALL=zh_CN.UTF-8 LOCALAPPDATA=" + Quoted(dir.Path()) + " " +
                           Quoted(program) + " --scan " + Quoted(dir / "music"),
                       out),
            0)
      << out;
  EXPECT_NE(out.find("曲目 30 首，读取标签 30 个，用时 "), std::string::npos) << out;
  EXPECT_LT(out.find("用时 "), out.find("文件类型：")) << out;
  EXPECT_NE(out.find("\n已跳过 5 个文件：小于 5 KB\n"), std::string::npos) << out;
  EXPECT_NE(out.find("文件类型：\n  flac  30\n码率：\n  lossless  30\n"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(dir / "Zelvo Music Suite" / "media-library.db"));

  out.clear();
  EXPECT_EQ(
      RunCommand("LOCALAPPDATA=" + Quoted(dir.Path()) + " " + Quoted(program) + " --scan", out), 2)
      << out;
}

// The library's files may grow to hold the schema and a few batches, not the whole scan.
TEST(ConsoleScanTest, AScanOnADiskThatFillsExitsWithTheReason) {
  constexpr int kFiles = 300;
  constexpr int64_t kFileLimit = 600 * 1024;
  constexpr int kExitNotSaved = 3;
  using namespace tagtest;
  ztest::TempDir dir;
  ztest::ScopedEnv appData("LOCALAPPDATA", dir.Str().c_str());
  for (int i = 0; i < kFiles; ++i) {
    const std::string title = "Track " + std::to_string(i);
    ztest::WriteFile(dir / "music" / ("disc" + std::to_string(i % 10)) / (title + ".flac"),
                     FlacFile({{0, StreamInfoBody()},
                               {4, VorbisCommentBody("zelvo", {"TITLE=" + title, "ARTIST=Kit Lane",
                                                               "ALBUM=Disc " + std::to_string(i)})},
                               {1, std::string(3000, '\0')}},
                              FlacAudio()));
  }
  const volatile std::sig_atomic_t never = 0;
  ztest::ScopedFullDiskVfs full(kFileLimit);
  SetUiLanguage("en-US");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int rc = RunScanCommand({(dir / "music").string()}, false, &never);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  SetUiLanguage("zh-CN");
  EXPECT_GT(full.Refused(), 0);
  EXPECT_EQ(rc, kExitNotSaved) << out << err;
  EXPECT_NE(err.find("zelvo: the scan could not be saved: database or disk is full\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(out.find(" tracks, "), std::string::npos) << out;
}

}  // namespace
