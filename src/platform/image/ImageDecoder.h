#pragma once
// Picture decoding: one decoder that recognises PNG, JPEG, WebP, GIF and BMP by their first bytes
// (whatever a file's name says) and delivers frame 0 as top-down premultiplied BGRA, each colour
// byte (c x a + 127) / 255. No rotation from EXIF data and no colour management are applied.
//
// The header is read first: pictures with a side above 16384 pixels are refused before anything
// of their size is allocated. Callers turn the status into the texts of their own users.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace zimage {

// Sides above this are never drawable, so no picture that large is decoded.
inline constexpr int32_t kMaxImageSide = 16384;

enum class ImageFormat : uint8_t { Unknown, Png, Jpeg, WebP, Gif, Bmp };

enum class ImageStatus : uint8_t {
  Ok,
  NoData,         // no bytes
  UnknownFormat,  // no decoder recognises the bytes
  BadHeader,      // recognised, but the header cannot be read
  Empty,          // a side below 1
  TooLarge,       // a side above kMaxImageSide
  BadPixels,      // the pixel data is damaged or truncated
  NoMemory,       // the caller's buffer or an internal one cannot be had
};

// A short English text of a status, for logs and console tools.
const char* ImageStatusText(ImageStatus status);

// The format the first bytes announce; Unknown when none matches.
ImageFormat SniffImageFormat(const uint8_t* bytes, size_t size);
const char* ImageFormatName(ImageFormat format);

class FrameDecoder;

// One picture: Open reads its header, CopyPixels decodes frame 0. The bytes must outlive the
// decoder. Not shared between threads; separate decoders run on any threads at once.
class ImageDecoder {
 public:
  ImageDecoder();
  ~ImageDecoder();
  ImageDecoder(const ImageDecoder&) = delete;
  ImageDecoder& operator=(const ImageDecoder&) = delete;

  // Caps the memory a format's decoder may take beside the caller's rows (the whole-picture
  // buffers of progressive JPEG); a picture that needs more fails in CopyPixels. Before Open.
  void LimitWorkingMemory(size_t bytes) { memoryLimit_ = bytes; }

  // Recognises the format and reads the header. False with the status telling why.
  bool Open(const uint8_t* bytes, size_t size);
  ImageFormat Format() const { return format_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

  // After Open: lets the decoder deliver a smaller picture whose longer side is still at least
  // minLongestSide when its format does that while decoding (JPEG at 1/2, 1/4 or 1/8; lossy WebP
  // without alpha at exactly that longer side). True when Width() and Height() changed to that
  // size; the caller reduces further itself.
  bool ReduceWhileDecoding(int32_t minLongestSide);

  // Decodes frame 0 into dst: Height() rows of Width() premultiplied BGRA pixels, stride bytes
  // apart (at least Width() x 4). Once per Open.
  bool CopyPixels(uint8_t* dst, int64_t stride);
  // After CopyPixels: the bytes ended before the picture did (a file cut short); the decoder
  // filled the rest in, so the pixels are there but not the whole picture.
  bool EndedEarly() const { return endedEarly_; }

  ImageStatus Status() const { return status_; }

 private:
  bool Fail(ImageStatus status);

  std::unique_ptr<FrameDecoder> frame_;
  ImageFormat format_ = ImageFormat::Unknown;
  int32_t width_ = 0;
  int32_t height_ = 0;
  ImageStatus status_ = ImageStatus::NoData;
  bool endedEarly_ = false;
  size_t memoryLimit_ = 0;  // 0: the format's own limits
};

// An allocator whose value-less construction leaves the bytes as they are: a buffer the decoder
// fills whole is not zero-filled first, so a header that announces a large picture costs nothing
// until its pixels are really written.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() noexcept = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Decodes a whole picture into a new buffer (stride width x 4). The size comes from the header,
// checked against kMaxImageSide before anything is allocated; every byte is written by the decoder.
struct DecodedImage {
  std::vector<uint8_t, UninitializedAllocator<uint8_t>> bgra;
  int32_t width = 0;
  int32_t height = 0;
  ImageFormat format = ImageFormat::Unknown;
};
ImageStatus DecodeImage(const uint8_t* bytes, size_t size, DecodedImage& out);

// Premultiplies straight BGRA pixels in place: each colour byte becomes (c x a + 127) / 255.
void PremultiplyBgra(uint8_t* pixels, size_t count);

}  // namespace zimage
