#include "engine/ReplayGainAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "support/TempDir.h"

namespace {

constexpr int32_t kRate = 48000;

// A stereo 32-bit float WAV file of frames frames of a 997 Hz sine at amplitude (0: silence). The
// phase is reduced in integers, so the sine reaches exactly +-amplitude.
void WriteSineWav(const std::filesystem::path& path, int32_t frames, float amplitude) {
  std::vector<float> samples(static_cast<size_t>(frames) * 2);
  for (int32_t i = 0; i < frames; ++i) {
    const int64_t phase = (997LL * i) % kRate;
    const float s = amplitude * std::sin(static_cast<float>(2.0 * M_PI * phase / kRate));
    samples[2 * i] = samples[2 * i + 1] = s;
  }
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * sizeof(float));
  std::string wav = "RIFF";
  auto u32 = [&](uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
  u32(36 + dataBytes);
  wav += "WAVEfmt ";
  u32(16);
  u16(3);  // IEEE float
  u16(2);
  u32(kRate);
  u32(kRate * 8);
  u16(8);
  u16(32);
  wav += "data";
  u32(dataBytes);
  wav.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
  ztest::WriteFile(path, wav);
}

TEST(ReplayGainAnalysisTest, MeasuresTrackGainAndPeak) {
  ztest::TempDir dir;
  struct Case {
    const char* name;
    int32_t frames;
    float amplitude;
    float gain;
    float peak;
  };
  const Case cases[] = {
      {"full.wav", 3 * kRate, 1.0f, -14.99f, 1.0f},
      {"half.wav", 3 * kRate, 0.5f, -8.97f, 0.5f},
      {"silence.wav", 3 * kRate, 0.0f, 0.0f, 1.0f},     // a peak of 0 reads as 1
      {"short.wav", kRate * 3 / 10, 1.0f, 0.0f, 1.0f},  // 300 ms: no whole block
  };
  for (const Case& c : cases) {
    WriteSineWav(dir / c.name, c.frames, c.amplitude);
    ReplayGainValues v;
    std::string error;
    ASSERT_TRUE(ReplayGain::AnalyzeFile(Utf8ToWide((dir / c.name).string()), v, &error))
        << c.name << ": " << error;
    EXPECT_TRUE(v.hasTrackGain && v.hasTrackPeak) << c.name;
    EXPECT_NEAR(v.trackGain, c.gain, 0.005) << c.name;
    EXPECT_FLOAT_EQ(v.trackPeak, c.peak) << c.name;
    EXPECT_FALSE(v.hasAlbumGain);
  }
}

TEST(ReplayGainAnalysisTest, RefusesWhatIsNoLocalFile) {
  struct Case {
    std::u16string path;
    const char* kind;
  };
  const Case cases[] = {
      {u"", "skip"},
      {u"cd-audio://D/3", "skip"},
      {u"http://127.0.0.1:9/stream.mp3", "skip"},
  };
  for (const Case& c : cases) {
    ReplayGainValues v;
    v.hasTrackGain = true;
    std::string error;
    EXPECT_FALSE(ReplayGain::AnalyzeFile(c.path, v, &error));
    EXPECT_EQ(error, c.kind);
    EXPECT_FALSE(v.hasTrackGain);  // the record is emptied first
  }
  ztest::TempDir dir;
  ztest::WriteFile(dir / "junk.wav", "not audio at all");
  ReplayGainValues v;
  std::string error;
  EXPECT_FALSE(ReplayGain::AnalyzeFile(Utf8ToWide((dir / "junk.wav").string()), v, &error));
  EXPECT_FALSE(error.empty());
}

TrackInfo Tagged(std::initializer_list<std::pair<const char*, const char*>> tags) {
  TrackInfo info;
  for (const auto& [k, v] : tags) info.tags.push_back({k, k, v});
  return info;
}

TEST(ReplayGainAnalysisTest, AlbumKeysGroupTracksIntoAlbums) {
  EXPECT_EQ(ReplayGain::AlbumKey(Tagged({{"ALBUM", "A"}, {"artist", "X"}})), "X|A");
  EXPECT_EQ(ReplayGain::AlbumKey(Tagged({{"album", "A"}, {"artist", "Y"}})), "Y|A");
  EXPECT_EQ(ReplayGain::AlbumKey(Tagged({{"album", "A"}, {"artist", "Y"}, {"album_artist", "Z"}})),
            "Z|A");
  EXPECT_EQ(ReplayGain::AlbumKey(Tagged({{"album", "A"}, {"album_artist", ""}})), "|A");
  EXPECT_EQ(ReplayGain::AlbumKey(Tagged({{"artist", "X"}, {"album", ""}})), "");

  auto track = [](const char* key, float gain, float peak) {
    ReplayGainValues v;
    v.albumKey = key;
    v.hasTrackGain = true;
    v.trackGain = gain;
    v.hasTrackPeak = true;
    v.trackPeak = peak;
    return v;
  };
  std::vector<ReplayGainValues> results = {track("X|A", -6, 0.5f), track("Y|A", -1, 0.9f),
                                           track("X|A", -8, 0.7f), track("", -3, 0.8f),
                                           track("X|A", -10, 0.6f)};
  results.push_back(ReplayGainValues{});
  results.back().albumKey = "X|A";  // no track gain: still gets the album's values
  ReplayGain::ComputeAlbumGains(results);
  const float albumGain = static_cast<float>(
      20 * std::log10((std::pow(10, -0.3) + std::pow(10, -0.4) + std::pow(10, -0.5)) / 3));
  EXPECT_NEAR(albumGain, -7.85f, 0.005f);
  for (size_t i : {0u, 2u, 4u, 5u}) {
    EXPECT_TRUE(results[i].hasAlbumGain) << i;
    EXPECT_FLOAT_EQ(results[i].albumGain, albumGain) << i;
    EXPECT_FLOAT_EQ(results[i].albumPeak, 0.7f) << i;
  }
  EXPECT_FLOAT_EQ(results[1].albumGain, -1.0f);  // an album of its own
  EXPECT_FALSE(results[3].hasAlbumGain);         // no album
}

}  // namespace
