/*
 * Chooses a format decoder by the leading bytes and drives it through header, optional reduction
 * and pixels. Open creates frame_ and checks the size, ReduceWhileDecoding may shrink it, and
 * CopyPixels decodes once and drops frame_. DecodeImage runs that sequence with a buffer of its
 * own.
 */
#include "platform/image/ImageDecoder.h"

#include <cstring>
#include <new>

#include "platform/image/linux/FrameDecoder.h"

namespace zimage {

namespace {

// The size is tested before memcmp, so short input is a mismatch and is never read past its end.
bool StartsWith(const uint8_t* bytes, size_t size, const char* magic, size_t length,
                size_t offset = 0) {
  return size >= offset + length && std::memcmp(bytes + offset, magic, length) == 0;
}

}  // namespace

const char* ImageStatusText(ImageStatus status) {
  switch (status) {
    case ImageStatus::Ok:
      return "ok";
    case ImageStatus::NoData:
      return "no picture data";
    case ImageStatus::UnknownFormat:
      return "unknown picture format";
    case ImageStatus::BadHeader:
      return "picture header unreadable";
    case ImageStatus::Empty:
      return "picture has no pixels";
    case ImageStatus::TooLarge:
      return "picture side above 16384 pixels";
    case ImageStatus::BadPixels:
      return "picture data damaged";
    case ImageStatus::NoMemory:
      return "out of memory";
  }
  // Reached only by a value outside the enum; without a default case the compiler can warn about a
  // status that has no text.
  return "unknown status";
}

const char* ImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "PNG";
    case ImageFormat::Jpeg:
      return "JPEG";
    case ImageFormat::WebP:
      return "WebP";
    case ImageFormat::Gif:
      return "GIF";
    case ImageFormat::Bmp:
      return "BMP";
    default:
      return "unknown";
  }
}

ImageFormat SniffImageFormat(const uint8_t* bytes, size_t size) {
  if (!bytes) return ImageFormat::Unknown;
  if (StartsWith(bytes, size, "\x89PNG\r\n\x1a\n", 8)) return ImageFormat::Png;
  if (StartsWith(bytes, size, "\xFF\xD8\xFF", 3)) return ImageFormat::Jpeg;
  // RIFF also holds other kinds of files, so the type at byte 8 must match too. Bytes 4 to 7 are a
  // size and are skipped; at least 12 bytes are needed.
  if (StartsWith(bytes, size, "RIFF", 4) && StartsWith(bytes, size, "WEBP", 4, 8)) {
    return ImageFormat::WebP;
  }
  if (StartsWith(bytes, size, "GIF87a", 6) || StartsWith(bytes, size, "GIF89a", 6)) {
    return ImageFormat::Gif;
  }
  if (StartsWith(bytes, size, "BM", 2)) return ImageFormat::Bmp;
  return ImageFormat::Unknown;
}

ImageDecoder::ImageDecoder() = default;
ImageDecoder::~ImageDecoder() = default;

// Returns false so that callers can fail in one statement. format_ is kept, so Format() still
// names a recognised picture whose header was refused.
bool ImageDecoder::Fail(ImageStatus status) {
  status_ = status;
  frame_.reset();
  width_ = height_ = 0;
  return false;
}

