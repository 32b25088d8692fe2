/*
 * Makes small test pictures from formulas and turns them into complete or header-only image files
 * held in strings. Each encoder reads straight-alpha RGBA pixels through At, lays them out as its
 * variant needs, and either feeds a codec library or, for BMP and the two header-only makers,
 * writes the bytes itself. PNG and JPEG library errors come back by a long jump and leave as
 * std::runtime_error, the same type thrown for a picture with too many colours. No state is kept
 * between calls, and the same arguments give the same picture with a given standard library.
 */
#include "support/ImageFixtures.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>

namespace ztest {
namespace {

// Writes the low byte first, as BMP and RIFF store numbers: 0x1234 becomes 34 12. Bits above the
// sixteenth are dropped.
void Append16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8 & 0xFF));
}
void Append32(std::string& s, uint32_t v) {
  Append16(s, v & 0xFFFF);
  Append16(s, v >> 16);
}
// Writes the high byte first, as PNG stores lengths, sizes and checksums: 13 becomes 00 00 00 0D.
void AppendBe32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (i * 8) & 0xFF));
}

// Packs red into the lowest byte and alpha into the highest, whatever the machine's byte order.
// Opaque red becomes 0xFF0000FF. Code that takes a palette entry apart again relies on this order.
uint32_t Rgba(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Distinct colours in order of first appearance.
std::vector<uint32_t> Palette(const RgbaPicture& pic, size_t limit) {
  // Alpha is part of the key, so one RGB value with two alphas takes two entries, even for formats
  // that then drop the alpha.
  std::vector<uint32_t> colours;
  std::map<uint32_t, size_t> seen;
  for (size_t i = 0; i < pic.rgba.size(); i += 4) {
    const uint32_t c = Rgba(pic.rgba.data() + i);
    // The emplace fails for a colour already seen, which keeps the first position of each colour
    // and makes the indexes repeatable.
    if (seen.emplace(c, colours.size()).second) colours.push_back(c);
  }
  if (colours.size() > limit) throw std::runtime_error("picture has too many colours");
  return colours;
}

// A colour that is not in the palette would get index 0 without a warning. The callers pass a
// palette built from the same picture, so the search finds its colour.
size_t IndexOf(const std::vector<uint32_t>& palette, uint32_t c) {
  for (size_t i = 0; i < palette.size(); ++i) {
    if (palette[i] == c) return i;
  }
  return 0;
}

}  // namespace

// Sums sine waves with seeded phases, a disc and a little noise. Alpha takes no random numbers, so
// the same seed and size give the same colours with or without it. Changing the number or order of
// the random draws changes the picture.
RgbaPicture MakePhotograph(int32_t width, int32_t height, uint32_t seed, bool withAlpha) {
  RgbaPicture pic{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> phase(0, 6.283);
  // A braced list is evaluated left to right, so the six draws have a fixed order.
  const double p[6] = {phase(rng), phase(rng), phase(rng), phase(rng), phase(rng), phase(rng)};
  std::uniform_int_distribution<int> grain(-3, 3);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width;
      const double v = static_cast<double>(y) / height;
      // A bright disc with a soft rim over smooth colour waves.
      const double d = std::hypot(u - 0.6, v - 0.4);
      // A logistic curve of the distance from the disc's centre: nearly 1 in the middle, 0.5 at
      // distance 0.22 and about 0.02 at 0.32.
      const double disc = 1 / (1 + std::exp((d - 0.22) * 40));
      double r = 120 + 70 * std::sin(u * 5 + p[0]) + 40 * std::cos(v * 3 + p[1]) + 60 * disc;
      double g = 110 + 60 * std::sin(v * 4 + p[2]) + 50 * std::cos(u * 7 + p[3]) + 50 * disc;
      double b = 100 + 80 * std::sin((u + v) * 3 + p[4]) + 30 * std::cos(u * 2 + p[5]) - 40 * disc;
      uint8_t* px = pic.At(x, y);
      const double channels[3] = {r, g, b};
      for (int c = 0; c < 3; ++c) {
        // The clamp is needed because the waves and the disc can add up to more than a byte holds:
        // red can reach 120 + 70 + 40 + 60 = 290, and blue can fall below zero.
        const int value = static_cast<int>(std::lround(channels[c])) + grain(rng);
        px[c] = static_cast<uint8_t>(std::clamp(value, 0, 255));
      }
      // Opaque over the left fifth, then falling towards the right: 178 in the middle. As u stays
      // below 1, alpha does not get down to zero.
      px[3] = withAlpha
                  ? static_cast<uint8_t>(std::clamp(static_cast<int>(255 * (1.2 - u)), 0, 255))
                  : 255;
    }
  }
  return pic;
}

