/*
 * Checks that an image's buffer and id are set up together by Allocate, and that a scene reference
 * carries over what the image says about itself. Ids must differ between calls on one image and
 * between images on different threads, with 0 left for an image that has no pixels yet. The last
 * test changes one image step by step and takes a new reference after each change.
 */
#include "image/PixelImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "render/SceneImageRef.h"

namespace {

TEST(PixelImageTest, AllocateRefusesBadSidesAndGivesEveryCallANewId) {
  PixelImage img(MemCategory::SkinAsset, "test.image");
  struct Case {
    int32_t w, h;
  };
  // The last case is 536870912 wide: at 4 bytes a pixel its stride would be 2147483648, one more
  // than int32_t holds.
  for (const Case& c : {Case{0, 5}, Case{5, 0}, Case{-1, 4},
                        Case{std::numeric_limits<int32_t>::max() / 4 + 1, 1}}) {
    EXPECT_FALSE(img.Allocate(c.w, c.h)) << c.w << "x" << c.h;
    EXPECT_EQ(img.id, 0u);
  }

  // Set before allocating, to show that Allocate keeps the flag while Reset clears it.
  img.dropPixelsAfterUpload = true;
  ASSERT_TRUE(img.Allocate(3, 2));
  EXPECT_EQ(img.stride, 12);
  EXPECT_EQ(img.storage.size, 24u);
  EXPECT_EQ(img.pixels, img.storage.data);
  EXPECT_TRUE(img.dropPixelsAfterUpload);  // left as it was
  const uint64_t first = img.id;
  ASSERT_TRUE(img.Allocate(2, 2));
  EXPECT_NE(img.id, first);
  EXPECT_TRUE(img.IsDrawable());

  img.Reset();
  EXPECT_FALSE(img.IsDrawable());
  EXPECT_EQ(img.storage.data, nullptr);
  EXPECT_FALSE(img.dropPixelsAfterUpload);
  EXPECT_EQ(img.storage.category, MemCategory::SkinAsset);  // category and tag stay
}

TEST(PixelImageTest, IdsStayDistinctAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::vector<uint64_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends only to its own inner vector, and the outer one never grows meanwhile,
    // so no lock is needed.
    threads.emplace_back([&ids, t] {
      PixelImage img;
      for (int i = 0; i < kPerThread; ++i) {
        if (img.Allocate(1, 1)) ids[t].push_back(img.id);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<uint64_t> all;
  for (const auto& v : ids) {
    EXPECT_EQ(v.size(), static_cast<size_t>(kPerThread));
    all.insert(v.begin(), v.end());
  }
  // A set drops duplicates, so any id given twice would leave fewer than 4 x 500 = 2000.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
  EXPECT_EQ(all.count(0), 0u);
}

TEST(SceneImageRefTest, CarriesTheImageFlags) {
  auto img = std::make_shared<PixelImage>();
  ASSERT_TRUE(img->Allocate(4, 3));

  SceneImageRef plain = SceneImageRef::From(img);
  EXPECT_EQ(plain.id, img->id);
  EXPECT_EQ(plain.stamp, img->id);
  EXPECT_EQ(plain.pixelWidth, 4);
  EXPECT_EQ(plain.pixelHeight, 3);
  EXPECT_EQ(plain.pixels, img->pixels);
  EXPECT_EQ(plain.owner, img);
  EXPECT_FALSE(plain.releaseSource);
  EXPECT_FALSE(plain.gpuOnlyImage);
  EXPECT_EQ(plain.keepFrames, 0u);
  EXPECT_EQ(plain.format, 0);

  img->dropPixelsAfterUpload = true;
  img->keepTextureWhileAlive = true;
  img->format = PixelImageFormat::Bc7;
  SceneImageRef dropping = SceneImageRef::From(img);
  EXPECT_EQ(dropping.releaseSource, img);
  EXPECT_EQ(dropping.gpuOnlyImage, img);
  EXPECT_EQ(dropping.keepFrames, SceneImageRef::kDropPixelsKeepFrames);
  EXPECT_TRUE(dropping.keepWhileAlive);
  EXPECT_EQ(dropping.format, 2);

  // Pixels given up after upload: id and size stay, no pixel pointer, nothing left to release.
  img->storage.Release();
  // Releasing the storage leaves this pointer dangling, so it is cleared by hand.
  img->pixels = nullptr;
  img->pixelsOnGpuOnly = true;
  SceneImageRef gpuOnly = SceneImageRef::From(img);
  EXPECT_EQ(gpuOnly.id, img->id);
  EXPECT_EQ(gpuOnly.width, 4);
  EXPECT_EQ(gpuOnly.pixels, nullptr);
  EXPECT_FALSE(gpuOnly.releaseSource);
  EXPECT_EQ(gpuOnly.gpuOnlyImage, img);

  // No image and an image never allocated both give a reference with id 0.
  EXPECT_EQ(SceneImageRef::From(nullptr).id, 0u);
  EXPECT_EQ(SceneImageRef::From(std::make_shared<PixelImage>()).id, 0u);
}

}  // namespace
