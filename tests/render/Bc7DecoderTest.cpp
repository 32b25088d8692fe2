// The CPU BC7 decoder: hand-built blocks of every mode, the encoder's output read back, the decode
// hook's contract, and agreement with the GPU's own BC7 sampling.

#include "image/Bc7Decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "GlBackendFixture.h"
#include "image/Bc7Dds.h"
#include "image/PixelImage.h"
#include "support/ImageFixtures.h"

namespace ztest {
namespace {

// Writes a 128-bit block field by field, least significant bit first.
class BlockBuilder {
 public:
  BlockBuilder& Put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i, ++pos_) {
      if (value >> i & 1) block_[pos_ >> 3] |= static_cast<uint8_t>(1u << (pos_ & 7));
    }
    return *this;
  }
  BlockBuilder& Mode(int mode) { return Put(1u << mode, mode + 1); }
  // n values of the same width.
  BlockBuilder& PutAll(std::initializer_list<uint32_t> values, int bits) {
    for (uint32_t v : values) Put(v, bits);
    return *this;
  }
  int Position() const { return pos_; }
  const uint8_t* Data() const { return block_; }

 private:
  uint8_t block_[16] = {};
  int pos_ = 0;
};

struct Texel {
  int index;
  uint8_t r, g, b, a;
};

void ExpectTexels(const BlockBuilder& block, std::initializer_list<Texel> texels, int mode) {
  ASSERT_EQ(block.Position(), 128) << "mode " << mode;
  uint8_t out[64];
  DecodeBc7Block(block.Data(), out);
  for (const Texel& t : texels) {
    const uint8_t* p = out + t.index * 4;
    EXPECT_EQ((std::vector<int>{p[2], p[1], p[0], p[3]}), (std::vector<int>{t.r, t.g, t.b, t.a}))
        << "mode " << mode << " texel " << t.index;
  }
}

