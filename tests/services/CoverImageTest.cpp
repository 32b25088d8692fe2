/*
 * Checks the picture side of covers: decoding with a size limit, encoding to JPEG and PNG, and
 * downscaling a cover already in memory. Test pictures are generated, encoded and then decoded
 * again, so expected sizes and pixels can be worked out by hand. The two ways of shrinking differ:
 * decoding averages the source area under each target pixel, while DownscaleDecodedCover picks
 * single source pixels and hands back the same image when nothing has to shrink.
 */
#include "services/CoverImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/image/ImageDecoder.h"
#include "support/ImageFixtures.h"

namespace {

// The pointer is valid only as long as the string lives and is not changed.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// An opaque grey picture of one row per entry of rows, each a list of grey levels.
ztest::RgbaPicture Greys(const std::vector<std::vector<uint8_t>>& rows) {
  // The width is taken from the first row, so there must be at least one row and the others must
  // be no shorter.
  ztest::RgbaPicture p;
  p.height = static_cast<int32_t>(rows.size());
  p.width = static_cast<int32_t>(rows[0].size());
  p.rgba.resize(static_cast<size_t>(p.width * p.height * 4));
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      uint8_t* px = p.At(x, y);
      // Equal colour channels make the result independent of RGB or BGR order.
      px[0] = px[1] = px[2] = rows[y][x];
      px[3] = 255;
    }
  }
  return p;
}

TEST(CoverImage, DecodeReducesToTheLongestSideAndNeverEnlarges) {
  const std::string png =
      ztest::EncodePng(ztest::MakePhotograph(1000, 500, 7), ztest::PngVariant::Rgb8);
  struct Case {
    int32_t longestSide;
    int32_t width;
    int32_t height;
  };
  // 0 means no limit, and 2000 shows that a smaller picture is not enlarged. With a limit of 1 the
  // height would work out to 0.5, and it must come out as 1, not 0.
  const Case kCases[] = {
      {256, 256, 128}, {0, 1000, 500}, {2000, 1000, 500}, {1000, 1000, 500}, {1, 1, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.longestSide);
    DecodedCover cover;
    ASSERT_TRUE(DecodeCoverImage(Bytes(png), png.size(), cover, c.longestSide));
    EXPECT_EQ(cover.width, c.width);
    EXPECT_EQ(cover.height, c.height);
    ASSERT_TRUE(cover.image);
    EXPECT_EQ(cover.image->width, c.width);
    EXPECT_EQ(cover.image->stride, c.width * 4);
    // A cover with this mark is later refused by DownscaleDecodedCover as a source.
    EXPECT_TRUE(cover.image->dropPixelsAfterUpload);
    EXPECT_EQ(cover.image->storage.category, MemCategory::CoverCache);
    EXPECT_STREQ(cover.image->storage.tag, "CoverArt.Decode");
  }
}

TEST(CoverImage, JpegReducedWhileDecodingMatchesTheAveragedPicture) {
  const ztest::RgbaPicture picture = ztest::MakePhotograph(1000, 500, 9);
  const std::string jpeg = ztest::EncodeJpeg(picture, ztest::JpegVariant::Rgb);
  const std::string png = ztest::EncodePng(picture, ztest::PngVariant::Rgb8);
  DecodedCover fromJpeg;
  DecodedCover fromPng;
  ASSERT_TRUE(DecodeCoverImage(Bytes(jpeg), jpeg.size(), fromJpeg, 256));
  ASSERT_TRUE(DecodeCoverImage(Bytes(png), png.size(), fromPng, 256));
  ASSERT_EQ(fromJpeg.width, 256);
  ASSERT_EQ(fromJpeg.height, 128);
  const size_t bytes = 256 * 128 * 4;
  // Sums the absolute differences over all 131072 bytes, alpha included. JPEG is lossy, so the two
  // pictures can only be close: the mean must stay below 4 levels.
  int64_t difference = 0;
  for (size_t i = 0; i < bytes; ++i) {
    difference += std::abs(fromJpeg.image->pixels[i] - fromPng.image->pixels[i]);
  }
  EXPECT_LT(difference / static_cast<int64_t>(bytes), 4);
}

TEST(CoverImage, ReductionAveragesTheCoveredArea) {
  // Three columns to two: each target pixel covers one and a half source pixels.
  const std::string png =
      ztest::EncodePng(Greys({{0, 90, 180}, {0, 90, 180}, {0, 90, 180}}), ztest::PngVariant::Rgba8);
  DecodedCover cover;
  ASSERT_TRUE(DecodeCoverImage(Bytes(png), png.size(), cover, 2));
  ASSERT_EQ(cover.width, 2);
  ASSERT_EQ(cover.height, 2);
  for (int32_t y = 0; y < 2; ++y) {
    const uint8_t* row = cover.image->pixels + y * cover.image->stride;
    // The left pixel covers column 0 whole and half of column 1: (0 + 90 * 0.5) / 1.5 = 30. The
    // right one covers the other half and column 2: (45 + 180) / 1.5 = 150. Picking single pixels
    // would give only 0, 90 or 180.
    EXPECT_EQ(row[0], 30);
    EXPECT_EQ(row[4], 150);
    EXPECT_EQ(row[3], 255);
  }
}

TEST(CoverImage, DecodeRefusesWhatIsNoPicture) {
  const std::string text = "<html>not found</html>";
  DecodedCover cover;
  EXPECT_FALSE(DecodeCoverImage(Bytes(text), text.size(), cover, 0));
  EXPECT_FALSE(DecodeCoverImage(nullptr, 0, cover, 0));
  const std::string huge = ztest::PngHeaderOnly(20000, 10);
  EXPECT_FALSE(DecodeCoverImage(Bytes(huge), huge.size(), cover, 256));
  // The one cover object went through all the refused inputs and must still hold no image.
  EXPECT_FALSE(cover.image);
}

