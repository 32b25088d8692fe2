#pragma once
// Generated pictures for image tests and benchmarks: a synthetic photograph, pictures of few
// colours, and encoders that write straight RGBA pixels as PNG, JPEG, WebP, GIF and BMP bytes in
// the variants a decoder must read. Each variant stores the picture exactly when the picture fits
// it (grey variants take grey pictures, palettes few colours, 16-bit fields colours of 0 and 255).

#include <cstdint>
#include <string>
#include <vector>

namespace ztest {

// Straight (not premultiplied) RGBA pixels, rows top first, width x 4 bytes per row.
struct RgbaPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;

  uint8_t* At(int32_t x, int32_t y) { return rgba.data() + (y * width + x) * 4; }
  const uint8_t* At(int32_t x, int32_t y) const { return rgba.data() + (y * width + x) * 4; }
};

// Smooth colour fields with soft edges and a little grain, like a photograph; opaque unless
// withAlpha, which adds a soft alpha ramp. The same seed gives the same picture.
RgbaPicture MakePhotograph(int32_t width, int32_t height, uint32_t seed, bool withAlpha = false);
// Blocks of count distinct colours whose channels are 0 or 255 for the first eight; with alpha,
// alphas vary (0, 128, 255, ...). grey makes every colour grey.
RgbaPicture MakeFewColours(int32_t width, int32_t height, int count, bool withAlpha = false,
                           bool grey = false);

// The picture as premultiplied BGRA, (c x a + 127) / 255, stride width x 4.
std::vector<uint8_t> PremultipliedBgra(const RgbaPicture& picture);

enum class PngVariant {
  Rgba8,
  Rgb8,
  Grey8,
  GreyAlpha8,
  Grey2,         // 2-bit grey: grey levels 0, 85, 170, 255
  Palette4,      // at most 16 opaque colours
  PaletteTrns8,  // at most 256 colours, alpha through tRNS
  Rgba16,
  GreyTrns8,   // grey with a tRNS key: the colour of pixel (0, 0) is transparent
  Interlaced,  // Adam7, RGBA
};
std::string EncodePng(const RgbaPicture& picture, PngVariant variant);

enum class JpegVariant { Rgb, Grey, AdobeCmyk, Progressive };
// Quality 100 without chroma subsampling. AdobeCmyk stores (R, G, B, 255) as inverted CMYK with
// an Adobe marker, which reads back as the picture; Progressive is Rgb in progressive scans.
std::string EncodeJpeg(const RgbaPicture& picture, JpegVariant variant);

// Lossless WebP; animated adds a second, different frame after the picture.
std::string EncodeWebp(const RgbaPicture& picture, bool animated = false);
// Lossy WebP (quality 90) of the picture's colours, without alpha.
std::string EncodeWebpLossy(const RgbaPicture& picture);

// A GIF of the picture's colours (at most 255) plus a transparent entry for pixels of alpha 0; a
// second frame follows when animated; interlaced rows when asked.
std::string EncodeGif(const RgbaPicture& picture, bool animated = false, bool interlaced = false);

enum class BmpVariant {
  Bits1,
  Bits4,
  Bits8,
  Bits16Fields565,
  Bits24,
  Bits24TopDown,
  Bits32,       // alpha byte written but not meant: reads opaque
  Bits32Alpha,  // version-5 header with an alpha field
  Core24,       // 12-byte core header
};
std::string EncodeBmp(const RgbaPicture& picture, BmpVariant variant);

// A PNG that declares width x height: its header chunk and the first bytes of a pixel chunk.
std::string PngHeaderOnly(uint32_t width, uint32_t height);
// A lossless WebP of a few bytes that declares width x height and holds no pixel data.
std::string WebpHeaderOnly(uint32_t width, uint32_t height);
// A whole, valid PNG of a blank width x height picture at one bit per pixel: a huge picture in a
// small file (16384 x 16384 takes about 100 KB), made a row at a time.
std::string EncodeBlankPng(uint32_t width, uint32_t height);

}  // namespace ztest
