// Fit drawing into CPU surfaces: cover crops with their per-thread slots, contain, and the alpha
// repair of cover crops.

#include "skin/ImageFit.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "foundation/MemPool.h"
#include "image/PixelImage.h"

namespace {

// An opaque image whose pixel (x, y) has blue x / 2 and green y / 2 (sides up to 510).
std::unique_ptr<PixelImage> Gradient(int32_t w, int32_t h) {
  auto image = std::make_unique<PixelImage>(MemCategory::General, "test.fit");
  EXPECT_TRUE(image->Allocate(w, h));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = image->pixels + y * image->stride + x * 4;
      p[0] = static_cast<uint8_t>(x / 2);
      p[1] = static_cast<uint8_t>(y / 2);
      p[2] = 0;
      p[3] = 255;
    }
  }
  return image;
}

struct Target {
  int32_t w, h;
  std::vector<uint8_t> px;
  Target(int32_t width, int32_t height)
      : w(width), h(height), px(static_cast<size_t>(width) * height * 4) {}
  CpuSurface Surface() {
    CpuSurface s;
    s.pixels = px.data();
    s.width = w;
    s.height = h;
    s.stride = w * 4;
    return s;
  }
  const uint8_t* At(int32_t x, int32_t y) const { return px.data() + (y * w + x) * 4; }
};

class ImageFitTest : public ::testing::Test {
 protected:
  void SetUp() override { ReleaseCoverScratchDibs(); }
  void TearDown() override { ReleaseCoverScratchDibs(); }
};

TEST_F(ImageFitTest, CoverCropsTheCentreAndContainLetterboxes) {
  auto image = Gradient(400, 200);
  Target cover(100, 100);
  DrawImageFitIntoDc(cover.Surface(), 100, 100, *image, 0);
  const CoverFitSlot& slot = ThreadCoverFitSlots().slots[0];
  EXPECT_EQ((std::vector<int>{slot.cropX, slot.cropY, slot.cropW, slot.cropH}),
            (std::vector<int>{100, 0, 200, 200}));
  EXPECT_EQ(cover.At(0, 0)[0], 50);     // source column 100
  EXPECT_EQ(cover.At(99, 99)[0], 149);  // source column 298
  EXPECT_EQ(cover.At(99, 99)[1], 99);   // source row 198

  Target contain(100, 100);
  DrawImageFitIntoDc(contain.Surface(), 100, 100, *image, 1);
  for (int32_t y = 0; y < 100; ++y) {
    EXPECT_EQ(contain.At(50, y)[3], (y >= 25 && y < 75) ? 255 : 0) << y;
  }
  Target tall(100, 100);  // a relatively taller image is pillarboxed
  auto portrait = Gradient(50, 200);
  DrawImageFitIntoDc(tall.Surface(), 100, 100, *portrait, 7);  // unknown fits act as contain
  EXPECT_EQ(tall.At(37, 50)[3], 255);
  EXPECT_EQ(tall.At(36, 50)[3], 0);
  EXPECT_EQ(tall.At(61, 50)[3], 255);  // 25 columns from (100 - 25) / 2
  EXPECT_EQ(tall.At(62, 50)[3], 0);
}

TEST_F(ImageFitTest, SlotsScaleOnceEvictSlotZeroAndNoticeANewImageAtTheSameAddress) {
  auto image = Gradient(64, 64);
  Target a(16, 16);
  DrawImageFitIntoDc(a.Surface(), 16, 16, *image, 0);
  // Changed pixels under the same image are not scaled again: the slot is reused as it was.
  image->pixels[0] = 200;
  Target b(16, 16);
  DrawImageFitIntoDc(b.Surface(), 16, 16, *image, 0);
  EXPECT_EQ(b.At(0, 0)[0], 0);

  // A new image whose storage lands at the same address (the pool reuses blocks) is scaled anew.
  const uint8_t* address = image->pixels;
  ASSERT_TRUE(image->Allocate(64, 64));
  ASSERT_EQ(image->pixels, address);
  Target c(16, 16);
  DrawImageFitIntoDc(c.Surface(), 16, 16, *image, 0);
  EXPECT_EQ(c.At(0, 0)[0], 200);

  // Three sizes fill the slots; a fourth takes slot 0.
  for (int32_t side : {20, 24, 28}) {
    Target t(side, side);
    DrawImageFitIntoDc(t.Surface(), side, side, *image, 0);
  }
  const auto& slots = ThreadCoverFitSlots().slots;
  EXPECT_EQ((std::vector<int>{slots[0].width, slots[1].width, slots[2].width}),
            (std::vector<int>{28, 20, 24}));

  // Other threads keep slots of their own; the release empties this thread's.
  std::thread([&] {
    EXPECT_EQ(ThreadCoverFitSlots().slots[0].dib, nullptr);
    Target t(8, 8);
    DrawImageFitIntoDc(t.Surface(), 8, 8, *image, 0);
    EXPECT_EQ(ThreadCoverFitSlots().slots[0].width, 8);
  }).join();
  EXPECT_EQ(slots[0].width, 28);
  ReleaseCoverScratchDibs();
  for (const CoverFitSlot& s : slots) {
    EXPECT_EQ(s.dib, nullptr);
    EXPECT_EQ(s.released, -1);
  }
}

TEST_F(ImageFitTest, CoverCropsMakeColouredTransparentPixelsOpaque) {
  PixelImage image(MemCategory::General, "test.fit");
  ASSERT_TRUE(image.Allocate(2, 1));
  const uint8_t px[8] = {0, 0, 0, 0, 10, 0, 0, 0};
  std::copy(px, px + 8, image.pixels);
  CoverFitSlots slots;
  Target t(2, 1);
  const CpuSurface s = t.Surface();
  CoverFitSlot* slot = AcquireCoverFitSlot(slots, &s, image, nullptr, 0, 0, 2, 1, 2, 1);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ((std::vector<int>(slot->bits, slot->bits + 8)),
            (std::vector<int>{0, 0, 0, 0, 10, 0, 0, 255}));
  EXPECT_EQ(AcquireCoverFitSlot(slots, nullptr, image, nullptr, 0, 0, 2, 1, 2, 1), nullptr);
  EXPECT_EQ(AcquireCoverFitSlot(slots, &s, image, nullptr, 0, 0, 3, 1, 2, 1), nullptr);
  // The cover draw itself blends the repaired crop.
  DrawImageCoverIntoDc(s, 2, 1, image);
  EXPECT_EQ((std::vector<int>(t.px.begin(), t.px.end())),
            (std::vector<int>{0, 0, 0, 0, 10, 0, 0, 255}));
}

}  // namespace
