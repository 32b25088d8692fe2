/*
 * Reads and writes DDS files holding a BC7 texture. Reading runs from LoadBc7DdsFile, which pulls
 * the file into memory, through ParseBc7Dds to CheckBc7Dds, which validates the header before any
 * block is copied; blocks stay compressed. Writing runs from EncodeBc7Dds, which cuts a BGRA
 * picture into 4 by 4 tiles, to EncodeBc7Block, which fits two endpoint colours per tile and packs
 * them in mode 6, the one mode emitted. Source pixels are ordered B, G, R, A, but Bc7Rgba holds R,
 * G, B, A.
 */
#include "image/Bc7Dds.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "platform/fs/File.h"

namespace {

constexpr uint32_t kDdsMagic = 0x20534444;  // "DDS "
// Does not count the 4 magic bytes, so the DX10 fields begin at 4 + 124 = 128, the value of
// kOffDxgiFormat.
constexpr uint32_t kDdsHeaderSize = 124;
constexpr uint32_t kDdsFlags = 0x00081007;  // caps, height, width, pixel format, linear size
constexpr uint32_t kPixelFormatSize = 32;
constexpr uint32_t kPixelFormatFourCc = 4;
constexpr uint32_t kFourCcDx10 = 0x30315844;  // "DX10"
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kResourceTexture2D = 3;

// Field offsets of the header.
constexpr size_t kOffMagic = 0;
constexpr size_t kOffHeaderSize = 4;
constexpr size_t kOffFlags = 8;
constexpr size_t kOffHeight = 12;
constexpr size_t kOffWidth = 16;
constexpr size_t kOffLinearSize = 20;
constexpr size_t kOffMipCount = 28;
constexpr size_t kOffPixelFormatSize = 76;
constexpr size_t kOffPixelFormatFlags = 80;
constexpr size_t kOffFourCc = 84;
constexpr size_t kOffCaps = 108;
constexpr size_t kOffDxgiFormat = 128;
constexpr size_t kOffResourceDimension = 132;
constexpr size_t kOffArraySize = 140;

constexpr int32_t kMaxEncodeSide = 16384;
// The header states the data size in a 32-bit field, so more than this could not be written there.
constexpr uint64_t kMaxBlockData = 0xFFFFFFFFull;
constexpr int64_t kMaxDdsFileBytes = 256ll * 1024 * 1024;
constexpr int kRefineRounds = 4;

// Interpolation weights of 4-bit indices, out of 64.
constexpr int32_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Assembling single bytes works at any alignment and host byte order. The casts come before the
// shifts so that a high top byte does not shift into the sign bit of an int.
uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void WriteLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// 3 dr^2 + 6 dg^2 + db^2 + 4 da^2.
int32_t Distance(const Bc7Rgba& a, const Bc7Rgba& b) {
  // With channels from 0 to 255 the largest result is 14 * 255 * 255 = 910,350, far inside
  // int32_t.
  const int32_t dr = a[0] - b[0];
  const int32_t dg = a[1] - b[1];
  const int32_t db = a[2] - b[2];
  const int32_t da = a[3] - b[3];
  return 3 * dr * dr + 6 * dg * dg + db * db + 4 * da * da;
}

int32_t RoundAwayClamped(double v) {
  const double r = std::round(v);
  if (!(r >= 0)) return 0;  // also NaN
  if (r > 255) return 255;
  return static_cast<int32_t>(r);
}

// Appends bits to a 128-bit block, least significant bit first.
class BitWriter {
 public:
  // Put only ever sets bits, so the block must start out zeroed.
  explicit BitWriter(uint8_t* out) : out_(out) { std::memset(out_, 0, kBc7BlockBytes); }
  // The low bit of value goes first, and a field may cross bytes: Put(5, 3) at position 6 sets bit
  // 6 of byte 0 and bit 0 of byte 1. There is no end check, so the widths must not add up to more
  // than 128.
  void Put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i, ++pos_) {
      if (value >> i & 1) out_[pos_ >> 3] |= static_cast<uint8_t>(1u << (pos_ & 7));
    }
  }

 private:
  uint8_t* out_;
  int pos_ = 0;
};

