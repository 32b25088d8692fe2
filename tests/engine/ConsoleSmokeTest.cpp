// The console program plays a generated track to ALSA's null device and exits 0.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/AudioFixtures.h"
#include "support/TempDir.h"

namespace {

std::filesystem::path ProgramPath() {
  if (const char* bin = std::getenv("ZELVO_TEST_BIN"))
    return std::filesystem::path(bin) / "bin/zelvo";
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "zelvo";
}

TEST(ConsoleSmokeTest, PlaysATrackToTheNullDeviceWithBannerAndProgress) {
  const std::filesystem::path program = ProgramPath();
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no console program at " << program;
  ztest::TempDir dir;
  const auto flac = dir / "one.flac";
  ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i \"sine=f=440:d=1:r=44100\" -ac 2 -c:a flac \"" +
                               flac.string() + "\""));
  const std::string cmd =
      "\"" + program.string() + "\" --device null \"" + flac.string() + "\" 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("正在播放: " + flac.string()), std::string::npos) << out;
  EXPECT_NE(out.find("输出     : "), std::string::npos) << out;
  EXPECT_NE(out.find("进度     : 00:01 / 00:01 |########################| 100%"), std::string::npos)
      << out;
  EXPECT_NE(out.find("播放结束"), std::string::npos) << out;
}

}  // namespace
