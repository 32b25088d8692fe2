// GIF through giflib: the first frame's own rectangle. Its colour indices are read into the
// caller's rows and widened to BGRA in place, right to left; the transparent index becomes
// transparent black and an index past the colour table opaque black.
#include "lib/gif/GifReader.h"
#include "platform/image/linux/FrameDecoder.h"

namespace zimage {
namespace {

class GifFrameDecoder final : public FrameDecoder {
 public:
  GifFrameDecoder(const uint8_t* bytes, size_t size) : reader_(bytes, size) {}

  ImageStatus ReadHeader(int32_t* width, int32_t* height) override {
    if (!reader_.ReadFirstFrameHeader()) return ImageStatus::BadHeader;
    *width = reader_.Width();
    *height = reader_.Height();
    return ImageStatus::Ok;
  }

  ImageStatus Decode(uint8_t* dst, int64_t stride) override {
    if (!reader_.ReadIndices(dst, stride)) return ImageStatus::BadPixels;
    const auto& colors = reader_.Colors();
    const int32_t transparent = reader_.TransparentIndex();
    for (int32_t y = 0; y < reader_.Height(); ++y) {
      uint8_t* row = dst + y * stride;
      for (int32_t x = reader_.Width() - 1; x >= 0; --x) {
        const int32_t index = row[x];
        uint8_t* p = row + x * 4;
        if (index == transparent) {
          p[0] = p[1] = p[2] = p[3] = 0;
        } else if (index >= static_cast<int32_t>(colors.size())) {
          p[0] = p[1] = p[2] = 0;
          p[3] = 255;
        } else {
          const zgif::GifColor c = colors[index];
          p[0] = c.b;
          p[1] = c.g;
          p[2] = c.r;
          p[3] = 255;
        }
      }
    }
    return ImageStatus::Ok;
  }

 private:
  zgif::GifReader reader_;
};

}  // namespace

std::unique_ptr<FrameDecoder> MakeGifDecoder(const uint8_t* bytes, size_t size) {
  return std::make_unique<GifFrameDecoder>(bytes, size);
}

}  // namespace zimage
