/*
 * Brings a window's pixels from the screen into memory and measures how far they stray from an
 * expected picture. CaptureXwd has the external xwd tool write a dump file, and ReadXwd then
 * checks its header and length and repacks each pixel as four bytes. WorstDifferenceOver reads the
 * result through Pixel and compares it with a reference function blended over a solid colour.
 */
#include "support/XwdImage.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/ConsoleRun.h"

namespace ztest {

namespace {

// Counts only the fixed part of the header, 25 fields of 4 bytes, so a file under 100 bytes is
// refused before any field is read.
constexpr size_t kHeaderFields = 25;
constexpr size_t kColorSize = 12;
constexpr uint32_t kZPixmap = 2;
constexpr uint32_t kXwdVersion = 7;

// Each byte goes through uint8_t first: where char is signed, a byte of 0x80 or more would
// otherwise spread its sign into the higher bits.
uint32_t Be32(const std::string& b, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3]));
}

}  // namespace

uint32_t XwdImage::Pixel(int32_t x, int32_t y) const {
  // Rows are packed with no padding, so in an image 10 wide pixel (3, 2) starts at byte (2 * 10 +
  // 3) * 4 = 92. The caller keeps x and y inside the image.
  const uint8_t* p = bgra.data() + (static_cast<size_t>(y) * width + x) * 4;
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

bool ReadXwd(const std::string& path, XwdImage* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < kHeaderFields * 4) {
    *error = "too short for a header";
    return false;
  }
  uint32_t h[kHeaderFields];
  for (size_t i = 0; i < kHeaderFields; ++i) h[i] = Be32(b, i * 4);
  const uint32_t headerSize = h[0], version = h[1], format = h[2], depth = h[3];
  const uint32_t width = h[4], height = h[5], byteOrder = h[7], bpp = h[11];
  const uint32_t bytesPerLine = h[12], ncolors = h[19];
  if (version != kXwdVersion || format != kZPixmap || bpp != 32 || (depth != 24 && depth != 32)) {
    *error = "not a 24/32-bit ZPixmap dump";
    return false;
  }
  // The pixels come after the header and the colour table: 107 header bytes and 256 colours put
  // them at 107 + 256 * 12 = 3179.
  const size_t data = static_cast<size_t>(headerSize) + static_cast<size_t>(ncolors) * kColorSize;
  if (data + static_cast<size_t>(bytesPerLine) * height > b.size() || bytesPerLine < width * 4) {
    *error = "truncated image";
    return false;
  }
  out->width = static_cast<int32_t>(width);
  out->height = static_cast<int32_t>(height);
  out->depth = static_cast<int32_t>(depth);
  out->bgra.assign(static_cast<size_t>(width) * height * 4, 0);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Rows in the file step by bytesPerLine, which may include padding; rows in bgra do not.
      const size_t at = data + static_cast<size_t>(y) * bytesPerLine + x * 4;
      const auto* s = reinterpret_cast<const uint8_t*>(b.data() + at);
      // LSBFirst: B G R A in memory; MSBFirst: A R G B.
      const uint32_t v =
          byteOrder == 0
              ? (uint32_t{s[3]} << 24) | (uint32_t{s[2]} << 16) | (uint32_t{s[1]} << 8) | s[0]
              : (uint32_t{s[0]} << 24) | (uint32_t{s[1]} << 16) | (uint32_t{s[2]} << 8) | s[3];
      // v is 0xAARRGGBB for either byte order, so storing its low byte first gives B, G, R, A.
      uint8_t* d = out->bgra.data() + (static_cast<size_t>(y) * width + x) * 4;
      d[0] = static_cast<uint8_t>(v);
      d[1] = static_cast<uint8_t>(v >> 8);
      d[2] = static_cast<uint8_t>(v >> 16);
      d[3] = depth == 32 ? static_cast<uint8_t>(v >> 24) : 255;
    }
  }
  return true;
}

bool CaptureXwd(uint64_t nativeId, const std::string& path, XwdImage* out, std::string* error) {
  std::string output;
  // Stopping on a failed run keeps a dump left at path earlier from being read as this one.
  if (RunCommand("xwd -silent -id " + std::to_string(nativeId) + " -out " + Quoted(path), output) !=
      0) {
    if (error) *error = "xwd failed: " + output;
    return false;
  }
  return ReadXwd(path, out, error);
}

// Gives 0 for an exact match, but also for an empty image or when skip leaves out every pixel.
int WorstDifferenceOver(const XwdImage& shown,
                        const std::function<uint32_t(int32_t, int32_t)>& reference,
                        uint32_t behind, const std::function<bool(int32_t, int32_t)>& skip) {
  int worst = 0;
  for (int32_t y = 0; y < shown.height; ++y) {
    for (int32_t x = 0; x < shown.width; ++x) {
      if (skip && skip(x, y)) continue;
      const uint32_t ref = reference(x, y);
      const uint32_t got = shown.Pixel(x, y);
      const int rest = 255 - static_cast<int>(ref >> 24);
      for (int shift : {0, 8, 16}) {
        const int back = static_cast<int>((behind >> shift) & 0xFF);
        // The reference colour is already multiplied by its alpha, so only the backdrop is scaled,
        // rounded to nearest by the 127. For 0x80400000 over white, rest is 127 and red should be
        // 64 + (255 * 127 + 127) / 255 = 191. Alpha itself is not compared.
        const int want = static_cast<int>((ref >> shift) & 0xFF) + (back * rest + 127) / 255;
        worst = std::max(worst, std::abs(want - static_cast<int>((got >> shift) & 0xFF)));
      }
    }
  }
  return worst;
}

}  // namespace ztest
