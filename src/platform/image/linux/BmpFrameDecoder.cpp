// BMP, read here: core (12-byte) and info headers up to version 5; 1, 4 and 8 bits through a
// colour table, 16 and 32 bits with default or given bit fields, 24 bits; rows stored bottom-up
// (positive height) or top-down (negative height). 32-bit pixels carry alpha only when an alpha
// field is given; otherwise they are opaque. Compressed (RLE, embedded JPEG or PNG) files are not
// read. Every offset and size is checked against the bytes in 64-bit arithmetic.
#include <cstring>
#include <vector>

#include "platform/image/linux/FrameDecoder.h"

namespace zimage {
namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr uint32_t kCoreHeaderBytes = 12;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kV3HeaderBytes = 56;    // adds the alpha field
constexpr uint32_t kMaxHeaderBytes = 124;  // version 5
constexpr uint32_t kRgb = 0;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;
constexpr uint32_t kMaxColors = 256;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// One colour field of a packed pixel, scaled to 0..255 with rounding.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;

  // A zero mask skips __builtin_ctz, whose result is undefined for 0; max then stays 0 and Get
  // returns 0 for that field.
  explicit Field(uint32_t m = 0) : mask(m) {
    if (m) {
      shift = __builtin_ctz(m);
      max = m >> shift;
    }
  }
  uint8_t Get(uint32_t v) const {
    if (!max) return 0;
    // The product needs 64 bits because a mask may cover the whole pixel. With mask 0x7C00, shift
    // is 10 and max is 31, so a stored 16 gives (4080 + 15) / 31 = 132. As v & mask is at most
    // mask, the result stays within 255 even when the mask has gaps.
    const uint64_t value = (v & mask) >> shift;
    return static_cast<uint8_t>((value * 255 + max / 2) / max);
  }
};

