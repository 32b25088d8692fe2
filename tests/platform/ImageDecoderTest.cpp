// The picture decoder: every format and variant to premultiplied BGRA, huge headers refused before
// any allocation of their size, damaged files reported by status.

#include "platform/image/ImageDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/ImageFixtures.h"
#include "support/PeakMemory.h"

namespace ztest {
namespace {

using zimage::ImageFormat;
using zimage::ImageStatus;

// A 24-bit row of 13 pixels is 39 bytes, which BMP pads to 40. At one bit a pixel the row ends 5
// bits into its second byte.
constexpr int32_t kW = 13;  // odd sides exercise row padding and packed bits
constexpr int32_t kH = 9;

// Copies green over red and blue and keeps alpha. The grey JPEG case uses the result both as the
// encoder's input and as the expected picture, so the two sides agree on which grey is meant.
RgbaPicture Grey(RgbaPicture pic) {
  for (size_t i = 0; i < pic.rgba.size(); i += 4) pic.rgba[i] = pic.rgba[i + 2] = pic.rgba[i + 1];
  return pic;
}

// Drops the alpha but leaves the colours as they were, which is what a 32-bit BMP without an alpha
// mask should decode to: the colours must not be multiplied by the lost alpha.
RgbaPicture Opaque(RgbaPicture pic) {
  for (size_t i = 3; i < pic.rgba.size(); i += 4) pic.rgba[i] = 255;
  return pic;
}

// Every fifth pixel fully transparent, the rest opaque.
RgbaPicture Holes(RgbaPicture pic) {
  // i / 4 is the pixel's index in the whole picture, not in its row. As 13 is no multiple of 5,
  // the holes shift from row to row: x = 0, 5, 10 in row 0, then x = 2, 7, 12 in row 1.
  for (size_t i = 0; i < pic.rgba.size(); i += 4) pic.rgba[i + 3] = (i / 4) % 5 == 0 ? 0 : 255;
  return pic;
}

// Pixels of the grey at (0, 0) made transparent, as a tRNS key does.
RgbaPicture KeyedOut(RgbaPicture pic) {
  // Comparing green alone is enough because the caller passes a grey picture, where the three
  // colours are equal. Pixels of another grey keep their alpha.
  const uint8_t key = pic.At(0, 0)[1];
  for (size_t i = 0; i < pic.rgba.size(); i += 4) {
    if (pic.rgba[i + 1] == key) pic.rgba[i + 3] = 0;
  }
  return pic;
}

// The expected picture is RGBA with alpha not yet multiplied in; the test converts it before
// comparing. The tolerance is the largest difference allowed in a single output byte: 0 for PNG,
// GIF and BMP, 1 for WebP, 3 for JPEG.
struct Case {
  const char* name;
  ImageFormat format;
  std::string bytes;
  RgbaPicture expected;
  int tolerance;
};

// Pairs encoded bytes with the picture they must decode to. Where a variant drops or adds
// something, the expected side is adjusted to match, as with KeyedOut, Grey and Opaque. The 1-bit
// and 8-bit BMP entries call MakeFewColours once for the bytes and once for the expected picture,
// so equal arguments must give equal pixels.
std::vector<Case> Cases() {
  const RgbaPicture photo = MakePhotograph(kW, kH, 1, true);
  const RgbaPicture opaque = MakePhotograph(kW, kH, 2);
  const RgbaPicture greys = MakeFewColours(kW, kH, 7, false, true);
  const RgbaPicture greyAlpha = MakeFewColours(kW, kH, 7, true, true);
  // The 4 passed here matches the four values two bits can hold; likewise 12 stays within the 16
  // entries of the 4-bit palette. A larger number would not fit the variant without loss.
  const RgbaPicture fourGreys = MakeFewColours(kW, kH, 4, false, true);
  const RgbaPicture twelve = MakeFewColours(kW, kH, 12);
  const RgbaPicture forty = MakeFewColours(kW, kH, 40, true);
  const RgbaPicture holes = Holes(MakeFewColours(kW, kH, 9));
  const RgbaPicture eight = MakeFewColours(kW, kH, 8);
  std::vector<Case> cases = {
      {"png rgba", ImageFormat::Png, EncodePng(photo, PngVariant::Rgba8), photo, 0},
      {"png rgb", ImageFormat::Png, EncodePng(opaque, PngVariant::Rgb8), opaque, 0},
      {"png grey", ImageFormat::Png, EncodePng(greys, PngVariant::Grey8), greys, 0},
      {"png grey alpha", ImageFormat::Png, EncodePng(greyAlpha, PngVariant::GreyAlpha8), greyAlpha,
       0},
      {"png 2-bit grey", ImageFormat::Png, EncodePng(fourGreys, PngVariant::Grey2), fourGreys, 0},
      {"png 4-bit palette", ImageFormat::Png, EncodePng(twelve, PngVariant::Palette4), twelve, 0},
      {"png palette trns", ImageFormat::Png, EncodePng(forty, PngVariant::PaletteTrns8), forty, 0},
      {"png 16-bit", ImageFormat::Png, EncodePng(photo, PngVariant::Rgba16), photo, 0},
      {"png grey trns key", ImageFormat::Png, EncodePng(greys, PngVariant::GreyTrns8),
       KeyedOut(greys), 0},
      {"png interlaced", ImageFormat::Png, EncodePng(photo, PngVariant::Interlaced), photo, 0},
      {"jpeg colour", ImageFormat::Jpeg, EncodeJpeg(opaque, JpegVariant::Rgb), opaque, 3},
      {"jpeg grey", ImageFormat::Jpeg, EncodeJpeg(Grey(opaque), JpegVariant::Grey), Grey(opaque),
       3},
      {"jpeg adobe cmyk", ImageFormat::Jpeg, EncodeJpeg(opaque, JpegVariant::AdobeCmyk), opaque, 3},
      {"webp", ImageFormat::WebP, EncodeWebp(photo), photo, 1},
      {"webp animated", ImageFormat::WebP, EncodeWebp(photo, true), photo, 1},
      {"gif", ImageFormat::Gif, EncodeGif(holes), holes, 0},
      {"gif interlaced", ImageFormat::Gif, EncodeGif(holes, false, true), holes, 0},
      {"gif animated", ImageFormat::Gif, EncodeGif(holes, true), holes, 0},
      {"bmp 1-bit", ImageFormat::Bmp, EncodeBmp(MakeFewColours(kW, kH, 2), BmpVariant::Bits1),
       MakeFewColours(kW, kH, 2), 0},
      {"bmp 4-bit", ImageFormat::Bmp, EncodeBmp(twelve, BmpVariant::Bits4), twelve, 0},
      {"bmp 8-bit", ImageFormat::Bmp, EncodeBmp(MakeFewColours(kW, kH, 100), BmpVariant::Bits8),
       MakeFewColours(kW, kH, 100), 0},
      {"bmp 16-bit fields", ImageFormat::Bmp, EncodeBmp(eight, BmpVariant::Bits16Fields565), eight,
       0},
      {"bmp 24-bit", ImageFormat::Bmp, EncodeBmp(opaque, BmpVariant::Bits24), opaque, 0},
      {"bmp 24-bit top-down", ImageFormat::Bmp, EncodeBmp(opaque, BmpVariant::Bits24TopDown),
       opaque, 0},
      {"bmp 32-bit", ImageFormat::Bmp, EncodeBmp(photo, BmpVariant::Bits32), Opaque(photo), 0},
      {"bmp 32-bit alpha", ImageFormat::Bmp, EncodeBmp(photo, BmpVariant::Bits32Alpha), photo, 0},
      {"bmp core header", ImageFormat::Bmp, EncodeBmp(opaque, BmpVariant::Core24), opaque, 0},
  };
  return cases;
}

// An ASSERT that fails ends the whole test, so the cases after it do not run; the EXPECT checks
// let the loop go on. The trace names the case in either message.
TEST(ImageDecoderTest, EveryFormatAndVariantDecodesToPremultipliedBgra) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(zimage::SniffImageFormat(bytes, c.bytes.size()), c.format);
    // Rows land at the caller's stride; the padding after each row is left alone.
    zimage::ImageDecoder decoder;
    ASSERT_TRUE(decoder.Open(bytes, c.bytes.size())) << zimage::ImageStatusText(decoder.Status());
    ASSERT_EQ(decoder.Width(), kW);
    ASSERT_EQ(decoder.Height(), kH);
    // 13 * 4 + 8 = 60 bytes a row, of which the last 8 are padding. The buffer of 60 * 9 = 540
    // bytes starts as 0xEE so that a write into the padding shows.
    const int64_t stride = kW * 4 + 8;
    std::vector<uint8_t> out(static_cast<size_t>(stride * kH), 0xEE);
    ASSERT_TRUE(decoder.CopyPixels(out.data(), stride))
        << zimage::ImageStatusText(decoder.Status());
    // This buffer has no padding: its rows are 52 bytes apart while those in out are 60 apart,
    // hence the two different offsets in the comparison below.
    const std::vector<uint8_t> want = PremultipliedBgra(c.expected);
    int worst = 0;
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW * 4; ++x) {
        // x counts bytes, so alpha is compared as well as the colours. The bytes are promoted to
        // int before the subtraction, so a negative difference survives until std::abs.
        worst = std::max(worst, std::abs(out[y * stride + x] - want[y * kW * 4 + x]));
      }
      // Offset y * 60 + 52 is the first padding byte of the row, the one a row written too long
      // would reach first.
      EXPECT_EQ(out[y * stride + kW * 4], 0xEE);
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

// Sets a big-endian or little-endian 16-bit value inside the bytes.
void Put16(std::string& s, size_t at, uint32_t v, bool bigEndian) {
  // For 60000, which is 0xEA60, big-endian order stores EA 60 and little-endian order 60 EA. The
  // value must fit in 16 bits, and both at and at + 1 must lie inside the string.
  s[at] = static_cast<char>(bigEndian ? v >> 8 : v & 0xFF);
  s[at + 1] = static_cast<char>(bigEndian ? v & 0xFF : v >> 8);
}

// Takes the file by value and returns a changed copy, so the caller can reuse its original for
// other sides. JPEG, GIF and BMP are patched in place; every other format value ignores the bytes
// passed in and gets a new PNG header.
std::string WithSides(std::string bytes, ImageFormat format, uint32_t w, uint32_t h) {
  switch (format) {
    case ImageFormat::Jpeg: {
      // Finds the baseline frame marker, starting after the two-byte start marker. After the
      // marker come a two-byte length and one byte of precision, so height is at + 5 and width at
      // + 7, in that order. A progressive file uses another marker and would not be found.
      const size_t sof = bytes.find("\xFF\xC0", 2);
      Put16(bytes, sof + 5, h, true);
      Put16(bytes, sof + 7, w, true);
      return bytes;
    }
    case ImageFormat::Gif: {
      // 13 bytes of signature and screen descriptor plus 256 * 3 bytes of colours are skipped,
      // since a colour byte could equal 0x2C too. This relies on the file having a full 256-entry
      // global table. The frame's sides change; the screen's sides stay.
      const size_t desc = bytes.find('\x2C', 13 + 768);  // after the global table
      Put16(bytes, desc + 5, w, false);
      Put16(bytes, desc + 7, h, false);
      return bytes;
    }
    case ImageFormat::Bmp:
      // Width is at 18 and height at 22, each as four little-endian bytes: 60000 becomes 60 EA 00
      // 00. These offsets do not suit the core header, whose sides are 16 bits wide.
      for (int i = 0; i < 4; ++i) {
        bytes[18 + i] = static_cast<char>(w >> (8 * i));
        bytes[22 + i] = static_cast<char>(h >> (8 * i));
      }
      return bytes;
    default:
      return PngHeaderOnly(w, h);
  }
}

TEST(ImageDecoderTest, SidesAbove16384AreRefusedFromTheHeaderAlone) {
  const RgbaPicture small = MakeFewColours(8, 8, 4);
  struct Format {
    ImageFormat format;
    std::string bytes;
  };
  const Format formats[] = {
      {ImageFormat::Png, PngHeaderOnly(8, 8)},
      {ImageFormat::Jpeg, EncodeJpeg(small, JpegVariant::Rgb)},
      {ImageFormat::Gif, EncodeGif(small)},
      {ImageFormat::Bmp, EncodeBmp(small, BmpVariant::Bits24)},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(zimage::ImageFormatName(f.format));
    // A few bytes that declare 60000 x 60000 (14 GB of pixels) never reach an allocation: the
    // whole decode ends at the header.
    const std::string huge = WithSides(f.bytes, f.format, 60000, 60000);
    zimage::DecodedImage image;
    EXPECT_EQ(
        zimage::DecodeImage(reinterpret_cast<const uint8_t*>(huge.data()), huge.size(), image),
        ImageStatus::TooLarge);
    // A refused picture must also leave the caller's image without pixels.
    EXPECT_TRUE(image.bgra.empty());
    // One side over the limit is enough for refusal, even though 16385 x 1 would need just 65,540
    // bytes; exactly 16384 still opens. The first entry spells out std::tuple so that the plain
    // braces after it take the same type.
    for (auto [w, h, ok] :
         {std::tuple{16385u, 1u, false}, {1u, 16385u, false}, {16384u, 1u, true}}) {
      const std::string bytes = WithSides(f.bytes, f.format, w, h);
      zimage::ImageDecoder decoder;
      EXPECT_EQ(decoder.Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), ok)
          << w << "x" << h;
      if (!ok) {
        EXPECT_EQ(decoder.Status(), ImageStatus::TooLarge);
      }
    }
  }
}

