// Skin pictures: 100 PNG skin images (about 10 MB) loaded from a skin ZIP through LoadSkinImage
// must cost at most 1.15 times decoding the same bytes with the image layer alone; the scan of a
// 500-frame atlas.json must cost at most 0.1 times decoding its 2048 x 2048 atlas.png.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/text/Utf.h"
#include "platform/image/ImageDecoder.h"
#include "skin/SkinAtlas.h"
#include "skin/SkinImages.h"
#include "skin/SkinPackage.h"
#include "skin/ZipArchiveWriter.h"
#include "support/ImageFixtures.h"

namespace {

namespace fs = std::filesystem;

constexpr int kImages = 100;
constexpr int32_t kImageSide = 250;
constexpr int32_t kAtlasSide = 2048;
constexpr int kAtlasFrames = 500;

// A temporary folder for the generated files, removed at exit.
struct TemporaryFolder {
  // Initialised before the constructor body runs, so the folder name is ready when the directory
  // is created. The process id keeps runs at the same time apart.
  fs::path path =
      fs::temp_directory_path() / ("zelvo-bench-skinimages-" + std::to_string(getpid()));
  TemporaryFolder() { fs::create_directories(path); }
  ~TemporaryFolder() {
    // The error_code overload reports a failed removal through ec instead of throwing, which in a
    // destructor would end the process.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& Folder() {
  // Made at the first call and destroyed at normal exit. The other fixtures call Folder() while
  // they initialise, so this object is complete before them and is destroyed after them.
  static const TemporaryFolder folder;
  return folder.path;
}

std::string ImageName(int i) { return "img/" + std::to_string(i) + ".png"; }

// The pictures, and a skin ZIP holding them (PNG bytes are stored as they are).
struct ZippedSkin {
  std::vector<std::string> pictures;
  std::u16string zip;
  size_t bytes = 0;
};

const ZippedSkin& Zipped() {
  static const ZippedSkin skin = [] {
    ZippedSkin s;
    std::vector<ZipArchiveEntry> entries = {
        {"skin.json", "{ \"format\": \"zelvo-skin/1\", \"roles\": [] }"}};
    for (int i = 0; i < kImages; ++i) {
      // The seed differs for each picture, so the archive holds 100 different images rather than
      // one repeated.
      const ztest::RgbaPicture photo =
          ztest::MakePhotograph(kImageSide, kImageSide, static_cast<uint32_t>(i + 7), true);
      s.pictures.push_back(ztest::EncodePng(photo, ztest::PngVariant::Rgba8));
      s.bytes += s.pictures.back().size();
      entries.push_back({ImageName(i), s.pictures.back()});
    }
    s.zip = Utf8ToWide((Folder() / "skin.zip").string());
    if (!WriteZipArchive(entries, s.zip, nullptr)) std::abort();
    return s;
  }();
  return skin;
}

// Opening the archive and building the names happen before the loop and stay out of the time. One
// iteration is all 100 pictures, the same unit of work as in BM_DecodeSamePicturesAlone, so the
// two times can be divided directly.
void BM_LoadSkinImagesFromZip(benchmark::State& state) {
  const ZippedSkin& skin = Zipped();
  SkinPackage package;
  package.gpuImages = true;
  if (!package.source.OpenZip(skin.zip, &package.error)) {
    state.SkipWithError("the skin archive does not open");
    return;
  }
  std::vector<std::string> names;
  for (int i = 0; i < kImages; ++i) names.push_back(ImageName(i));
  for (auto _ : state) {
    for (const std::string& name : names) {
      // A new pointer for each picture: the benchmark gives up its reference before asking for the
      // next one, so it does not itself hold 100 decoded images.
      std::shared_ptr<PixelImage> image;
      int32_t w = 0, h = 0;
      if (!LoadSkinImage(package, name, image, w, h)) state.SkipWithError("load failed");
      benchmark::DoNotOptimize(image.get());
    }
  }
  // The total size of the PNG files in units of 1,000,000 bytes, not a rate and not the size of
  // the decoded pixels.
  state.counters["MB"] = static_cast<double>(skin.bytes) / 1e6;
}
BENCHMARK(BM_LoadSkinImagesFromZip)->Unit(benchmark::kMillisecond);

// The floor: the image layer decoding the same bytes into one buffer made beforehand.
void BM_DecodeSamePicturesAlone(benchmark::State& state) {
  const ZippedSkin& skin = Zipped();
  // Four bytes a pixel: 250 x 250 x 4 = 250,000 bytes, with rows of 1,000 bytes. Every picture
  // overwrites the same buffer, so allocating pixels is no part of the floor. A change of picture
  // size or pixel format has to change both this size and the stride given to CopyPixels.
  std::vector<uint8_t> pixels(size_t{kImageSide} * kImageSide * 4);
  for (auto _ : state) {
    for (const std::string& bytes : skin.pictures) {
      zimage::ImageDecoder decoder;
      if (!decoder.Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) ||
          !decoder.CopyPixels(pixels.data(), int64_t{kImageSide} * 4)) {
        state.SkipWithError("decode failed");
      }
      benchmark::DoNotOptimize(pixels.data());
    }
  }
}
BENCHMARK(BM_DecodeSamePicturesAlone)->Unit(benchmark::kMillisecond);

// An atlas folder: a 2048 x 2048 picture and 500 frames in the layout a sprite packer writes.
std::u16string AtlasFolder() {
  static const std::u16string folder = [] {
    const fs::path f = Folder() / "atlas";
    fs::create_directories(f);
    const std::string png = ztest::EncodePng(
        ztest::MakePhotograph(kAtlasSide, kAtlasSide, 11, true), ztest::PngVariant::Rgba8);
    std::string json = "{ \"scale\": 2,\n  \"frames\": {\n";
    for (int i = 0; i < kAtlasFrames; ++i) {
      // A grid of 25 columns and 20 rows, 80 pixels apart, with 64-pixel frames. Frame 26 lies at
      // (80, 80); the last, 499, lies at (1920, 1520) and ends at (1984, 1584), inside the
      // 2048-pixel picture. More frames or a wider step must still fit that side.
      const int x = (i % 25) * 80, y = (i / 25) * 80;
      json += "    \"control_" + std::to_string(i) + (i % 3 == 0 ? "_normal" : "_hover") +
              "\": { \"frame\": { \"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) +
              ", \"w\": 64, \"h\": 64 }, \"rotated\": false, \"sourceSize\": { \"w\": 64, \"h\": "
              "64 }, \"trimmed\": false }" +
              (i + 1 < kAtlasFrames ? ",\n" : "\n");
    }
    json +=
        "  },\n  \"meta\": { \"app\": \"generator\", \"size\": { \"w\": 2048, \"h\": 2048 } } }";
    // Pointers, so that listing the files does not copy the large PNG string; both strings live
    // until the lambda returns.
    const std::pair<const char*, const std::string*> files[] = {{"atlas.png", &png},
                                                                {"atlas.json", &json}};
    for (const auto& [name, bytes] : files) {
      FILE* out = std::fopen((f / name).c_str(), "wb");
      if (!out || std::fwrite(bytes->data(), 1, bytes->size(), out) != bytes->size()) std::abort();
      std::fclose(out);
    }
    return Utf8ToWide(f.string());
  }();
  return folder;
}

void BM_AtlasLoad(benchmark::State& state) {
  const std::u16string folder = AtlasFolder();
  // One atlas object is loaded again and again, so passes after the first replace an atlas that is
  // already loaded. The frame counter shows what the last pass left in it.
  SkinAtlas atlas;
  for (auto _ : state) {
    if (!atlas.Load(folder)) state.SkipWithError("atlas load failed");
  }
  state.counters["frames"] = static_cast<double>(atlas.frames.size());
}
BENCHMARK(BM_AtlasLoad)->Unit(benchmark::kMillisecond);

void BM_AtlasDecodePicture(benchmark::State& state) {
  const std::u16string picture = AtlasFolder() + u"/atlas.png";
  SkinAtlas atlas;
  for (auto _ : state) {
    if (!atlas.DecodePng(picture)) state.SkipWithError("decode failed");
  }
}
BENCHMARK(BM_AtlasDecodePicture)->Unit(benchmark::kMillisecond);

// Together with BM_AtlasDecodePicture this splits the atlas load into its two halves, which gives
// the scan-to-decode ratio. The atlas is new in each pass, so no pass starts with the frames of
// the one before.
void BM_AtlasScanJson(benchmark::State& state) {
  const std::u16string json = AtlasFolder() + u"/atlas.json";
  for (auto _ : state) {
    SkinAtlas atlas;
    if (!atlas.ParseJson(json)) state.SkipWithError("scan failed");
    benchmark::DoNotOptimize(atlas.frames.size());
  }
}
BENCHMARK(BM_AtlasScanJson)->Unit(benchmark::kMillisecond);

}  // namespace
