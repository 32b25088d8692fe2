#pragma once
// Reads a JPEG held in memory through libjpeg-turbo. Errors end the call with false (the library's
// text in Error()); warnings (a missing end marker, damaged scans) are dropped and decoding goes
// on, as libjpeg fills what it could not read. EndedEarly tells a picture cut short from one that
// only lacks its end marker.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <jpeglib.h>

namespace zjpeg {

class JpegReader {
 public:
  // The bytes must outlive the reader.
  JpegReader(const uint8_t* data, size_t size);
  ~JpegReader();
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  // Caps the memory libjpeg may take for its whole-picture buffers (those of progressive and
  // multi-scan pictures, which are kept at full size even for a scaled decode); a picture that
  // needs more fails in Start. Call before Start.
  void SetMemoryLimit(size_t bytes);

  // Reads the markers up to the first scan.
  bool ReadHeader();
  uint32_t Width() const { return info_.image_width; }
  uint32_t Height() const { return info_.image_height; }
  J_COLOR_SPACE ColorSpace() const { return info_.jpeg_color_space; }
  // An Adobe APP14 marker was seen (CMYK stored inverted, as Adobe's programs write it).
  bool SawAdobeMarker() const { return info_.saw_Adobe_marker != 0; }

  // Asks for the picture scaled by num/denom while decoding (libjpeg's DCT scaling: 1/8, 1/4,
  // 1/2 are the fast ones); call after ReadHeader and before Start. OutputWidth and OutputHeight
  // then give the size that Start will deliver.
  bool SetScale(unsigned num, unsigned denom);
  uint32_t OutputWidth() const { return info_.output_width; }
  uint32_t OutputHeight() const { return info_.output_height; }

  // Starts decoding into the colour space (JCS_EXT_BGRA, JCS_CMYK, ...).
  bool Start(J_COLOR_SPACE out);
  // Components per output pixel after Start.
  int OutputComponents() const { return info_.output_components; }
  // Reads the next scanlines into rows[0..count); *got tells how many arrived.
  bool ReadRows(uint8_t** rows, uint32_t count, uint32_t* got);
  // The bytes ended inside the picture's coded data (a scan cut short, or scans of a progressive
  // picture missing): the rows past that point are libjpeg's grey fill. A baseline picture that
  // lacks only its end marker is whole.
  bool EndedEarly() const { return sawEnd_ && (sawCutSegment_ || info_.progressive_mode); }

  const std::string& Error() const { return error_; }

 private:
  struct ErrorManager;
  static void ErrorExit(j_common_ptr info);
  static void OutputMessage(j_common_ptr info);
  static void EmitMessage(j_common_ptr info, int level);

  jpeg_decompress_struct info_{};
  std::unique_ptr<ErrorManager> errors_;
  bool created_ = false;
  bool headerRead_ = false;
  bool started_ = false;
  bool sawEnd_ = false;         // the bytes ran out (libjpeg inserted an end marker)
  bool sawCutSegment_ = false;  // coded data ended at a marker before it was complete
  std::string error_;
};

}  // namespace zjpeg
