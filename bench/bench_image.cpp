// Pictures on the CPU: the BC7 encoder and decoder of a 1024 x 1024 photograph against a memcpy of
// the same pixels, and a 2048 x 2048 PNG through the image layer (premultiplication included)
// against a bare libpng decode of the same file.
#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "platform/image/ImageDecoder.h"
#include "image/Bc7Dds.h"
#include "image/Bc7Decoder.h"
#include "support/ImageFixtures.h"

namespace {

// Times picture codecs on generated inputs, each built once in a function-local static on first
// use. Every benchmark fetches its input before its timed loop, so generating and preparing the
// picture is not measured. One photograph feeds the copy and encode runs and, once encoded, the
// decode run; one PNG held in memory feeds both PNG runs. After its loop each run reports a
// megapixel rate, which lets results for different picture sizes stand side by side.
constexpr int32_t kBc7Side = 1024;
constexpr int32_t kPngSide = 2048;

const std::vector<uint8_t>& Photo() {
  static const std::vector<uint8_t> bgra =
      ztest::PremultipliedBgra(ztest::MakePhotograph(kBc7Side, kBc7Side, 21, true));
  return bgra;
}

const std::vector<uint8_t>& PhotoDds() {
  static const std::vector<uint8_t> dds = [] {
    std::vector<uint8_t> out;
    int32_t w = 0, h = 0;
    std::u16string error;
    // There is no benchmark state here to report an error to, so a failed encode ends the process
    // instead of giving the decoder run a bad input.
    if (!EncodeBc7Dds(Photo().data(), kBc7Side, kBc7Side, kBc7Side * 4, out, w, h, error)) {
      std::abort();
    }
    return out;
  }();
  return dds;
}

const std::string& LargePng() {
  static const std::string png = ztest::EncodePng(
      ztest::MakePhotograph(kPngSide, kPngSide, 22, true), ztest::PngVariant::Rgba8);
  return png;
}

// Call it after the timed loop, when the iteration count is final; pixels is the count for one
// iteration. A 1024 x 1024 picture is 1.048576 MP, so 100 iterations in one measured second give
// about 104.9 MP/s.
void SetPixels(benchmark::State& state, int64_t pixels) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pixels);
  state.counters["MP/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * pixels / 1e6, benchmark::Counter::kIsRate);
}

void BM_MemcpyPhoto(benchmark::State& state) {
  const std::vector<uint8_t>& src = Photo();
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  SetPixels(state, int64_t{kBc7Side} * kBc7Side);
}
BENCHMARK(BM_MemcpyPhoto);

void BM_EncodeBc7Dds(benchmark::State& state) {
  const std::vector<uint8_t>& src = Photo();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    int32_t w = 0, h = 0;
    std::u16string error;
    if (!EncodeBc7Dds(src.data(), kBc7Side, kBc7Side, kBc7Side * 4, out, w, h, error)) {
      state.SkipWithError("encode failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetPixels(state, int64_t{kBc7Side} * kBc7Side);
}
BENCHMARK(BM_EncodeBc7Dds)->Unit(benchmark::kMillisecond);

void BM_DecodeBc7(benchmark::State& state) {
  const std::vector<uint8_t>& dds = PhotoDds();
  std::vector<uint8_t> out(static_cast<size_t>(kBc7Side) * kBc7Side * 4);
  for (auto _ : state) {
    // BC7 packs each 4 x 4 block into 16 bytes, so the source pitch is 1024 / 4 * 16 = 4096 bytes
    // for a row of blocks, or four pixel rows. The output stride is also 4096, but for a single
    // pixel row.
    if (!DecodeBc7Pixels(dds.data() + kDdsHeaderBytes, kBc7Side, kBc7Side, kBc7Side / 4 * 16,
                         out.data(), kBc7Side * 4)) {
      state.SkipWithError("decode failed");
    }
    benchmark::ClobberMemory();
  }
  SetPixels(state, int64_t{kBc7Side} * kBc7Side);
}
BENCHMARK(BM_DecodeBc7)->Unit(benchmark::kMillisecond);

// libpng on its own: RGBA rows into one buffer, no conversions.
struct MemorySource {
  const uint8_t* data;
  size_t size;
  // Stays at or below size, so the subtraction in ReadMemory cannot wrap.
  size_t pos;
};

void ReadMemory(png_structp png, png_bytep out, size_t length) {
  auto* src = static_cast<MemorySource*>(png_get_io_ptr(png));
  // With size 100 and pos 90, a request for 20 exceeds the 10 left. png_error does not return: it
  // jumps to the setjmp in BarePngDecode, so the copy below is not reached.
  if (length > src->size - src->pos) png_error(png, "truncated");
  std::memcpy(out, src->data + src->pos, length);
  src->pos += length;
}

// The caller sizes both vectors beforehand: rows needs one pointer per image row, and out needs
// height times rowBytes. As they belong to the caller, a jump out of libpng skips no destructor
// here.
bool BarePngDecode(const std::string& bytes, std::vector<uint8_t>& out,
                   std::vector<png_bytep>& rows) {
  MemorySource src{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Must precede the reading calls, since their errors land here with a nonzero result. png and
  // info are not reassigned after this point, so both still hold valid values for the cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &src, &ReadMemory);
  png_read_info(png, info);
  png_read_update_info(png, info);
  // No conversions were requested, so this is the file's own row size: 2048 * 4 = 8192 bytes for
  // the RGBA picture.
  const size_t rowBytes = png_get_rowbytes(png, info);
  const uint32_t height = png_get_image_height(png, info);
  for (uint32_t y = 0; y < height; ++y) rows[y] = out.data() + y * rowBytes;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

void BM_PngBareLibpng(benchmark::State& state) {
  const std::string& png = LargePng();
  std::vector<uint8_t> out(static_cast<size_t>(kPngSide) * kPngSide * 4);
  std::vector<png_bytep> rows(kPngSide);
  for (auto _ : state) {
    if (!BarePngDecode(png, out, rows)) state.SkipWithError("decode failed");
    benchmark::ClobberMemory();
  }
  SetPixels(state, int64_t{kPngSide} * kPngSide);
}
BENCHMARK(BM_PngBareLibpng)->Unit(benchmark::kMillisecond);

void BM_PngImageLayer(benchmark::State& state) {
  const std::string& png = LargePng();
  std::vector<uint8_t> out(static_cast<size_t>(kPngSide) * kPngSide * 4);
  for (auto _ : state) {
    // Made anew in each iteration, as the bare run makes a new read struct, so both timings
    // include set-up and teardown.
    zimage::ImageDecoder decoder;
    if (!decoder.Open(reinterpret_cast<const uint8_t*>(png.data()), png.size()) ||
        !decoder.CopyPixels(out.data(), kPngSide * 4)) {
      state.SkipWithError("decode failed");
    }
    benchmark::ClobberMemory();
  }
  SetPixels(state, int64_t{kPngSide} * kPngSide);
}
BENCHMARK(BM_PngImageLayer)->Unit(benchmark::kMillisecond);

}  // namespace