TEST(ImageDecoderTest, AHeaderAnnouncingTheLargestPictureCostsNoMemoryWhenThePixelsAreMissing) {
  // 16384 x 16384 is allowed by the side cap: its 1 GiB buffer must not be filled before the
  // decoder finds that the data is missing.
  constexpr uint64_t kMaxRise = 64ull << 20;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"webp", WebpHeaderOnly(zimage::kMaxImageSide, zimage::kMaxImageSide)},
      {"png", PngHeaderOnly(zimage::kMaxImageSide, zimage::kMaxImageSide)},
  };
  for (const auto& c : cases) {
    // The peak is reset before the baseline is read and again for each case, so memory used
    // earlier does not count against this decode.
    ASSERT_TRUE(ResetPeakResident());
    const uint64_t before = ResidentBytes();
    zimage::DecodedImage image;
    const ImageStatus status = zimage::DecodeImage(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                   c.bytes.size(), image);
    EXPECT_NE(status, ImageStatus::Ok) << c.name;
    EXPECT_NE(status, ImageStatus::TooLarge) << c.name;  // reached the pixels
    EXPECT_TRUE(image.bgra.empty()) << c.name;
    // 16384 * 16384 * 4 bytes is 1 GiB, far above the 64 MiB allowed. Comparing the peak, not the
    // memory in use afterwards, also catches a buffer that was filled and then freed.
    EXPECT_LT(PeakResidentBytes(), before + kMaxRise)
        << c.name << " (" << c.bytes.size() << " bytes)";
  }
}