void WriteHeader(uint8_t* h, int32_t width, int32_t height, uint32_t dataBytes) {
  // Fields not written below, the mip count among them, stay zero.
  std::memset(h, 0, kDdsHeaderBytes);
  WriteLe32(h + kOffMagic, kDdsMagic);
  WriteLe32(h + kOffHeaderSize, kDdsHeaderSize);
  WriteLe32(h + kOffFlags, kDdsFlags);
  WriteLe32(h + kOffHeight, static_cast<uint32_t>(height));
  WriteLe32(h + kOffWidth, static_cast<uint32_t>(width));
  WriteLe32(h + kOffLinearSize, dataBytes);
  WriteLe32(h + kOffPixelFormatSize, kPixelFormatSize);
  WriteLe32(h + kOffPixelFormatFlags, kPixelFormatFourCc);
  WriteLe32(h + kOffFourCc, kFourCcDx10);
  WriteLe32(h + kOffCaps, kCapsTexture);
  WriteLe32(h + kOffDxgiFormat, kDxgiFormatBc7Unorm);
  WriteLe32(h + kOffResourceDimension, kResourceTexture2D);
  WriteLe32(h + kOffArraySize, 1);
}

}  // namespace

// Copies the fields without judging them. A side of 2^31 or more turns negative in the cast, and
// CheckBc7Dds then refuses it as less than 1.
bool ReadDdsHeaderFields(const uint8_t* bytes, size_t length, DdsHeaderFields& f) {
  f = DdsHeaderFields();
  if (!bytes || length < kDdsHeaderBytes) return false;
  f.magic = ReadLe32(bytes + kOffMagic);
  f.headerSize = ReadLe32(bytes + kOffHeaderSize);
  f.flags = ReadLe32(bytes + kOffFlags);
  f.height = static_cast<int32_t>(ReadLe32(bytes + kOffHeight));
  f.width = static_cast<int32_t>(ReadLe32(bytes + kOffWidth));
  f.linearSize = ReadLe32(bytes + kOffLinearSize);
  f.mipCount = ReadLe32(bytes + kOffMipCount);
  f.fourCc = ReadLe32(bytes + kOffFourCc);
  f.dxgiFormat = ReadLe32(bytes + kOffDxgiFormat);
  f.resourceDimension = ReadLe32(bytes + kOffResourceDimension);
  f.arraySize = ReadLe32(bytes + kOffArraySize);
  return true;
}

namespace {

// A failure of the reader as it travels in the wide error channel (see foundation/Failure.h).
std::u16string Failure(std::string_view key) { return Utf8ToWide(MakeFailure(key)); }

}  // namespace

// Fills in the sides, the row pitch and the byte count of the blocks but copies no pixels;
// ParseBc7Dds does that. After a failure image and blockBytes hold their reset values. On success
// error is left as it was.
bool CheckBc7Dds(const uint8_t* bytes, size_t length, Bc7DdsImage& image, size_t& blockBytes,
                 std::u16string& error) {
  image = Bc7DdsImage();
  blockBytes = 0;
  DdsHeaderFields f;
  if (!ReadDdsHeaderFields(bytes, length, f)) {
    error = Failure("error.image.dds.too_small");
    return false;
  }
  if (f.magic != kDdsMagic) {
    error = Failure("error.image.dds.not_dds");
    return false;
  }
  if (f.headerSize != kDdsHeaderSize || f.fourCc != kFourCcDx10) {
    error = Failure("error.image.dds.not_dx10");
    return false;
  }
  if ((f.dxgiFormat != kDxgiFormatBc7Unorm && f.dxgiFormat != kDxgiFormatBc7UnormSrgb) ||
      f.arraySize != 1) {
    error = Failure("error.image.dds.not_bc7");
    return false;
  }
  if (length == kDdsHeaderBytes) {
    error = Failure("error.image.dds.no_pixels");
    return false;
  }
  // The stated linear size is never used: the sides alone decide how many bytes the level has.
  const int64_t rowPitch = (static_cast<int64_t>(f.width) + 3) / 4 * kBc7BlockBytes;
  // A partial block counts as a whole one: width 5 gives (5 + 3) / 4 = 2 blocks, a pitch of 32
  // bytes. The pitch is computed in 64 bits, so it can be compared with the int32_t limit before
  // it is narrowed.
  if (f.width < 1 || f.height < 1 || rowPitch > std::numeric_limits<int32_t>::max()) {
    error = Failure("error.image.dds.dimensions");
    return false;
  }
  const uint64_t blockRows = (static_cast<uint64_t>(f.height) + 3) / 4;
  const uint64_t size = static_cast<uint64_t>(rowPitch) * blockRows;
  // The subtraction cannot wrap, as shorter input was refused above. Bytes beyond the first level,
  // such as smaller mip levels, are accepted and ignored.
  if (length - kDdsHeaderBytes < size) {
    error = Failure("error.image.dds.truncated");
    return false;
  }
  image.width = f.width;
  image.height = f.height;
  image.rowPitch = static_cast<int32_t>(rowPitch);
  blockBytes = static_cast<size_t>(size);
  return true;
}