// Paints blocks of 2 x 2 pixels whose colour number rises by one per block across and by three per
// block down, modulo count. So count must be at least 1, and a small picture may not show every
// colour.
RgbaPicture MakeFewColours(int32_t width, int32_t height, int count, bool withAlpha, bool grey) {
  RgbaPicture pic{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  auto colour = [&](int i, uint8_t* px) {
    if (grey) {
      // Spreads the levels evenly over 0 to 255; four of them are 0, 85, 170 and 255, which a
      // 2-bit grey PNG holds exactly. A single colour is black, which avoids dividing by zero.
      const int level = count > 1 ? i * 255 / (count - 1) : 0;
      px[0] = px[1] = px[2] = static_cast<uint8_t>(level);
    } else if (i < 8) {
      // The three low bits of the number switch the channels on, giving the eight corners of the
      // RGB cube: 5 is red plus blue.
      px[0] = i & 1 ? 255 : 0;
      px[1] = i & 2 ? 255 : 0;
      px[2] = i & 4 ? 255 : 0;
    } else {
      // The casts wrap modulo 256, so colour 8 is (40, 216, 168). The odd factors keep numbers
      // below 256 from repeating a colour.
      px[0] = static_cast<uint8_t>(i * 37);
      px[1] = static_cast<uint8_t>(i * 91);
      px[2] = static_cast<uint8_t>(i * 53);
    }
    // Alpha depends on the colour number alone, so turning it on does not raise the number of
    // distinct colours. Every fourth colour is fully transparent.
    static constexpr uint8_t kAlphas[4] = {255, 128, 0, 200};
    px[3] = withAlpha ? kAlphas[i % 4] : 255;
  };
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) colour(((x / 2) + (y / 2) * 3) % count, pic.At(x, y));
  }
  return pic;
}

// Swaps red and blue and scales the colours by alpha. Adding 127 rounds to the nearest value: 200
// at alpha 200 gives 157, where plain division would give 156. At alpha 0 all four bytes are zero.
std::vector<uint8_t> PremultipliedBgra(const RgbaPicture& pic) {
  std::vector<uint8_t> out(pic.rgba.size());
  for (size_t i = 0; i < pic.rgba.size(); i += 4) {
    const uint32_t a = pic.rgba[i + 3];
    out[i] = static_cast<uint8_t>((pic.rgba[i + 2] * a + 127) / 255);
    out[i + 1] = static_cast<uint8_t>((pic.rgba[i + 1] * a + 127) / 255);
    out[i + 2] = static_cast<uint8_t>((pic.rgba[i] * a + 127) / 255);
    out[i + 3] = static_cast<uint8_t>(a);
  }
  return out;
}

// ---- PNG

namespace {

// The io pointer is the output string handed to png_set_write_fn, so each piece libpng produces is
// added to its end.
void PngWriteToString(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}
// Nothing is buffered outside libpng, so a flush has no work to do.
void PngFlush(png_structp) {}

// Packs rows of samples (already in the variant's layout) into a PNG.
std::string WritePng(int32_t w, int32_t h, int colorType, int bitDepth, bool interlaced,
                     const std::vector<std::vector<uint8_t>>& rows,
                     const std::vector<png_color>& palette, const std::vector<uint8_t>& trnsAlpha,
                     const png_color_16* trnsColour) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> pointers;
  for (const auto& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
  // A libpng error jumps back here with a nonzero result. The row pointers are filled before this
  // point, so the jump does not pass over the making of a local vector.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("PNG write failed");
  }
  png_set_write_fn(png, &out, &PngWriteToString, &PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), bitDepth,
               colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) {
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  }
  // One alpha per palette entry, in palette order; the palette has to be set first.
  if (!trnsAlpha.empty()) {
    png_set_tRNS(png, info, trnsAlpha.data(), static_cast<int>(trnsAlpha.size()), nullptr);
  }
  if (trnsColour) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(trnsColour));
  png_set_rows(png, info, pointers.data());
  // The identity transform takes the rows as they lie. Each must hold all the bytes its width,
  // colour type and bit depth call for, or libpng reads past its end.
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

