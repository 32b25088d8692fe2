// Loading the built-in skin "kelvaro-ink-jade" from the folder the build lays out beside the
// executable, against a HandBuiltSkin with the same number of visuals made in code in the same
// run, once bare and once decoding the same picture files the stylesheet names. All report time
// per visual ("per_visual"); the target is at most 2x for the real load.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <vector>
#include <string>

#include "BenchDataFolder.h"
#include "lib/text/Utf.h"
#include "platform/image/ImageDecoder.h"
#include "skin/SkinSet.h"
#include "support/HandBuiltSkin.h"

namespace {

namespace fs = std::filesystem;

// Finds the skin folder from the path of the running executable and measures three ways of getting
// a skin with the same number of visuals. The count comes from one real load, which the benchmarks
// share through a function-local static; it also sets how many visuals the hand-built skins get,
// so the per-visual figures can be compared. A count of zero means the skin did not load, and each
// benchmark then reports an error instead of timing anything.
fs::path BuiltinSkin() {
  char exe[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  // readlink adds no terminator, so the text is cut to the n bytes it reports. On failure the path
  // stays empty.
  if (n <= 0) return {};
  return fs::path(std::string(exe, static_cast<size_t>(n))).parent_path() / "skins" /
         "kelvaro-ink-jade";
}

// The visual count of the built-in skin, loaded once.
size_t BuiltinVisualCount() {
  // A failed load is remembered as zero for the rest of the process, just like a good count.
  static const size_t count = [] {
    SkinSet set;
    if (!set.Load(Utf8ToWide(BuiltinSkin().string()))) return size_t{0};
    return set.package.visuals.size();
  }();
  return count;
}

void BM_LoadBuiltinSkin(benchmark::State& state) {
  bench::UseTemporaryDataFolder();
  const std::u16string path = Utf8ToWide(BuiltinSkin().string());
  // Asked for before the timed loop, so that the extra load that fills the static is not measured.
  const size_t visuals = BuiltinVisualCount();
  if (visuals == 0) {
    state.SkipWithError("the built-in skin is not built beside the benchmark");
    return;
  }
  for (auto _ : state) {
    // A new set for each pass, so building and destroying it belong to the measured time.
    SkinSet set;
    if (!set.Load(path)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(set.package.visuals.size());
  }
  state.counters["visuals"] = static_cast<double>(visuals);
  // The inverted rate is time divided by visuals times iterations: 10 loads of 200 visuals in 0.4
  // s give 0.4 / 2000 = 0.0002 s per visual.
  state.counters["per_visual"] = benchmark::Counter(
      static_cast<double>(visuals), benchmark::Counter::kIsIterationInvariantRate |
                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadBuiltinSkin)->Unit(benchmark::kMillisecond);

void BM_HandBuiltSkinSameVisualCount(benchmark::State& state) {
  const size_t visuals = BuiltinVisualCount();
  if (visuals == 0) {
    state.SkipWithError("the built-in skin is not built beside the benchmark");
    return;
  }
  for (auto _ : state) {
    ztest::HandBuiltSkin skin;
    // The window counts as the first visual, so the loop starts at 1: a count of 3 gives
    // main.window, main.v1 and main.v2.
    skin.Add("main.window", SkinVisualKind::Window, 0, 0, 1625, 561);
    for (size_t i = 1; i < visuals; ++i) {
      skin.Add("main.v" + std::to_string(i), SkinVisualKind::Button, static_cast<int32_t>(i), 10,
               48, 48, "main.window");
    }
    benchmark::DoNotOptimize(skin.package.visuals.size());
  }
  state.counters["visuals"] = static_cast<double>(visuals);
  state.counters["per_visual"] = benchmark::Counter(
      static_cast<double>(visuals), benchmark::Counter::kIsIterationInvariantRate |
                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_HandBuiltSkinSameVisualCount)->Unit(benchmark::kMillisecond);

// The bytes of every picture the stylesheet names, each once.
const std::vector<std::string>& NamedPictures() {
  static const std::vector<std::string> pictures = [] {
    std::vector<std::string> out;
    std::ifstream css(BuiltinSkin() / "theme.css");
    // The extra parentheses keep this from being parsed as a function declaration. The text must
    // outlive the regex iterators, which point into it.
    const std::string text((std::istreambuf_iterator<char>(css)), std::istreambuf_iterator<char>());
    // The capture is the path between the parentheses: url(img/a.png) gives img/a.png. A quoted
    // name does not match, because the closing parenthesis must follow .png directly.
    const std::regex url(R"(url\(([^)]+\.png)\))");
    std::set<std::string> seen;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), url); it != std::sregex_iterator();
         ++it) {
      const std::string rel = (*it)[1].str();
      // Insert reports false for a name already seen, so a picture used by several rules is read
      // and decoded once.
      if (!seen.insert(rel).second) continue;
      std::ifstream f(BuiltinSkin() / rel, std::ios::binary);
      out.emplace_back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    return out;
  }();
  return pictures;
}

void BM_HandBuiltSkinWithItsPictures(benchmark::State& state) {
  const size_t visuals = BuiltinVisualCount();
  // Besides checking for pictures, this call reads the files into the static, which keeps disk
  // reads out of the timed loop.
  if (visuals == 0 || NamedPictures().empty()) {
    state.SkipWithError("the built-in skin is not built beside the benchmark");
    return;
  }
  for (auto _ : state) {
    ztest::HandBuiltSkin skin;
    skin.Add("main.window", SkinVisualKind::Window, 0, 0, 1625, 561);
    for (size_t i = 1; i < visuals; ++i) {
      skin.Add("main.v" + std::to_string(i), SkinVisualKind::Button, static_cast<int32_t>(i), 10,
               48, 48, "main.window");
    }
    for (const std::string& bytes : NamedPictures()) {
      // A fresh image for each picture, so its pixel storage is paid for every time. The pixels
      // are dropped afterwards and never attached to the skin.
      zimage::DecodedImage image;
      zimage::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image);
      benchmark::DoNotOptimize(image.bgra.data());
    }
    benchmark::DoNotOptimize(skin.package.visuals.size());
  }
  state.counters["visuals"] = static_cast<double>(visuals);
  state.counters["pictures"] = static_cast<double>(NamedPictures().size());
  state.counters["per_visual"] = benchmark::Counter(
      static_cast<double>(visuals), benchmark::Counter::kIsIterationInvariantRate |
                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_HandBuiltSkinWithItsPictures)->Unit(benchmark::kMillisecond);

}  // namespace
