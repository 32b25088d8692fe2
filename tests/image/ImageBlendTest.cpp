// CPU blending into pixel surfaces: scaled copies, the single-pixel "over", and scaled "over"
// through a surface's mapping and clip box.

#include "image/ImageBlend.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A w x h surface of 32-bit pixels filled with one value (B, G, R, A bytes of 0xAARRGGBB).
struct Buffer {
  int32_t w, h;
  std::vector<uint32_t> px;
  Buffer(int32_t width, int32_t height, uint32_t fill = 0)
      : w(width), h(height), px(static_cast<size_t>(width) * height, fill) {}
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(px.data()); }
  uint32_t At(int32_t x, int32_t y) const { return px[static_cast<size_t>(y) * w + x]; }
  ImagePixels Pixels() { return {Bytes(), w, h, w * 4}; }
  CpuSurface Surface() {
    CpuSurface s;
    s.pixels = Bytes();
    s.width = w;
    s.height = h;
    s.stride = w * 4;
    return s;
  }
};

// A source whose pixel (x, y) is opaque with blue x and green y.
Buffer Gradient(int32_t w, int32_t h) {
  Buffer b(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) b.px[y * w + x] = 0xFF000000u | (y & 0xFF) << 8 | (x & 0xFF);
  }
  return b;
}

TEST(ImageBlendTest, ScaledCopiesPickNearestSourcePixelsAndRefuseBadRectangles) {
  Buffer src = Gradient(4, 4);
  Buffer dst(3, 2, 0x12345678);
  ASSERT_TRUE(CopyImageScaled(src.Pixels(), 2, 1, 1, 1, dst.Bytes(), 12, 3, 2));
  for (uint32_t p : dst.px) EXPECT_EQ(p, 0xFF000102u);

  Buffer big(8, 4, 0);
  ASSERT_TRUE(CopyImageScaled(src.Pixels(), 0, 0, 4, 2, big.Bytes(), 32, 8, 4));
  EXPECT_EQ(big.At(7, 3), 0xFF000103u);  // column 7 * 4 / 8 = 3, row 3 * 2 / 4 = 1

  struct Bad {
    int32_t x, y, w, h, stride, dw, dh;
  };
  for (const Bad& b :
       {Bad{3, 0, 2, 1, 12, 3, 2}, Bad{0, 0, 1, 5, 12, 3, 2}, Bad{-1, 0, 1, 1, 12, 3, 2},
        Bad{0, 0, 0, 1, 12, 3, 2}, Bad{0, 0, 1, 1, 11, 3, 2}, Bad{0, 0, 1, 1, 12, 0, 2}}) {
    Buffer out(3, 2, 7);
    EXPECT_FALSE(
        CopyImageScaled(src.Pixels(), b.x, b.y, b.w, b.h, out.Bytes(), b.stride, b.dw, b.dh));
    for (uint32_t p : out.px) EXPECT_EQ(p, 7u);
  }
}

TEST(ImageBlendTest, ScaledCopyIndexesTallImagesWithoutOverflow) {
  // 70,000 rows: the row index times the rectangle height passes 2^32.
  constexpr int32_t kRows = 70000;
  Buffer src(1, kRows);
  for (int32_t y = 0; y < kRows; ++y) src.px[y] = static_cast<uint32_t>(y);
  Buffer dst(1, kRows);
  ASSERT_TRUE(CopyImageScaled(src.Pixels(), 0, 0, 1, kRows, dst.Bytes(), 4, 1, kRows));
  EXPECT_EQ(dst.px, src.px);
}