// Every case builds one byte vector per row in the exact sample layout and leaves the file
// structure to WritePng. Grey variants take the green channel as the level, so only a grey picture
// keeps its look.
std::string EncodePng(const RgbaPicture& pic, PngVariant variant) {
  const int32_t w = pic.width;
  const int32_t h = pic.height;
  std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(h));
  std::vector<png_color> palette;
  std::vector<uint8_t> trns;
  switch (variant) {
    case PngVariant::Rgba8:
    case PngVariant::Interlaced:
      for (int32_t y = 0; y < h; ++y) rows[y].assign(pic.At(0, y), pic.At(0, y) + w * 4);
      return WritePng(w, h, PNG_COLOR_TYPE_RGBA, 8, variant == PngVariant::Interlaced, rows, {}, {},
                      nullptr);
    case PngVariant::Rgb8:
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x)
          rows[y].insert(rows[y].end(), pic.At(x, y), pic.At(x, y) + 3);
      }
      return WritePng(w, h, PNG_COLOR_TYPE_RGB, 8, false, rows, {}, {}, nullptr);
    case PngVariant::Grey8:
    case PngVariant::GreyAlpha8:
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          rows[y].push_back(pic.At(x, y)[1]);
          if (variant == PngVariant::GreyAlpha8) rows[y].push_back(pic.At(x, y)[3]);
        }
      }
      return WritePng(
          w, h, variant == PngVariant::Grey8 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_GRAY_ALPHA, 8,
          false, rows, {}, {}, nullptr);
    case PngVariant::Grey2:
      for (int32_t y = 0; y < h; ++y) {
        // Four pixels share a byte and the size is rounded up: five pixels need two bytes. The
        // zero fill matters because the samples are ORed in.
        rows[y].assign((w + 3) / 4, 0);
        for (int32_t x = 0; x < w; ++x) {
          // Maps 0, 85, 170 and 255 to 0, 1, 2 and 3; levels in between round down. The first
          // pixel takes the top two bits, so 170 at x = 1 becomes 2 << 4 = 0x20.
          const uint8_t level = static_cast<uint8_t>(pic.At(x, y)[1] / 85);
          rows[y][x / 4] |= static_cast<uint8_t>(level << (6 - 2 * (x % 4)));
        }
      }
      return WritePng(w, h, PNG_COLOR_TYPE_GRAY, 2, false, rows, {}, {}, nullptr);
    case PngVariant::Palette4:
    case PngVariant::PaletteTrns8: {
      const bool four = variant == PngVariant::Palette4;
      // Throws when the picture has more colours than the index can number.
      const std::vector<uint32_t> colours = Palette(pic, four ? 16 : 256);
      for (uint32_t c : colours) {
        palette.push_back({static_cast<png_byte>(c), static_cast<png_byte>(c >> 8),
                           static_cast<png_byte>(c >> 16)});
        trns.push_back(static_cast<uint8_t>(c >> 24));
      }
      for (int32_t y = 0; y < h; ++y) {
        rows[y].assign(four ? (w + 1) / 2 : w, 0);
        for (int32_t x = 0; x < w; ++x) {
          const size_t i = IndexOf(colours, Rgba(pic.At(x, y)));
          if (four) {
            // The even pixel goes into the high half of the byte, the odd one into the low half.
            rows[y][x / 2] |= static_cast<uint8_t>(i << (x % 2 ? 0 : 4));
          } else {
            rows[y][x] = static_cast<uint8_t>(i);
          }
        }
      }
      return WritePng(w, h, PNG_COLOR_TYPE_PALETTE, four ? 4 : 8, false, rows, palette,
                      four ? std::vector<uint8_t>() : trns, nullptr);
    }
    case PngVariant::Rgba16:
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          for (int c = 0; c < 4; ++c) {
            rows[y].push_back(pic.At(x, y)[c]);  // big-endian: v x 257 reads back as v
            rows[y].push_back(pic.At(x, y)[c]);
          }
        }
      }
      return WritePng(w, h, PNG_COLOR_TYPE_RGBA, 16, false, rows, {}, {}, nullptr);
    case PngVariant::GreyTrns8: {
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) rows[y].push_back(pic.At(x, y)[1]);
      }
      png_color_16 key{};
      // The first pixel's level becomes the transparent one, so every pixel of that level reads as
      // transparent. The picture must have at least one pixel.
      key.gray = pic.At(0, 0)[1];
      return WritePng(w, h, PNG_COLOR_TYPE_GRAY, 8, false, rows, {}, {}, &key);
    }
  }
  return {};
}

