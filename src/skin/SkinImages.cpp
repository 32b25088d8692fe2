/*
 * Turns picture bytes from a skin package or the program's resources into shared PixelImages.
 * LoadSkinImage reads a package file, checks its size against the package's pixel budget, then
 * either keeps its BC7 blocks or decodes it, and adds the result to decodedPixelBytes. The
 * library-view icons go through a cache in front of that path, with built-in pictures as the last
 * choice. Loaders clear their outputs first and fill them only on success, so a caller never sees
 * a half-made image.
 */
#include "skin/SkinImages.h"

#include <algorithm>
#include <cstring>

#include "foundation/AsciiText.h"
#include "foundation/Failure.h"
#include "foundation/RuntimeLog.h"
#include "image/Bc7Dds.h"
#include "image/PixelImageDecode.h"
#include "lib/text/Utf.h"
#include "skin/BuiltinResources.h"
#include "skin/SkinPackage.h"

namespace {

constexpr size_t kMaxEncodedBytes = 0x7FFFFFFF;
constexpr int64_t kMaxBc7Side = 16384;
constexpr int64_t kMaxBc7RowBytes = 0x7FFFFFFF;
constexpr std::string_view kDdsExtension = ".dds";
constexpr std::string_view kIconFolder = "icons/library_view/";
constexpr std::string_view kIconResourcePrefix = "LIBVIEW_";

// The reasons a picture is refused, as failures in the wide error channel (foundation/Failure.h).
std::u16string ImageFailure(std::string_view key) { return Utf8ToWide(MakeFailure(key)); }
constexpr std::string_view kEmptyPng = "error.image.empty";
constexpr std::string_view kDecodeFailed = "error.image.undecodable";
constexpr std::string_view kTooLarge = "error.image.too_large";
constexpr std::string_view kAllocFailed = "error.image.no_memory";
constexpr std::string_view kCopyFailed = "error.image.cut_short";
constexpr std::string_view kBc7BindFailed = "error.image.dds.unusable";

// Goes by the name alone, not the content. The length test must come first, or the subtraction
// would wrap for names shorter than the extension.
bool IsDdsPath(std::string_view path) {
  return path.size() >= kDdsExtension.size() &&
         EqualsNoCaseAscii(path.substr(path.size() - kDdsExtension.size()), kDdsExtension);
}

void SetGpuFlags(const SkinPackage& package, PixelImage& image) {
  if (!package.gpuImages) return;
  image.dropPixelsAfterUpload = true;
  image.keepTextureWhileAlive = true;
}

const uint8_t* Bytes(std::string_view text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// The outputs of a failed call.
bool Fail(std::shared_ptr<PixelImage>& image, int32_t& width, int32_t& height) {
  image.reset();
  width = height = 0;
  return false;
}

constexpr uint64_t kBytesPerPixel = 4;
constexpr uint64_t kMiB = 1ull << 20;

}  // namespace

// Widened to 64 bits before multiplying, so large sides cannot overflow: 1920 x 1080 gives
// 8,294,400 bytes. The 0 for unreadable bytes passes the budget check, which leaves the decoder to
// report the real reason.
uint64_t PictureDecodedBytes(const uint8_t* bytes, size_t length) {
  zimage::ImageDecoder decoder;
  if (!decoder.Open(bytes, length)) return 0;
  return static_cast<uint64_t>(decoder.Width()) * static_cast<uint64_t>(decoder.Height()) *
         kBytesPerPixel;
}

// The need is rounded up to whole MiB, so one byte above 300 MiB is shown as 301. It is the size
// of this picture alone, not the package's total.
std::u16string PixelBudgetRefusal(std::u16string_view file, uint64_t need) {
  return Utf8ToWide(MakeFailure("error.skin.image_budget",
                                {std::to_string(kMaxSkinPixelBytes / kMiB),
                                 std::to_string((need + kMiB - 1) / kMiB), WideToUtf8(file)}));
}

bool DecodeSkinPicture(const uint8_t* bytes, size_t length, const char* tag,
                       std::u16string_view undecodable, std::shared_ptr<PixelImage>& image,
                       int32_t& width, int32_t& height, std::u16string& error) {
  Fail(image, width, height);
  // Decoding fills a private image that is handed over only on Ok; on any other status it is
  // released on return and the outputs stay cleared.
  auto decoded = std::make_shared<PixelImage>(MemCategory::SkinAsset, tag);
  switch (DecodeIntoPixelImage(bytes, length, *decoded)) {
    case zimage::ImageStatus::Ok:
      width = decoded->width;
      height = decoded->height;
      image = std::move(decoded);
      return true;
    case zimage::ImageStatus::Empty:
      error = ImageFailure(kEmptyPng);
      return false;
    case zimage::ImageStatus::TooLarge:
      error = ImageFailure(kTooLarge);
      return false;
    case zimage::ImageStatus::NoMemory:
      error = ImageFailure(kAllocFailed);
      return false;
    case zimage::ImageStatus::BadPixels:
      error = ImageFailure(kCopyFailed);
      return false;
    default:
      error = undecodable;
      return false;
  }
}

bool DecodeImageBytesWic(const uint8_t* bytes, size_t length, std::shared_ptr<PixelImage>& image,
                         int32_t& width, int32_t& height, std::u16string& error) {
  Fail(image, width, height);
  // Input above the length limit gets the same text as empty input.
  if (!bytes || length == 0 || length > kMaxEncodedBytes) {
    error = ImageFailure(kEmptyPng);
    return false;
  }
  return DecodeSkinPicture(bytes, length, kDecodedImageTag, ImageFailure(kDecodeFailed), image,
                           width, height, error);
}

bool LoadSkinImage(SkinPackage& package, std::string_view relPath,
                   std::shared_ptr<PixelImage>& image, int32_t& width, int32_t& height) {
  Fail(image, width, height);
  std::string bytes;
  // An empty file is reported as a missing one.
  if (!package.source.ReadFile(relPath, &bytes) || bytes.empty()) {
    package.error = Utf8ToWide(MakeFailure("error.skin.image_missing", {relPath}));
    return false;
  }
  const bool dds = IsDdsPath(relPath);
  // BC7 blocks are kept as read; other pictures take 4 bytes a pixel.
  const uint64_t need = dds ? bytes.size() : PictureDecodedBytes(Bytes(bytes), bytes.size());
  // Compares with what is left instead of adding, so the sum cannot overflow; the min keeps the
  // subtraction from wrapping if the total already passed the limit. With 200 MiB used, 56 MiB are
  // left and a 60 MiB picture is refused.
  if (need > kMaxSkinPixelBytes - std::min(package.decodedPixelBytes, kMaxSkinPixelBytes)) {
    package.error = PixelBudgetRefusal(Utf8ToWide(relPath), need);
    RuntimeLog::Instance().Printf("[skin] %s: %s", WideToUtf8(package.path).c_str(),
                                  FailureText(WideToUtf8(package.error)).c_str());
    return false;
  }
  if (dds) {
    // BindBc7SkinImage sets the GPU flags and the package's error itself, so this branch returns
    // before the decoding path does the same.
    if (!BindBc7SkinImage(package, Bytes(bytes), bytes.size(), image, width, height)) return false;
    package.decodedPixelBytes += image->storage.size;
    return true;
  }
  if (!DecodeImageBytesWic(Bytes(bytes), bytes.size(), image, width, height, package.error)) {
    return false;
  }
  package.decodedPixelBytes += static_cast<uint64_t>(image->stride) * image->height;
  SetGpuFlags(package, *image);
  return true;
}

bool BindBc7SkinImage(SkinPackage& package, const uint8_t* bytes, size_t length,
                      std::shared_ptr<PixelImage>& image, int32_t& width, int32_t& height) {
  Fail(image, width, height);
  Bc7DdsImage dds;
  std::u16string parseError;
  if (!ParseBc7Dds(bytes, length, dds, parseError)) {
    package.error = parseError.empty() ? ImageFailure(kBc7BindFailed) : parseError;
    return false;
  }
  // The parser's result must describe exactly what the renderer will read, in 64-bit terms.
  const int64_t w = dds.width, h = dds.height, pitch = dds.rowPitch;
  // BC7 stores each 4 x 4 pixel block in 16 bytes and partial blocks count whole: a width of 10
  // takes 3 blocks, 48 bytes a row.
  const int64_t rowBlocksBytes = 16 * ((w + 3) / 4);
  const uint64_t dataSize = dds.blocks.size();
  // The pitch must cover a full row of blocks and the data all block rows. A 10 x 10 picture with
  // pitch 48 has 3 block rows and needs at least 144 bytes.
  const bool sane = w >= 1 && w <= kMaxBc7Side && h >= 1 && h <= kMaxBc7Side && pitch > 0 &&
                    dataSize > 0 && rowBlocksBytes <= kMaxBc7RowBytes && pitch >= rowBlocksBytes &&
                    static_cast<uint64_t>(pitch) * static_cast<uint64_t>((h + 3) / 4) <= dataSize;
  if (!sane) {
    package.error = ImageFailure(kBc7BindFailed);
    return false;
  }
  auto bound = std::make_shared<PixelImage>(MemCategory::SkinAsset, kDdsImageTag);
  if (!bound->storage.Reserve(dataSize)) {
    package.error = ImageFailure(kBc7BindFailed);
    return false;
  }
  // The parsed blocks die with dds on return, so the image needs its own copy; pixels then points
  // into that storage.
  std::memcpy(bound->storage.data, dds.blocks.data(), dataSize);
  bound->pixels = bound->storage.data;
  bound->width = dds.width;
  bound->height = dds.height;
  // For Bc7 the stride is the length of a row of blocks, not of a row of pixels.
  bound->stride = dds.rowPitch;
  bound->format = PixelImageFormat::Bc7;
  bound->id = NextPixelImageId();
  bound->pixelsOnGpuOnly = false;
  SetGpuFlags(package, *bound);
  width = dds.width;
  height = dds.height;
  image = std::move(bound);
  return true;
}

// Tries the checked file, the plain file, then the resource, so a skin without a checked picture
// shows its plain one. The resource has no checked form. fromResource is set before the last
// attempt and stays true even if that returns null.
std::shared_ptr<PixelImage> LoadLibraryViewIcon(SkinPackage& package, std::string_view view,
                                                bool checked, bool& fromResource) {
  fromResource = false;
  const std::string base = std::string(kIconFolder) + std::string(view);
  if (checked) {
    if (auto image = LoadCachedPackageImage(package, base + "_checked.png", false)) return image;
  }
  if (auto image = LoadCachedPackageImage(package, base + ".png", false)) return image;
  fromResource = true;
  return LoadCachedPackageImage(package, std::string(kIconResourcePrefix) + std::string(view),
                                true);
}

// Null results are cached too, so a missing icon is not read again on each call. Files and
// resources share one map; the icon loader's folder and "LIBVIEW_" prefixes keep their keys apart.
std::shared_ptr<PixelImage> LoadCachedPackageImage(SkinPackage& package, std::string_view key,
                                                   bool resourceMode) {
  if (const auto it = package.libraryIconCache.find(key); it != package.libraryIconCache.end()) {
    if (!it->second || it->second->IsDrawable()) return it->second;
  }
  std::shared_ptr<PixelImage> image;
  int32_t width = 0, height = 0;
  if (resourceMode) {
    std::string_view bytes;
    // Built-in pictures go straight to the decoder and are not counted in decodedPixelBytes.
    if (FindBuiltinResource(key, &bytes) &&
        DecodeImageBytesWic(Bytes(bytes), bytes.size(), image, width, height, package.error)) {
      SetGpuFlags(package, *image);
    }
  } else {
    // Skins may leave icons out, so the error LoadSkinImage writes for a missing file must not
    // replace one already recorded.
    const std::u16string kept = package.error;
    LoadSkinImage(package, key, image, width, height);
    package.error = kept;
  }
  package.libraryIconCache.insert_or_assign(std::string(key), image);
  return image;
}
