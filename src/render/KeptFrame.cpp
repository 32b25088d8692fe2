/*
 * Stores one window picture as a 20-byte header followed by raw pixel rows, and reads it back only
 * for the same key and size. WriteKeptFrame and ReadKeptFrame must agree on the header: magic at
 * 0, width at 4, height at 8, key at 12, in the machine's own byte order. KeptFrameTarget supplies
 * the pixels but leaves the key at 0, which WriteKeptFrame refuses, so the caller sets it in
 * between.
 */
#include "render/KeptFrame.h"

#include <cstring>

#include "platform/fs/File.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/System.h"

namespace {

constexpr char kMagic[4] = {'Z', 'K', 'F', '1'};
constexpr int32_t kMaxSide = 16384;
constexpr size_t kHeaderBytes = sizeof(kMagic) + 2 * sizeof(uint32_t) + sizeof(uint64_t);

size_t PixelBytes(int32_t width, int32_t height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

}  // namespace

bool ReadKeptFrame(const std::u16string& path, uint64_t key, int32_t width, int32_t height,
                   KeptFrame* out) {
  zfs::File file;
  char head[kHeaderBytes];
  if (key == 0 || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
      !file.Open(path, zfs::OpenMode::Read) ||
      file.Read(head, sizeof head) != static_cast<int64_t>(sizeof head) ||
      std::memcmp(head, kMagic, sizeof(kMagic)) != 0) {
    return false;
  }
  uint32_t fileWidth = 0;
  uint32_t fileHeight = 0;
  uint64_t fileKey = 0;
  std::memcpy(&fileWidth, head + sizeof(kMagic), sizeof fileWidth);
  std::memcpy(&fileHeight, head + sizeof(kMagic) + sizeof fileWidth, sizeof fileHeight);
  std::memcpy(&fileKey, head + sizeof(kMagic) + 2 * sizeof fileWidth, sizeof fileKey);
  const size_t bytes = PixelBytes(width, height);
  // The exact length rules out cut or padded files before any pixels are allocated: 100 by 50 must
  // be 20 + 20000 = 20020 bytes.
  if (fileKey != key || fileWidth != static_cast<uint32_t>(width) ||
      fileHeight != static_cast<uint32_t>(height) ||
      file.Size() != static_cast<int64_t>(kHeaderBytes + bytes)) {
    return false;
  }
  if (!out) return true;
  // Not cleared first: the read fills every byte or the picture is not taken.
  out->pixels.reset(new uint8_t[bytes]);
  zsys::PrefaultWritable(out->pixels.get(), bytes);
  // On a short read the pixels are already replaced while key and size keep their old values, so
  // out counts only on true.
  if (file.Read(out->pixels.get(), bytes) != static_cast<int64_t>(bytes)) return false;
  out->key = key;
  out->width = width;
  out->height = height;
  return true;
}

bool WriteKeptFrame(const std::u16string& path, const KeptFrame& frame) {
  // Refuses the keys and sizes that ReadKeptFrame would reject.
  if (frame.key == 0 || frame.width < 1 || frame.height < 1 || frame.width > kMaxSide ||
      frame.height > kMaxSide || !frame.pixels) {
    return false;
  }
  std::string bytes(kHeaderBytes, '\0');
  const auto width = static_cast<uint32_t>(frame.width);
  const auto height = static_cast<uint32_t>(frame.height);
  std::memcpy(bytes.data(), kMagic, sizeof(kMagic));
  std::memcpy(bytes.data() + sizeof(kMagic), &width, sizeof width);
  std::memcpy(bytes.data() + sizeof(kMagic) + sizeof width, &height, sizeof height);
  std::memcpy(bytes.data() + sizeof(kMagic) + 2 * sizeof width, &frame.key, sizeof frame.key);
  bytes.append(reinterpret_cast<const char*>(frame.pixels.get()),
               PixelBytes(frame.width, frame.height));
  return zfs::WriteFileAtomic(path, bytes);
}

bool KeptFrameTarget::ClientSize(int32_t* width, int32_t* height) const {
  *width = width_;
  *height = height_;
  return true;
}

void KeptFrameTarget::TakeFrame(const zgpu::RenderFrameView& frame) {
  // Only the first frame without damage rectangles is taken; later ones leave it untouched.
  if (frame_.pixels || !frame.pixels || frame.damageCount != 0 || frame.width < 1 ||
      frame.height < 1 || frame.stride < frame.width * 4) {
    return;
  }
  frame_.width = frame.width;
  frame_.height = frame.height;
  frame_.pixels.reset(new uint8_t[PixelBytes(frame.width, frame.height)]);
  const size_t row = static_cast<size_t>(frame.width) * 4;
  for (int32_t y = 0; y < frame.height; ++y) {
    // Closes up the source's row padding: at width 100 and stride 512, 400 bytes are copied and
    // 112 skipped.
    std::memcpy(frame_.pixels.get() + row * y, frame.pixels + static_cast<size_t>(frame.stride) * y,
                row);
  }
}
