// The main window's content: the spectrum analysis at 256 bars against a bare real FFT of the same
// 512 samples, and one frame of the content visuals (track line, time, status, cover, spectrum)
// while playing (scrolling title, moving bars, cover cross-fade) against the same visuals idle
// (title that fits, stopped spectrum, settled cover), on the box font with a warm text cache.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "engine/FloatFft.h"
#include "platform/text/TextEngine.h"
#include "platform/text/sim/BoxFontTextEngine.h"
#include "render/WindowRenderScene.h"
#include "skin/SkinRuntime.h"
#include "support/HandBuiltSkin.h"
#include "windows/CoverView.h"
#include "windows/MainWindowText.h"
#include "windows/SpectrumAnalyzer.h"

namespace {

// Builds made-up audio, pictures and a small skin, then times the spectrum analysis and whole
// content frames on them. A ContentFrame keeps the text, spectrum and fade state from one frame to
// the next, while RunFrames drives it with a counted clock instead of real waiting. The idle and
// playing runs share this path and differ in the title, the playing flag and the cover changes.
// The text engine is a global that must be installed before the frames are drawn and removed
// before it goes out of scope.
constexpr double kRate = 44100;
constexpr int32_t kFrameMs = 33;

// Gives one block of samples, continuing in time from the block before: frame 1 starts at sample
// 512, about 11.6 ms in. The noise seed depends on the frame alone, so every run sees the same
// signal.
std::array<float, kSpectrumPoints> Music(uint32_t frame) {
  std::array<float, kSpectrumPoints> s{};
  uint32_t seed = 2166136261u ^ frame;
  for (int32_t j = 0; j < kSpectrumPoints; ++j) {
    seed = seed * 1664525u + 1013904223u;
    const double t = (frame * kSpectrumPoints + j) / kRate;
    // Two tones plus noise. The shift leaves 24 bits, which a float holds exactly, and dividing by
    // 2^24 gives 0 to just below 1, scaled to 0.05; the sum therefore stays within about 0.45.
    s[j] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                              0.1 * std::sin(2 * std::numbers::pi * 3300 * t)) +
           static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 0.05f;
  }
  return s;
}

void BM_BareRealFft(benchmark::State& state) {
  // The same block as in the analysis benchmark, so both transform identical input.
  const auto samples = Music(1);
  std::array<float, kSpectrumPoints> re{}, im{};
  for (auto _ : state) {
    RealFft(samples.data(), re.data(), im.data(), kSpectrumPoints);
    benchmark::DoNotOptimize(re.data());
  }
}
BENCHMARK(BM_BareRealFft);

void BM_SpectrumAnalysis256Bars(benchmark::State& state) {
  const auto samples = Music(1);
  // The analyzer and the layout serve all iterations, so constructing them is not timed.
  SpectrumAnalyzer analyzer;
  SkinRoleVisual visual;
  visual.barWidth = 2;  // pitch 4: 1024 px give 256 bars
  SpectrumLayout layout;
  for (auto _ : state) {
    analyzer.Analyze(1024, 64, &visual, {samples.data(), kSpectrumPoints, kRate}, layout);
    benchmark::DoNotOptimize(layout);
  }
  // Shows how many bands the last analysis really produced, to check against the intended 256.
  state.counters["bands"] = layout.bandCount;
}
BENCHMARK(BM_SpectrumAnalysis256Bars);

// Fills all four bytes of every pixel with a repeating pattern, i * 31 modulo 256: byte 9 gets 279
// - 256 = 23. The product must fit an int32_t; a 300 x 300 picture reaches only 11,159,969.
std::shared_ptr<PixelImage> Picture(int32_t w, int32_t h) {
  auto image = std::make_shared<PixelImage>(MemCategory::General, "bench.cover");
  image->Allocate(w, h);
  for (int32_t i = 0; i < w * h * 4; ++i) image->pixels[i] = static_cast<uint8_t>(i * 31);
  return image;
}

// Hands out whatever picture the benchmark last put in its field and ignores the argument. The
// picture is already in memory, so there is nothing to make resident.
class Covers final : public CoverImageSource {
 public:
  PixelImagePtr image;
  PixelImagePtr CurrentImage(uint64_t) override { return image; }
  void EnsureCurrentImageResident() override {}
};

// One main window's content visuals and their state.
struct ContentFrame {
  ztest::HandBuiltSkin skin;
  SkinRuntime runtime;
  WindowRenderScene scene;
  MainWindowTextState textState;
  MainWindowTextFacts facts;
  SpectrumAnalyzer spectrum;
  CoverFade fade;
  Covers covers;
  // Two separate objects with equal pixels, so a cover change swaps the pointer without changing
  // the amount of picture data.
  PixelImagePtr coverA = Picture(300, 300);
  PixelImagePtr coverB = Picture(300, 300);
  std::array<std::array<float, kSpectrumPoints>, 8> music;

