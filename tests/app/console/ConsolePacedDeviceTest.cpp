// The console player through the paced ALSA test device (a device of the tests' own that plays
// at the pace of the clock and counts its under-runs), as the default device of a home of its
// own: shared and exclusive streams of 16-bit and 24-bit FLAC play the whole track through it.
// Whether a play under-runs depends on the machine's load: the benchmark bench_paced_playback
// counts that.

#include <gtest/gtest.h>

#include <string>

#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/PacedAlsaDevice.h"
#include "support/TempDir.h"

namespace {

TEST(ConsolePacedDevice, SharedAndExclusiveStreamsPlayTheWholeTrackThroughIt) {
  ztest::TempDir dir;
  const ztest::PacedAlsaDevice device(dir / "home", ztest::ConsoleProgram("zelvo").parent_path());
  ASSERT_TRUE(device.ModuleBuilt());
  struct Case {
    int rate;
    const char* sampleFormat;  // ffmpeg's: s16, or s32 for 24 bits
    const char* options;
  };
  const Case cases[] = {
      {44100, "s16", ""},
      {96000, "s32 -bits_per_raw_sample 24", "--exclusive"},
  };
  constexpr double kSeconds = 0.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " " + c.options);
    const std::string flac = (dir / ("tone" + std::to_string(c.rate) + ".flac")).string();
    ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=" +
                                 std::to_string(c.rate) + ":duration=" + std::to_string(kSeconds) +
                                 " -ac 2 -c:a flac -sample_fmt " + c.sampleFormat + " \"" + flac +
                                 "\""));
    device.Clear();
    std::string out;
    const int status =
        ztest::RunCommand(device.CommandPrefix() + ztest::Quoted(ztest::ConsoleProgram("zelvo")) +
                              " --console " + c.options + " \"" + flac + "\"",
                          out);
    ASSERT_EQ(status, 0) << out;
    const ztest::PacedAlsaDevice::Report report = device.Read();
    ASSERT_GE(report.closes, 1) << out;
    EXPECT_GE(report.starts, 1u);
    // The track, and the silence the stream starts with.
    EXPECT_GE(report.frames, static_cast<uint64_t>(c.rate * kSeconds)) << out;
    EXPECT_LT(report.frames, static_cast<uint64_t>(c.rate * (kSeconds + 0.5))) << out;
  }
}

}  // namespace
