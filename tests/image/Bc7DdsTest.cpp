// BC7 DDS files: the encoder's crop, blocks and header, and the reader's checks and texts.

#include "image/Bc7Dds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "foundation/Failure.h"
#include "image/Bc7Decoder.h"
#include "lib/text/Utf.h"
#include "support/TempDir.h"

namespace {

// The locale key of a reader's failure.
std::string Key(const std::u16string& error) { return std::string(FailureKey(WideToUtf8(error))); }

// Premultiplied BGRA of w x h whose pixel (x, y) is opaque with blue 10 x, green 10 y.
std::vector<uint8_t> Grid(int32_t w, int32_t h, int32_t stride = 0) {
  if (stride == 0) stride = w * 4;
  // Zero-filled, so the padding of a stride wider than w * 4 stays 0 and would show up if it were
  // read as pixels.
  std::vector<uint8_t> px(static_cast<size_t>(stride) * h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = px.data() + y * stride + x * 4;
      // Wraps past 255: column 26 gives 260, stored as 4. Only the refused 3 x 100 image is tall
      // enough for its rows to wrap.
      p[0] = static_cast<uint8_t>(10 * x);
      p[1] = static_cast<uint8_t>(10 * y);
      p[2] = 0;
      p[3] = 255;
    }
  }
  return px;
}

// Gives back the error text and drops the encoder's own result; callers take an empty text as
// success.
std::u16string Encode(const std::vector<uint8_t>& px, int32_t w, int32_t h, int32_t stride,
                      std::vector<uint8_t>& out, int32_t& ow, int32_t& oh) {
  std::u16string error;
  EncodeBc7Dds(px.data(), w, h, stride, out, ow, oh, error);
  return error;
}

TEST(Bc7DdsTest, EncoderCropsToWholeBlocksAroundTheCentre) {
  struct Case {
    int32_t side;
    int32_t first;  // first column and row used
  };
  // The window starts at (side - 4) / 2, rounded down: 6 gives 1, 5 gives 0 and 7 gives 1.
  for (const Case& c : {Case{6, 1}, Case{5, 0}, Case{7, 1}}) {
    // Grey inside the 4 x 4 window the encoder should take, red outside it.
    const int32_t s = c.side;
    std::vector<uint8_t> px(static_cast<size_t>(s) * s * 4);
    for (int32_t y = 0; y < s; ++y) {
      for (int32_t x = 0; x < s; ++x) {
        const bool inside = x >= c.first && x < c.first + 4 && y >= c.first && y < c.first + 4;
        const uint8_t grey = inside ? 128 : 0;
        const uint8_t bgra[4] = {grey, grey, static_cast<uint8_t>(inside ? 128 : 255), 255};
        std::memcpy(px.data() + (y * s + x) * 4, bgra, 4);
      }
    }
    std::vector<uint8_t> out;
    int32_t ow = 0, oh = 0;
    ASSERT_EQ(Encode(px, s, s, s * 4, out, ow, oh), u"");
    ASSERT_EQ(ow, 4);
    ASSERT_EQ(oh, 4);
    std::vector<uint8_t> texels;
    ASSERT_TRUE(DecodeBc7ToBgra(out.data() + kDdsHeaderBytes, 4, 4, 16, texels));
    for (size_t i = 0; i < texels.size(); i += 4) {
      // A red pixel taken by mistake would pull blue towards 0 and red towards 255. The tolerance
      // is needed because mode 6 has one p-bit as the lowest bit of all four channels of an
      // endpoint, so an even 128 and an odd alpha of 255 cannot both be exact.
      ASSERT_NEAR(texels[i], 128, 1) << s << " texel " << i / 4;
      ASSERT_NEAR(texels[i + 2], 128, 1) << s << " texel " << i / 4;
    }
  }
}

TEST(Bc7DdsTest, EncoderRefusesBadImagesAndWritesAHeaderTheReaderTakes) {
  // Starts with stale bytes and sizes, so the checks after the first refusal show that the encoder
  // resets its outputs.
  std::vector<uint8_t> out{1, 2, 3};
  int32_t ow = 9, oh = 9;
  // Three columns do not fill a single 4 x 4 block, however many rows there are.
  EXPECT_EQ(Encode(Grid(3, 100), 3, 100, 12, out, ow, oh), u"invalid BGRA image");
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(ow, 0);
  // One byte short of the 8 * 4 = 32 that a row needs.
  EXPECT_EQ(Encode(Grid(8, 8), 8, 8, 31, out, ow, oh), u"invalid BGRA image");
  // The buffer holds only 8 x 8 pixels, so this width has to be refused before any pixel is read.
  EXPECT_EQ(Encode(Grid(8, 8), 16385, 8, 16385 * 4, out, ow, oh), u"invalid BGRA image");

  // A wider stride is honoured.
  ASSERT_EQ(Encode(Grid(8, 4, 40), 8, 4, 40, out, ow, oh), u"");
  // 8 x 4 pixels are two blocks of 16 bytes each after the 148 header bytes.
  ASSERT_EQ(out.size(), 148u + 32u);
  Bc7DdsImage image;
  std::u16string error;
  ASSERT_TRUE(ParseBc7Dds(out.data(), out.size(), image, error)) << WideToUtf8(error);
  EXPECT_EQ(image.width, 8);
  EXPECT_EQ(image.height, 4);
  // The pitch counts a row of blocks, not of pixels: 2 blocks * 16 bytes.
  EXPECT_EQ(image.rowPitch, 32);
  EXPECT_EQ(image.blocks.size(), 32u);
  DdsHeaderFields f;
  ASSERT_TRUE(ReadDdsHeaderFields(out.data(), out.size(), f));
  EXPECT_EQ(f.flags, 0x00081007u);
  EXPECT_EQ(f.linearSize, 32u);
  EXPECT_EQ(f.dxgiFormat, 98u);
  EXPECT_EQ(f.resourceDimension, 3u);
}

