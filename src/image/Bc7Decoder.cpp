/*
 * Turns BC7 blocks into B, G, R, A bytes in four layers. DecodeBc7Block unpacks one block with a
 * kModes row as its recipe, and since BitReader only moves forward, the fields must be read in
 * exactly the stored order. DecodeBc7Pixels walks the grid of blocks and crops those at the right
 * and bottom edges, DecodeBc7ToBgra supplies the output buffer, and DecodeBc7ImageHook replaces a
 * PixelImage's blocks with the result. The tables are constant, so concurrent calls meet only in
 * the atomic hook pointer.
 */
#include "image/Bc7Decoder.h"

#include <cstring>
#include <new>
#include <utility>

#include "image/PixelImage.h"

std::atomic<Bc7DecodeFn> Bc7DecodeHook{nullptr};

namespace {

constexpr int32_t kBlockBytes = 16;
constexpr int32_t kTexelsPerBlock = 16;

// Field widths of one mode. With the mode prefix they always fill 128 bits: mode 4 takes 5 prefix,
// 2 rotation, 1 selection, 30 colour, 12 alpha, 31 first-index and 47 second-index bits. A wrong
// width shifts every later field.
struct ModeInfo {
  uint8_t subsets;
  uint8_t partitionBits;
  uint8_t rotationBits;
  uint8_t indexSelectionBits;
  uint8_t colorBits;
  uint8_t alphaBits;   // 0: the mode has no alpha, which reads as 255
  bool endpointPBits;  // one p-bit per endpoint
  bool sharedPBits;    // one p-bit per subset
  uint8_t indexBits;
  uint8_t secondIndexBits;  // 0: one index set
};

constexpr ModeInfo kModes[8] = {
    {3, 4, 0, 0, 4, 0, true, false, 3, 0},  {2, 6, 0, 0, 6, 0, false, true, 3, 0},
    {3, 6, 0, 0, 5, 0, false, false, 2, 0}, {2, 6, 0, 0, 7, 0, true, false, 2, 0},
    {1, 0, 2, 1, 5, 6, false, false, 2, 3}, {1, 0, 2, 0, 7, 8, false, false, 2, 2},
    {1, 0, 0, 0, 7, 7, true, false, 4, 0},  {2, 6, 0, 0, 5, 5, true, false, 2, 0},
};

// Weights are in 64ths and mirror each other (21 + 43 = 64), so swapping the endpoints and
// inverting the index gives the same colour. That freedom lets an encoder keep an anchor's top
// index bit at 0 and leave it out.
constexpr uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

const uint8_t* Weights(int bits) {
  return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4;
}

// Two-subset shapes: bit i set puts texel i in subset 1.
constexpr uint16_t kPartitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80,
    0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310,
    0x3100, 0x8CCE, 0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA,
    0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC,
    0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6,
    0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// Three-subset shapes: the subset of each texel, row by row.
constexpr char kPartitions3[64][17] = {
    "0011001102212222", "0001001122112221", "0000200122112211", "0222002200110111",
    "0000000011221122", "0011001100220022", "0022002211111111", "0011001122112211",
    "0000000011112222", "0000111111112222", "0000111122222222", "0012001200120012",
    "0112011201120112", "0122012201220122", "0011011211221222", "0011200122002220",
    "0001001101121122", "0111001120012200", "0000112211221122", "0022002200221111",
    "0111011102220222", "0001000122212221", "0000001101220122", "0000110022102210",
    "0122012200110000", "0012001211222222", "0110122112210110", "0000011012211221",
    "0022110211020022", "0110011020022222", "0011012201220011", "0000200022112221",
    "0000000211221222", "0222002200120011", "0011001200220222", "0120012001200120",
    "0000111122220000", "0120120120120120", "0120201212010120", "0011220011220011",
    "0011112222000011", "0101010122222222", "0000000021212121", "0022112200221122",
    "0022001100220011", "0220122102201221", "0101222222220101", "0000212121212121",
    "0101010101012222", "0222011102220111", "0002111200021112", "0000211221122112",
    "0222011101110222", "0002111211120002", "0110011001102222", "0000000021122112",
    "0110011022222222", "0022001100110022", "0022112211220022", "0000000000002112",
    "0002000100020001", "0222122202221222", "0101222222222222", "0111201122012220",
};

// The texel that carries the shortened index of subset 1 in two-subset shapes, and of subsets 1
// and 2 in three-subset shapes (subset 0's is always texel 0).
constexpr uint8_t kAnchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2, 8,
    8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2, 8,  2, 2,
    2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2, 15,
};
// Anchors of subset 1 here and of subset 2 in kAnchor3b. In shape 2, for example, texel 15 lies in
// subset 1 and texel 8 in subset 2.
constexpr uint8_t kAnchor3a[64] = {
    3,  3,  15, 15, 8, 3,  15, 15, 8,  8,  6, 6,  6, 5,  3, 3,  3,  3,  8,  15, 3,  3,
    6,  10, 5,  8,  8, 6,  8,  5,  15, 15, 8, 15, 3, 5,  6, 10, 8,  15, 15, 3,  15, 5,
    15, 15, 15, 15, 3, 15, 5,  5,  5,  8,  5, 10, 5, 10, 8, 13, 15, 12, 3,  3,
};
constexpr uint8_t kAnchor3b[64] = {
    15, 8, 8, 3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,
    15, 8, 3, 15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15,
    3,  6, 6, 8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};

