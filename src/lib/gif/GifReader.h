#pragma once
// Reads the first frame of a GIF held in memory through giflib: the frame's rectangle, its colour
// table (the local one, else the global one) and its transparent index from the graphics control
// block before it, then its rows in display order (interlaced frames are put in place).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct GifFileType;

namespace zgif {

struct GifCloser {
  void operator()(GifFileType* gif) const noexcept;
};

struct GifColor {
  uint8_t r, g, b;
};

class GifReader {
 public:
  // The bytes must outlive the reader.
  GifReader(const uint8_t* data, size_t size);

  // Opens the file and reads up to the first frame's descriptor.
  bool ReadFirstFrameHeader();
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  const std::vector<GifColor>& Colors() const { return colors_; }
  int32_t TransparentIndex() const { return transparent_; }  // -1 for none

  // Reads the frame's colour indices, one byte per pixel, rows top first and stride bytes apart.
  bool ReadIndices(uint8_t* out, int64_t stride);

  const std::string& Error() const { return error_; }

 private:
  struct Source {
    const uint8_t* data;
    size_t size;
    size_t pos;
  };
  static int ReadFn(GifFileType* gif, uint8_t* out, int length);

  Source source_;
  std::unique_ptr<GifFileType, GifCloser> gif_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool interlaced_ = false;
  std::vector<GifColor> colors_;
  int32_t transparent_ = -1;
  bool frameReady_ = false;
  std::string error_;
};

}  // namespace zgif
