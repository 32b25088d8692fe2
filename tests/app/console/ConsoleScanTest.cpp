// The console's library scan: the program run on 30 generated files reports 30 tracks and every
// file it set aside under its reason, then the library's file types and bit-rate classes; a scan
// (or a rescan) whose writes the disk refuses ends with the reason, which the library keeps.
#include "app/console/ConsoleScan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "library/MediaLibrary.h"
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
  // Files too small to hold a track are set aside, and so are files without playable audio; the
  // report names each under its reason.
  for (int i = 0; i < 5; ++i)
    ztest::WriteFile(dir / "music" / ("tiny" + std::to_string(i) + ".flac"), "fLaC");
  ztest::WriteFile(dir / "music" / "noise.mp3", std::string(6000, 'x'));
  ztest::WriteFile(dir / "music" / "page.flac", "<!DOCTYPE html><html>" + std::string(5980, ' '));
  std::string tagOnly("ID3\x03\x00\x00\x00\x00\x2E\x66", 10);  // a tag of 5990 bytes
  tagOnly.append(5990, '\0');
  ztest::WriteFile(dir / "music" / "tags.mp3", tagOnly);
  std::string out;
  EXPECT_EQ(RunCommand("LC_ALL=zh_CN.UTF-8 LOCALAPPDATA=" + Quoted(dir.Path()) + " " +
                           Quoted(program) + " --scan " + Quoted(dir / "music"),
                       out),
            0)
      << out;
  EXPECT_NE(out.find("曲目 30 首，读取标签 30 个，用时 "), std::string::npos) << out;
  EXPECT_LT(out.find("用时 "), out.find("文件类型：")) << out;
  EXPECT_NE(out.find("\n已跳过 5 个文件：小于 5 KB\n  "), std::string::npos) << out;
  // Each file on the line after its reason's, the reasons in their order.
  size_t at = 0;
  for (const auto& [reason, name] :
       {std::pair{"已跳过 1 个文件：是以音频文件名保存的网页或 XML 文档\n", "/page.flac\n"},
        std::pair{"已跳过 1 个文件：只有标签，没有音频\n", "/tags.mp3\n"},
        std::pair{"已跳过 1 个文件：没有可播放的音频\n", "/noise.mp3\n"}}) {
    at = out.find(reason, at);
    ASSERT_NE(at, std::string::npos) << reason << out;
    at += std::strlen(reason);
    EXPECT_EQ(out.find(name, at), out.find('\n', at) - std::strlen(name) + 1) << name << out;
  }
  EXPECT_NE(out.find("\n音频文件 38 个：曲目 30 首，已跳过 8 个\n"), std::string::npos) << out;
  // The classes by the names the library panes give them.
  EXPECT_NE(out.find("文件类型：\n  FLAC  30\n码率：\n  无损  30\n"), std::string::npos) << out;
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

// A rescan on a disk that is full cannot even save its folders: it ends like a scan that could not
// save what it found, and the library keeps the reason for the next look at it.
TEST(ConsoleScanTest, ARescanOnAFullDiskExitsWithTheReasonAndTheLibraryKeepsIt) {
  constexpr int kExitNotSaved = 3;
  using namespace tagtest;
  ztest::TempDir dir;
  ztest::ScopedEnv appData("LOCALAPPDATA", dir.Str().c_str());
  for (int i = 0; i < 20; ++i)
    ztest::WriteFile(dir / "music" / ("Track " + std::to_string(i) + ".flac"),
                     FlacFile({{0, StreamInfoBody()},
                               {4, VorbisCommentBody("zelvo", {"TITLE=T" + std::to_string(i),
                                                               "ARTIST=Kit Lane", "ALBUM=Dusk"})},
                               {1, std::string(3000, '\0')}},
                              FlacAudio()));
  const volatile std::sig_atomic_t never = 0;
  SetUiLanguage("en-US");
  testing::internal::CaptureStdout();
  const int first = RunScanCommand({(dir / "music").string()}, false, &never);
  testing::internal::GetCapturedStdout();
  int rc = 0;
  std::string err;
  {
    ztest::ScopedFullDiskVfs full(0);  // not a byte more
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    rc = RunScanCommand({(dir / "music").string()}, false, &never);
    testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(first, 0);
  EXPECT_EQ(rc, kExitNotSaved) << err;
  EXPECT_EQ(err, "zelvo: the scan could not be saved: database or disk is full\n");
  MediaLibrary library;
  EXPECT_EQ(library.ScanFailure(), "database or disk is full");
  // The reason is kept as a code and said in the language of whoever looks.
  SetUiLanguage("de-DE");
  EXPECT_EQ(library.TakeUntoldScanFailure(), "Datenbank oder Datenträger ist voll");
  SetUiLanguage("zh-CN");
}

// Two console scans at once on one data folder: the second waits for the library while the first
// writes, both end well with the library whole, and neither leaves a failure behind for the next
// start to tell and finish.
TEST(ConsoleScanTest, TwoScansAtOnceBothEndWellWithTheLibraryWhole) {
  constexpr int kFiles = 300;
  const fs::path program = ztest::ConsoleProgram("zelvo");
  ASSERT_TRUE(fs::exists(program)) << program;
  using namespace tagtest;
  ztest::TempDir dir;
  for (int i = 0; i < kFiles; ++i) {
    const std::string title = "Track " + std::to_string(i);
    ztest::WriteFile(dir / "music" / ("disc" + std::to_string(i % 10)) / (title + ".flac"),
                     FlacFile({{0, StreamInfoBody()},
                               {4, VorbisCommentBody("zelvo", {"TITLE=" + title, "ARTIST=Kit Lane",
                                                               "ALBUM=Disc " + std::to_string(i)})},
                               {1, std::string(3000, '\0')}},
                              FlacAudio()));
  }
  const std::string scan = "env -u DISPLAY LC_ALL=C.UTF-8 LOCALAPPDATA=" + Quoted(dir.Path()) +
                           " " + Quoted(program) + " --scan " + Quoted(dir / "music");
  // Both started before either is waited for; each one's status and output after it ends.
  std::string out;
  ASSERT_EQ(RunCommand(scan + " >" + Quoted(dir / "one.txt") + " 2>&1 & one=$!; " + scan + " >" +
                           Quoted(dir / "two.txt") + " 2>&1 & two=$!; wait $one; a=$?; " +
                           "wait $two; echo \"$a $?\"",
                       out),
            0)
      << out;
  const std::string one = ztest::ReadFile(dir / "one.txt");
  const std::string two = ztest::ReadFile(dir / "two.txt");
  EXPECT_EQ(out, "0 0\n") << one << "\n" << two;
  for (const std::string& run : {one, two}) {
    EXPECT_NE(run.find(std::to_string(kFiles) + " tracks, "), std::string::npos) << run;
    EXPECT_EQ(run.find("zelvo: "), std::string::npos) << run;
  }
  ztest::ScopedEnv appData("LOCALAPPDATA", dir.Str().c_str());
  MediaLibrary library;
  {
    std::lock_guard<std::mutex> lock(library.Mutex());
    ASSERT_TRUE(library.Open()) << library.LastError();
  }
  EXPECT_EQ(library.TrackCount(), kFiles);
  EXPECT_EQ(library.ScanFailure(), "");
  EXPECT_FALSE(library.ScanToFinish());
  EXPECT_EQ(library.TakeUntoldScanFailure(), "");
}

}  // namespace