TEST(ImageBlendTest, OverBlendsPremultipliedAndSaturates) {
  struct Case {
    uint8_t s[4];
    uint8_t d[4];
    uint8_t want[4];
  };
  const Case cases[] = {
      {{64, 0, 0, 128}, {255, 0, 0, 255}, {191, 0, 0, 255}},  // 64 + (255 x 127 + 127) / 255
      {{9, 9, 9, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},             // transparent: untouched
      {{10, 20, 30, 255}, {1, 2, 3, 4}, {10, 20, 30, 255}},   // opaque: copied
      {{200, 200, 200, 100}, {255, 255, 255, 255}, {255, 255, 255, 255}},  // colour above alpha
  };
  for (const Case& c : cases) {
    uint8_t d[4] = {c.d[0], c.d[1], c.d[2], c.d[3]};
    BlendPixelOver(c.s, d);
    EXPECT_EQ((std::vector<int>{d[0], d[1], d[2], d[3]}),
              (std::vector<int>{c.want[0], c.want[1], c.want[2], c.want[3]}));
  }
}

TEST(ImageBlendTest, SurfacesClipMapAndRefuseWhatTheyCannotHold) {
  Buffer src = Gradient(4, 1);
  {  // Half outside: only the inside half is drawn, the source scaled for the whole rectangle.
    Buffer dst(8, 4);
    ASSERT_TRUE(BlendImageIntoDc(dst.Surface(), -4, 0, 8, 2, src.Pixels(), 4, 1));
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(dst.At(x, 1) & 0xFF, static_cast<uint32_t>(2 + x / 2));
    EXPECT_EQ(dst.At(4, 0), 0u);
    EXPECT_EQ(dst.At(0, 2), 0u);
  }
  {  // A mapping that scales by 2 and moves by (1, 0): twice as large in device pixels.
    Buffer dst(12, 6);
    CpuSurface s = dst.Surface();
    s.mapped = true;
    s.scaleX = s.scaleY = 2;
    s.offsetX = 1;
    ASSERT_TRUE(BlendImageIntoDc(s, 1, 1, 4, 1, src.Pixels(), 4, 1));
    for (int32_t x = 0; x < 12; ++x) {
      for (int32_t y = 0; y < 6; ++y) {
        const bool inside = x >= 3 && x < 11 && y >= 2 && y < 4;
        EXPECT_EQ(dst.At(x, y) != 0, inside) << x << "," << y;
      }
    }
    EXPECT_EQ(dst.At(10, 3) & 0xFF, 3u);
    // The clip box is in logical units too: logical x 1..2 is device x 3..5.
    Buffer clipped(12, 6);
    s.pixels = clipped.Bytes();
    s.clipped = true;
    s.clipLeft = 1;
    s.clipRight = 2;
    s.clipTop = 0;
    s.clipBottom = 10;
    ASSERT_TRUE(BlendImageIntoDc(s, 1, 1, 4, 1, src.Pixels(), 4, 1));
    EXPECT_NE(clipped.At(3, 2), 0u);
    EXPECT_NE(clipped.At(4, 2), 0u);
    EXPECT_EQ(clipped.At(5, 2), 0u);
  }
  {  // Surfaces of another depth, or rows too short for their width, are refused untouched.
    Buffer dst(4, 4, 5);
    CpuSurface s = dst.Surface();
    s.bitsPerPixel = 24;
    EXPECT_FALSE(BlendImageIntoDc(s, 0, 0, 4, 4, src.Pixels(), 4, 1));
    s = dst.Surface();
    s.stride = 12;
    EXPECT_FALSE(BlendImageIntoDc(s, 0, 0, 4, 4, src.Pixels(), 4, 1));
    EXPECT_FALSE(BlendImageIntoBuffer(src.Pixels(), 4, 1, dst.Bytes(), 4, 4, 4, 0, 0, 4, 4, {}));
    EXPECT_FALSE(BlendImageIntoDc(dst.Surface(), 0, 0, 4, 4, src.Pixels(), 5, 1));  // used > size
    for (uint32_t p : dst.px) EXPECT_EQ(p, 5u);
    // Nothing left to draw is still a success.
    EXPECT_TRUE(BlendImageIntoDc(dst.Surface(), 10, 10, 4, 4, src.Pixels(), 4, 1));
  }
}

}  // namespace
