/*
 * Measures generated WAV files with the engine's ReplayGain code and compares the gains with a
 * second, plainly written loudness meter and with known figures. Signals are built as float
 * vectors, written to a temporary directory and passed to AnalyzeFile, which fills a record and,
 * on request, a list of block powers. ComputeAlbumGains then takes the records and block lists of
 * several tracks, paired by index, once the records have their album keys. Gains are relative to
 * -18 LUFS, so a track at that loudness has gain 0. Other tests cover refused paths and the making
 * of album keys.
 */
#include "engine/ReplayGainAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "support/TempDir.h"

namespace replay_gain_analysis_test {

namespace {

constexpr int32_t kRate = 48000;

// A 32-bit float WAV file at 48 kHz of interleaved samples.
void WriteFloatWav(const std::filesystem::path& path, const std::vector<float>& samples,
                   int16_t channels) {
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * sizeof(float));
  std::string wav = "RIFF";
  auto u32 = [&](uint32_t v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
  // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the fmt chunk and 8
  // for the data chunk header make 36, plus the samples.
  u32(36 + dataBytes);
  wav += "WAVEfmt ";
  u32(16);
  u16(3);  // IEEE float
  u16(static_cast<uint16_t>(channels));
  u32(kRate);
  // Bytes per second, with 4 bytes a sample: 48000 * 4 * 2 = 384000 for stereo. The next field is
  // the size of one frame, 8 bytes for stereo.
  u32(kRate * 4 * static_cast<uint32_t>(channels));
  u16(static_cast<uint16_t>(4 * channels));
  u16(32);
  wav += "data";
  u32(dataBytes);
  wav.append(reinterpret_cast<const char*>(samples.data()), dataBytes);
  ztest::WriteFile(path, wav);
}

// A 997 Hz sine of frames frames at amplitude; the phase is reduced in integers, so the sine
// reaches exactly +-amplitude.
std::vector<float> Sine(int32_t frames, float amplitude) {
  std::vector<float> out(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    // 997 and 48000 share no factor, so one second visits each phase from 0 to 47999 once. Frame
    // 12000 has phase 12000, a quarter turn, where the sine is 1; even a 300 ms track of 14400
    // frames therefore contains the exact peak.
    const int64_t phase = (997LL * i) % kRate;
    out[static_cast<size_t>(i)] =
        amplitude * std::sin(static_cast<float>(2.0 * M_PI * static_cast<double>(phase) / kRate));
  }
  return out;
}

// Pink noise (white noise from a fixed generator through a 1/f filter) scaled to amplitude.
std::vector<float> PinkNoise(int32_t frames, float amplitude, uint32_t seed) {
  std::vector<float> out(static_cast<size_t>(frames));
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  uint32_t x = seed;
  for (auto& s : out) {
    // The unsigned product wraps at 2^32 by definition, so a seed gives the same noise on each
    // run. The next line maps x from 0..2^32-1 to -1 up to just below 1.
    x = x * 1664525u + 1013904223u;
    const double w = static_cast<double>(x) / 4294967296.0 * 2.0 - 1.0;
    b0 = 0.99886 * b0 + w * 0.0555179;
    b1 = 0.99332 * b1 + w * 0.0750759;
    b2 = 0.96900 * b2 + w * 0.1538520;
    b3 = 0.86650 * b3 + w * 0.3104856;
    b4 = 0.55000 * b4 + w * 0.5329522;
    b5 = -0.7616 * b5 - w * 0.0168980;
    const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
    // Set after pink is summed, so this term reaches the output one sample late; moving it up
    // would change the filter.
    b6 = w * 0.115926;
    s = static_cast<float>(pink * 0.11 * amplitude);
  }
  return out;
}

// The length comes from left, so right must have at least as many samples.
std::vector<float> Interleave(const std::vector<float>& left, const std::vector<float>& right) {
  std::vector<float> out(left.size() * 2);
  for (size_t i = 0; i < left.size(); ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
  return out;
}

// Takes a by value because it is extended in place; the caller's vector stays as it was.
std::vector<float> Concat(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void WriteSineWav(const std::filesystem::path& path, int32_t frames, float amplitude) {
  const std::vector<float> s = Sine(frames, amplitude);
  WriteFloatWav(path, Interleave(s, s), 2);
}

// ITU-R BS.1770-4 written out plainly, independent of the engine's meter: the K-weighting filters
// from their defining analog parameters, 400 ms blocks every 100 ms, the channel powers summed,
// the absolute gate at -70 LUFS and the relative one 10 LU below.
namespace reference {

// Coefficients of a second-order filter: b weighs the inputs and a the earlier outputs. They are
// scaled so that a[0] is 1, which is why Apply never reads it.
struct Filter {
  double b[3], a[3];
};

// First K-weighting stage, a high shelf made from analog values by the bilinear transform.
// Constant input passes with gain 1, while the top of the band is raised by vh, about 1.585 or 4
// dB.
Filter Shelf(double fs) {
  const double f0 = 1681.974450955533, g = 3.999843853973347, q = 0.7071752369554196;
  const double k = std::tan(M_PI * f0 / fs);
  const double vh = std::pow(10.0, g / 20.0);
  const double vb = std::pow(vh, 0.4996667741545416);
  const double a0 = 1.0 + k / q + k * k;
  return {{(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0},
          {1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0}};
}

// Second stage. The b values sum to 1 - 2 + 1 = 0, so a constant offset is removed. They are not
// divided by a0, unlike those of Shelf; dividing them would shift the measured level.
Filter HighPass(double fs) {
  const double f0 = 38.13547087602444, q = 0.5003270373238773;
  const double k = std::tan(M_PI * f0 / fs);
  const double a0 = 1.0 + k / q + k * k;
  return {{1.0, -2.0, 1.0}, {1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0}};
}

// Runs the filter from silence: the two past inputs and outputs start at 0.
std::vector<double> Apply(const Filter& f, const std::vector<double>& x) {
  std::vector<double> y(x.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t n = 0; n < x.size(); ++n) {
    y[n] = f.b[0] * x[n] + f.b[1] * x1 + f.b[2] * x2 - f.a[1] * y1 - f.a[2] * y2;
    // The older value must be moved before the newer one is overwritten, or both would hold the
    // current sample.
    x2 = x1;
    x1 = x[n];
    y2 = y1;
    y1 = y[n];
  }
  return y;
}

// Block powers of interleaved frames of channels channels (all of weight 1).
std::vector<double> Blocks(const std::vector<float>& frames, int channels) {
  // Counts frames, not samples; each channel is filtered by itself, with its own history.
  const size_t n = frames.size() / static_cast<size_t>(channels);
  std::vector<std::vector<double>> weighted;
  for (int c = 0; c < channels; ++c) {
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = frames[i * static_cast<size_t>(channels) + c];
    weighted.push_back(Apply(HighPass(kRate), Apply(Shelf(kRate), x)));
  }
  // 19200 frames a block and 4800 a step. Five seconds, 240000 frames, give (240000 - 19200) /
  // 4800 + 1 = 47 blocks.
  const size_t block = kRate * 4 / 10, step = kRate / 10;
  std::vector<double> out;
  // An incomplete block at the end is dropped, and a track shorter than 19200 frames gives an
  // empty list. Adding on the left also avoids n - block, which would wrap for such a track.
  for (size_t start = 0; start + block <= n; start += step) {
    double power = 0.0;
    for (const auto& y : weighted) {
      double z = 0.0;
      for (size_t i = start; i < start + block; ++i) z += y[i] * y[i];
      power += z / static_cast<double>(block);
    }
    out.push_back(power);
  }
  return out;
}

// Averages powers rather than decibels, in two passes, because the relative gate needs the mean of
// the blocks that passed the absolute one.
double Loudness(const std::vector<double>& blocks) {
  auto lk = [](double z) { return -0.691 + 10.0 * std::log10(z); };
  double sum = 0;
  int n = 0;
  // The z > 0 test keeps the logarithm away from zero for silent blocks.
  for (double z : blocks)
    if (z > 0 && lk(z) > -70.0) {
      sum += z;
      ++n;
    }
  // Nothing passed the absolute gate, as with silence. Returning -18 makes the gain -18 - (-18) =
  // 0, so such a track is left unchanged.
  if (n == 0) return -18.0;
  const double gate = lk(sum / n) - 10.0;
  double rsum = 0;
  int rn = 0;
  for (double z : blocks)
    if (z > 0 && lk(z) > -70.0 && lk(z) > gate) {
      rsum += z;
      ++rn;
    }
  // rn cannot be 0 here: the loudest block is at least as loud as the mean, which lies 10 LU above
  // the gate.
  return lk(rsum / rn);
}

}  // namespace reference

// Gains of generated tracks against the reference: known figures (a full-scale 997 Hz sine on
// both channels is 0 LUFS, on one channel of two -3.01 LUFS) and noise, mixed and mono tracks.
TEST(ReplayGainAnalysisTest, TrackGainsFollowTheReference) {
  ztest::TempDir dir;
  constexpr int32_t kFrames = 5 * kRate;
  const std::vector<float> full = Sine(kFrames, 1.0f);
  const std::vector<float> silent(kFrames, 0.0f);
  const std::vector<float> pinkL = PinkNoise(kFrames, 0.5f, 1);
  const std::vector<float> pinkR = PinkNoise(kFrames, 0.5f, 2);
  // Two seconds of loud tone, then three of faint noise. Averaging every block would read over 3
  // dB lower than the gated result, so this track shows whether the gate works.
  const std::vector<float> mixed =
      Concat(Sine(2 * kRate, 0.9f), PinkNoise(kFrames - 2 * kRate, 0.02f, 3));
  struct Case {
    const char* name;
    std::vector<float> samples;
    int16_t channels;
    // One channel of a full-scale sine is -3.01 LUFS, so its gain is -18 + 3.01 = -14.99; the mono
    // file gives the same figure.
    double knownGain;  // NaN: only the reference
  };
  const double kNone = std::nan("");
  const Case cases[] = {
      {"both.wav", Interleave(full, full), 2, -18.0},
      {"one.wav", Interleave(full, silent), 2, -14.99},
      {"mono.wav", full, 1, -14.99},
      {"pink.wav", Interleave(pinkL, pinkR), 2, kNone},
      {"mixed.wav", Interleave(mixed, mixed), 2, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFloatWav(dir / c.name, c.samples, c.channels);
    ReplayGainValues v;
    std::string error;
    std::vector<double> blocks;
    ASSERT_TRUE(
        ReplayGain::AnalyzeFile(Utf8ToWide((dir / c.name).string()), v, &error, nullptr, &blocks))
        << error;
    const double expected = -18.0 - reference::Loudness(reference::Blocks(c.samples, c.channels));
    EXPECT_NEAR(v.trackGain, expected, 0.1);
    if (!std::isnan(c.knownGain)) {
      EXPECT_NEAR(v.trackGain, c.knownGain, 0.02);
    }
    // Equal counts show that the engine forms blocks with the same length and step and also drops
    // the incomplete one.
    EXPECT_EQ(blocks.size(), reference::Blocks(c.samples, c.channels).size());
  }
}

// An album of a loud and a quiet track: the album gain is that of all their blocks gated
// together, not an average of the track gains.
TEST(ReplayGainAnalysisTest, AlbumGainIsTheGatedLoudnessOfAllBlocks) {
  ztest::TempDir dir;
  constexpr int32_t kFrames = 6 * kRate;
  const std::vector<float> loud =
      Interleave(PinkNoise(kFrames, 2.0f, 4), PinkNoise(kFrames, 2.0f, 5));
  const std::vector<float> quiet = Interleave(Sine(kFrames, 0.01f), Sine(kFrames, 0.01f));
  std::vector<ReplayGainValues> results(2);
  std::vector<std::vector<double>> blocks(2);
  const std::vector<float>* tracks[] = {&loud, &quiet};
  std::vector<double> all;
  for (size_t i = 0; i < 2; ++i) {
    const auto path = dir / ("t" + std::to_string(i) + ".wav");
    WriteFloatWav(path, *tracks[i], 2);
    std::string error;
    ASSERT_TRUE(
        ReplayGain::AnalyzeFile(Utf8ToWide(path.string()), results[i], &error, nullptr, &blocks[i]))
        << error;
    // Set after AnalyzeFile, which empties the record it is given; ComputeAlbumGains groups
    // records by this key.
    results[i].albumKey = "X|A";
    const std::vector<double> ref = reference::Blocks(*tracks[i], 2);
    all.insert(all.end(), ref.begin(), ref.end());
  }
  ReplayGain::ComputeAlbumGains(results, blocks);
  const double expected = -18.0 - reference::Loudness(all);
  for (const ReplayGainValues& r : results) {
    EXPECT_TRUE(r.hasAlbumGain);
    EXPECT_NEAR(r.albumGain, expected, 0.1);
  }
  // The quiet track's blocks fall below the relative gate: the album is as loud as the loud one.
  EXPECT_NEAR(results[0].albumGain, results[0].trackGain, 0.1);
  // The quiet sine is 40 dB below full scale, near -40 LUFS, so its own gain is about +22 dB.
  EXPECT_GT(results[1].trackGain - results[0].trackGain, 20.0);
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
  // Halving the amplitude lowers the level by 6.02 dB, so the gain is -18 + 6.02 = -11.98. Silence
  // and the short track have no block to measure and get gain 0, but the short one still has its
  // true peak.
  const Case cases[] = {
      {"full.wav", 3 * kRate, 1.0f, -18.0f, 1.0f},
      {"half.wav", 3 * kRate, 0.5f, -11.98f, 0.5f},
      {"silence.wav", 3 * kRate, 0.0f, 0.0f, 1.0f},     // a peak of 0 reads as 1
      {"short.wav", kRate * 3 / 10, 1.0f, 0.0f, 1.0f},  // 300 ms: no whole block
  };
  for (const Case& c : cases) {
    WriteSineWav(dir / c.name, c.frames, c.amplitude);
    ReplayGainValues v;
    std::string error;
    ASSERT_TRUE(ReplayGain::AnalyzeFile(Utf8ToWide((dir / c.name).string()), v, &error))
        << c.name << ": " << error;
    // Both flags are set even when no block could be measured, so gain 0 is a result here and not
    // a missing value.
    EXPECT_TRUE(v.hasTrackGain && v.hasTrackPeak) << c.name;
    EXPECT_NEAR(v.trackGain, c.gain, 0.01) << c.name;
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
    // Set beforehand, so the last check can tell a cleared record from one that was left alone.
    v.hasTrackGain = true;
    std::string error;
    EXPECT_FALSE(ReplayGain::AnalyzeFile(c.path, v, &error));
    EXPECT_EQ(error, c.kind);
    EXPECT_FALSE(v.hasTrackGain);  // the record is emptied first
  }
  ztest::TempDir dir;
  // A WAV extension with other content fails as well. Here the test asks just for some message,
  // not for a fixed word.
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

// The key is artist, a bar, then album. Tag names match in any letter case and album_artist wins
// over artist. An empty artist still leaves a usable key, but an empty album gives an empty key,
// which means no album.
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
  // Block powers of -10, -20 and -30 LUFS (10^((L + 0.691) / 10)).
  auto at = [](double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); };
  std::vector<ReplayGainValues> results = {track("X|A", -6, 0.5f), track("Y|A", -1, 0.9f),
                                           track("X|A", -8, 0.7f), track("", -3, 0.8f),
                                           track("X|A", -10, 0.6f)};
  // One list per result, by index. The record added below has no list, so ComputeAlbumGains is
  // also given fewer lists than records.
  std::vector<std::vector<double>> blocks = {
      {at(-10), at(-10)}, {at(-17)}, {at(-30)}, {at(-5)}, {at(-20), at(-20)}};
  results.push_back(ReplayGainValues{});
  results.back().albumKey = "X|A";  // no track gain and no blocks: still gets the album's values
  ReplayGain::ComputeAlbumGains(results, blocks);
  // -30 falls below the relative gate (10 LU under the mean of all five); -10, -10, -20, -20 stay.
  const double kept = (2 * at(-10) + 2 * at(-20)) / 4;
  // The five X|A blocks average -13.6 LUFS, which puts the gate at -23.6. The four kept average
  // -12.6, so the gain is about -18 + 12.6 = -5.4 dB.
  const auto albumGain = static_cast<float>(-18.0 - (10.0 * std::log10(kept) - 0.691));
  for (size_t i : {0u, 2u, 4u, 5u}) {
    EXPECT_TRUE(results[i].hasAlbumGain) << i;
    EXPECT_NEAR(results[i].albumGain, albumGain, 1e-4f) << i;
    // The album peak is the largest of 0.5, 0.7 and 0.6; the record without a peak adds nothing to
    // it.
    EXPECT_FLOAT_EQ(results[i].albumPeak, 0.7f) << i;
  }
  // Its single block is at -17 LUFS, giving -18 + 17 = -1.
  EXPECT_NEAR(results[1].albumGain, -1.0f, 1e-4f);  // an album of its own
  EXPECT_FALSE(results[3].hasAlbumGain);            // no album
}

}  // namespace

}  // namespace replay_gain_analysis_test
