// PNG through libpng: rows are read in small bands straight into the caller's buffer and
// premultiplied while they are still in the cache; interlaced pictures are read whole.
#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "lib/png/PngReader.h"
#include "platform/image/linux/FrameDecoder.h"

namespace zimage {
namespace {

constexpr uint32_t kBandRows = 16;

// Caps a side that would turn negative as int32_t, so the caller sees a very large size instead.
// Decode uses the reader's own sides, not the capped ones.
int32_t ClampSide(uint32_t side) {
  return side > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(side);
}

class PngFrameDecoder final : public FrameDecoder {
 public:
  PngFrameDecoder(const uint8_t* bytes, size_t size) : reader_(bytes, size) {}

  ImageStatus ReadHeader(int32_t* width, int32_t* height) override {
    if (!reader_.ReadHeader()) return ImageStatus::BadHeader;
    *width = ClampSide(reader_.Width());
    *height = ClampSide(reader_.Height());
    return ImageStatus::Ok;
  }

  ImageStatus Decode(uint8_t* dst, int64_t stride) override {
    if (!reader_.StartRows()) return ImageStatus::BadPixels;
    const uint32_t width = reader_.Width();
    const uint32_t height = reader_.Height();
    std::vector<uint8_t*> rows;
    try {
      // For interlaced pictures this list grows with the height given in the file, so a failed
      // allocation is reported as NoMemory rather than thrown.
      rows.resize(reader_.Interlaced() ? height : kBandRows);
    } catch (const std::bad_alloc&) {
      return ImageStatus::NoMemory;
    }
    // Interlaced passes return to rows all over the picture, so the whole height becomes one band
    // and the loop runs once. Otherwise 50 rows are read as 16, 16, 16 and 2.
    const uint32_t band = reader_.Interlaced() ? height : kBandRows;
    for (uint32_t y = 0; y < height; y += band) {
      const uint32_t count = std::min(band, height - y);
      for (uint32_t i = 0; i < count; ++i) rows[i] = dst + static_cast<int64_t>(y + i) * stride;
      if (!reader_.ReadRows(rows.data(), count)) return ImageStatus::BadPixels;
      // Runs only once the band's rows are complete, and exactly once per row, since a second pass
      // would darken translucent pixels again.
      for (uint32_t i = 0; i < count; ++i) PremultiplyBgra(rows[i], width);
    }
    return ImageStatus::Ok;
  }

 private:
  zpng::PngReader reader_;
};

}  // namespace

std::unique_ptr<FrameDecoder> MakePngDecoder(const uint8_t* bytes, size_t size) {
  return std::make_unique<PngFrameDecoder>(bytes, size);
}

}  // namespace zimage
