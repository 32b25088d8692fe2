// Building a whole skin's visuals: FinishLoad of a generated 150-visual skin whose 2,000-rule
// stylesheet names 100 PNG pictures must cost at most 1.25 times decoding those pictures alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "platform/image/ImageDecoder.h"
#include "skin/SkinPackage.h"
#include "support/ImageFixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr int kVisuals = 150;
constexpr int kRules = 2000;
constexpr int kImages = 100;
constexpr int32_t kImageSide = 128;

// The empty string is the plain rule without a state. The stylesheet generator takes its index
// modulo 4, so the number of entries here and that divisor must change together.
const char* const kStates[] = {"", ":hover", ":active", ":checked"};

// Builds the path anew at each call and creates nothing. The exit handler can therefore find the
// folder without a capture, which std::atexit does not allow.
fs::path Folder() {
  return fs::temp_directory_path() / ("zelvo-bench-skinload-" + std::to_string(getpid()));
}

void WriteText(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

// The skin folder and the bytes of its pictures, made once.
struct GeneratedSkin {
  fs::path folder;
  std::vector<std::string> pictures;
};

const GeneratedSkin& Skin() {
  static const GeneratedSkin skin = [] {
    GeneratedSkin s;
    s.folder = Folder() / "Generated";
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Folder(), ec);
    });
    std::string roles = "{ \"id\": \"main.window\", \"kind\": \"window\" }";
    // Starts at 1 because main.window is already the first role: the window and 149 buttons make
    // the 150 visuals.
    for (int i = 1; i < kVisuals; ++i) {
      roles += ", { \"id\": \"main.v" + std::to_string(i) + "\", \"kind\": \"button\" }";
    }
    WriteText(s.folder / "skin.json",
              "{ \"format\": \"zelvo-skin/1\", \"id\": \"gen\", \"roles\": [" + roles + "] }");
    for (int i = 0; i < kImages; ++i) {
      const ztest::RgbaPicture photo =
          ztest::MakePhotograph(kImageSide, kImageSide, static_cast<uint32_t>(i + 1), true);
      s.pictures.push_back(ztest::EncodePng(photo, ztest::PngVariant::Rgba8));
      WriteText(s.folder / "img" / (std::to_string(i) + ".png"), s.pictures.back());
    }
    std::string css = ":root { --accent: #3080ff; --row-height: 28px }\n";
    for (int r = 0; r < kRules; ++r) {
      // Rules go round all visuals before the state changes: rule 1 is main.v1, rule 151 is
      // main.v1:hover, and rule 601 is plain main.v1 again. With 2,000 rules there are 13 full
      // rounds and 50 rules over, so the first 50 visuals get 14 rules and the others 13.
      const int v = r % kVisuals;
      const std::string id = v == 0 ? "main.window" : "main.v" + std::to_string(v);
      css += "[data-role=\"" + id + "\"]" + kStates[(r / kVisuals) % 4] + " { ";
      // The window is the root that the buttons name as parent, so its own rules must not carry
      // the property.
      if (v != 0) css += "--parent: main.window; ";
      // Each picture is named by 20 rules. A visual meets two of them in turn, since 150 rules
      // further on is 50 pictures further on: main.v1 gets 1.png, then 51.png, then 1.png.
      css += "left: " + std::to_string(r % 97) + "px; top: " + std::to_string(r % 53) +
             "px; color: var(--accent); font-size: 13px; text-align: center; "
             "--spin-speed: 0; --hover-breathe: on; --vector-color-top-left: #ff0000; "
             "background-image: url(img/" +
             std::to_string(r % kImages) + ".png) }\n";
    }
    WriteText(s.folder / "theme.css", css);
    return s;
  }();
  return skin;
}

void BM_SkinFinishLoad(benchmark::State& state) {
  const GeneratedSkin& skin = Skin();
  SkinPackage package;
  package.gpuImages = true;
  // Reading the folder and Load run once, outside the time. Each iteration then repeats FinishLoad
  // on the same package, so from the second pass on it works on a package that has already been
  // finished.
  if (!package.source.OpenFolder(Utf8ToWide(skin.folder.string()), &package.error) ||
      !package.Load()) {
    state.SkipWithError("load failed");
    return;
  }
  for (auto _ : state) {
    if (!package.FinishLoad()) state.SkipWithError("finish failed");
    benchmark::DoNotOptimize(package.visuals.size());
  }
  state.counters["visuals"] = static_cast<double>(package.visuals.size());
  state.counters["rules"] = static_cast<double>(package.sheet.rules.size());
}
BENCHMARK(BM_SkinFinishLoad)->Unit(benchmark::kMillisecond);

// The floor: decoding the same 100 pictures from memory into images, nothing else.
void BM_DecodeSkinPicturesAlone(benchmark::State& state) {
  const GeneratedSkin& skin = Skin();
  for (auto _ : state) {
    std::vector<std::shared_ptr<PixelImage>> images;
    for (const std::string& bytes : skin.pictures) {
      zimage::ImageDecoder decoder;
      // The order matters: Open makes the width and height known, Allocate uses them to provide
      // the pixels and stride, and CopyPixels fills those. The || chain stops at the first
      // failure, so no later step runs on a missing result.
      auto image = std::make_shared<PixelImage>(MemCategory::SkinAsset, "bench.png");
      if (!decoder.Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) ||
          !image->Allocate(decoder.Width(), decoder.Height()) ||
          !decoder.CopyPixels(image->pixels, image->stride)) {
        state.SkipWithError("decode failed");
      }
      // All 100 images stay alive until the pass ends, and their release falls inside the measured
      // time, unlike a floor that reuses one buffer.
      images.push_back(std::move(image));
    }
    benchmark::DoNotOptimize(images.data());
  }
}
BENCHMARK(BM_DecodeSkinPicturesAlone)->Unit(benchmark::kMillisecond);

}  // namespace