// Starts from a clean state, so one decoder can open several pictures in turn; memoryLimit_
// carries over to each.
bool ImageDecoder::Open(const uint8_t* bytes, size_t size) {
  frame_.reset();
  width_ = height_ = 0;
  endedEarly_ = false;
  format_ = ImageFormat::Unknown;
  if (!bytes || size == 0) return Fail(ImageStatus::NoData);
  format_ = SniffImageFormat(bytes, size);
  switch (format_) {
    case ImageFormat::Png:
      frame_ = MakePngDecoder(bytes, size);
      break;
    case ImageFormat::Jpeg:
      frame_ = MakeJpegDecoder(bytes, size);
      break;
    case ImageFormat::WebP:
      frame_ = MakeWebpDecoder(bytes, size);
      break;
    case ImageFormat::Gif:
      frame_ = MakeGifDecoder(bytes, size);
      break;
    case ImageFormat::Bmp:
      frame_ = MakeBmpDecoder(bytes, size);
      break;
    default:
      return Fail(ImageStatus::UnknownFormat);
  }
  if (!frame_) return Fail(ImageStatus::NoMemory);
  if (memoryLimit_ > 0) frame_->LimitMemory(memoryLimit_);
  int32_t w = 0;
  int32_t h = 0;
  const ImageStatus header = frame_->ReadHeader(&w, &h);
  if (header != ImageStatus::Ok) return Fail(header);
  if (w < 1 || h < 1) return Fail(ImageStatus::Empty);
  // A side of 16384 passes, 16385 does not. The largest picture therefore needs 16384 x 16384 x 4
  // bytes, 1 GiB.
  if (w > kMaxImageSide || h > kMaxImageSide) return Fail(ImageStatus::TooLarge);
  width_ = w;
  height_ = h;
  status_ = ImageStatus::Ok;
  return true;
}

bool ImageDecoder::ReduceWhileDecoding(int32_t minLongestSide) {
  if (!frame_ || status_ != ImageStatus::Ok) return false;
  // Works on copies, so a refused reduction leaves the reported size as it was. After a successful
  // one the caller must size its buffer from the new Width() and Height().
  int32_t w = width_;
  int32_t h = height_;
  if (!frame_->Reduce(minLongestSide, &w, &h) || w < 1 || h < 1) return false;
  width_ = w;
  height_ = h;
  return true;
}

bool ImageDecoder::CopyPixels(uint8_t* dst, int64_t stride) {
  if (!frame_ || status_ != ImageStatus::Ok) {
    // No frame_ means nothing was opened or the picture was already decoded, so a second call
    // reports NoData. After a refused destination frame_ remains, but the status is no longer Ok:
    // further calls fail until Open runs again.
    status_ = frame_ ? status_ : ImageStatus::NoData;
    return false;
  }
  if (!dst || stride < static_cast<int64_t>(width_) * 4) {
    status_ = ImageStatus::NoMemory;
    return false;
  }
  const ImageStatus s = frame_->Decode(dst, stride);
  // Has to be read before the reset below destroys the decoder that knows it.
  endedEarly_ = frame_->EndedEarly();
  frame_.reset();
  if (s != ImageStatus::Ok) {
    status_ = s;
    return false;
  }
  return true;
}

ImageStatus DecodeImage(const uint8_t* bytes, size_t size, DecodedImage& out) {
  out = DecodedImage();
  ImageDecoder decoder;
  if (!decoder.Open(bytes, size)) return decoder.Status();
  try {
    // The allocator leaves these bytes unset; CopyPixels fills them.
    out.bgra.resize(static_cast<size_t>(decoder.Width()) * 4 * decoder.Height());
  } catch (const std::bad_alloc&) {
    return ImageStatus::NoMemory;
  }
  if (!decoder.CopyPixels(out.bgra.data(), static_cast<int64_t>(decoder.Width()) * 4)) {
    // Drops a partly decoded buffer, so a failure leaves out empty.
    out = DecodedImage();
    return decoder.Status();
  }
  out.width = decoder.Width();
  out.height = decoder.Height();
  out.format = decoder.Format();
  return ImageStatus::Ok;
}

void PremultiplyBgra(uint8_t* p, size_t count) {
  for (size_t i = 0; i < count; ++i, p += 4) {
    const uint32_t a = p[3];
    if (a == 255) continue;
    // (x + 127) / 255 for x = c * a, in a form without division.
    for (int c = 0; c < 3; ++c) {
      // For c = 200 and a = 128, x is 25728 and the result 100, as (25600 + 127) / 255 gives.
      const uint32_t x = p[c] * a + 128;
      p[c] = static_cast<uint8_t>((x + (x >> 8)) >> 8);
    }
  }
}

}  // namespace zimage