  ContentFrame() {
    skin.Add("main.window", SkinVisualKind::Window, 0, 0, 600, 300);
    for (const char* id : {"main.track", "main.lcd", "main.device"}) {
      skin.Add(id, SkinVisualKind::Label, 0, 0, 300, 24, "main.window").fontSize = 14;
    }
    skin.Add("main.volume", SkinVisualKind::Label, 0, 0, 60, 24, "main.window").action =
        "status.volume";
    skin.Add("main.vis", SkinVisualKind::Decoration, 0, 0, 300, 60, "main.window").barWidth = 4;
    skin.Add("main.cover", SkinVisualKind::Decoration, 0, 0, 160, 160, "main.window").coverShape =
        2;
    // Points into this object's own skin, so a ContentFrame must not be copied or moved: the copy
    // would still refer to the old skin.
    runtime.package = &skin.package;
    facts.playback = {true, 61.5, 240};
    facts.deviceName = u"Speakers";
    facts.playingOrPaused = true;
    // The blocks are computed up front, so that making sine waves is not counted as frame time.
    for (uint32_t i = 0; i < music.size(); ++i) music[i] = Music(i);
    covers.image = coverA;
  }

  // Draws one frame from a reset scene. The text gets the time through the facts and the cover
  // gets it as an argument, so scrolling and fading follow the same clock; callers pass a time
  // that grows from call to call.
  void Frame(uint64_t now, bool playing, uint32_t frame) {
    scene.Reset(600, 300, 255);
    facts.nowMs = now;
    const RenderRect line{10, 10, 310, 34};
    DrawMainWindowTextRole(scene, runtime, skin.At("main.track"), line, nullptr, facts, textState);
    DrawMainWindowTextRole(scene, runtime, skin.At("main.lcd"), {10, 40, 310, 64}, nullptr, facts,
                           textState);
    DrawMainWindowTextRole(scene, runtime, skin.At("main.volume"), {320, 40, 380, 64}, nullptr,
                           facts, textState);
    DrawMainWindowTextRole(scene, runtime, skin.At("main.device"), {10, 70, 310, 94}, nullptr,
                           facts, textState);
    // The eight blocks are used in turn: frame 9 takes block 1. Idle frames pass samples too, and
    // only the playing flag tells them apart.
    const auto& samples = music[frame % music.size()];
    PaintMainVisRole(spectrum, scene, runtime, skin.At("main.vis"), {10, 100, 310, 160}, nullptr,
                     false, playing, {samples.data(), kSpectrumPoints, kRate});
    PaintMainCoverRole(fade, scene, runtime, skin.At("main.cover"), {400, 100, 560, 260}, nullptr,
                       &covers, playing, now);
  }
};

void RunFrames(benchmark::State& state, bool playing) {
  ztext::BoxFontTextEngine engine;
  ztext::TextEngine::SetInstance(&engine);
  {
    ContentFrame content;
    content.facts.nowPlayingTitle =
        playing ? u"A rather long track title that scrolls - and its artist" : u"Short title";
    uint64_t now = 1000;
    uint32_t frame = 0;
    // Leaves the clock at 1132 and the frame number at 4, so the first measured frame is drawn at
    // 1165.
    for (int i = 0; i < 4; ++i) content.Frame(now += kFrameMs, playing, frame++);  // warm cache
    for (auto _ : state) {
      now += kFrameMs;
      // Playing: the cover changes every 150 ms, so a cross-fade always runs.
      if (playing && frame % 5 == 0) {
        // Runs on every fifth frame, which is 165 ms of the counted clock. Frame 5 changes from
        // the first picture to the second, frame 10 changes back.
        content.covers.image =
            content.covers.image == content.coverA ? content.coverB : content.coverA;
      }
      content.Frame(now, playing, frame++);
      benchmark::DoNotOptimize(content.scene.items.data());
    }
    state.counters["items"] = static_cast<double>(content.scene.items.size());
  }
  // The engine is a local of this function, so the global must let go of it before returning. The
  // inner block has already destroyed the content while the engine was still installed.
  ztext::TextEngine::SetInstance(nullptr);
}

void BM_ContentFrameIdle(benchmark::State& state) { RunFrames(state, false); }
BENCHMARK(BM_ContentFrameIdle);

void BM_ContentFramePlaying(benchmark::State& state) { RunFrames(state, true); }
BENCHMARK(BM_ContentFramePlaying);

}  // namespace