class BmpFrameDecoder final : public FrameDecoder {
 public:
  BmpFrameDecoder(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  // Must succeed before Decode, which works only from the members set here.
  ImageStatus ReadHeader(int32_t* width, int32_t* height) override {
    // The 4 extra bytes hold the size of the second header, which is read next and decides the
    // layout of the rest.
    if (size_ < kFileHeaderBytes + 4) return ImageStatus::BadHeader;
    pixelOffset_ = Le32(bytes_ + 10);
    const uint32_t headerBytes = Le32(bytes_ + kFileHeaderBytes);
    const uint8_t* h = bytes_ + kFileHeaderBytes;
    if (headerBytes < kCoreHeaderBytes || headerBytes > kMaxHeaderBytes ||
        kFileHeaderBytes + headerBytes > size_) {
      return ImageStatus::BadHeader;
    }
    int64_t signedHeight = 0;
    size_t tableAt = kFileHeaderBytes + headerBytes;
    size_t entryBytes = 4;
    uint32_t colorsUsed = 0;
    if (headerBytes == kCoreHeaderBytes) {
      width_ = Le16(h + 4);
      // Core headers store an unsigned height, so such files are read bottom-up.
      signedHeight = Le16(h + 6);
      bits_ = Le16(h + 10);
      // Core colour tables pack blue, green and red with no fourth byte.
      entryBytes = 3;
      if (bits_ != 1 && bits_ != 4 && bits_ != 8 && bits_ != 24) return ImageStatus::BadHeader;
    } else {
      // Sizes 13 to 39 are refused, as the reads below reach offset 36 of the header.
      if (headerBytes < kInfoHeaderBytes) return ImageStatus::BadHeader;
      width_ = static_cast<int32_t>(Le32(h + 4));
      signedHeight = static_cast<int32_t>(Le32(h + 8));
      bits_ = Le16(h + 14);
      const uint32_t compression = Le32(h + 16);
      colorsUsed = Le32(h + 32);
      uint32_t masks[4] = {};
      bool haveMasks = false;
      if (compression == kBitFields || compression == kAlphaBitFields) {
        // The fields sit inside headers of version 2 and later, else right after the header.
        const size_t count = compression == kAlphaBitFields ? 4 : 3;
        const size_t at = kFileHeaderBytes + kInfoHeaderBytes;
        if (at + count * 4 > size_) return ImageStatus::BadHeader;
        for (size_t i = 0; i < count; ++i) masks[i] = Le32(bytes_ + at + i * 4);
        // This read needs no bounds check of its own: a header of 56 bytes ends at 70, just where
        // the fourth mask ends. It also gives plain bit field files an alpha field when their
        // header has one.
        if (headerBytes >= kV3HeaderBytes) masks[3] = Le32(bytes_ + at + 12);
        if (headerBytes == kInfoHeaderBytes) tableAt += count * 4;
        haveMasks = true;
        if (bits_ != 16 && bits_ != 32) return ImageStatus::BadHeader;
      } else if (compression != kRgb) {
        return ImageStatus::BadHeader;
      }
      // Without given masks, 16 bits means 5 bits per colour. masks[3] stays 0, which makes the
      // pixels opaque.
      if (!haveMasks && bits_ == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
      } else if (!haveMasks && bits_ == 32) {
        masks[0] = 0x00FF0000;
        masks[1] = 0x0000FF00;
        masks[2] = 0x000000FF;
      }
      for (int i = 0; i < 4; ++i) fields_[i] = Field(masks[i]);
      if (bits_ != 1 && bits_ != 4 && bits_ != 8 && bits_ != 16 && bits_ != 24 && bits_ != 32) {
        return ImageStatus::BadHeader;
      }
    }
    // Negating this value gives 2147483648, one more than height_ can hold.
    if (signedHeight == INT32_MIN) return ImageStatus::BadHeader;
    topDown_ = signedHeight < 0;
    height_ = static_cast<int32_t>(topDown_ ? -signedHeight : signedHeight);

    if (bits_ <= 8) {
      // A colour count of 0 stands for the full table, such as 16 entries at 4 bits.
      uint32_t count = colorsUsed ? colorsUsed : 1u << bits_;
      if (count > kMaxColors) count = kMaxColors;
      for (uint32_t i = 0; i < count; ++i) {
        const size_t at = tableAt + i * entryBytes;
        // A table cut short by the file's end or by the pixels is accepted with the entries that
        // fit. In a core file with 8 bits and pixels at 74, the table starts at 26 and entry 15
        // ends at 74, so 16 entries are kept. A pixel offset before the table sets no limit here.
        if (at + 3 > size_ || (pixelOffset_ >= tableAt && at + 3 > pixelOffset_)) break;
        palette_.push_back({bytes_[at], bytes_[at + 1], bytes_[at + 2], 255});
      }
    }
    *width = width_;
    *height = height_;
    return ImageStatus::Ok;
  }

  ImageStatus Decode(uint8_t* dst, int64_t stride) override {
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, and 151 / 32 * 4 gives 16
    // bytes. With positive 32-bit sides, neither this nor the product below overflows 64 bits.
    const uint64_t rowBytes = (static_cast<uint64_t>(width_) * bits_ + 31) / 32 * 4;
    const uint64_t need = rowBytes * static_cast<uint64_t>(height_);
    // The offset is compared first so that the subtraction cannot wrap.
    if (pixelOffset_ > size_ || size_ - pixelOffset_ < need) return ImageStatus::BadPixels;
    for (int32_t y = 0; y < height_; ++y) {
      // In a bottom-up file of 3 rows, output row 0 comes from stored row 2.
      const int32_t stored = topDown_ ? y : height_ - 1 - y;
      const uint8_t* src = bytes_ + pixelOffset_ + rowBytes * static_cast<uint64_t>(stored);
      DecodeRow(src, dst + y * stride);
    }
    return ImageStatus::Ok;
  }

 private:
  // The member order is the output byte order, because PutIndex copies the struct as it is.
  struct Bgra {
    uint8_t b, g, r, a;
  };

  void PutIndex(uint32_t index, uint8_t* p) const {
    // An index past the entries actually read gives opaque black, so a short table never causes a
    // read outside palette_.
    const Bgra c = index < palette_.size() ? palette_[index] : Bgra{0, 0, 0, 255};
    std::memcpy(p, &c, 4);
  }

  void DecodeRow(const uint8_t* src, uint8_t* out) const {
    switch (bits_) {
      case 1:
      case 4:
      case 8: {
        const uint32_t perByte = 8 / bits_;
        const uint32_t mask = (1u << bits_) - 1;
        for (int32_t x = 0; x < width_; ++x) {
          // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0.
          const uint32_t shift = (perByte - 1 - x % perByte) * bits_;
          PutIndex(src[x / perByte] >> shift & mask, out + x * 4);
        }
        return;
      }
      case 24:
        for (int32_t x = 0; x < width_; ++x, src += 3, out += 4) {
          out[0] = src[0];
          out[1] = src[1];
          out[2] = src[2];
          out[3] = 255;
        }
        return;
      default: {
        const bool hasAlpha = fields_[3].mask != 0;
        for (int32_t x = 0; x < width_; ++x, out += 4) {
          const uint32_t v = bits_ == 16 ? Le16(src + x * 2) : Le32(src + x * 4);
          // fields_ runs red, green, blue, while the output starts with blue, hence the reversed
          // indices.
          out[0] = fields_[2].Get(v);
          out[1] = fields_[1].Get(v);
          out[2] = fields_[0].Get(v);
          out[3] = hasAlpha ? fields_[3].Get(v) : 255;
        }
        // The loop has moved out past the row, so it is stepped back to the first pixel.
        if (hasAlpha) PremultiplyBgra(out - width_ * 4, static_cast<size_t>(width_));
        return;
      }
    }
  }

  // Not owned: Decode reads these bytes again, so they must outlive the decoder.
  const uint8_t* bytes_;
  size_t size_;
  uint64_t pixelOffset_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint32_t bits_ = 0;
  bool topDown_ = false;
  Field fields_[4];  // red, green, blue, alpha
  std::vector<Bgra> palette_;
};

}  // namespace

std::unique_ptr<FrameDecoder> MakeBmpDecoder(const uint8_t* bytes, size_t size) {
  return std::make_unique<BmpFrameDecoder>(bytes, size);
}

}  // namespace zimage