// Reads a 128-bit block least significant bit first.
class BitReader {
 public:
  // The two halves are loaded in host byte order, so the bit order relies on a little-endian
  // machine. Copying with memcpy lets the block start at any address.
  explicit BitReader(const uint8_t* block) {
    std::memcpy(&lo_, block, 8);
    std::memcpy(&hi_, block + 8, 8);
  }
  uint32_t Get(int bits) {
    // A width of 0 yields 0 and consumes nothing, so the decoder can ask for fields that a mode
    // lacks.
    if (bits == 0) return 0;
    uint64_t v;
    if (pos_ >= 64) {
      v = hi_ >> (pos_ - 64);
    } else if (pos_ + bits <= 64) {
      v = lo_ >> pos_;
    } else {
      // The field straddles the halves. At position 62 a 4-bit field takes its low two bits from
      // lo_ and its high two from hi_ shifted left by 2. The position is 57 to 63 here, as fields
      // have at most 8 bits, so neither shift reaches the undefined 64.
      v = lo_ >> pos_ | hi_ << (64 - pos_);
    }
    pos_ += bits;
    return static_cast<uint32_t>(v & ((1ull << bits) - 1));
  }
  void Skip(int bits) { pos_ += bits; }

 private:
  uint64_t lo_ = 0;
  uint64_t hi_ = 0;
  int pos_ = 0;
};

// The partition comes from a field of at most 6 bits, which keeps it inside the 64 shapes; mode 0
// has 4 bits and reaches only the first 16. In shape 0, 0xCCCC puts the two right-hand texels of
// each row in subset 1.
uint8_t Subset(const ModeInfo& m, uint32_t partition, int texel) {
  if (m.subsets == 2) return kPartitions2[partition] >> texel & 1;
  if (m.subsets == 3) return static_cast<uint8_t>(kPartitions3[partition][texel] - '0');
  return 0;
}

// An anchor's index is stored one bit short because its top bit is known to be 0. There is one
// anchor per subset.
bool IsAnchor(const ModeInfo& m, uint32_t partition, int texel) {
  if (texel == 0) return true;
  if (m.subsets == 2) return texel == kAnchor2[partition];
  if (m.subsets == 3) return texel == kAnchor3a[partition] || texel == kAnchor3b[partition];
  return false;
}

// Widens an n-bit value to 8 bits by repeating its top bits.
uint8_t Expand(uint32_t v, int bits) {
  // For 5 bits, 22 (10110) becomes 10110000 | 101 = 181. Zero stays 0 and the largest value
  // becomes 255. One repetition fills the byte because the widths passed in are 5 bits or more.
  v <<= 8 - bits;
  return static_cast<uint8_t>(v | v >> bits);
}

// Adding 32 before the shift rounds to nearest: 10 and 200 at weight 21 give (430 + 4200 + 32) >>
// 6 = 72.
uint8_t Interpolate(uint8_t e0, uint8_t e1, uint8_t w) {
  return static_cast<uint8_t>(((64 - w) * e0 + w * e1 + 32) >> 6);
}

}  // namespace