TEST(ImageDecoderTest, DamagedOrForeignBytesFailWithTheirStatus) {
  const RgbaPicture pic = MakePhotograph(kW, kH, 3);
  const std::string png = EncodePng(pic, PngVariant::Rgb8);
  const std::string bmp = EncodeBmp(pic, BmpVariant::Bits24);
  const std::string gif = EncodeGif(MakeFewColours(kW, kH, 5));
  std::string rle = bmp;
  rle[30] = 1;  // compression: 8-bit run lengths, not read
  std::string zeroWidth = bmp;
  // The width of 13 fits in the low byte of its four-byte field, so clearing two bytes makes the
  // whole field zero.
  zeroWidth[18] = zeroWidth[19] = 0;
  // opens tells which call must fail. When false, Open itself fails with the status; when true,
  // Open succeeds on the header and CopyPixels fails with it.
  struct Damage {
    const char* name;
    std::string bytes;
    bool opens;
    ImageStatus status;
  };
  // The cuts are chosen by layout. A PNG's closing chunk takes 12 bytes, so overwriting the last
  // 20 also damages the chunk before it. A 24-bit BMP row here has one byte of padding, so losing
  // 5 bytes costs real pixels. The GIF cut at 781 bytes keeps the whole colour table but no frame.
  const Damage cases[] = {
      {"empty", "", false, ImageStatus::NoData},
      {"text", "hello, this is not a picture", false, ImageStatus::UnknownFormat},
      {"png signature only", png.substr(0, 8), false, ImageStatus::BadHeader},
      {"png cut in the pixels", png.substr(0, png.size() / 2), true, ImageStatus::BadPixels},
      {"png with a broken pixel chunk", png.substr(0, png.size() - 20) + std::string(20, 'x'), true,
       ImageStatus::BadPixels},
      {"bmp cut in the pixels", bmp.substr(0, bmp.size() - 5), true, ImageStatus::BadPixels},
      {"bmp run lengths", rle, false, ImageStatus::BadHeader},
      {"bmp zero width", zeroWidth, false, ImageStatus::Empty},
      {"bmp header cut", bmp.substr(0, 20), false, ImageStatus::BadHeader},
      {"gif cut before its frame", gif.substr(0, 13 + 768), false, ImageStatus::BadHeader},
      {"gif cut in the pixels", gif.substr(0, gif.size() - 12), true, ImageStatus::BadPixels},
      {"webp cut", EncodeWebp(pic).substr(0, 20), false, ImageStatus::BadHeader},
      {"jpeg markers only", EncodeJpeg(pic, JpegVariant::Rgb).substr(0, 30), false,
       ImageStatus::BadHeader},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    zimage::ImageDecoder decoder;
    const auto* bytes = reinterpret_cast<const uint8_t*>(d.bytes.data());
    // The empty case passes a null pointer with size 0, so Open must report NoData without reading
    // through it.
    ASSERT_EQ(decoder.Open(d.bytes.empty() ? nullptr : bytes, d.bytes.size()), d.opens)
        << zimage::ImageStatusText(decoder.Status());
    if (d.opens) {
      std::vector<uint8_t> out(static_cast<size_t>(decoder.Width()) * decoder.Height() * 4);
      EXPECT_FALSE(decoder.CopyPixels(out.data(), decoder.Width() * 4));
    }
    // Read after the last call made, so it holds the status of whichever step failed.
    EXPECT_EQ(decoder.Status(), d.status) << zimage::ImageStatusText(decoder.Status());
  }
}