TEST(Bc7DecoderTest, HandBuiltBlocksOfEveryModeDecodeToTheirTexels) {
  {  // Mode 0: three subsets (shape 0: 0011 0011 0221 2222), 4-bit colour, p-bit per endpoint.
    BlockBuilder b;
    b.Mode(0).Put(0, 4);
    b.PutAll({15, 0, 0, 0, 0, 0}, 4).PutAll({0, 0, 15, 0, 0, 0}, 4).PutAll({0, 0, 0, 0, 15, 0}, 4);
    b.PutAll({1, 0, 0, 0, 0, 0}, 1);
    // Indices: texel 0 and the anchors 3 and 15 have 2 bits, the rest 3.
    b.Put(0, 2).Put(7, 3).Put(0, 3).Put(3, 2).Put(4, 3);
    for (int t = 5; t < 15; ++t) b.Put(0, 3);
    b.Put(1, 2);
    // e0 of subset 0: red 15 with p-bit 1 = 31 of 5 bits = 255, green and blue 1 -> 8.
    ExpectTexels(b,
                 {{0, 255, 8, 8, 255},
                  {1, 0, 0, 0, 255},      // weight 64: e1 = black
                  {4, 108, 3, 3, 255},    // weight 37 of 64 toward black
                  {2, 0, 247, 0, 255},    // subset 1, e0 green 30 of 5 bits
                  {3, 0, 143, 0, 255},    // anchor of subset 1, weight 27
                  {9, 0, 0, 247, 255},    // subset 2
                  {15, 0, 0, 212, 255}},  // anchor of subset 2, weight 9: (55 x 247 + 32) >> 6
                 0);
  }
  {  // Mode 1: two subsets (shape 13: 0000 0000 1111 1111), 6-bit colour, shared p-bits.
    BlockBuilder b;
    b.Mode(1).Put(13, 6);
    b.PutAll({63, 0, 0, 0}, 6).PutAll({0, 0, 32, 32}, 6).PutAll({0, 0, 0, 63}, 6);
    b.PutAll({1, 0}, 1);
    b.Put(0, 2).Put(7, 3);  // anchors: texels 0 and 15
    for (int t = 2; t < 15; ++t) b.Put(t == 8 ? 3 : 0, 3);
    b.Put(2, 2);
    ExpectTexels(b,
                 {{0, 255, 2, 2, 255},     // 63 << 1 | 1 = 127 of 7 bits; 0 << 1 | 1 -> 2
                  {1, 2, 2, 2, 255},       // weight 64: e1 shares the p-bit
                  {8, 0, 129, 107, 255},   // green 64 of 7 bits = 129; blue 253 at weight 27
                  {15, 0, 129, 71, 255}},  // anchor, weight 18
                 1);
  }
  {  // Mode 2: three subsets (shape 0), 5-bit colour, no p-bits, 2-bit indices.
    BlockBuilder b;
    b.Mode(2).Put(0, 6);
    b.PutAll({31, 0, 0, 0, 0, 0}, 5).PutAll({0, 0, 31, 0, 0, 0}, 5).PutAll({0, 0, 0, 0, 16, 31}, 5);
    b.Put(0, 1).Put(1, 2).Put(0, 2).Put(1, 1);
    for (int t = 4; t < 15; ++t) b.Put(0, 2);
    b.Put(1, 1);
    ExpectTexels(b,
                 {{0, 255, 0, 0, 255},
                  {1, 171, 0, 0, 255},  // weight 21
                  {2, 0, 255, 0, 255},
                  {3, 0, 171, 0, 255},    // anchor of subset 1
                  {9, 0, 0, 132, 255},    // 16 of 5 bits
                  {15, 0, 0, 172, 255}},  // anchor of subset 2: (43 x 132 + 21 x 255 + 32) >> 6
                 2);
  }
  {  // Mode 3: two subsets (shape 13), 7-bit colour, p-bit per endpoint.
    BlockBuilder b;
    b.Mode(3).Put(13, 6);
    b.PutAll({127, 0, 0, 0}, 7).PutAll({0, 0, 100, 0}, 7).PutAll({0, 0, 0, 0}, 7);
    b.PutAll({1, 0, 0, 1}, 1);
    b.Put(0, 1).Put(2, 2);
    for (int t = 2; t < 15; ++t) b.Put(t == 8 ? 1 : 0, 2);
    b.Put(0, 1);
    ExpectTexels(b,
                 {{0, 255, 1, 1, 255},
                  {1, 84, 0, 0, 255},   // weight 43 toward black
                  {8, 0, 135, 0, 255},  // green 200 toward (1, 1, 1) at weight 21
                  {15, 0, 200, 0, 255}},
                 3);
  }
  {  // Mode 4: rotation 1 (alpha and red swap), index selection 1 (colour takes the 3-bit set).
    BlockBuilder b;
    b.Mode(4).Put(1, 2).Put(1, 1);
    b.PutAll({31, 0}, 5).PutAll({0, 31}, 5).PutAll({0, 0}, 5).PutAll({63, 0}, 6);
    b.Put(0, 1).Put(3, 2);  // 2-bit set
    for (int t = 2; t < 16; ++t) b.Put(0, 2);
    b.Put(0, 2).Put(2, 3).Put(7, 3);  // 3-bit set
    for (int t = 3; t < 16; ++t) b.Put(0, 3);
    ExpectTexels(b,
                 {{0, 255, 0, 0, 255},
                  {1, 0, 72, 0, 183},  // colour weight 18, alpha weight 64, then swapped
                  {2, 255, 255, 0, 0}},
                 4);
  }
  {  // Mode 5: rotation 3 (alpha and blue swap), 7-bit colour, 8-bit alpha, two 2-bit sets.
    BlockBuilder b;
    b.Mode(5).Put(3, 2);
    b.PutAll({127, 0}, 7).PutAll({0, 0}, 7).PutAll({0, 64}, 7).PutAll({255, 0}, 8);
    b.Put(0, 1).Put(1, 2);
    for (int t = 2; t < 16; ++t) b.Put(0, 2);
    b.Put(0, 1).Put(2, 2);
    for (int t = 2; t < 16; ++t) b.Put(0, 2);
    ExpectTexels(b, {{0, 255, 0, 255, 0}, {1, 171, 0, 84, 42}}, 5);
  }
  {  // Mode 6: one subset, 7-bit RGBA with a p-bit per endpoint, 4-bit indices.
    BlockBuilder b;
    b.Mode(6);
    b.PutAll({100, 0}, 7).PutAll({0, 0}, 7).PutAll({0, 127}, 7).PutAll({127, 64}, 7);
    b.PutAll({0, 1}, 1);
    b.Put(0, 3).Put(15, 4).Put(8, 4);
    for (int t = 3; t < 16; ++t) b.Put(0, 4);
    ExpectTexels(b, {{0, 200, 0, 0, 254}, {1, 1, 1, 255, 129}, {2, 94, 1, 135, 188}}, 6);
  }
  {  // Mode 7: two subsets (shape 13), 5-bit RGBA with a p-bit per endpoint.
    BlockBuilder b;
    b.Mode(7).Put(13, 6);
    b.PutAll({31, 0, 0, 0}, 5).PutAll({0, 0, 0, 0}, 5).PutAll({0, 0, 31, 0}, 5);
    b.PutAll({31, 0, 15, 31}, 5).PutAll({1, 0, 0, 1}, 1);
    b.Put(0, 1).Put(2, 2);
    for (int t = 2; t < 15; ++t) b.Put(t == 8 ? 3 : 0, 2);
    b.Put(1, 1);
    ExpectTexels(
        b, {{0, 255, 4, 4, 255}, {1, 84, 1, 1, 84}, {8, 4, 4, 4, 255}, {15, 1, 1, 170, 165}}, 7);
  }
  {  // A first byte of 0 is a reserved mode: transparent black whatever follows.
    uint8_t block[16];
    std::memset(block, 0xA5, sizeof block);
    block[0] = 0;
    uint8_t out[64];
    std::memset(out, 0x11, sizeof out);
    DecodeBc7Block(block, out);
    for (uint8_t v : out) ASSERT_EQ(v, 0);
  }
}