TEST(Bc7DdsTest, FlatAndTransparentBlocksEncodeAsTheFormatLaysThemOut) {
  std::array<Bc7Rgba, 16> flat;
  flat.fill(Bc7Rgba{77, 140, 3, 255});
  // With both endpoints equal every index gives the same colour, so the search has to settle on
  // index 0 throughout.
  const Bc7Mode6Endpoints e = FindBc7Mode6Endpoints(flat);
  EXPECT_EQ(e.endpoint[0], e.endpoint[1]);
  EXPECT_EQ(e.pbit[0], e.pbit[1]);
  for (uint8_t i : e.indices) EXPECT_EQ(i, 0);

  // Transparent pixels enter as zero whatever their colour bytes: a block of zero endpoints,
  // p-bits 0 and indices 0, that is only the mode bit.
  std::vector<uint8_t> px(16 * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = 90;
  uint8_t block[16];
  ASSERT_TRUE(EncodeBc7Block(px.data(), 16, 0, 0, block));
  // Mode 6 is written as six 0 bits and then a 1, lowest bit first, which makes 0x40; the other 15
  // bytes are zero-initialised.
  uint8_t want[16] = {0x40};
  EXPECT_EQ(std::memcmp(block, want, 16), 0);

  // Quantising: p-bit 1 only when strictly nearer.
  uint8_t pbit = 9;
  // Seven bits and the p-bit make a channel: 127 * 2 + 1 = 255, while p-bit 0 reaches no higher
  // than 254.
  EXPECT_EQ(QuantizeBc7Mode6Endpoint({255, 255, 255, 255}, &pbit), (Bc7Rgba{255, 255, 255, 255}));
  EXPECT_EQ(pbit, 1);
  // 2 * 2 + 0 = 4 is exact with p-bit 0; p-bit 1 could only give 3 or 5.
  EXPECT_EQ(QuantizeBc7Mode6Endpoint({4, 4, 4, 4}, &pbit), (Bc7Rgba{4, 4, 4, 4}));
  EXPECT_EQ(pbit, 0);
  // Indices 7 and 8 have weights 30 and 34 of 64 and give 94 and 106, both 6 away from 100; the
  // lower index wins the tie.
  EXPECT_EQ(BestBc7Index({100, 100, 100, 100}, {0, 0, 0, 0}, {200, 200, 200, 200}), 7);
}

// A header of the written layout with the given fields, followed by dataBytes bytes.
std::vector<uint8_t> Dds(int32_t w, int32_t h, size_t dataBytes, uint32_t dxgi = 98,
                         uint32_t arraySize = 1) {
  std::vector<uint8_t> out;
  int32_t ow = 0, oh = 0;
  std::u16string error;
  const std::vector<uint8_t> px = Grid(4, 4);
  // A real encode supplies a valid header and one 16-byte block; the fields are then overwritten
  // at their byte offsets in the file, which count the 4-byte magic.
  EncodeBc7Dds(px.data(), 4, 4, 16, out, ow, oh, error);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
  put(12, static_cast<uint32_t>(h));
  put(16, static_cast<uint32_t>(w));
  put(20, 0xFFFFFFFF);  // a lying linear size is ignored
  put(128, dxgi);
  put(140, arraySize);
  // Cuts the encoded block when dataBytes is below 16, down to the bare header at 0, and pads with
  // 0x40 when it is above.
  out.resize(148 + dataBytes, 0x40);
  return out;
}

std::vector<uint8_t> Shortened(std::vector<uint8_t> bytes) {
  bytes.pop_back();
  return bytes;
}

TEST(Bc7DdsTest, ReaderChecksInOrderWithItsTexts) {
  std::vector<uint8_t> notDds = Dds(4, 4, 16);
  notDds[0] = 'X';
  // Replaces the four-character code at byte 84, so the file no longer announces the DX10
  // extension header.
  std::vector<uint8_t> dx9 = Dds(4, 4, 16);
  dx9[84] = 'D';
  dx9[85] = 'X';
  dx9[86] = 'T';
  dx9[87] = '5';
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;  // the failure's key; empty: accepted
  };
  // Sides round up to whole blocks: 5 x 5 takes 2 x 2 blocks, 64 bytes, so 63 are too few and 100
  // are enough. A 2^28 square needs 2^26 * 2^26 * 16 = 2^56 bytes, which 32-bit arithmetic would
  // wrap to 0 and let through. Sides of 0x7FFFFFFF would need a pitch of 2^33 bytes, past 32 bits,
  // and get the dimensions text instead.
  const Case cases[] = {
      {"147 bytes", Shortened(Dds(4, 4, 0)), "error.image.dds.too_small"},
      {"no magic", notDds, "error.image.dds.not_dds"},
      {"not DX10", dx9, "error.image.dds.not_dx10"},
      {"other format", Dds(4, 4, 16, 71), "error.image.dds.not_bc7"},
      {"array of 2", Dds(4, 4, 16, 98, 2), "error.image.dds.not_bc7"},
      {"exactly 148", Dds(4, 4, 0), "error.image.dds.no_pixels"},
      {"zero width", Dds(0, 4, 16), "error.image.dds.dimensions"},
      {"negative height", Dds(4, -4, 16), "error.image.dds.dimensions"},
      {"5x5 with 63 bytes", Dds(5, 5, 63), "error.image.dds.truncated"},
      {"huge sides, few bytes", Dds(0x7FFFFFFF, 0x7FFFFFFF, 64), "error.image.dds.dimensions"},
      {"2^28 square, few bytes", Dds(1 << 28, 1 << 28, 64), "error.image.dds.truncated"},
      {"5x5 with 100 bytes", Dds(5, 5, 100), ""},
      {"srgb tagged", Dds(4, 4, 16, 99), ""},
  };
  for (const Case& c : cases) {
    Bc7DdsImage image;
    // A stale width, so that the check for 0 below proves a failed parse clears the image.
    image.width = 99;
    std::u16string error;
    const bool ok = ParseBc7Dds(c.bytes.data(), c.bytes.size(), image, error);
    EXPECT_EQ(ok, c.error[0] == 0) << c.name;
    if (!ok) {
      EXPECT_EQ(Key(error), c.error) << c.name;
      EXPECT_EQ(image.width, 0) << c.name;
      EXPECT_TRUE(image.blocks.empty()) << c.name;
    }
  }
  Bc7DdsImage image;
  std::u16string error;
  const std::vector<uint8_t> five = Dds(5, 5, 100);
  ASSERT_TRUE(ParseBc7Dds(five.data(), five.size(), image, error));
  EXPECT_EQ(image.blocks.size(), 64u);  // the surplus is not copied
  EXPECT_EQ(image.rowPitch, 32);
  // A null pointer is fine here because the size is checked before any byte is read.
  EXPECT_FALSE(ParseBc7Dds(nullptr, 0, image, error));
  EXPECT_EQ(Key(error), "error.image.dds.too_small");
}