TEST(CoverImage, JpegQualityIsClampedToHalfAndWhole) {
  struct Case {
    float quality;
    int libjpeg;
    float same;  // a quality that must give the same bytes
  };
  // 0.3 is raised to 0.5 and 1.7 lowered to 1, giving 50 and 100 on the libjpeg scale, while 0.92
  // passes through as 92.
  const Case kCases[] = {{0.3f, 50, 0.5f}, {1.7f, 100, 1.0f}, {0.92f, 92, 0.92f}};
  const ztest::RgbaPicture picture = ztest::MakePhotograph(64, 48, 3);
  const std::vector<uint8_t> bgra = ztest::PremultipliedBgra(picture);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.quality);
    EXPECT_EQ(CoverJpegQuality(c.quality), c.libjpeg);
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
    ASSERT_TRUE(EncodeCoverJpeg(bgra.data(), 64, 48, a, c.quality));
    ASSERT_TRUE(EncodeCoverJpeg(bgra.data(), 64, 48, b, c.same));
    // Equal bytes prove that the encoder itself applies the clamp, not just CoverJpegQuality.
    EXPECT_EQ(a, b);
    zimage::DecodedImage back;
    ASSERT_EQ(zimage::DecodeImage(a.data(), a.size(), back), zimage::ImageStatus::Ok);
    EXPECT_EQ(back.format, zimage::ImageFormat::Jpeg);
    EXPECT_EQ(back.width, 64);
    EXPECT_EQ(back.height, 48);
  }
  std::vector<uint8_t> low;
  std::vector<uint8_t> high;
  ASSERT_TRUE(EncodeCoverJpeg(bgra.data(), 64, 48, low, 0.5f));
  ASSERT_TRUE(EncodeCoverJpeg(bgra.data(), 64, 48, high, 1.0f));
  EXPECT_LT(low.size(), high.size());
  // A width of 0 is refused, and the bytes left in the vector by the earlier encode are cleared.
  EXPECT_FALSE(EncodeCoverJpeg(bgra.data(), 0, 48, low, 0.9f));
  EXPECT_TRUE(low.empty());
}

TEST(CoverImage, PngKeepsThePixels) {
  const ztest::RgbaPicture picture = ztest::MakePhotograph(40, 30, 5);
  const std::vector<uint8_t> bgra = ztest::PremultipliedBgra(picture);
  std::vector<uint8_t> png;
  ASSERT_TRUE(EncodeCoverPng(bgra.data(), 40, 30, png));
  zimage::DecodedImage back;
  ASSERT_EQ(zimage::DecodeImage(png.data(), png.size(), back), zimage::ImageStatus::Ok);
  EXPECT_EQ(back.format, zimage::ImageFormat::Png);
  // PNG is lossless, so the bytes must be equal and not merely close as with JPEG.
  EXPECT_EQ(std::vector<uint8_t>(back.bgra.begin(), back.bgra.end()), bgra);
}

PixelImagePtr Plain(int32_t w, int32_t h) {
  auto image = std::make_shared<PixelImage>(MemCategory::CoverCache, "test");
  image->Allocate(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = image->pixels + y * image->stride + x * 4;
      // Each pixel stores its own column and row, so a copied pixel tells where it came from. One
      // byte each limits this to 256 columns and rows.
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 0;
      p[3] = 255;
    }
  }
  return image;
}

TEST(CoverImage, DownscaleByNearestNeighbour) {
  const DecodedCover entry{Plain(8, 4), 8, 4};
  DecodedCover out;
  ASSERT_TRUE(DownscaleDecodedCover(entry, 4, out));
  ASSERT_EQ(out.width, 4);
  ASSERT_EQ(out.height, 2);
  EXPECT_TRUE(out.image->dropPixelsAfterUpload);
  for (int32_t i = 0; i < 2; ++i) {
    for (int32_t j = 0; j < 4; ++j) {
      const uint8_t* p = out.image->pixels + i * out.image->stride + j * 4;
      // From 8x4 to 4x2 the source columns are 0, 2, 4, 6 and the source rows 0 and 2; target
      // column 3, for example, reads 8 * 3 / 4 = 6.
      EXPECT_EQ(p[0], 8 * j / 4);
      EXPECT_EQ(p[1], 4 * i / 2);
    }
  }
  // Not larger than asked: the entry itself.
  ASSERT_TRUE(DownscaleDecodedCover(entry, 8, out));
  // The same shared image is returned, not a copy, so a change made through one cover shows in the
  // other.
  EXPECT_EQ(out.image, entry.image);
}

TEST(CoverImage, DownscaleRefusesMarkedBlockAndEmptySources) {
  DecodedCover marked{Plain(8, 4), 8, 4};
  marked.image->dropPixelsAfterUpload = true;
  DecodedCover blocks{Plain(8, 4), 8, 4};
  // Only the format field changes and the pixels stay as they were, so the refusal must come from
  // the format alone.
  blocks.image->format = PixelImageFormat::Bc7;
  const DecodedCover plain{Plain(8, 4), 8, 4};
  const DecodedCover none{};
  struct Case {
    const char* name;
    const DecodedCover* entry;
    int32_t size;
  };
  const Case kCases[] = {
      {"marked", &marked, 4}, {"bc7", &blocks, 4}, {"no picture", &none, 4}, {"size 0", &plain, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starts with a real image so that the last check proves a refusal clears the output.
    DecodedCover out{Plain(1, 1), 1, 1};
    EXPECT_FALSE(DownscaleDecodedCover(*c.entry, c.size, out));
    EXPECT_FALSE(out.image);
  }
}

}  // namespace