TEST(Bc7DecoderTest, EncodedPhotographsComeBackClose) {
  // A generated photograph with soft alpha: 36 dB or better over all channels.
  const RgbaPicture photo = MakePhotograph(128, 96, 11, true);
  const std::vector<uint8_t> bgra = PremultipliedBgra(photo);
  std::vector<uint8_t> dds;
  int32_t w = 0, h = 0;
  std::u16string error;
  ASSERT_TRUE(EncodeBc7Dds(bgra.data(), 128, 96, 128 * 4, dds, w, h, error));
  std::vector<uint8_t> back;
  ASSERT_TRUE(DecodeBc7ToBgra(dds.data() + kDdsHeaderBytes, w, h, w / 4 * 16, back));
  double squared = 0;
  for (size_t i = 0; i < bgra.size(); ++i) {
    const double d = static_cast<double>(bgra[i]) - back[i];
    squared += d * d;
  }
  const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / bgra.size()));
  EXPECT_GE(psnr, 36.0);

  // Flat colours come back within 1.
  for (uint32_t colour : {0xFF336699u, 0x80402010u, 0xFFFFFFFFu, 0x01010101u}) {
    std::vector<uint8_t> flat(8 * 8 * 4);
    for (size_t i = 0; i < flat.size(); i += 4) std::memcpy(flat.data() + i, &colour, 4);
    ASSERT_TRUE(EncodeBc7Dds(flat.data(), 8, 8, 32, dds, w, h, error));
    ASSERT_TRUE(DecodeBc7ToBgra(dds.data() + kDdsHeaderBytes, 8, 8, 32, back));
    for (size_t i = 0; i < flat.size(); ++i) ASSERT_NEAR(back[i], flat[i], 1) << std::hex << colour;
  }
}

// A Bc7 image of w x h whose blocks are all the same opaque mode-6 block.
std::shared_ptr<PixelImage> Bc7Image(int32_t w, int32_t h) {
  auto image = std::make_shared<PixelImage>(MemCategory::SkinAsset, "test.bc7");
  const int32_t pitch = (w + 3) / 4 * 16;
  const int32_t rows = (h + 3) / 4;
  EXPECT_TRUE(image->storage.Reserve(static_cast<uint64_t>(pitch) * rows));
  BlockBuilder b;
  b.Mode(6).PutAll({100, 100}, 7).PutAll({50, 50}, 7).PutAll({20, 20}, 7).PutAll({127, 127}, 7);
  b.PutAll({1, 1}, 1);
  while (b.Position() < 128) b.Put(0, 1);
  for (int32_t i = 0; i < pitch / 16 * rows; ++i)
    std::memcpy(image->storage.data + i * 16, b.Data(), 16);
  image->pixels = image->storage.data;
  image->width = w;
  image->height = h;
  image->stride = pitch;
  image->format = PixelImageFormat::Bc7;
  image->id = NextPixelImageId();
  image->dropPixelsAfterUpload = true;
  return image;
}