// A JPEG cut short still decodes (libjpeg fills the rest in grey) but says it ended early; one
// that lacks only its end marker is whole.
TEST(ImageDecoderTest, AJpegCutShortSaysItEndedEarly) {
  const RgbaPicture pic = MakePhotograph(64, 64, 5);
  const std::string rgb = EncodeJpeg(pic, JpegVariant::Rgb);
  const std::string progressive = EncodeJpeg(pic, JpegVariant::Progressive);
  struct Case {
    const char* name;
    std::string bytes;
    bool endedEarly;
  };
  // The end marker is two bytes long. Cutting 2 leaves the scan complete and must not count as
  // early; cutting 3 also takes the scan's last byte and must.
  const Case cases[] = {
      {"whole", rgb, false},
      {"without its end marker", rgb.substr(0, rgb.size() - 2), false},
      {"cut in the scan", rgb.substr(0, rgb.size() / 2), true},
      {"cut a byte into the end", rgb.substr(0, rgb.size() - 3), true},
      {"progressive whole", progressive, false},
      {"progressive cut", progressive.substr(0, progressive.size() / 2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zimage::ImageDecoder decoder;
    ASSERT_TRUE(decoder.Open(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()));
    std::vector<uint8_t> out(static_cast<size_t>(decoder.Width()) * decoder.Height() * 4);
    ASSERT_TRUE(decoder.CopyPixels(out.data(), decoder.Width() * 4));
    // Asked after CopyPixels, because the missing data comes to light while the scan is being
    // decoded; both calls before it succeed even for a cut file.
    EXPECT_EQ(decoder.EndedEarly(), c.endedEarly);
  }
}

TEST(ImageDecoderTest, MutatedFilesDecodeOrFailButNeverOverrun) {
  // Flipped bytes and cut files of every format; under the sanitizers any read or write past a
  // buffer fails the run.
  const RgbaPicture pic = MakeFewColours(kW, kH, 12, true);
  const std::string files[] = {
      EncodePng(pic, PngVariant::PaletteTrns8),
      EncodePng(pic, PngVariant::Interlaced),
      EncodeJpeg(pic, JpegVariant::Rgb),
      EncodeJpeg(pic, JpegVariant::AdobeCmyk),
      EncodeWebp(pic),
      EncodeWebp(pic, true),
      EncodeGif(Holes(pic), true, true),
      EncodeBmp(pic, BmpVariant::Bits4),
      EncodeBmp(pic, BmpVariant::Bits32Alpha),
      EncodeBmp(pic, BmpVariant::Core24),
      EncodeBmp(MakeFewColours(kW, kH, 8), BmpVariant::Bits16Fields565),
  };
  // The fixed seed gives the same mutations on every run, so a failure can be repeated. Adding a
  // file or another draw changes all the inputs that follow.
  std::mt19937 rng(99);
  int decoded = 0;
  for (const std::string& original : files) {
    for (int round = 0; round < 150; ++round) {
      std::string bytes = original;
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < flips; ++i) {
        // Changes stay within the first 200 bytes, where headers and tables sit, or within the
        // whole file if it is shorter. The right side is evaluated first, so the new byte is drawn
        // before its position.
        bytes[rng() % std::min<size_t>(bytes.size(), 200)] = static_cast<char>(rng());
      }
      // Rounds 0, 5, 10 and so on are also cut, to a length from 0 up to one less than the full
      // size. Length 0 is why a null pointer may be passed below.
      if (round % 5 == 0) bytes.resize(rng() % bytes.size());
      zimage::DecodedImage image;
      const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
      if (zimage::DecodeImage(bytes.empty() ? nullptr : data, bytes.size(), image) ==
          ImageStatus::Ok) {
        ++decoded;
        // The sides come from the decoded image, not from kW and kH, because a changed byte may
        // have altered the header and still left a readable file.
        EXPECT_EQ(image.bgra.size(), static_cast<size_t>(image.width) * image.height * 4);
      }
    }
  }
  // Without at least one success the size check above would never have run.
  EXPECT_GT(decoded, 0);
}

TEST(ImageDecoderTest, JpegAndLossyWebpReduceWhileDecodingOthersKeepTheirSize) {
  const RgbaPicture picture = MakePhotograph(800, 600, 4);
  struct Case {
    std::string bytes;
    int32_t minLongest;
    bool reduced;
    int32_t width;
    int32_t height;
  };
  // JPEG shrinks by halves and stops before the longer side falls below the request: from 800, a
  // request for 300 gives 400 because 200 would be too small, and 500 keeps 800 because 400 would
  // be. Lossy WebP scales to 300 x 225, as 600 * 300 / 800 = 225, but is not enlarged to 900.
  const Case kCases[] = {
      {EncodeJpeg(picture, JpegVariant::Rgb), 300, true, 400, 300},
      {EncodeJpeg(picture, JpegVariant::Rgb), 100, true, 100, 75},
      {EncodeJpeg(picture, JpegVariant::AdobeCmyk), 150, true, 200, 150},
      {EncodeJpeg(picture, JpegVariant::Progressive), 100, true, 100, 75},
      {EncodeJpeg(picture, JpegVariant::Rgb), 500, false, 800, 600},
      // Lossy WebP gives exactly the longer side asked for.
      {EncodeWebpLossy(picture), 300, true, 300, 225},
      {EncodeWebpLossy(picture), 900, false, 800, 600},
      // Lossless WebP is decoded whole inside libwebp: nothing would be saved.
      {EncodeWebp(picture), 100, false, 800, 600},
      {EncodePng(picture, PngVariant::Rgb8), 100, false, 800, 600},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.minLongest);
    zimage::ImageDecoder decoder;
    ASSERT_TRUE(decoder.Open(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()));
    // Must come after Open and before the sides are read: from here on Width, Height and
    // CopyPixels go by the reduced size, and the buffer is sized from it.
    EXPECT_EQ(decoder.ReduceWhileDecoding(c.minLongest), c.reduced);
    ASSERT_EQ(decoder.Width(), c.width);
    ASSERT_EQ(decoder.Height(), c.height);
    std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height * 4);
    ASSERT_TRUE(decoder.CopyPixels(pixels.data(), c.width * 4));
    // The reduced picture is the picture: its middle pixel matches the original's middle.
    const uint8_t* mid = pixels.data() + ((c.height / 2) * c.width + c.width / 2) * 4;
    // (400, 300) is the middle of the 800 x 600 original. The original is RGBA and the output
    // BGRA, so index 0 is compared with index 2. A reduced pixel stands for several original ones,
    // hence the margin of 24.
    const uint8_t* orig = picture.At(400, 300);
    EXPECT_NEAR(mid[2], orig[0], 24);
    EXPECT_NEAR(mid[1], orig[1], 24);
    EXPECT_NEAR(mid[0], orig[2], 24);
  }
}

