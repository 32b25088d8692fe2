/*
 * Turns encoded picture bytes into a shared BGRA picture of a wanted size, and turns such pixels
 * back into JPEG or PNG bytes or into a smaller copy. Decoding opens the bytes, works out the
 * target size, lets the decoder shrink what it can, checks the memory budget and only then
 * allocates. Each decode, encode or reduction empties its out parameter first and fills it at the
 * end, so a false result leaves nothing usable there. Pictures produced here are marked to drop
 * their CPU pixels, and DownscaleDecodedCover will not shrink a picture marked that way.
 */
#include "services/CoverImage.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/RuntimeLog.h"
#include "lib/jpeg/JpegWriter.h"
#include "lib/png/PngWrite.h"
#include "platform/image/ImageDecoder.h"
#include "services/CoverDownload.h"
#include "services/CoverScale.h"

namespace {

constexpr char kDecodeTag[] = "CoverArt.Decode";
constexpr char kDecodeFullTag[] = "CoverArt.DecodeFull";
constexpr char kBgrTag[] = "CoverArt.bgr";
constexpr int32_t kBytesPerPixel = 4;
constexpr int32_t kBgrBytesPerPixel = 3;
constexpr float kMinJpegQuality = 0.5f;
constexpr float kMaxJpegQuality = 1.0f;
constexpr float kJpegQualityScale = 100.0f;

// trunc(side * limit / longest + 0.5), at least 1.
int32_t ScaledSide(int32_t side, int32_t limit, int32_t longest) {
  // Computed in double so that side * limit cannot overflow. A 3000 x 2000 picture limited to 512
  // gives 512.5, cut to 512, and 341.83, cut to 341.
  const double v = static_cast<double>(side) * limit / longest + 0.5;
  // The floor of 1 matters for thin pictures: 4000 x 3 limited to 256 gives 0.69 for the short
  // side, which would be cut to 0.
  return std::max<int32_t>(1, static_cast<int32_t>(v));
}

bool FitsCoverSize(size_t bytes) { return bytes >= 1 && bytes <= kCoverMaxBytes; }

}  // namespace

bool DecodeCoverImage(const uint8_t* bytes, size_t count, DecodedCover& out, int32_t longestSide,
                      std::string_view origin) {
  out = DecodedCover{};
  if (!bytes || count == 0) return false;
  zimage::ImageDecoder decoder;
  // Set before Open, so the limit already holds while the decoder reads the bytes.
  decoder.LimitWorkingMemory(kCoverPixelBudgetBytes);
  if (!decoder.Open(bytes, count)) return false;
  const int32_t w = decoder.Width();
  const int32_t h = decoder.Height();
  if (w < 1 || h < 1) return false;
  const int32_t longest = std::max(w, h);
  int32_t tw = w;
  int32_t th = h;
  if (longestSide >= 1 && longestSide < longest) {
    tw = ScaledSide(w, longestSide, longest);
    th = ScaledSide(h, longestSide, longest);
  }
  // A JPEG decodes at 1/2, 1/4 or 1/8 when that still covers the target; the rest is averaged.
  if (tw != w || th != h) decoder.ReduceWhileDecoding(std::max(tw, th));
  // Asked again because ReduceWhileDecoding can change the decoder's size; w and h keep the
  // original size for the log line.
  const int32_t dw = decoder.Width();
  const int32_t dh = decoder.Height();
  // The budget equals 16,777,216 pixels, so a 4096 x 4096 decode just passes and one more row is
  // refused.
  const uint64_t decodedBytes = static_cast<uint64_t>(dw) * static_cast<uint64_t>(dh) * 4;
  if (decodedBytes > kCoverPixelBudgetBytes) {
    const std::string name(origin.empty() ? std::string_view("(memory)") : origin);
    RuntimeLog::Instance().Printf(
        "CoverArt picture refused origin=%s format=%s size=%dx%d decoded=%llu budget=%zu",
        name.c_str(), zimage::ImageFormatName(decoder.Format()), w, h,
        static_cast<unsigned long long>(decodedBytes), kCoverPixelBudgetBytes);
    return false;
  }
  auto image = std::make_shared<PixelImage>(MemCategory::CoverCache, kDecodeTag);
  if (!image->Allocate(tw, th)) return false;
  // With no reduction left to do, the decoder writes straight into the final picture and no second
  // buffer is needed.
  if (tw == dw && th == dh) {
    if (!decoder.CopyPixels(image->pixels, image->stride)) return false;
  } else {
    PoolBuf full(MemCategory::ParseTemp, kDecodeFullTag);
    const int64_t fullStride = static_cast<int64_t>(dw) * kBytesPerPixel;
    if (!full.Reserve(static_cast<uint64_t>(fullStride) * static_cast<uint64_t>(dh))) return false;
    if (!decoder.CopyPixels(full.data, fullStride)) return false;
    AreaAverageReduce(full.data, dw, dh, fullStride, image->pixels, tw, th, image->stride);
  }
  // A picture cut short decodes with its lower part filled in grey: a miss, not a cover.
  if (decoder.EndedEarly()) {
    const std::string name(origin.empty() ? std::string_view("(memory)") : origin);
    RuntimeLog::Instance().Printf("CoverArt picture cut short origin=%s", name.c_str());
    return false;
  }
  image->dropPixelsAfterUpload = true;
  // Handed over last, so each earlier return leaves out empty.
  out.image = std::move(image);
  out.width = tw;
  out.height = th;
  return true;
}