TEST(Bc7DdsTest, FilesAreReadWithTheReadersTexts) {
  ztest::TempDir dir;
  // The stream is a temporary that closes at the end of its statement, so the file is complete
  // before its path is returned.
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return Utf8ToWide((dir / name).string());
  };
  Bc7DdsImage image;
  std::u16string error;
  const std::u16string good = write("good.dds", Dds(8, 4, 32));
  EXPECT_TRUE(LoadBc7DdsFile(good, image, error));
  EXPECT_EQ(image.width, 8);
  // 8 x 8 is four blocks, 64 bytes, and only 40 follow the header.
  EXPECT_FALSE(LoadBc7DdsFile(write("short.dds", Dds(8, 8, 40)), image, error));
  EXPECT_EQ(Key(error), "error.image.dds.truncated");
  // The loader judges the file size itself: zero bytes given straight to ParseBc7Dds fail as
  // too_small instead.
  EXPECT_FALSE(LoadBc7DdsFile(write("empty.dds", {}), image, error));
  EXPECT_EQ(Key(error), "error.image.dds.size");
  const std::u16string missing = Utf8ToWide((dir / "missing.dds").string());
  EXPECT_FALSE(LoadBc7DdsFile(missing, image, error));
  EXPECT_EQ(Key(error), "error.image.open");
  // The failure carries the path as its one argument, for the message to name the file.
  EXPECT_EQ(FailureArgs(WideToUtf8(error)), std::vector<std::string>{WideToUtf8(missing)});
  EXPECT_FALSE(LoadBc7DdsFile(u"", image, error));
  EXPECT_EQ(Key(error), "error.image.open");
  // Above 256 MiB (a sparse file: no bytes written).
  const auto big = dir / "big.dds";
  { std::ofstream(big, std::ios::binary).write("DDS ", 4); }
  // One byte over the limit. The braces above close the stream first, so its four bytes are on
  // disk before the file is stretched.
  std::filesystem::resize_file(big, 256ull * 1024 * 1024 + 1);
  EXPECT_FALSE(LoadBc7DdsFile(Utf8ToWide(big.string()), image, error));
  EXPECT_EQ(Key(error), "error.image.dds.size");
}

}  // namespace