// Progressive JPEG keeps its coefficients for the whole picture even when it is reduced while
// decoding; a cap on working memory makes a picture that needs more fail instead.
TEST(ImageDecoderTest, ProgressiveJpegOverTheWorkingMemoryCapFails) {
  const std::string jpeg = EncodeJpeg(MakePhotograph(600, 600, 5), JpegVariant::Progressive);
  // A cap of 0 means no limit, so the same file must then decode. Even with colour stored at half
  // resolution both ways, 600 * 600 * 1.5 coefficients of two bytes take 1,080,000 bytes, more
  // than the 1,048,576 of the first cap.
  for (const size_t cap : {size_t{1} << 20, size_t{0}}) {
    SCOPED_TRACE(cap);
    zimage::ImageDecoder decoder;
    decoder.LimitWorkingMemory(cap);
    ASSERT_TRUE(decoder.Open(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()));
    // Reduced to 75 x 75, the output needs just 22,500 bytes, so it is not the output size that
    // breaks the cap. Open and the reduction succeed under both caps; the failure comes from
    // CopyPixels.
    ASSERT_TRUE(decoder.ReduceWhileDecoding(75));
    std::vector<uint8_t> pixels(static_cast<size_t>(decoder.Width()) * decoder.Height() * 4);
    EXPECT_EQ(decoder.CopyPixels(pixels.data(), decoder.Width() * 4), cap == 0);
  }
}

// Tries all 65,536 pairs of colour and alpha. Adding 127 before the integer division rounds to the
// nearest value: colour 3 at alpha 128 gives (384 + 127) / 255 = 2, where plain division would
// give 1. Alpha 0 gives 0 and alpha 255 leaves the colour unchanged.
TEST(ImageDecoderTest, PremultiplicationRoundsAsTheFormulaSays) {
  std::vector<uint8_t> px;
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c)
      px.insert(px.end(), {uint8_t(c), uint8_t(255 - c), uint8_t(c), uint8_t(a)});
  }
  // The length is a count of pixels, not bytes.
  zimage::PremultiplyBgra(px.data(), px.size() / 4);
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      // Alpha was the outer loop when the pixels were added, so the pair (a, c) is pixel a * 256 +
      // c. Blue holds c and green 255 - c, so mixing up those two channels would show.
      const uint8_t* p = px.data() + (a * 256 + c) * 4;
      ASSERT_EQ(p[0], (c * a + 127) / 255) << c << " " << a;
      ASSERT_EQ(p[1], ((255 - c) * a + 127) / 255) << c << " " << a;
      ASSERT_EQ(p[3], a);
    }
  }
}

}  // namespace
}  // namespace ztest
