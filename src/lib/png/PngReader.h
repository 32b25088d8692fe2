#pragma once
// Reads a PNG held in memory as 8-bit BGRA rows: palettes, grey, 16-bit samples and tRNS are
// converted, and pictures without alpha get an opaque one. No gamma or colour management is
// applied. libpng's errors end the call with false (its text in Error()); warnings are dropped.

#include <cstddef>
#include <cstdint>
#include <string>

struct png_struct_def;
struct png_info_def;

namespace zpng {

class PngReader {
 public:
  // The bytes must outlive the reader.
  PngReader(const uint8_t* data, size_t size);
  ~PngReader();
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  // Reads the signature and every chunk before the pixel data; allocates nothing per pixel.
  bool ReadHeader();
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  // Sets the conversions to BGRA; after ReadHeader, before ReadRows.
  bool StartRows();
  bool Interlaced() const { return passes_ > 1; }

  // Reads the next count rows into rows[0..count). An interlaced picture is read whole in one
  // call (count = height).
  bool ReadRows(uint8_t** rows, uint32_t count);

  const std::string& Error() const { return error_; }

 private:
  struct Source {
    const uint8_t* data;
    size_t size;
    size_t pos;
  };
  static void ReadFn(png_struct_def* png, uint8_t* out, size_t length);
  static void ErrorFn(png_struct_def* png, const char* message);
  static void WarningFn(png_struct_def* png, const char* message);

  png_struct_def* png_ = nullptr;
  png_info_def* info_ = nullptr;
  Source source_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int passes_ = 1;
  bool headerRead_ = false;
  bool started_ = false;
  std::string error_;
};

}  // namespace zpng