void DecodeBc7Block(const uint8_t block[16], uint8_t bgra[64]) {
  if (block[0] == 0) {  // reserved mode
    std::memset(bgra, 0, kTexelsPerBlock * 4);
    return;
  }
  // The mode is the number of zero bits below the lowest set bit, so 0x40 is mode 6. The zero byte
  // must have been handled before this, as __builtin_ctz is undefined for 0.
  const int mode = __builtin_ctz(block[0]);
  const ModeInfo& m = kModes[mode];
  BitReader bits(block);
  // Steps over the zero bits and the set bit that ends them.
  bits.Skip(mode + 1);
  const uint32_t partition = bits.Get(m.partitionBits);
  const uint32_t rotation = bits.Get(m.rotationBits);
  const uint32_t indexSelection = bits.Get(m.indexSelectionBits);

  const int endpoints = m.subsets * 2;
  uint32_t raw[6][4] = {};
  // The block stores all endpoints' reds, then all greens, then all blues, hence the channel as
  // the outer loop. Endpoints 2s and 2s + 1 belong to subset s.
  for (int c = 0; c < 3; ++c) {
    for (int e = 0; e < endpoints; ++e) raw[e][c] = bits.Get(m.colorBits);
  }
  if (m.alphaBits) {
    for (int e = 0; e < endpoints; ++e) raw[e][3] = bits.Get(m.alphaBits);
  }
  uint32_t pbits[6] = {};
  if (m.endpointPBits) {
    for (int e = 0; e < endpoints; ++e) pbits[e] = bits.Get(1);
  } else if (m.sharedPBits) {
    // The single stored bit serves both endpoints of the subset.
    for (int s = 0; s < m.subsets; ++s) pbits[2 * s] = pbits[2 * s + 1] = bits.Get(1);
  }
  const bool hasPBits = m.endpointPBits || m.sharedPBits;

  uint8_t ep[6][4];
  for (int e = 0; e < endpoints; ++e) {
    for (int c = 0; c < 4; ++c) {
      const int n = c < 3 ? m.colorBits : m.alphaBits;
      // This test must precede the p-bit case: a mode may have p-bits but no alpha, and its alpha
      // would otherwise be built from the p-bit alone.
      if (n == 0) {
        ep[e][c] = 255;
      } else if (hasPBits) {
        // The p-bit becomes the lowest bit of the value: in mode 6 a 7-bit 100 with p-bit 1 gives
        // 201, already 8 bits wide.
        ep[e][c] = Expand(raw[e][c] << 1 | pbits[e], n + 1);
      } else {
        ep[e][c] = Expand(raw[e][c], n);
      }
    }
  }

  uint8_t index[16];
  uint8_t index2[16] = {};
  // Indices lie back to back without padding, so one anchor missed here would misalign all indices
  // after it.
  for (int t = 0; t < kTexelsPerBlock; ++t) {
    index[t] = static_cast<uint8_t>(bits.Get(m.indexBits - (IsAnchor(m, partition, t) ? 1 : 0)));
  }
  if (m.secondIndexBits) {
    for (int t = 0; t < kTexelsPerBlock; ++t) {
      // Only the single-subset modes 4 and 5 have a second set, so texel 0 is its only anchor.
      index2[t] = static_cast<uint8_t>(bits.Get(m.secondIndexBits - (t == 0 ? 1 : 0)));
    }
  }

  const uint8_t* colorWeights = Weights(m.indexBits);
  const uint8_t* alphaWeights = colorWeights;
  const uint8_t* colorIndex = index;
  const uint8_t* alphaIndex = index;
  if (m.secondIndexBits) {
    alphaWeights = Weights(m.secondIndexBits);
    alphaIndex = index2;
    // By default the first set drives colour and the second alpha; the selection bit reverses
    // this. Weights and indices must swap together: in mode 4 a 3-bit index can be 7, which lies
    // outside the four 2-bit weights.
    if (indexSelection) {
      std::swap(colorWeights, alphaWeights);
      std::swap(colorIndex, alphaIndex);
    }
  }

  for (int t = 0; t < kTexelsPerBlock; ++t) {
    const int s = Subset(m, partition, t);
    const uint8_t* e0 = ep[2 * s];
    const uint8_t* e1 = ep[2 * s + 1];
    const uint8_t cw = colorWeights[colorIndex[t]];
    const uint8_t aw = alphaWeights[alphaIndex[t]];
    uint8_t rgba[4] = {Interpolate(e0[0], e1[0], cw), Interpolate(e0[1], e1[1], cw),
                       Interpolate(e0[2], e1[2], cw), Interpolate(e0[3], e1[3], aw)};
    // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It has to follow the
    // interpolation, because the exchanged channel was coded with the alpha weights.
    if (rotation) std::swap(rgba[3], rgba[rotation - 1]);
    uint8_t* out = bgra + t * 4;
    out[0] = rgba[2];
    out[1] = rgba[1];
    out[2] = rgba[0];
    out[3] = rgba[3];
  }
}