int CoverJpegQuality(float quality) {
  const float q = std::clamp(quality, kMinJpegQuality, kMaxJpegQuality);
  // Rounded rather than cut, so a float product just under 85 still gives 85. A quality of 0.3 is
  // first raised to 0.5 and gives 50.
  return static_cast<int>(std::lround(q * kJpegQualityScale));
}

bool EncodeCoverJpeg(const uint8_t* bgra, int32_t width, int32_t height, std::vector<uint8_t>& out,
                     float quality) {
  out.clear();
  if (!bgra || width < 1 || height < 1) return false;
  PoolBuf bgr(MemCategory::ParseTemp, kBgrTag);
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (!bgr.Reserve(pixels * kBgrBytesPerPixel)) return false;
  // Pixel 5, for example, is read from bytes 20 to 22 and written to bytes 15 to 17; byte 23, its
  // alpha, is skipped.
  for (uint64_t i = 0; i < pixels; ++i) {
    bgr.data[i * 3] = bgra[i * 4];
    bgr.data[i * 3 + 1] = bgra[i * 4 + 1];
    bgr.data[i * 3 + 2] = bgra[i * 4 + 2];
  }
  std::string error;
  if (!zjpeg::EncodeBgr(bgr.data, width, height, static_cast<int64_t>(width) * kBgrBytesPerPixel,
                        CoverJpegQuality(quality), &out, &error) ||
      !FitsCoverSize(out.size())) {
    out.clear();
    return false;
  }
  return true;
}

bool EncodeCoverPng(const uint8_t* bgra, int32_t width, int32_t height, std::vector<uint8_t>& out) {
  out.clear();
  if (!bgra || width < 1 || height < 1) return false;
  // Encoded into a local string first, so out receives bytes only after the size check has passed.
  std::string png;
  std::string error;
  if (!zpng::EncodePremultipliedBgra(bgra, width, height, width * kBytesPerPixel, &png, &error) ||
      !FitsCoverSize(png.size())) {
    return false;
  }
  out.assign(png.begin(), png.end());
  return true;
}

bool DownscaleDecodedCover(const DecodedCover& entry, int32_t size, DecodedCover& out) {
  out = DecodedCover{};
  const PixelImage* src = entry.image.get();
  if (!src || !src->IsDrawable() || size < 1) return false;
  const int32_t W = entry.width >= 1 ? entry.width : src->width;
  const int32_t H = entry.height >= 1 ? entry.height : src->height;
  const int32_t longest = std::max(W, H);
  // Shares the same picture instead of copying it. This comes before the pixel checks below, so a
  // picture that could not be reduced is still returned when it is small enough.
  if (size >= longest) {
    out = entry;
    return true;
  }
  // The size in entry may differ from the picture's own, so both are compared here; the loops
  // below then stay inside the source rows.
  if (src->format != PixelImageFormat::Bgra || src->dropPixelsAfterUpload || !src->pixels ||
      src->stride <= 0 || src->width < W || src->height < H ||
      src->stride < src->width * kBytesPerPixel) {
    return false;
  }
  const int32_t w = ScaledSide(W, size, longest);
  const int32_t h = ScaledSide(H, size, longest);
  auto image = std::make_shared<PixelImage>(MemCategory::CoverCache, kDecodeTag);
  if (!image->Allocate(w, h)) return false;
  for (int32_t i = 0; i < h; ++i) {
    // Rounds down, so the source row stays below H. With H = 1000 and h = 300, rows 0, 1, 2, 3
    // come from 0, 3, 6, 10 and row 299 from 996.
    const uint8_t* srcRow =
        src->pixels + static_cast<int64_t>(static_cast<int64_t>(H) * i / h) * src->stride;
    uint8_t* dstRow = image->pixels + static_cast<int64_t>(i) * image->stride;
    for (int32_t j = 0; j < w; ++j) {
      const int64_t sx = static_cast<int64_t>(W) * j / w;
      std::copy_n(srcRow + sx * kBytesPerPixel, kBytesPerPixel, dstRow + j * kBytesPerPixel);
    }
  }
  image->dropPixelsAfterUpload = true;
  out.image = std::move(image);
  out.width = w;
  out.height = h;
  return true;
}
