/*
 * Feeds hand-made tag lists to the ReplayGain gain and peak parsers and checks the two outputs
 * they fill, a presence flag and a number. Tags builds each list, and the tests start the outputs
 * at known values, so that a rejected tag shows up as values left alone.
 */
#include "media/ReplayGainTags.h"

#include <gtest/gtest.h>

namespace replay_gain_tags_test {

namespace {

// Puts the key into the first two fields of the tag and the value into the third.
std::vector<TrackInfoTag> Tags(std::initializer_list<std::pair<const char*, const char*>> kv) {
  std::vector<TrackInfoTag> out;
  for (const auto& [k, v] : kv) out.push_back({k, k, v});
  return out;
}

}  // namespace

// Both limits are accepted: 60 and -60 pass, 60.01 does not. Text after the number is ignored,
// text before it is not. With r128 set, 5 is added, so -2 gives 3.
TEST(ReplayGainTags, GainAcceptsLeadingNumberWithinRange) {
  struct Case {
    const char* value;
    bool r128;
    bool present;
    float gain;
  };
  const Case kCases[] = {
      {"-6.48 dB", false, true, -6.48f}, {"+3.5", false, true, 3.5f},
      {"60", false, true, 60.0f},        {"-60", false, true, -60.0f},
      {"60.01", false, false, 0.0f},     {"dB -3", false, false, 0.0f},
      {"", false, false, 0.0f},          {"inf", false, false, 0.0f},
      {"nan", false, false, 0.0f},       {"-2", true, true, 3.0f},
      {"  1.25", false, true, 1.25f},    {"-7.53 dB", false, true, -7.53f},
      {"61", false, false, 0.0f},        {"abc", false, false, 0.0f},
  };
  for (const auto& c : kCases) {
    bool present = false;
    float gain = 0.0f;
    ReplayGain::ParseGainTag(Tags({{"REPLAYGAIN_TRACK_GAIN", c.value}}), "replaygain_track_gain",
                             c.r128, present, gain);
    EXPECT_EQ(present, c.present) << c.value;
    EXPECT_FLOAT_EQ(gain, c.gain) << c.value;
  }
}

TEST(ReplayGainTags, FirstMatchingKeyWinsAndPresentValueIsKept) {
  auto tags =
      Tags({{"other", "1"}, {"Replaygain_Track_Gain", "bad"}, {"REPLAYGAIN_TRACK_GAIN", "2"}});
  bool present = false;
  float gain = 7.0f;
  // The first matching entry is unreadable: nothing changes, the later one is not consulted.
  ReplayGain::ParseGainTag(tags, "REPLAYGAIN_TRACK_GAIN", false, present, gain);
  EXPECT_FALSE(present);
  EXPECT_EQ(gain, 7.0f);

  // With the flag already set, a readable "4" must not replace the 7.
  present = true;
  ReplayGain::ParseGainTag(Tags({{"k", "4"}}), "k", false, present, gain);
  EXPECT_EQ(gain, 7.0f);
}

TEST(ReplayGainTags, PeakAcceptsFinitePositiveNumbers) {
  struct Case {
    const char* value;
    bool present;
    float peak;
  };
  // 1e40 exceeds the range of float and is refused, as is zero, so the peak stays at 1.
  const Case kCases[] = {{"0.988", true, 0.988f}, {"1.5", true, 1.5f}, {"0", false, 1.0f},
                         {"-0.5", false, 1.0f},   {"x", false, 1.0f},  {"1e40", false, 1.0f}};
  for (const auto& c : kCases) {
    bool present = false;
    float peak = 1.0f;
    ReplayGain::ParsePeakTag(Tags({{"replaygain_track_peak", c.value}}), "REPLAYGAIN_TRACK_PEAK",
                             present, peak);
    EXPECT_EQ(present, c.present) << c.value;
    EXPECT_FLOAT_EQ(peak, c.peak) << c.value;
  }
}

}  // namespace replay_gain_tags_test