// The caller vouches for the buffer sizes: blocks must hold rowPitch bytes for each row of blocks,
// and dst must hold dstStride bytes for each pixel row.
bool DecodeBc7Pixels(const uint8_t* blocks, int32_t width, int32_t height, int32_t rowPitch,
                     uint8_t* dst, int64_t dstStride) {
  if (!blocks || !dst || width < 1 || height < 1 || width > kMaxBc7DecodeSide ||
      height > kMaxBc7DecodeSide) {
    return false;
  }
  // Rounds up, so a width of 5 takes two blocks. A larger rowPitch is accepted and its padding
  // skipped.
  const int64_t blocksWide = (static_cast<int64_t>(width) + 3) / 4;
  if (rowPitch < blocksWide * kBlockBytes || dstStride < static_cast<int64_t>(width) * 4) {
    return false;
  }
  const int64_t blocksHigh = (static_cast<int64_t>(height) + 3) / 4;
  uint8_t texels[kTexelsPerBlock * 4];
  for (int64_t by = 0; by < blocksHigh; ++by) {
    const uint8_t* block = blocks + by * rowPitch;
    const int64_t rows = std::min<int64_t>(4, height - by * 4);
    for (int64_t bx = 0; bx < blocksWide; ++bx, block += kBlockBytes) {
      DecodeBc7Block(block, texels);
      // Blocks decode into a scratch buffer so that edge blocks can be cropped: at width 5 the
      // second block contributes one column, 4 bytes per row.
      const int64_t cols = std::min<int64_t>(4, width - bx * 4);
      for (int64_t r = 0; r < rows; ++r) {
        std::memcpy(dst + (by * 4 + r) * dstStride + bx * 16, texels + r * 16,
                    static_cast<size_t>(cols * 4));
      }
    }
  }
  return true;
}

bool DecodeBc7ToBgra(const uint8_t* blocks, int32_t width, int32_t height, int32_t rowPitch,
                     std::vector<uint8_t>& out) {
  out.clear();
  // Checked before the resize, since a negative side would turn into a huge size_t. The limit caps
  // the buffer at 1 GiB.
  if (width < 1 || height < 1 || width > kMaxBc7DecodeSide || height > kMaxBc7DecodeSide) {
    return false;
  }
  try {
    out.resize(static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!DecodeBc7Pixels(blocks, width, height, rowPitch, out.data(),
                       static_cast<int64_t>(width) * 4)) {
    out.clear();
    return false;
  }
  return true;
}

bool DecodeBc7ImageHook(PixelImage& image) {
  if (image.format != PixelImageFormat::Bc7 || !image.pixels) return false;
  if (image.width < 1 || image.height < 1 || image.width > kMaxBc7DecodeSide ||
      image.height > kMaxBc7DecodeSide) {
    return false;
  }
  // The blocks must lie inside the image's own storage, whatever the stride claims.
  const PoolBuf& storage = image.storage;
  if (!storage.data || image.pixels < storage.data) return false;
  const uint64_t offset = static_cast<uint64_t>(image.pixels - storage.data);
  const uint64_t blockRows = (static_cast<uint64_t>(image.height) + 3) / 4;
  // The order matters: a stride below 1 is refused before its unsigned cast, and an offset beyond
  // the storage before the subtraction that would wrap.
  if (image.stride < 1 || offset > storage.size ||
      static_cast<uint64_t>(image.stride) * blockRows > storage.size - offset) {
    return false;
  }
  // The blocks sit in the very storage that will take the pixels, so decoding goes to a separate
  // buffer and the image stays as it was if it fails.
  std::vector<uint8_t> decoded;
  if (!DecodeBc7ToBgra(image.pixels, image.width, image.height, image.stride, decoded)) {
    return false;
  }
  // Pixels need 4 bytes each where blocks need about 1, so the storage usually has to grow. No
  // image field changes until this succeeds.
  if (!image.storage.Reserve(decoded.size())) return false;
  std::memcpy(image.storage.data, decoded.data(), decoded.size());
  image.pixels = image.storage.data;
  image.stride = image.width * 4;
  // Texture caches key on the id, so keeping the old one could bring back a texture made from the
  // blocks.
  image.id = NextPixelImageId();
  image.format = PixelImageFormat::Bgra;
  image.pixelsOnGpuOnly = false;
  return true;
}
