// JPEG through libjpeg-turbo: colour and grey pictures decode straight to opaque BGRA; CMYK
// pictures are converted here, inverted when an Adobe marker says so (as Adobe's programs write
// them).
#include <algorithm>
#include <new>
#include <vector>

#include "lib/jpeg/JpegReader.h"
#include "platform/image/linux/FrameDecoder.h"

namespace zimage {
namespace {

constexpr uint32_t kBandRows = 16;
// libjpeg's fast reduced decodes: 1/8, 1/4 and 1/2 (smallest first).
constexpr unsigned kScaleDenom = 8;
// The ascending order matters, since Reduce takes the first ratio that is large enough.
constexpr unsigned kScaleNums[] = {1, 2, 4};

// Divides x * y by 255 with rounding but without a division, for factors up to 255: 200 * 100 +
// 128 = 20128, plus 78 is 20206, and the last shift gives 78.
uint8_t MulDiv255(uint32_t x, uint32_t y) {
  const uint32_t v = x * y + 128;
  return static_cast<uint8_t>((v + (v >> 8)) >> 8);
}

class JpegFrameDecoder final : public FrameDecoder {
 public:
  JpegFrameDecoder(const uint8_t* bytes, size_t size) : reader_(bytes, size) {}

  ImageStatus ReadHeader(int32_t* width, int32_t* height) override {
    if (!reader_.ReadHeader()) return ImageStatus::BadHeader;
    *width = static_cast<int32_t>(reader_.Width());  // at most 65500
    *height = static_cast<int32_t>(reader_.Height());
    return ImageStatus::Ok;
  }

  // Call it between ReadHeader and Decode; the chosen scale stays in reader_ and sets the output
  // size Decode uses. For a longest side of 4000 and a minimum of 900, 1/8 gives 500 and is passed
  // over, while 1/4 gives 1000 and is taken. When even 1/2 is too small, the picture keeps its
  // full size.
  bool Reduce(int32_t minLongestSide, int32_t* width, int32_t* height) override {
    const uint32_t longest = std::max(reader_.Width(), reader_.Height());
    for (const unsigned num : kScaleNums) {
      // libjpeg rounds a scaled side up.
      const uint64_t scaled =
          (static_cast<uint64_t>(longest) * num + kScaleDenom - 1) / kScaleDenom;
      // A minimum below 1 rules out each ratio, so the call ends with false.
      if (minLongestSide < 1 || scaled < static_cast<uint64_t>(minLongestSide)) continue;
      if (!reader_.SetScale(num, kScaleDenom)) return false;
      *width = static_cast<int32_t>(reader_.OutputWidth());
      *height = static_cast<int32_t>(reader_.OutputHeight());
      return true;
    }
    return false;
  }

  void LimitMemory(size_t bytes) override { reader_.SetMemoryLimit(bytes); }

  ImageStatus Decode(uint8_t* dst, int64_t stride) override {
    // YCCK goes the same way because libjpeg can turn it into CMYK but not into RGB.
    const J_COLOR_SPACE space = reader_.ColorSpace();
    return space == JCS_CMYK || space == JCS_YCCK ? DecodeCmyk(dst, stride)
                                                  : DecodeBgra(dst, stride);
  }

  bool EndedEarly() const override { return reader_.EndedEarly(); }

 private:
  ImageStatus DecodeBgra(uint8_t* dst, int64_t stride) {
    // Rows go straight into dst, so anything but 4 bytes per pixel would break the row layout.
    if (!reader_.Start(JCS_EXT_BGRA) || reader_.OutputComponents() != 4) {
      return ImageStatus::BadPixels;
    }
    const uint32_t height = reader_.OutputHeight();
    uint8_t* rows[kBandRows];
    for (uint32_t y = 0; y < height;) {
      const uint32_t count = std::min(kBandRows, height - y);
      for (uint32_t i = 0; i < count; ++i) rows[i] = dst + static_cast<int64_t>(y + i) * stride;
      uint32_t got = 0;
      // A read may deliver fewer rows than asked; y moves on by what came and the pointers are
      // rebuilt from there. Zero rows count as failure, or the loop would never end.
      if (!reader_.ReadRows(rows, count, &got) || got == 0) return ImageStatus::BadPixels;
      y += got;
    }
    return ImageStatus::Ok;
  }

  ImageStatus DecodeCmyk(uint8_t* dst, int64_t stride) {
    if (!reader_.Start(JCS_CMYK) || reader_.OutputComponents() != 4) {
      return ImageStatus::BadPixels;
    }
    const uint32_t width = reader_.OutputWidth();
    const uint32_t height = reader_.OutputHeight();
    const bool inverted = reader_.SawAdobeMarker();
    // Each row is read into its own place in dst (4 bytes per pixel either way) and converted.
    for (uint32_t y = 0; y < height;) {
      uint8_t* row = dst + static_cast<int64_t>(y) * stride;
      uint32_t got = 0;
      if (!reader_.ReadRows(&row, 1, &got) || got == 0) return ImageStatus::BadPixels;
      for (uint32_t x = 0; x < width; ++x) {
        uint8_t* p = row + x * 4;
        uint32_t c = p[0], m = p[1], ye = p[2], k = p[3];
        // After this step both kinds of file hold 255 for no ink and 0 for full ink.
        if (!inverted) {
          c = 255 - c;
          m = 255 - m;
          ye = 255 - ye;
          k = 255 - k;
        }
        // Each colour is what its ink lets through times what black lets through. Yellow holds
        // back blue, so it sets the blue byte: ye = 255 with k = 128 gives 128. The four inputs
        // were copied first because the output overwrites them.
        p[0] = MulDiv255(ye, k);
        p[1] = MulDiv255(m, k);
        p[2] = MulDiv255(c, k);
        p[3] = 255;
      }
      ++y;
    }
    return ImageStatus::Ok;
  }

  zjpeg::JpegReader reader_;
};

}  // namespace

std::unique_ptr<FrameDecoder> MakeJpegDecoder(const uint8_t* bytes, size_t size) {
  return std::make_unique<JpegFrameDecoder>(bytes, size);
}

}  // namespace zimage
