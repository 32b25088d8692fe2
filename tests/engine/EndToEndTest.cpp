// The whole chain on a real file: FFmpeg decoder -> engine -> WASAPI output -> simulated device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/AudioDecoderHost.h"
#include "engine/EngineTestSupport.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "lib/text/Utf.h"
#include "media/FFmpegAudioDecoder.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "support/AudioFixtures.h"
#include "support/LoopbackHttpServer.h"
#include "support/SimAudioHarness.h"
#include "support/TempDir.h"

namespace {

using zaudio::WaveFormat;

constexpr int kRate = 44100;

// A device whose shared mix format is float stereo at rate, so nothing is resampled.
zaudio::SimEndpointConfig SharedFloatDevice(int rate) {
  zaudio::SimEndpointConfig cfg;
  cfg.mixFormat = WaveFormat::Extensible(rate, 2, 32, 32, true, 0x3);
  return cfg;
}

// Plays a file to its end through a simulated device; the bytes the device received (without the
// output's own silence), in the device's frame size.
std::vector<uint8_t> PlayThrough(const std::filesystem::path& file,
                                 const zaudio::SimEndpointConfig& cfg, bool exclusive,
                                 std::string* error = nullptr) {
  zsys::VirtualClock clock;
  zsys::ScopedClock scopedClock(clock);
  auto ep = zaudio::SimEndpoint::Create(cfg);
  zaudio::SimEndpointEnumerator devices;
  devices.Add(ep);
  zaudio::ScopedDeviceEnumerator scopedDevices(devices);
  ztest::ClockPump pump(clock, 5);
  pump.Start();
  {
    Player player;
    player.Engine()->consoleQuiet.store(true);
    player.Engine()->output.SetExclusiveWish(exclusive);
    EXPECT_TRUE(player.Open(Utf8ToWide(file.string()))) << player.LastError();
    EXPECT_TRUE(player.Play()) << player.LastError();
    for (int i = 0; i < 20000 && (player.GetState() != 0 || player.Engine()->running.load()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(player.Engine()->finished.load()) << player.LastError();
    if (error) *error = player.LastError();
  }
  pump.Stop();
  const auto calls = ep->InitializeCalls();
  if (calls.empty()) return {};
  const size_t frameBytes = calls.back().format.blockAlign;
  const std::vector<uint8_t> all = ep->Captured();
  std::vector<uint8_t> got;
  size_t at = 0;
  for (const auto& r : ep->Releases()) {
    const size_t n = static_cast<size_t>(r.frames) * frameBytes;
    if (!r.silent) got.insert(got.end(), all.begin() + at, all.begin() + at + n);
    at += n;
  }
  return got;
}

// Stereo noise at 44.1 kHz (noise: the anoisesrc options) encoded with the given arguments.
bool MakeNoiseFile(const std::filesystem::path& file, const std::string& noise,
                   const std::string& encode) {
  return ztest::RunFfmpeg("-f lavfi -i \"anoisesrc=" + noise + ":r=44100\" -ac 2 " + encode +
                          " \"" + file.string() + "\"");
}

std::vector<float> AsFloats(const std::vector<uint8_t>& bytes) {
  std::vector<float> f(bytes.size() / sizeof(float));
  std::memcpy(f.data(), bytes.data(), f.size() * sizeof(float));
  return f;
}

// Peak of every channel of interleaved samples.
std::vector<float> ChannelPeaks(const std::vector<float>& samples, int channels) {
  std::vector<float> peaks(static_cast<size_t>(channels), 0.0f);
  for (size_t i = 0; i < samples.size(); ++i) {
    float& p = peaks[i % static_cast<size_t>(channels)];
    p = std::max(p, std::fabs(samples[i]));
  }
  return peaks;
}

// What the decoder delivers from a fresh open, converted to float stereo at its own rate.
std::vector<float> FirstDecode(const std::filesystem::path& file, int rate) {
  FFmpegAudioDecoder d;
  std::vector<float> out;
  if (!d.Open(Utf8ToWide(file.string()))) return out;
  AudioOutputFormat f{rate, 2, 8, kPcmFloat, 0x3};
  if (!d.SetOutputFormat(f)) return out;
  PoolBuf buf;
  int32_t n = 0;
  while (d.Read(buf, n) && n > 0) {
    const auto* p = reinterpret_cast<const float*>(buf.data);
    out.insert(out.end(), p, p + static_cast<size_t>(n) * 2);
  }
  return out;
}

TEST(EndToEndTest, FlacPlaysIntoTheDeviceExactlyAsFFmpegDecodesIt) {
  ztest::TempDir dir;
  const auto flac = dir / "tone.flac";
  ASSERT_TRUE(MakeNoiseFile(flac, "d=2:c=pink:a=0.5:s=7", "-sample_fmt s16 -c:a flac"));
  std::vector<float> expected;
  ASSERT_TRUE(ztest::DecodeWithTool(flac, expected));
  ASSERT_EQ(expected.size(), 2u * 2 * kRate);
  const std::vector<float> got = AsFloats(PlayThrough(flac, SharedFloatDevice(kRate), false));
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

// Streams that fail: a server that answers 404 (its open or its play fails with words for the
// user), and one that drops the connection a little way into the audio (the user stops it). A
// thread asks the player meanwhile what the UI's timer asks (the thread sanitizer reads this
// test).
TEST(EndToEndTest, AFailingStreamEndsWhileTheUiTimerReadsThePlayer) {
  ztest::TempDir dir;
  const auto flac = dir / "tone.flac";
  ASSERT_TRUE(MakeNoiseFile(flac, "d=2:c=pink:a=0.5:s=7", "-sample_fmt s16 -c:a flac"));
  const std::string body = ztest::ReadFile(flac.string());
  ASSERT_FALSE(body.empty());
  ztest::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  ztest::HttpResponse gone;
  gone.status = 404;
  gone.body = "gone";
  server.Serve("/gone.flac", gone);
  ztest::HttpResponse dropped;
  dropped.contentType = "audio/flac";
  dropped.body = body;
  dropped.dropAfterBytes = static_cast<int64_t>(body.size() / 4);
  server.Serve("/dropped.flac", dropped);

  for (const char* path : {"/gone.flac", "/dropped.flac"}) {
    SCOPED_TRACE(path);
    zsys::VirtualClock clock;
    zsys::ScopedClock scopedClock(clock);
    zaudio::SimEndpointEnumerator devices;
    devices.Add(zaudio::SimEndpoint::Create(SharedFloatDevice(kRate)));
    zaudio::ScopedDeviceEnumerator scopedDevices(devices);
    ztest::ClockPump pump(clock, 5);
    pump.Start();
    {
      Player player;
      player.Engine()->consoleQuiet.store(true);
      std::atomic<bool> done{false};
      std::atomic<int> notices{0};
      std::thread timer([&] {
        while (!done.load()) {
          std::string text;
          if (player.TakeNotice(text)) notices.fetch_add(1);
          player.Engine()->output.TakeRateFallbackNotice(text);
          (void)player.GetState();
          (void)player.Position();
          (void)player.LastError();
          std::this_thread::yield();
        }
      });
      const size_t requestsBefore = server.Requests().size();
      const bool opened = player.Open(Utf8ToWide(server.Url(path)));
      if (opened && player.Play()) {
        if (std::string(path) == "/dropped.flac") {
          EXPECT_TRUE(server.WaitForRequests(requestsBefore + 1));
          EXPECT_TRUE(player.Engine()->Stop(-1));
        }
        EXPECT_TRUE(ztest::Eventually(
            [&] { return player.GetState() == 0 && !player.Engine()->running.load(); }));
      }
      done.store(true);
      timer.join();
      std::string text;
      if (player.TakeNotice(text)) notices.fetch_add(1);
      if (std::string(path) == "/gone.flac") {
        EXPECT_TRUE(!opened || notices.load() > 0 || !player.LastError().empty());
      }
    }
    pump.Stop();
  }
  server.Stop();
}

TEST(EndToEndTest, VeryShortAndAacFilesStartAtTheirFirstDecodedSample) {
  ztest::TempDir dir;
  struct Case {
    const char* name;
    const char* encode;
    double seconds;
  };
  const Case cases[] = {
      {"short.flac", "-sample_fmt s16 -c:a flac", 0.05},  // one FLAC frame
      {"one.m4a", "-c:a aac -b:a 160k", 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / c.name;
    ASSERT_TRUE(MakeNoiseFile(file, "d=" + std::to_string(c.seconds) + ":a=0.4:s=3", c.encode));
    const std::vector<float> expected = FirstDecode(file, kRate);
    ASSERT_FALSE(expected.empty());
    std::string error;
    const std::vector<float> got =
        AsFloats(PlayThrough(file, SharedFloatDevice(kRate), false, &error));
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
  }
}

TEST(EndToEndTest, MonoAndSurroundKeepTheSourceLevelInSharedMode) {
  ztest::TempDir dir;
  constexpr int kMixRate = 48000;
  struct Case {
    const char* name;
    const char* source;  // lavfi audio source, float at 48 kHz
    float minPeak;       // of each output channel, relative to the source's peak
    float maxPeak;
  };
  const std::string tone = "0.5*sin(2*PI*440*t)";
  const std::string full = "sin(2*PI*440*t)";
  const std::string mono = "aevalsrc=" + tone + ":c=mono:s=48000:d=0.5";
  std::string surround = "aevalsrc=" + full;
  for (int i = 1; i < 6; ++i) surround += "|" + full;
  surround += ":c=5.1:s=48000:d=0.5";
  const Case cases[] = {
      // Mono plays at its own level on both channels.
      {"mono.wav", mono.c_str(), 0.9999f, 1.0001f},
      // Every channel at full scale in phase: the downmix reaches full scale and no more.
      {"surround.wav", surround.c_str(), 0.99f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / c.name;
    ASSERT_TRUE(ztest::RunFfmpeg(std::string("-f lavfi -i \"") + c.source + "\" -c:a pcm_f32le \"" +
                                 file.string() + "\""));
    std::vector<float> source;
    ASSERT_TRUE(ztest::DecodeWithTool(file, source));
    float sourcePeak = 0.0f;
    for (float v : source) sourcePeak = std::max(sourcePeak, std::fabs(v));
    ASSERT_GT(sourcePeak, 0.4f);
    const std::vector<float> got = AsFloats(PlayThrough(file, SharedFloatDevice(kMixRate), false));
    ASSERT_FALSE(got.empty());
    for (float peak : ChannelPeaks(got, 2)) {
      EXPECT_GE(peak, c.minPeak * sourcePeak);
      EXPECT_LE(peak, c.maxPeak * sourcePeak);
    }
  }
}

TEST(EndToEndTest, TwentyFourBitFlacPlaysBitPerfectOnADacWithSixteenAndPacked24Bits) {
  ztest::TempDir dir;
  const auto flac = dir / "hires.flac";
  ASSERT_TRUE(MakeNoiseFile(flac, "d=0.5:a=0.5:s=11", "-sample_fmt s32 -c:a flac"));
  const auto raw = dir / "hires.raw";
  ASSERT_TRUE(ztest::RunFfmpeg("-i \"" + flac.string() + "\" -f s24le -c:a pcm_s24le \"" +
                               raw.string() + "\""));
  const std::string expected = ztest::ReadFile(raw);
  ASSERT_EQ(expected.size(), 3u * 2 * kRate / 2);

  // A USB Audio Class 1 DAC: 16-bit and packed 24-bit only.
  zaudio::SimEndpointConfig cfg = SharedFloatDevice(48000);
  cfg.exclusiveFormats = ztest::Uac1ExclusiveFormats({44100, 48000});
  const std::vector<uint8_t> got = PlayThrough(flac, cfg, true);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin(),
                         [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
}

}  // namespace
