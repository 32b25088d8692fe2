/*
 * Decodes a PNG from memory through libpng, in the order ReadHeader, StartRows, ReadRows; flags
 * reject the later steps if an earlier one has not succeeded. libpng pulls its input through
 * ReadFn, which advances the position in source_. Its errors go to ErrorFn, which keeps the text
 * and jumps back into the method that made the call.
 */
#include "lib/png/PngReader.h"

#include <png.h>

#include <cstring>

namespace zpng {

// libpng keeps the addresses of this object and of source_, so the reader must stay where it was
// built.
PngReader::PngReader(const uint8_t* data, size_t size) : source_{data, size, 0} {
  png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &PngReader::ErrorFn,
                                &PngReader::WarningFn);
  if (png_) info_ = png_create_info_struct(png_);
  if (png_) png_set_read_fn(png_, &source_, &PngReader::ReadFn);
}

PngReader::~PngReader() {
  if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
}

void PngReader::ReadFn(png_struct_def* png, uint8_t* out, size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  // Comparing with the remainder avoids overflow: with size 100 and pos 90, a length of 20 exceeds
  // 10 and png_error jumps out before the copy.
  if (length > source->size - source->pos) png_error(png, "truncated PNG");
  std::memcpy(out, source->data + source->pos, length);
  source->pos += length;
}

void PngReader::ErrorFn(png_struct_def* png, const char* message) {
  auto* self = static_cast<PngReader*>(png_get_error_ptr(png));
  if (self) self->error_ = message ? message : "PNG error";
  png_longjmp(png, 1);
}

// An empty handler keeps libpng from printing warnings to stderr, as it does when given none.
void PngReader::WarningFn(png_struct_def*, const char*) {}

bool PngReader::ReadHeader() {
  if (!png_ || !info_) {
    error_ = "libpng unavailable";
    return false;
  }
  // This check does not move source_.pos, so png_read_info still finds the signature at the start.
  if (source_.size < 8 || png_sig_cmp(source_.data, 0, 8) != 0) {
    error_ = "not a PNG";
    return false;
  }
  if (setjmp(png_jmpbuf(png_))) return false;
  png_read_info(png_, info_);
  width_ = png_get_image_width(png_, info_);
  height_ = png_get_image_height(png_, info_);
  headerRead_ = true;
  return true;
}

bool PngReader::StartRows() {
  if (!headerRead_) {
    error_ = "PNG header not read";
    return false;
  }
  // Each method sets its own jump point, since jumping into one that has already returned is
  // undefined.
  if (setjmp(png_jmpbuf(png_))) return false;
  const int colorType = png_get_color_type(png_, info_);
  const int bitDepth = png_get_bit_depth(png_, info_);
  if (bitDepth == 16) png_set_scale_16(png_);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png_);
  if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png_);
  }
  png_set_bgr(png_);
  // Only adds a byte to pixels without alpha; alpha from the file or from tRNS is kept.
  png_set_filler(png_, 0xFF, PNG_FILLER_AFTER);
  // Returns 7 for an interlaced picture and 1 otherwise; it must be called before
  // png_read_update_info.
  passes_ = png_set_interlace_handling(png_);
  png_read_update_info(png_, info_);
  // Callers' rows hold 4 bytes per pixel, so a width of 10 must give exactly 40.
  if (png_get_rowbytes(png_, info_) != static_cast<size_t>(width_) * 4) {
    error_ = "PNG conversion to BGRA failed";
    return false;
  }
  started_ = true;
  return true;
}

bool PngReader::ReadRows(uint8_t** rows, uint32_t count) {
  if (!started_) {
    error_ = "PNG rows not started";
    return false;
  }
  if (passes_ > 1 && count != height_) {
    error_ = "interlaced PNG must be read whole";
    return false;
  }
  if (setjmp(png_jmpbuf(png_))) return false;
  // Each pass fills further pixels of the same rows, so their contents must survive between
  // passes.
  for (int pass = 0; pass < passes_; ++pass) png_read_rows(png_, rows, nullptr, count);
  return true;
}

}  // namespace zpng