// Puts the signature and header together by hand, so any size can be declared without memory for
// its pixels and without libpng's own limits on writing.
std::string PngHeaderOnly(uint32_t width, uint32_t height) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  // The type is kept with the data because the checksum covers both, but not the length before
  // them.
  std::string chunk = "IHDR";
  AppendBe32(chunk, width);
  AppendBe32(chunk, height);
  chunk += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, not interlaced
  // The length counts the data alone: 4 bytes of width, 4 of height and 5 of format.
  AppendBe32(out, 13);
  out += chunk;
  AppendBe32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data()),
                                              static_cast<uInt>(chunk.size()))));
  // The start of a pixel chunk, where reading the header stops.
  AppendBe32(out, 2);
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  out += std::string("IDAT\x78\x9c\0\0\0\0", 10);
  return out;
}

// Unlike PngHeaderOnly, this writes every row, so the file decodes in full, to black. At one bit a
// pixel, a width of 10000 takes a row of 1250 bytes.
std::string EncodeBlankPng(uint32_t width, uint32_t height) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("PNG write failed");
  }
  png_set_write_fn(png, &out, &PngWriteToString, &PngFlush);
  png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_write_info(png, info);
  // One blank row written again and again: a huge picture costs one row of memory to make.
  std::vector<uint8_t> row((width + 7) / 8, 0);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  // Ends the file with its closing chunk, and may be called only after all the declared rows are
  // written.
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---- JPEG

namespace {

// The manager must stay the first member: libjpeg knows only a pointer to it, and JpegFail casts
// that pointer back to the whole struct.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// Takes the place of libjpeg's default handler, which ends the process. An error_exit handler must
// not return, hence the jump.
void JpegFail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

}  // namespace

