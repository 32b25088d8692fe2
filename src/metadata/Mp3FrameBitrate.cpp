/*
 * Finds the bit rate by locating the audio start from the ID3v2 header and scanning the bytes
 * there for a Layer III frame header. The path, file and header entry points each do one step and
 * pass on to the next, ending in the pure byte scan. A result of 0 stands for every failure.
 */
#include "metadata/Mp3FrameBitrate.h"

#include <array>
#include <cstring>

#include "metadata/Id3Frames.h"

namespace {

constexpr size_t kScanBytes = 8192;
constexpr size_t kFirstReadBytes = 512;
constexpr size_t kHeaderBytes = 10;

constexpr std::array<int, 15> kMpeg1Layer3 = {0,   32,  40,  48,  56,  64,  80, 96,
                                              112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 15> kMpeg2Layer3 = {0,  8,  16, 24,  32,  40,  48, 56,
                                              64, 80, 96, 112, 128, 144, 160};

constexpr uint8_t kVersionMpeg1 = 3;
constexpr uint8_t kVersionReserved = 1;
constexpr uint8_t kLayer3 = 1;

}  // namespace

int Mp3BitrateInBytes(const uint8_t* b, size_t count) {
  for (size_t i = 0; i + 3 < count; ++i) {
    if (b[i] != 0xFF || b[i + 1] < 0xE0) continue;
    const uint8_t version = (b[i + 1] >> 3) & 3;
    const uint8_t layer = (b[i + 1] >> 1) & 3;
    const uint8_t index = b[i + 2] >> 4;
    if (layer != kLayer3 || index < 1 || index > 14 || version == kVersionReserved) continue;
    // For example, FF FB 90 gives version 3, layer 1 and index 9, so 128 from the MPEG-1 table.
    return (version == kVersionMpeg1 ? kMpeg1Layer3 : kMpeg2Layer3)[index];
  }
  return 0;
}

int Mp3FrameBitrateOf(zfs::File& file) {
  char header[kHeaderBytes];
  if (file.ReadAt(0, header, kHeaderBytes) != static_cast<int64_t>(kHeaderBytes)) return 0;
  return Mp3FrameBitrateAfter(file, header);
}

int Mp3FrameBitrateAfter(zfs::File& file, const char* header) {
  // The size in the tag header leaves out the header's own ten bytes, so they are added.
  const uint64_t start =
      std::memcmp(header, "ID3", 3) == 0 ? uint64_t{ReadSyncsafe(header + 6)} + kHeaderBytes : 0;
  // The first frame almost always starts right there: a short read finds it, the whole window is
  // read only when it does not.
  uint8_t bytes[kScanBytes];
  const int64_t first = file.ReadAt(start, bytes, kFirstReadBytes);
  if (first >= 4) {
    if (const int kbps = Mp3BitrateInBytes(bytes, static_cast<size_t>(first))) return kbps;
  }
  // A short or failed read ends here, as a longer one would find no further bytes.
  if (first < static_cast<int64_t>(kFirstReadBytes)) return 0;
  // Reads again from start, so a header straddling the first 512 bytes is seen whole.
  const int64_t n = file.ReadAt(start, bytes, kScanBytes);
  if (n < 4) return 0;
  return Mp3BitrateInBytes(bytes, static_cast<size_t>(n));
}

int ReadMp3FrameBitrate(std::u16string_view path) {
  zfs::File file;
  return file.Open(path, zfs::OpenMode::Read) ? Mp3FrameBitrateOf(file) : 0;
}
