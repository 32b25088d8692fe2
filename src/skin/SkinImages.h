#pragma once
// Skin images: encoded picture bytes turned into shared PixelImages for the skin engine and the
// skin windows. Package files are read through the package source; ".dds" files stay BC7 blocks,
// everything else is decoded to premultiplied BGRA through the image layer. The library-view icons
// come from the skin when it has them, else from the program's built-in PNGs, cached per package.
// Every failure is a text; the package loaders write it into the package's error. UI thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/image/ImageDecoder.h"
#include "image/PixelImage.h"

class SkinPackage;

// Pool tags of the images made here.
inline constexpr char kDecodedImageTag[] = "SkinPackage.Png";
inline constexpr char kDdsImageTag[] = "SkinDds";

// What the decoded pictures of one skin (a package, an image pack or an atlas) may hold together.
// A picture that would take the total beyond it is refused from its header, before decoding.
inline constexpr uint64_t kMaxSkinPixelBytes = 256ull << 20;

// The bytes a picture's decoded pixels take, from its header alone; 0 when no decoder reads it.
uint64_t PictureDecodedBytes(const uint8_t* bytes, size_t length);
// The text of a picture refused for the budget: "picture beyond the skin's 256 MiB pixel budget
// (N MiB): " and the file.
std::u16string PixelBudgetRefusal(std::u16string_view file, uint64_t need);

// Decodes picture bytes into a new image with the given pool tag (premultiplied BGRA, stride
// width x 4). The outputs are set together on success; on failure error gets "empty image",
// "PixelImage alloc failed" (also for sides above the image layer's cap, refused before
// decoding), "CopyPixels failed", or the caller's text for bytes no decoder reads.
bool DecodeSkinPicture(const uint8_t* bytes, size_t length, const char* tag,
                       std::u16string_view undecodable, std::shared_ptr<PixelImage>& image,
                       int32_t& width, int32_t& height, std::u16string& error);

// Decodes a still picture from memory into a new image (premultiplied BGRA, stride width x 4).
// The outputs are cleared first and set together on success; on failure error gets the reason.
bool DecodeImageBytesWic(const uint8_t* bytes, size_t length, std::shared_ptr<PixelImage>& image,
                         int32_t& width, int32_t& height, std::u16string& error);

// Reads a package file and turns it into an image: a name ending in ".dds" (any case) through
// BindBc7SkinImage, anything else through DecodeImageBytesWic. With the package's gpuImages set
// the image carries both GPU flags. The image's bytes count against the package's
// kMaxSkinPixelBytes; one that does not fit is refused by name. False with the package's error
// set.
bool LoadSkinImage(SkinPackage& package, std::string_view relPath,
                   std::shared_ptr<PixelImage>& image, int32_t& width, int32_t& height);

// The DDS branch of LoadSkinImage over the file's bytes: the blocks are kept as a Bc7 image.
bool BindBc7SkinImage(SkinPackage& package, const uint8_t* bytes, size_t length,
                      std::shared_ptr<PixelImage>& image, int32_t& width, int32_t& height);

// The icon of a library view ("now_playing", "playlists", ...): the skin's
// "icons/library_view/<view>_checked.png" when checked is asked, else its "<view>.png", else the
// built-in "LIBVIEW_<VIEW>" (fromResource then set). Null when none can be had.
std::shared_ptr<PixelImage> LoadLibraryViewIcon(SkinPackage& package, std::string_view view,
                                                bool checked, bool& fromResource);

// The cached loader behind the icons: a package file (resourceMode false; a failure leaves the
// package's error as it was) or a built-in resource (a missing one leaves the error alone, a
// failed decode sets it). Every result, null included, is kept in the package's libraryIconCache
// under the key; an entry whose image is no longer drawable is loaded again.
std::shared_ptr<PixelImage> LoadCachedPackageImage(SkinPackage& package, std::string_view key,
                                                   bool resourceMode);
