/*
 * Covers the way from stored bytes to a skin's images: decoding a picture, loading a package image
 * as DDS or ordinary picture, and finding the library view icons. An icon is looked for in the
 * skin first and then among the built-in resources, and the package caches both finds and misses.
 * The fixture holds a temporary skin folder and the package opened on it. Failures are compared as
 * English words, and outputs are preset so that a call which forgets to clear them is noticed.
 */
#include "skin/SkinImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/Bc7Dds.h"
#include "lib/text/Utf.h"
#include "skin/BuiltinResources.h"
#include "skin/SkinPackage.h"
#include "support/FailureWords.h"
#include "support/ImageFixtures.h"
#include "support/TempDir.h"

namespace skin_images_test {

namespace {

namespace fs = std::filesystem;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string PngOf(int32_t w, int32_t h, bool alpha = true) {
  return ztest::EncodePng(ztest::MakeFewColours(w, h, 6, alpha), ztest::PngVariant::Rgba8);
}

// A BC7 DDS of w x h (sides up to 16384 come from the encoder; the header is then patched so a
// wider side can be stated) with exactly the blocks that size needs.
std::string Dds(int32_t w, int32_t h) {
  std::vector<uint8_t> px(16 * 4, 0x80), out;
  int32_t ow = 0, oh = 0;
  std::u16string error;
  // A 4 x 4 picture is the smallest whole BC7 block; it is encoded just to get a well-formed
  // header.
  EncodeBc7Dds(px.data(), 4, 4, 16, out, ow, oh, error);
  const uint32_t hw[2] = {static_cast<uint32_t>(h), static_cast<uint32_t>(w)};
  // A DDS file holds its height at byte 12 and its width at byte 16, so the height goes first.
  std::memcpy(out.data() + 12, hw, 8);
  // A block covers 4 x 4 pixels in 16 bytes, and sides round up to whole blocks: 8 x 4 needs two
  // blocks, so 32 bytes follow the header.
  out.resize(kDdsHeaderBytes + size_t((w + 3) / 4) * ((h + 3) / 4) * 16, 0x40);
  return std::string(out.begin(), out.end());
}

// dir is declared before package, so the package is destroyed while the folder it was opened on
// still exists.
class SkinImagesTest : public ::testing::Test {
 protected:
  // The reset comes first, so each call starts from an empty package with gpuImages on. Images
  // loaded after that are expected to carry the upload flags.
  void OpenSkin() {
    package.Reset();
    package.gpuImages = true;
    ASSERT_TRUE(package.source.OpenFolder(Utf8ToWide(dir.Str()), &package.error));
  }
  void Write(const std::string& rel, const std::string& bytes) {
    ztest::WriteFile(dir / rel, bytes);
  }

