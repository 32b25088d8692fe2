#pragma once
// An image-pack skin: ready-drawn window backgrounds and, in a clean pack, control images, plus a
// "layout.json" saying where each control sits, in a folder without a skin package. A photo pack
// holds "main_bg.png" and the other backgrounds in its folder; a clean pack holds them in
// "windows" as "main_clean.png" and so on, and its control images in "buttons", "sliders",
// "leds", "lcd" and "playlist". Folders are listed in name order, so when two entries give the
// same name the later one in that order wins. One per application; UI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/Fnv1a.h"
#include "image/PixelImage.h"

struct PhotoImage {
  std::shared_ptr<PixelImage> image;
  int32_t width = 0;
  int32_t height = 0;
};

// A rectangle of layout.json, in pixels of the background picture.
struct PhotoRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
};

// The three state images of a control (any may be missing) with the size of the first present.
struct PhotoStateImages {
  std::shared_ptr<PixelImage> normal;
  std::shared_ptr<PixelImage> hover;
  std::shared_ptr<PixelImage> pressed;
  int32_t width = 0;
  int32_t height = 0;
};

template <typename T>
using PhotoNameMap = std::unordered_map<std::string, T, Fnv1aKeyHash, std::equal_to<>>;

enum class PhotoPackForm : uint8_t { None, Photo, Clean };

class PhotoSkin {
 public:
  static constexpr int32_t kDefaultRowH = 22;
  static constexpr int32_t kDefaultBandCount = 11;
  static constexpr int32_t kDefaultSlotW = 24;
  static constexpr int32_t kDefaultThumbW = 28;
  static constexpr int32_t kDefaultThumbH = 18;

  PhotoImage mainBackground;
  PhotoImage playlistBackground;
  PhotoImage eqBackground;
  int32_t rowH = kDefaultRowH;
  int32_t bandCount = kDefaultBandCount;
  int32_t slotW = kDefaultSlotW;
  int32_t thumbW = kDefaultThumbW;
  int32_t thumbH = kDefaultThumbH;
  bool hasButtonImages = false;  // buttonImages is not empty
  bool hasAnyImages = false;     // buttonImages or images is not empty
  PhotoNameMap<PhotoRect> mainRects;
  PhotoNameMap<PhotoRect> playlistRects;
  PhotoNameMap<PhotoRect> eqRects;
  PhotoNameMap<PhotoStateImages> buttonImages;  // by role: "play", "close", "eq_thumb", ...
  PhotoNameMap<PhotoImage> images;              // "led_shuffle", "eq_slot", digits, ...
  std::u16string lastError;
  PhotoPackForm form = PhotoPackForm::None;  // which loader filled the pack
  std::u16string folder;                     // the pack folder it was given

  PhotoSkin() = default;
  PhotoSkin(const PhotoSkin&) = delete;
  PhotoSkin& operator=(const PhotoSkin&) = delete;

  // Releases every image and map and restores the defaults.
  void Reset();
  // Backgrounds in the folder itself; only "main_bg.png" is required. A failure resets the pack
  // but keeps the reason in lastError.
  bool LoadPhotoPack(std::u16string_view folder);
  // Backgrounds in the folder's "windows" ("main_clean.png" required), then the control images.
  bool LoadCleanPack(std::u16string_view folder);
  // Whether the image folders gave images for a control role.
  bool HasRole(std::string_view role) const;
  // The pack is present: its main background has pixels and a size of at least 1 x 1.
  bool HasMainBackground() const;

  // Decodes a picture file of any format the image layer reads, whatever its extension. The file
  // must resolve inside root to a regular file of at most kMaxSkinFileBytes. On failure the
  // outputs are empty and error holds the reason ("decode failed: " + path, "refused (not a
  // regular file): " + path, ...).
  // With budgetUsed, the picture's bytes count against kMaxSkinPixelBytes there, and one that
  // does not fit is refused from its header.
  static bool DecodePng(std::u16string_view root, std::u16string_view path,
                        std::shared_ptr<PixelImage>& image, int32_t& width, int32_t& height,
                        std::u16string& error, uint64_t* budgetUsed = nullptr);
  // Reads the rectangles and numbers of layout.json (read under the same checks as pictures, its
  // own folder the root); true when the "main" section gave any.
  bool LoadLayoutJson(std::u16string_view path);
  bool ParseLayoutText(std::string_view text);
  // Loads "buttons", "sliders", "leds", "lcd" and "playlist" below root, then the flags and the
  // equalizer sizes that the images decide.
  void LoadImageFolders(std::u16string_view root);

 private:
  bool LoadBackgrounds(std::u16string_view folder, const std::u16string_view (&names)[3]);
  bool LoadStateImages(std::u16string_view folder, const std::string& role);
  bool LoadImage(std::u16string_view path, const std::string& name);
  void LoadFolderImages(std::u16string_view folder, std::string_view prefix);

  std::u16string readRoot_;         // the pack folder every read must stay inside
  uint64_t decodedPixelBytes_ = 0;  // bytes of the pack's decoded pictures
};
