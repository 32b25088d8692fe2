/*
 * Generates two one-second stereo FLAC tones, runs the ReplayGain scan over one without writing
 * and over the other with writing, and reads each file's tags back through a newly opened decoder,
 * so the checks see what is stored in the file.
 */
#include "app/console/ConsoleDsp.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "lib/text/Utf.h"
#include "media/FFmpegAudioDecoder.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

namespace {

// The value of a tag of the decoded file, compared without case; empty when absent.
std::string TagValue(const std::filesystem::path& file, std::string key) {
  FFmpegAudioDecoder d;
  if (!d.Open(Utf8ToWide(file.string()))) return {};
  for (const TrackInfoTag& t : d.GetTrackInfo().tags) {
    std::string k = t.key;
    // Only the file's own key is put into capitals, so the caller must pass its key in capitals
    // already. The unsigned char parameter keeps bytes above 0x7F from reaching toupper as
    // negative values.
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::toupper(c); });
    if (k == key) return t.value;
  }
  return {};
}

TEST(ConsoleDsp, ScanWritesTheMeasuredGainsIntoTheTagsOnlyWhenAsked) {
  ztest::TempDir dir;
  const auto plain = dir / "plain.flac";
  const auto written = dir / "written.flac";
  for (const auto& f : {plain, written})
    ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i \"sine=frequency=997:duration=1\" -ac 2 \"" +
                                 f.string() + "\""));
  ASSERT_EQ(RunReplayGainScan({plain.string()}, false), 0);
  EXPECT_EQ(TagValue(plain, "REPLAYGAIN_TRACK_GAIN"), "");
  ASSERT_EQ(RunReplayGainScan({written.string()}, true), 0);
  const std::string gain = TagValue(written, "REPLAYGAIN_TRACK_GAIN");
  EXPECT_NE(gain.find(" dB"), std::string::npos) << gain;
  EXPECT_NE(TagValue(written, "REPLAYGAIN_TRACK_PEAK"), "");
}

}  // namespace