  ztest::TempDir dir;
  SkinPackage package;
};

TEST(SkinImageDecodeTest, DecodesOrNamesTheFailingStep) {
  const ztest::RgbaPicture picture = ztest::MakeFewColours(5, 3, 6, true);
  const std::string png = ztest::EncodePng(picture, ztest::PngVariant::Rgba8);
  // A photograph compresses poorly, so half of the file still reaches into the pixel data and the
  // header stays whole.
  const std::string big =
      ztest::EncodePng(ztest::MakePhotograph(64, 48, 3), ztest::PngVariant::Rgb8);
  const std::string truncated = big.substr(0, big.size() / 2);
  struct Case {
    const char* name;
    std::string bytes;
    const char16_t* error;  // empty: decoded
  };
  const Case cases[] = {
      {"no bytes", "", u"The picture is empty"},
      {"not a picture", "hello, world", u"The picture cannot be decoded"},
      {"side above 16384", ztest::PngHeaderOnly(16385, 4), u"The picture is too large to decode"},
      {"pixels cut short", truncated, u"The picture's pixel data is cut short or damaged"},
      {"picture", png, u""},
  };
  for (const Case& c : cases) {
    // A live image, sizes of 7 and a preset error: a failure has to clear the image and the sizes
    // and replace the error, while a success leaves the error as it was.
    auto image = std::make_shared<PixelImage>();
    int32_t w = 7, h = 7;
    std::u16string error = u"before";
    const bool ok = DecodeImageBytesWic(Bytes(c.bytes), c.bytes.size(), image, w, h, error);
    EXPECT_EQ(ok, c.error[0] == 0) << c.name;
    if (!ok) {
      EXPECT_EQ(ztest::EnUsWords(error), c.error) << c.name;
      EXPECT_FALSE(image) << c.name;
      EXPECT_EQ(w + h, 0) << c.name;
      continue;
    }
    EXPECT_EQ(error, u"before");
    ASSERT_TRUE(image);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    // 5 pixels of 4 bytes without padding, which is what lets the single memcmp below cover all
    // rows.
    EXPECT_EQ(image->stride, 20);
    EXPECT_EQ(image->format, PixelImageFormat::Bgra);
    EXPECT_NE(image->id, 0u);
    EXPECT_EQ(image->storage.category, MemCategory::SkinAsset);
    EXPECT_STREQ(image->storage.tag, "SkinPackage.Png");
    // The picture has alpha, so the decoded colours must already be multiplied by it.
    const std::vector<uint8_t> want = ztest::PremultipliedBgra(picture);
    EXPECT_EQ(std::memcmp(image->pixels, want.data(), want.size()), 0);
  }
  std::shared_ptr<PixelImage> image;
  int32_t w = 0, h = 0;
  std::u16string error;
  // A null pointer counts as an empty picture even with a length of 10.
  EXPECT_FALSE(DecodeImageBytesWic(nullptr, 10, image, w, h, error));
  EXPECT_EQ(ztest::EnUsWords(error), u"The picture is empty");
}

TEST_F(SkinImagesTest, PackageImagesTakeTheirPathByName) {
  // The last extension decides, ignoring case. a.DDS is read as DDS and b.dds.png as an ordinary
  // picture. The file named just "dds" has no extension, so its valid DDS content goes to the
  // picture decoder and fails there.
  Write("a.DDS", Dds(8, 4));
  Write("b.dds.png", PngOf(3, 2));
  Write("dds", Dds(4, 4));
  // One pixel above the widest side allowed; max.dds sits exactly on the limit and must load.
  Write("wide.dds", Dds(16385, 4));
  Write("max.dds", Dds(16384, 4));
  Write("bad.dds", "DDS but not really, and long enough to be read as one? no.");
  // An empty file is reported like one that does not exist.
  Write("empty.png", "");
  OpenSkin();
  struct Case {
    const char* path;
    const char16_t* error;  // empty: loaded
    PixelImageFormat format = PixelImageFormat::Bgra;
    int32_t width = 0;
  };
  const Case cases[] = {
      {"a.DDS", u"", PixelImageFormat::Bc7, 8},
      {"b.dds.png", u"", PixelImageFormat::Bgra, 3},
      {"max.dds", u"", PixelImageFormat::Bc7, 16384},
      {"dds", u"The picture cannot be decoded"},
      {"wide.dds", u"The DDS picture cannot be used"},
      {"bad.dds", u"The DDS file is too small"},
      {"empty.png", u"An image of the skin is missing: empty.png"},
      {"gone.png", u"An image of the skin is missing: gone.png"},
  };
  for (const Case& c : cases) {
    std::shared_ptr<PixelImage> image = std::make_shared<PixelImage>();
    int32_t w = 9, h = 9;
    package.error.clear();
    const bool ok = LoadSkinImage(package, c.path, image, w, h);
    EXPECT_EQ(ok, c.error[0] == 0) << c.path;
    EXPECT_EQ(ztest::EnUsWords(package.error), c.error) << c.path;
    if (!ok) {
      EXPECT_FALSE(image) << c.path;
      EXPECT_EQ(w + h, 0) << c.path;
      continue;
    }
    ASSERT_TRUE(image) << c.path;
    EXPECT_EQ(image->format, c.format) << c.path;
    EXPECT_EQ(w, c.width) << c.path;
    EXPECT_EQ(image->width, c.width) << c.path;
    EXPECT_TRUE(image->dropPixelsAfterUpload && image->keepTextureWhileAlive) << c.path;
    EXPECT_FALSE(image->pixelsOnGpuOnly) << c.path;
    if (c.format == PixelImageFormat::Bc7) {
      EXPECT_STREQ(image->storage.tag, "SkinDds");
      // For BC7 the stride is one row of blocks, not of pixels: a width of 8 gives 2 blocks, so 32
      // bytes, and 16384 gives 65536.
      EXPECT_EQ(image->stride, 16 * ((c.width + 3) / 4));
      EXPECT_EQ(image->pixels, image->storage.data);
      // The storage holds the blocks alone, without the DDS header: at height 4 that is a single
      // row of blocks.
      EXPECT_EQ(image->storage.size, uint64_t(image->stride) * ((h + 3) / 4));
    }
  }
  // Without gpuImages no flag is set.
  package.gpuImages = false;
  std::shared_ptr<PixelImage> image;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(LoadSkinImage(package, "b.dds.png", image, w, h));
  EXPECT_FALSE(image->dropPixelsAfterUpload || image->keepTextureWhileAlive);
}

TEST(BuiltinResourcesTest, EveryViewHasADecodableIconFoundIgnoringCase) {
  const char* views[] = {"albums",  "artists",     "bitrates",        "custom_filter",
                         "decades", "favorites",   "file_types",      "folders",
                         "genres",  "most_played", "now_playing",     "playlists",
                         "ratings", "unrated",     "recently_played", "years"};
  constexpr size_t kBarIcons = 8;  // the pane bar icons "200" to "207" share the table
  // 16 views and 8 bar icons make 24. A resource added to the table without being named here fails
  // this check.
  EXPECT_EQ(kBuiltinResourceCount, std::size(views) + kBarIcons);
  for (const char* view : views) {
    std::string_view bytes;
    // The prefix is in capitals and the view in small letters, so the lookup itself has to ignore
    // case.
    ASSERT_TRUE(FindBuiltinResource(std::string("LIBVIEW_") + view, &bytes)) << view;
    std::shared_ptr<PixelImage> image;
    int32_t w = 0, h = 0;
    std::u16string error;
    ASSERT_TRUE(DecodeImageBytesWic(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                    image, w, h, error))
        << view;
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    size_t covered = 0;
    // Byte 3 of each pixel is its alpha. Of the 32 * 32 = 1024 pixels, more than 60 and fewer than
    // 800 must be mostly opaque, which rules out both a blank and a filled square.
    for (int32_t i = 0; i < w * h; ++i) covered += image->pixels[i * 4 + 3] > 128;
    EXPECT_GT(covered, 60u) << view;   // a glyph ...
    EXPECT_LT(covered, 800u) << view;  // ... on transparency
  }
  std::string_view bytes;
  EXPECT_FALSE(FindBuiltinResource("LIBVIEW_NOPE", &bytes));
  // The bare prefix must not match the first name that starts with it.
  EXPECT_FALSE(FindBuiltinResource("LIBVIEW_", &bytes));
}

TEST_F(SkinImagesTest, IconsComeFromTheSkinOrTheProgramAndAreLookedForOnce) {
  Write("icons/library_view/albums.png", PngOf(20, 20));
  Write("icons/library_view/folders_checked.png", PngOf(21, 21));
  Write("icons/library_view/folders.png", PngOf(22, 22));
  OpenSkin();
  // Each skin picture has a width of its own (20, 21 or 22, against 32 for the built-in ones), so
  // the width tells which file was used.
  struct Case {
    const char* view;
    bool checked;
    bool fromResource;
    int32_t width;
  };
  const Case cases[] = {
      {"albums", true, false, 20},  // only the plain skin icon: it serves the checked state
      {"albums", false, false, 20},     {"folders", true, false, 21},
      {"folders", false, false, 22},    {"now_playing", true, true, 32},
      {"NOW_PLAYING", false, true, 32},
  };
  for (const Case& c : cases) {
    // Preset to the opposite of what is expected, so the call has to set it in either direction.
    bool fromResource = !c.fromResource;
    const std::shared_ptr<PixelImage> icon =
        LoadLibraryViewIcon(package, c.view, c.checked, fromResource);
    ASSERT_TRUE(icon) << c.view;
    EXPECT_EQ(fromResource, c.fromResource) << c.view;
    EXPECT_EQ(icon->width, c.width) << c.view;
    EXPECT_TRUE(icon->dropPixelsAfterUpload && icon->keepTextureWhileAlive) << c.view;
  }

  // A missing skin icon is looked for once per package: adding it later changes nothing, and
  // the built-in icon is the same image.
  package.error = u"skin load text";
  bool fromResource = false;
  const std::shared_ptr<PixelImage> first =
      LoadLibraryViewIcon(package, "genres", false, fromResource);
  ASSERT_TRUE(first);
  Write("icons/library_view/genres.png", PngOf(20, 20));
  EXPECT_EQ(LoadLibraryViewIcon(package, "genres", false, fromResource), first);
  EXPECT_TRUE(fromResource);
  EXPECT_EQ(package.error, u"skin load text");  // the failed skin lookups left it alone
  // A miss is cached as a null entry under the skin path. The count is checked first, because
  // operator[] on the next line would create such an entry itself.
  EXPECT_EQ(package.libraryIconCache.count("icons/library_view/genres.png"), 1u);
  EXPECT_FALSE(package.libraryIconCache["icons/library_view/genres.png"]);

  // An image whose pixels live on the GPU only still counts; one that lost its pixels is loaded
  // again.
  first->storage.Release();
  first->pixels = nullptr;
  first->pixelsOnGpuOnly = true;
  EXPECT_EQ(LoadLibraryViewIcon(package, "genres", false, fromResource), first);
  first->pixelsOnGpuOnly = false;
  const std::shared_ptr<PixelImage> again =
      LoadLibraryViewIcon(package, "genres", false, fromResource);
  ASSERT_TRUE(again);
  // first is still held here, so the new image cannot have been given the same address by chance.
  EXPECT_NE(again, first);
  EXPECT_NE(again->pixels, nullptr);
}

TEST_F(SkinImagesTest, BuiltInIconFailuresSetTheErrorOnlyWhenADecodeFails) {
  static const unsigned char kBroken[] = "not a PNG";
  // The entry carries the LIBVIEW_ prefix, while the calls below pass the bare view name. The size
  // includes the text's terminating null.
  const BuiltinResource table[] = {{"LIBVIEW_BROKEN", kBroken, sizeof kBroken}};
  SetBuiltinResourcesForTesting(table, 1);
  OpenSkin();
  package.error = u"kept";
  bool fromResource = false;
  // An icon that exists nowhere is no error: the result is null, the text stays, and fromResource
  // still says that the built-in table was the last place asked.
  EXPECT_FALSE(LoadLibraryViewIcon(package, "absent", false, fromResource));
  EXPECT_TRUE(fromResource);
  EXPECT_EQ(package.error, u"kept");
  EXPECT_FALSE(LoadLibraryViewIcon(package, "broken", false, fromResource));
  EXPECT_EQ(ztest::EnUsWords(package.error), u"The picture cannot be decoded");
  // The failure is remembered: no second decode.
  package.error = u"kept";
  EXPECT_FALSE(LoadLibraryViewIcon(package, "broken", false, fromResource));
  EXPECT_EQ(package.error, u"kept");
  // Takes the local table out of use before it goes out of scope. The checks above are EXPECTs,
  // which do not end the test early; an ASSERT that failed here would skip this call.
  SetBuiltinResourcesForTesting(nullptr, 0);
}

}  // namespace

}  // namespace skin_images_test