bool ParseBc7Dds(const uint8_t* bytes, size_t length, Bc7DdsImage& image, std::u16string& error) {
  size_t size = 0;
  if (!CheckBc7Dds(bytes, length, image, size, error)) return false;
  try {
    image.blocks.assign(bytes + kDdsHeaderBytes, bytes + kDdsHeaderBytes + size);
  } catch (const std::bad_alloc&) {
    // The check has already filled in the sides, so they are reset to avoid describing pixels that
    // are not there.
    image = Bc7DdsImage();
    error = Failure("error.image.dds.size");
    return false;
  }
  return true;
}

bool LoadBc7DdsFile(const std::u16string& path, Bc7DdsImage& image, std::u16string& error) {
  image = Bc7DdsImage();
  error.clear();
  if (path.empty()) {
    error = Utf8ToWide(MakeFailure("error.image.open", {""}));
    return false;
  }
  zfs::File file;
  if (!file.Open(path, zfs::OpenMode::Read)) {
    error = Utf8ToWide(MakeFailure("error.image.open", {WideToUtf8(path)}));
    return false;
  }
  const int64_t size = file.Size();
  // Checked before the allocation, so an empty or huge file costs no memory.
  if (size < 1 || size > kMaxDdsFileBytes) {
    error = Failure("error.image.dds.size");
    return false;
  }
  if (!file.Seek(0)) {
    error = Utf8ToWide(MakeFailure("error.image.read", {WideToUtf8(path)}));
    return false;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    error = Failure("error.image.dds.size");
    return false;
  }
  size_t got = 0;
  // A read may deliver less than asked, so the loop continues until the buffer is full. End of
  // file or an error stops it early, and the shortfall is then reported as a read failure.
  while (got < bytes.size()) {
    const int64_t n = file.Read(bytes.data() + got, bytes.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got != bytes.size()) {
    error = Utf8ToWide(MakeFailure("error.image.read", {WideToUtf8(path)}));
    return false;
  }
  return ParseBc7Dds(bytes.data(), bytes.size(), image, error);
}

// Mode 6 stores 7 bits per channel plus one lowest bit shared by all four, so an endpoint is
// either all even or all odd. Both candidates are built and the closer one wins, with ties going
// to even. For (255, 255, 255, 254) the even one is 254 throughout with error 10, the odd one 255
// throughout with error 4, so alpha becomes 255.
Bc7Rgba QuantizeBc7Mode6Endpoint(const Bc7Rgba& e, uint8_t* pbit) {
  Bc7Rgba zero{};
  Bc7Rgba one{};
  for (int c = 0; c < 4; ++c) {
    // The cap at 127 keeps the 7-bit part in range: 255 would otherwise round up to 128.
    zero[c] = 2 * std::min((e[c] + 1) / 2, 127);
    one[c] = 2 * std::min(e[c] / 2, 127) + 1;
  }
  const bool useOne = Distance(one, e) < Distance(zero, e);
  if (pbit) *pbit = useOne ? 1 : 0;
  return useOne ? one : zero;
}

// Tries all 16 blends the way a decoder computes them, where + 32 rounds before the division by
// 64. Ties keep the lower index, so equal endpoints give 0.
uint8_t BestBc7Index(const Bc7Rgba& pixel, const Bc7Rgba& e0, const Bc7Rgba& e1) {
  uint8_t best = 0;
  int32_t bestError = std::numeric_limits<int32_t>::max();
  for (int i = 0; i < 16; ++i) {
    const int32_t w = kWeights4[i];
    Bc7Rgba v;
    for (int c = 0; c < 4; ++c) v[c] = (e0[c] * (64 - w) + e1[c] * w + 32) >> 6;
    const int32_t err = Distance(pixel, v);
    if (err < bestError) {
      bestError = err;
      best = static_cast<uint8_t>(i);
    }
  }
  return best;
}

// Starts from two pixels at the far ends of the tile's colour spread, then alternates: pick
// indices for the current endpoints, then solve for the endpoints that suit those indices best.
Bc7Mode6Endpoints FindBc7Mode6Endpoints(const std::array<Bc7Rgba, 16>& px) {
  Bc7Rgba mean{};
  for (const Bc7Rgba& p : px) {
    for (int c = 0; c < 4; ++c) mean[c] += p[c];
  }
  for (int c = 0; c < 4; ++c) mean[c] /= 16;

  auto farthestFrom = [&](const Bc7Rgba& ref) {
    int best = 0;
    int32_t bestDist = -1;
    for (int i = 0; i < 16; ++i) {
      const int32_t d = Distance(px[i], ref);
      if (d > bestDist) {
        bestDist = d;
        best = i;
      }
    }
    return best;
  };
  // The pixel farthest from the mean, and the one farthest from that, give the approximate
  // direction of the spread. In a flat tile both are pixel 0, the axis is zero and both ends stay
  // pixel 0.
  const int m = farthestFrom(mean);
  const int n = farthestFrom(px[m]);
  Bc7Rgba axis;
  for (int c = 0; c < 4; ++c) axis[c] = px[n][c] - px[m][c];
  int lo = 0;
  int hi = 0;
  int32_t loProj = std::numeric_limits<int32_t>::max();
  int32_t hiProj = std::numeric_limits<int32_t>::min();
  for (int i = 0; i < 16; ++i) {
    // Uses the channel weights of Distance, so position along the axis is measured in the same
    // metric as the error.
    const int32_t proj = 3 * axis[0] * px[i][0] + 6 * axis[1] * px[i][1] + axis[2] * px[i][2] +
                         4 * axis[3] * px[i][3];
    if (proj < loProj) {
      loProj = proj;
      lo = i;
    }
    if (proj > hiProj) {
      hiProj = proj;
      hi = i;
    }
  }
  Bc7Rgba e0 = px[lo];
  Bc7Rgba e1 = px[hi];

  Bc7Mode6Endpoints out;
  // Indices are chosen against the quantized endpoints, since those are what the block stores and
  // a decoder blends.
  auto assign = [&]() {
    out.endpoint[0] = QuantizeBc7Mode6Endpoint(e0, &out.pbit[0]);
    out.endpoint[1] = QuantizeBc7Mode6Endpoint(e1, &out.pbit[1]);
    for (int i = 0; i < 16; ++i)
      out.indices[i] = BestBc7Index(px[i], out.endpoint[0], out.endpoint[1]);
  };
  for (int round = 0; round < kRefineRounds; ++round) {
    assign();
    double a = 0, b = 0, cc = 0;
    double x[4] = {}, y[4] = {};
    for (int i = 0; i < 16; ++i) {
      // Each pixel is modelled as (alpha * e0 + beta * e1) / 64. The sums form the least-squares
      // equations for e0 and e1, and the factor 64 in x and y carries the divisor to the other
      // side.
      const double beta = kWeights4[out.indices[i]];
      const double alpha = 64 - beta;
      a += alpha * alpha;
      b += beta * beta;
      cc += alpha * beta;
      for (int c = 0; c < 4; ++c) {
        x[c] += 64 * alpha * px[i][c];
        y[c] += 64 * beta * px[i][c];
      }
    }
    const double det = a * b - cc * cc;
    // When all pixels share one index, the two equations coincide and det is 0. The sums are whole
    // numbers, so anything below 1 means exactly that, and the current endpoints are kept.
    if (std::fabs(det) < 1) break;
    for (int c = 0; c < 4; ++c) {
      // The unconstrained solution can fall outside 0 to 255, hence the clamp.
      e0[c] = RoundAwayClamped((x[c] * b - cc * y[c]) / det);
      e1[c] = RoundAwayClamped((y[c] * a - cc * x[c]) / det);
    }
  }
  // The last solve changed e0 and e1 after the indices were picked, so both are brought into step
  // once more.
  assign();
  // The first index is stored in 3 bits and must be below 8. Swapping the endpoints and mirroring
  // the indices, 11 to 4 for example, keeps every colour, because the weights of i and 15 - i add
  // up to 64.
  if (out.indices[0] >= 8) {
    std::swap(out.endpoint[0], out.endpoint[1]);
    std::swap(out.pbit[0], out.pbit[1]);
    for (uint8_t& i : out.indices) i = static_cast<uint8_t>(15 - i);
  }
  return out;
}

// Reads 16 pixels from (x, y) with no bounds check, so the caller must keep the whole tile inside
// the picture. stride is in bytes.
bool EncodeBc7Block(const uint8_t* pixels, int32_t stride, int32_t x, int32_t y,
                    uint8_t out[kBc7BlockBytes]) {
  std::array<Bc7Rgba, 16> px;
  for (int row = 0; row < 4; ++row) {
    const uint8_t* p =
        pixels + static_cast<int64_t>(y + row) * stride + static_cast<int64_t>(x) * 4;
    for (int col = 0; col < 4; ++col, p += 4) {
      Bc7Rgba& v = px[row * 4 + col];
      // The colour of a fully transparent pixel is invisible, so it is zeroed rather than left to
      // pull the endpoints its way.
      if (p[3] == 0) {
        v = Bc7Rgba{};
      } else {
        v = Bc7Rgba{p[2], p[1], p[0], p[3]};
      }
    }
  }
  const Bc7Mode6Endpoints e = FindBc7Mode6Endpoints(px);
  BitWriter bits(out);
  bits.Put(1u << 6, 7);  // mode 6: six zero bits, then a one
  for (int c = 0; c < 4; ++c) {
    // The shift drops the shared low bit, which is written separately below: 255 is stored as 127
    // with a pbit of 1.
    bits.Put(static_cast<uint32_t>(e.endpoint[0][c] >> 1), 7);
    bits.Put(static_cast<uint32_t>(e.endpoint[1][c] >> 1), 7);
  }
  bits.Put(e.pbit[0], 1);
  bits.Put(e.pbit[1], 1);
  // The fields fill the block exactly: 7 + 8 * 7 + 2 + 3 + 15 * 4 = 128 bits.
  bits.Put(e.indices[0], 3);
  for (int i = 1; i < 16; ++i) bits.Put(e.indices[i], 4);
  return true;
}

bool EncodeBc7Dds(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                  std::vector<uint8_t>& output, int32_t& outWidth, int32_t& outHeight,
                  std::u16string& error) {
  output.clear();
  outWidth = outHeight = 0;
  // At least 4 pixels a side guarantees one block. The stride test also refuses negative strides.
  if (!pixels || width < 4 || height < 4 || width > kMaxEncodeSide || height > kMaxEncodeSide ||
      static_cast<int64_t>(stride) < static_cast<int64_t>(width) * 4) {
    error = u"invalid BGRA image";
    return false;
  }
  // Sides are cut down to multiples of four, so no tile needs padding and the result can be
  // smaller than the source.
  const int32_t w = width & ~3;
  const int32_t h = height & ~3;
  // With 2 or 3 pixels left over, one is cut from the leading edge: width 10 keeps columns 1 to 8,
  // width 7 keeps 1 to 4. The last tile still ends inside the picture.
  const int32_t firstColumn = (width % 4 == 2 || width % 4 == 3) ? 1 : 0;
  const int32_t firstRow = (height % 4 == 2 || height % 4 == 3) ? 1 : 0;
  const uint64_t dataBytes = static_cast<uint64_t>(w / 4) * kBc7BlockBytes * (h / 4);
  if (dataBytes > kMaxBlockData) {
    error = u"BC7 image is too large";
    return false;
  }
  try {
    output.resize(kDdsHeaderBytes + dataBytes);
  } catch (const std::bad_alloc&) {
    output.clear();
    error = u"BC7 allocation failed";
    return false;
  }
  WriteHeader(output.data(), w, h, static_cast<uint32_t>(dataBytes));
  uint8_t* block = output.data() + kDdsHeaderBytes;
  for (int32_t by = 0; by < h / 4; ++by) {
    for (int32_t bx = 0; bx < w / 4; ++bx, block += kBc7BlockBytes) {
      if (!EncodeBc7Block(pixels, stride, firstColumn + 4 * bx, firstRow + 4 * by, block)) {
        output.clear();
        error = u"BC7 block encode failed";
        return false;
      }
    }
  }
  // Set only once every block is written; after a failure both stay 0 and output is empty.
  outWidth = w;
  outHeight = h;
  return true;
}
