/*
 * Turns premultiplied BGRA into a straight-alpha RGBA PNG. EncodePremultipliedBgra converts the
 * pixels into a buffer of its own, then lets libpng append the compressed bytes to the caller's
 * string. WritePremultipliedBgra encodes into a string first and only then opens the file, so a
 * failed encoding leaves an existing file untouched.
 */
#include "lib/png/PngWrite.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace zpng {
namespace {

struct FileCloser {
  void operator()(FILE* f) const noexcept { std::fclose(f); }
};

// Owns a write struct and its info struct.
class Writer {
 public:
  Writer() {
    // Without handlers of our own, libpng prints an error to stderr and jumps to the point set
    // with setjmp.
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~Writer() { png_destroy_write_struct(&png_, info_ ? &info_ : nullptr); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Divides by alpha with rounding: c = 64, a = 128 gives (16320 + 64) / 128 = 128. A colour above
// its alpha is not valid premultiplied data and is capped: c = 200, a = 100 gives 510, so 255.
// Zero alpha has no colour to recover and yields 0.
uint8_t Unpremultiply(uint8_t c, uint8_t a) {
  if (a == 0) return 0;
  const unsigned v = (static_cast<unsigned>(c) * 255 + a / 2) / a;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// The io pointer is the output string handed to png_set_write_fn.
void AppendToString(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}

void FlushNothing(png_structp) {}

}  // namespace

bool EncodePremultipliedBgra(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                             std::string* out, std::string* error) {
  out->clear();
  if (!pixels || width < 1 || height < 1 || stride < width * 4) {
    if (error) *error = "invalid image";
    return false;
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * stride;
    uint8_t* dst = rgba.data() + static_cast<size_t>(y) * width * 4;
    for (int32_t x = 0; x < width; ++x, src += 4, dst += 4) {
      // Source bytes are blue, green, red, alpha, so red comes from src[2] and blue from src[0].
      dst[0] = Unpremultiply(src[2], src[3]);
      dst[1] = Unpremultiply(src[1], src[3]);
      dst[2] = Unpremultiply(src[0], src[3]);
      dst[3] = src[3];
    }
  }
  // libpng takes an array of row pointers; these point into rgba, which must outlive
  // png_write_png.
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) rows[y] = rgba.data() + static_cast<size_t>(y) * width * 4;

  Writer writer;
  if (!writer.png() || !writer.info()) {
    if (error) *error = "libpng unavailable";
    return false;
  }
  // The buffers and writer are built before this point, so a jump back skips none of their
  // destructors.
  if (setjmp(png_jmpbuf(writer.png()))) {
    // Rows written before the error may already be in the string.
    out->clear();
    if (error) *error = "PNG encoding failed";
    return false;
  }
  png_set_write_fn(writer.png(), out, &AppendToString, &FlushNothing);
  png_set_IHDR(writer.png(), writer.info(), static_cast<png_uint_32>(width),
               static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // png_write_png takes the pixels from the info struct, so the rows must be attached first.
  png_set_rows(writer.png(), writer.info(), rows.data());
  png_write_png(writer.png(), writer.info(), PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

bool WritePremultipliedBgra(const std::string& path, const uint8_t* pixels, int32_t width,
                            int32_t height, int32_t stride, std::string* error) {
  std::string png;
  if (!EncodePremultipliedBgra(pixels, width, height, stride, &png, error)) return false;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    if (error) *error = "cannot create " + path;
    return false;
  }
  // Flushing here brings write errors of buffered data to light, since FileCloser ignores the
  // result of fclose.
  if (std::fwrite(png.data(), 1, png.size(), file.get()) != png.size() ||
      std::fflush(file.get()) != 0) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace zpng