TEST(Bc7DecoderTest, TheHookConvertsBc7ImagesInPlaceAndRefusesTheRest) {
  auto image = Bc7Image(5, 5);
  const uint64_t oldId = image->id;
  ASSERT_TRUE(DecodeBc7ImageHook(*image));
  EXPECT_EQ(image->format, PixelImageFormat::Bgra);
  EXPECT_EQ(image->width, 5);
  EXPECT_EQ(image->stride, 20);
  EXPECT_GT(image->id, oldId);
  EXPECT_EQ(image->pixels, image->storage.data);
  EXPECT_EQ(image->storage.size, 100u);
  EXPECT_EQ(image->storage.category, MemCategory::SkinAsset);
  EXPECT_TRUE(image->dropPixelsAfterUpload);  // other flags stay
  EXPECT_EQ((std::vector<int>(image->pixels + 96, image->pixels + 100)),
            (std::vector<int>{41, 101, 201, 255}));

  // A Bgra image (the one just made) is left as it is.
  const uint64_t id = image->id;
  EXPECT_FALSE(DecodeBc7ImageHook(*image));
  EXPECT_EQ(image->id, id);

  // Sides above 16384 and blocks that would reach past the storage are refused untouched.
  for (auto [w, h, pitch] : {std::tuple{16385, 4, 4100 * 16}, {8, 8, 64}}) {
    auto bad = Bc7Image(4, 4);
    bad->width = w;
    bad->height = h;
    bad->stride = pitch;
    const uint64_t before = bad->id;
    EXPECT_FALSE(DecodeBc7ImageHook(*bad)) << w;
    EXPECT_EQ(bad->format, PixelImageFormat::Bc7);
    EXPECT_EQ(bad->id, before);
  }
  std::vector<uint8_t> out;
  uint8_t block[16] = {};
  EXPECT_FALSE(DecodeBc7ToBgra(block, 16385, 1, 4097 * 16, out));
  EXPECT_FALSE(DecodeBc7ToBgra(block, 8, 4, 16, out));  // pitch short of two blocks
}

TEST(Bc7DecoderTest, ThreadsDecodeAtOnce) {
  auto a = Bc7Image(256, 128);
  auto b = Bc7Image(128, 256);
  bool okA = false, okB = false;
  std::thread ta([&] { okA = DecodeBc7ImageHook(*a); });
  std::thread tb([&] { okB = DecodeBc7ImageHook(*b); });
  ta.join();
  tb.join();
  EXPECT_TRUE(okA);
  EXPECT_TRUE(okB);
  EXPECT_EQ(std::memcmp(a->pixels, b->pixels, 128 * 4), 0);
}

// Random blocks of every mode against the GPU's BC7 sampling, drawn 1:1 with point sampling.
class Bc7GpuTest : public GlBackendTest {};

TEST_F(Bc7GpuTest, RandomBlocksOfEveryModeMatchTheGpu) {
  // Starting the backend installs the CPU decoder as the process's decode hook.
  Bc7DecodeHook.store(nullptr);
  Backend();
  EXPECT_EQ(Bc7DecodeHook.load(), &DecodeBc7ImageHook);
  constexpr int32_t kSide = 128;
  constexpr int32_t kBlocks = (kSide / 4) * (kSide / 4);
  auto image = std::make_shared<PixelImage>(MemCategory::General, "test.bc7");
  ASSERT_TRUE(image->storage.Reserve(kBlocks * 16));
  std::mt19937 rng(7);
  // Mode i % 8 with every shape of the multi-subset modes; all other bits random.
  constexpr int kShapeBits[8] = {4, 6, 6, 6, 0, 0, 0, 6};
  for (int i = 0; i < kBlocks; ++i) {
    const int mode = i % 8;
    BlockBuilder b;
    b.Mode(mode).Put(static_cast<uint32_t>(i / 8), kShapeBits[mode]);
    while (b.Position() < 128) b.Put(rng() & 1, 1);
    std::memcpy(image->storage.data + i * 16, b.Data(), 16);
  }
  image->pixels = image->storage.data;
  image->width = image->height = kSide;
  image->stride = kSide / 4 * 16;
  image->format = PixelImageFormat::Bc7;
  image->id = NextPixelImageId();

  std::vector<uint8_t> cpu;
  ASSERT_TRUE(DecodeBc7ToBgra(image->pixels, kSide, kSide, image->stride, cpu));

  window_->SetClientSize(kSide, kSide);
  WindowRenderScene scene;
  scene.Reset(kSide, kSide, 255);
  scene.DrawImage(SceneImageRef::From(image), {0, 0, kSide, kSide}, nullptr, 1, 0, nullptr, true,
                  MaskShape::None, 0, 0);
  ASSERT_TRUE(Present(scene));
  const auto frame = window_->LastFrame();
  ASSERT_EQ(frame.width, kSide);
  int mismatches = 0;
  for (int32_t y = 0; y < kSide; ++y) {
    for (int32_t x = 0; x < kSide; ++x) {
      const uint8_t* c = cpu.data() + (y * kSide + x) * 4;
      const uint8_t* g = frame.bgra.data() + (y * kSide + x) * 4;
      for (int k = 0; k < 4; ++k) {
        if (std::abs(c[k] - g[k]) > 1 && ++mismatches < 20) {
          ADD_FAILURE() << "texel " << x << "," << y << " mode "
                        << (((y / 4) * (kSide / 4) + x / 4) % 8) << " channel " << k << " cpu "
                        << int(c[k]) << " gpu " << int(g[k]);
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace ztest