// Encodes at quality 100 without chroma subsampling to keep the loss small, though the result is
// still not exact. Alpha is ignored.
std::string EncodeJpeg(const RgbaPicture& pic, JpegVariant variant) {
  jpeg_compress_struct info{};
  JpegErrors errors;
  // The error manager has to be in place before jpeg_create_compress, which already reports its
  // errors through it.
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = &JpegFail;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> row;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    free(buffer);
    throw std::runtime_error("JPEG write failed");
  }
  jpeg_create_compress(&info);
  // With a null buffer libjpeg allocates the memory itself and enlarges it as needed; the caller
  // has to free it.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(pic.width);
  info.image_height = static_cast<JDIMENSION>(pic.height);
  const bool cmyk = variant == JpegVariant::AdobeCmyk;
  const int components = variant == JpegVariant::Grey ? 1 : cmyk ? 4 : 3;
  info.input_components = components;
  info.in_color_space = variant == JpegVariant::Grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  // The defaults depend on the input colour space, so that is set before. They also overwrite
  // quality, scan and sampling settings, so those come after.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  if (variant == JpegVariant::Progressive) jpeg_simple_progression(&info);
  for (int c = 0; c < info.num_components; ++c) {
    // The default for colour input halves the chroma in both directions, which would smear sharp
    // colour edges.
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  row.resize(static_cast<size_t>(pic.width) * components);
  // jpeg_write_scanlines moves next_scanline on, which is what ends this loop.
  while (info.next_scanline < info.image_height) {
    const int32_t y = static_cast<int32_t>(info.next_scanline);
    for (int32_t x = 0; x < pic.width; ++x) {
      const uint8_t* p = pic.At(x, y);
      uint8_t* o = row.data() + x * components;
      if (variant == JpegVariant::Grey) {
        o[0] = p[1];
      } else {
        o[0] = p[0];
        o[1] = p[1];
        o[2] = p[2];
        // Adobe files store CMYK inverted, so 255 means no black ink and the other three bytes act
        // as red, green and blue: 200 x 255 / 255 = 200.
        if (cmyk) o[3] = 255;
      }
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  // The last bytes are flushed and the final buffer and size set here, so the string can only be
  // made afterwards.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return out;
}

// ---- WebP

namespace {

// The colour bytes of the picture, alpha dropped.
std::vector<uint8_t> RgbOf(const RgbaPicture& pic) {
  std::vector<uint8_t> rgb;
  rgb.reserve(pic.rgba.size() / 4 * 3);
  for (size_t i = 0; i < pic.rgba.size(); i += 4)
    rgb.insert(rgb.end(), &pic.rgba[i], &pic.rgba[i + 3]);
  return rgb;
}

}  // namespace

std::string EncodeWebpLossy(const RgbaPicture& pic) {
  constexpr float kQuality = 90;
  uint8_t* output = nullptr;
  // The temporary RGB vector lives to the end of this statement, which covers the whole encoding.
  const size_t size =
      WebPEncodeRGB(RgbOf(pic).data(), pic.width, pic.height, pic.width * 3, kQuality, &output);
  std::string out(reinterpret_cast<char*>(output), size);
  WebPFree(output);
  return out;
}

// Both sizes are stored less one in 14 bits each, so they must lie between 1 and 16384. For 100 x
// 50 the bits are 99 | 49 << 14 = 802915. The top four bits stay zero: no alpha hint, version 0.
std::string WebpHeaderOnly(uint32_t width, uint32_t height) {
  const uint32_t bits = (width - 1) | (height - 1) << 14;
  const std::string chunk = {'\x2f',
                             static_cast<char>(bits),
                             static_cast<char>(bits >> 8),
                             static_cast<char>(bits >> 16),
                             static_cast<char>(bits >> 24),
                             '\0'};
  std::string body = "WEBPVP8L";
  Append32(body, static_cast<uint32_t>(chunk.size()));
  body += chunk;
  std::string out = "RIFF";
  // The RIFF size counts what follows it: 4 + 4 + 4 + 6 = 18 bytes. The six-byte chunk is even, so
  // it needs no padding byte.
  Append32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

// Both paths are lossless. The animated one makes two frames of 100 ms each, and returns an empty
// string when the animation cannot be assembled.
std::string EncodeWebp(const RgbaPicture& pic, bool animated) {
  if (!animated) {
    uint8_t* output = nullptr;
    const size_t size =
        WebPEncodeLosslessRGBA(pic.rgba.data(), pic.width, pic.height, pic.width * 4, &output);
    std::string out(reinterpret_cast<char*>(output), size);
    WebPFree(output);
    return out;
  }
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(pic.width, pic.height, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  std::string out;
  RgbaPicture second = pic;
  // Inverts red alone, 200 becoming 55, so the frames differ in every pixel and the encoder cannot
  // merge them into one.
  for (size_t i = 0; i < second.rgba.size(); i += 4) second.rgba[i] ^= 0xFF;
  const RgbaPicture* frames[2] = {&pic, &second};
  for (int f = 0; f < 2; ++f) {
    WebPPicture frame;
    WebPPictureInit(&frame);
    // Must be set before the import, so that the pixels are stored as ARGB, the form lossless
    // coding works on, and not converted to YUV.
    frame.use_argb = 1;
    frame.width = pic.width;
    frame.height = pic.height;
    WebPPictureImportRGBA(&frame, frames[f]->rgba.data(), pic.width * 4);
    WebPAnimEncoderAdd(encoder, &frame, f * 100, &config);
    WebPPictureFree(&frame);
  }
  // The null frame closes the animation; its time of 200 ms gives the second frame its length.
  WebPAnimEncoderAdd(encoder, nullptr, 200, nullptr);
  WebPData data;
  WebPDataInit(&data);
  if (WebPAnimEncoderAssemble(encoder, &data)) {
    out.assign(reinterpret_cast<const char*>(data.bytes), data.size);
  }
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

// ---- GIF

namespace {

// giflib takes a count other than the requested length as a write error.
int GifWriteToString(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
  return length;
}

}  // namespace

// Pixels with alpha 0 share one transparent index; any other alpha is written as opaque. The
// second frame of an animation uses the same pixels with their colour indexes moved on by one.
std::string EncodeGif(const RgbaPicture& pic, bool animated, bool interlaced) {
  std::vector<uint32_t> colours;
  for (size_t i = 0; i < pic.rgba.size(); i += 4) {
    uint32_t c = Rgba(pic.rgba.data() + i) & 0xFFFFFF;
    if (pic.rgba[i + 3] == 0) continue;
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  // One of the 256 indexes is kept for transparency, hence 255. That index is the one just after
  // the last colour, or 0 when every pixel is transparent.
  if (colours.size() > 255) throw std::runtime_error("picture has too many colours");
  const int transparent = static_cast<int>(colours.size());
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  for (size_t i = 0; i < colours.size(); ++i) {
    map->Colors[i] = {static_cast<GifByteType>(colours[i]),
                      static_cast<GifByteType>(colours[i] >> 8),
                      static_cast<GifByteType>(colours[i] >> 16)};
  }
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, &GifWriteToString, &error);
  // Graphics control extensions belong to GIF89a, and the version must be chosen before the screen
  // descriptor, with which the file header is written.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, pic.width, pic.height, 8, 0, map);
  std::vector<GifPixelType> line(static_cast<size_t>(pic.width));
  for (int frame = 0; frame < (animated ? 2 : 1); ++frame) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = transparent;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    // The extension applies to the image that follows, so it is written again before each frame.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
    EGifPutImageDesc(gif, 0, 0, pic.width, pic.height, interlaced, nullptr);
    // giflib writes lines in the order it gets them, so the interlacing is done here. Ten rows go
    // out as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    std::vector<int32_t> order;
    if (interlaced) {
      const int starts[4] = {0, 4, 2, 1};
      const int steps[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p) {
        for (int32_t y = starts[p]; y < pic.height; y += steps[p]) order.push_back(y);
      }
    } else {
      for (int32_t y = 0; y < pic.height; ++y) order.push_back(y);
    }
    for (int32_t y : order) {
      for (int32_t x = 0; x < pic.width; ++x) {
        const uint8_t* p = pic.At(x, y);
        const uint32_t c = Rgba(p) & 0xFFFFFF;
        // Adding the frame number turns the palette round by one in the second frame: with three
        // colours, index 2 becomes 0. A picture of one colour therefore has two equal frames.
        line[x] = p[3] == 0
                      ? static_cast<GifPixelType>(transparent)
                      : static_cast<GifPixelType>((std::find(colours.begin(), colours.end(), c) -
                                                   colours.begin() + frame) %
                                                  std::max<size_t>(colours.size(), 1));
      }
      EGifPutLine(gif, line.data(), pic.width);
    }
  }
  EGifCloseFile(gif, &error);
  // giflib works on its own copy of the map, so this one is still ours to free.
  GifFreeMapObject(map);
  return out;
}

// ---- BMP

std::string EncodeBmp(const RgbaPicture& pic, BmpVariant variant) {
  const int32_t w = pic.width;
  const int32_t h = pic.height;
  int bits = 24;
  switch (variant) {
    case BmpVariant::Bits1:
      bits = 1;
      break;
    case BmpVariant::Bits4:
      bits = 4;
      break;
    case BmpVariant::Bits8:
      bits = 8;
      break;
    case BmpVariant::Bits16Fields565:
      bits = 16;
      break;
    case BmpVariant::Bits32:
    case BmpVariant::Bits32Alpha:
      bits = 32;
      break;
    default:
      bits = 24;
      break;
  }
  std::vector<uint32_t> palette;
  // One bit allows 2 colours, four bits 16 and eight bits 256; Palette throws beyond that.
  if (bits <= 8) palette = Palette(pic, size_t{1} << bits);
  const bool core = variant == BmpVariant::Core24;
  const bool v5 = variant == BmpVariant::Bits32Alpha;
  const bool fields = variant == BmpVariant::Bits16Fields565;
  const uint32_t headerBytes = core ? 12 : v5 ? 124 : 40;
  // The three 565 masks follow the 40-byte header as a block of their own, while the 124-byte
  // header holds its masks inside.
  const uint32_t extra = fields ? 12 : 0;
  const uint32_t tableBytes = static_cast<uint32_t>(palette.size() * 4);
  // Rows are padded to a multiple of four bytes: five pixels of 24 bits are 15 bytes and take 16.
  const uint32_t rowBytes = static_cast<uint32_t>((w * bits + 31) / 32 * 4);
  // Pixels start after the 14-byte file header, the info header, the masks and the palette. With
  // 256 colours at 8 bits that is 14 + 40 + 0 + 1024 = 1078.
  const uint32_t offset = 14 + headerBytes + extra + tableBytes;
  std::string out = "BM";
  Append32(out, offset + rowBytes * h);
  Append32(out, 0);
  Append32(out, offset);
  Append32(out, headerBytes);
  const bool topDown = variant == BmpVariant::Bits24TopDown;
  if (core) {
    // The 12-byte header has only 16 bits for each size, so larger values would be cut off.
    Append16(out, static_cast<uint32_t>(w));
    Append16(out, static_cast<uint32_t>(h));
    Append16(out, 1);
    Append16(out, 24);
  } else {
    Append32(out, static_cast<uint32_t>(w));
    // A negative height marks rows stored from the top down, and must agree with the row order
    // chosen below.
    Append32(out, static_cast<uint32_t>(topDown ? -h : h));
    Append16(out, 1);
    Append16(out, static_cast<uint32_t>(bits));
    Append32(out, fields || v5 ? 3 : 0);  // BI_BITFIELDS or BI_RGB
    Append32(out, rowBytes * h);
    Append32(out, 2835);
    Append32(out, 2835);
    Append32(out, static_cast<uint32_t>(palette.size()));
    Append32(out, 0);
    if (v5) {
      Append32(out, 0x00FF0000);
      Append32(out, 0x0000FF00);
      Append32(out, 0x000000FF);
      Append32(out, 0xFF000000);
      // 40 bytes of common header and 16 of masks are written by now; zeros fill the rest of the
      // 124.
      out.append(124 - 56, '\0');
    }
    if (fields) {
      Append32(out, 0xF800);
      Append32(out, 0x07E0);
      Append32(out, 0x001F);
    }
  }
  for (uint32_t c : palette) {
    // The table stores blue, green, red and an unused byte, while the packed colour has red
    // lowest.
    out.push_back(static_cast<char>(c >> 16 & 0xFF));
    out.push_back(static_cast<char>(c >> 8 & 0xFF));
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(0);
  }
  for (int32_t row = 0; row < h; ++row) {
    const int32_t y = topDown ? row : h - 1 - row;
    // Starting from zeros gives the padding its value and lets the index formats OR their bits in.
    std::string r(rowBytes, '\0');
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = pic.At(x, y);
      switch (bits) {
        case 1:
        case 4:
        case 8: {
          const size_t i = IndexOf(palette, Rgba(p));
          const int perByte = 8 / bits;
          // The leftmost pixel takes the highest bits: at 1 bit, x = 0 is shifted by 7; at 4 bits,
          // x = 0 by 4 and x = 1 by 0.
          r[x / perByte] =
              static_cast<char>(r[x / perByte] | (i << ((perByte - 1 - x % perByte) * bits)));
          break;
        }
        case 16: {
          // Keeps the top 5, 6 and 5 bits, matching the masks above: (255, 128, 8) becomes 0xFC01,
          // stored as 01 FC.
          const uint32_t v = (p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3;
          r[x * 2] = static_cast<char>(v & 0xFF);
          r[x * 2 + 1] = static_cast<char>(v >> 8);
          break;
        }
        case 24:
          r[x * 3] = static_cast<char>(p[2]);
          r[x * 3 + 1] = static_cast<char>(p[1]);
          r[x * 3 + 2] = static_cast<char>(p[0]);
          break;
        default:
          r[x * 4] = static_cast<char>(p[2]);
          r[x * 4 + 1] = static_cast<char>(p[1]);
          r[x * 4 + 2] = static_cast<char>(p[0]);
          r[x * 4 + 3] = static_cast<char>(v5 ? p[3] : 0);  // plain 32 bits: a byte to ignore
          break;
      }
    }
    out += r;
  }
  return out;
}

}  // namespace ztest
