#pragma once
// Text masks of the GPU scenes. A text request (text, font, box, format flags) becomes a
// one-byte-per-pixel Coverage8 PixelImage, which a painter places with DrawTintedImage in the
// colour it wants, so one mask serves every colour. The process-wide cache keeps the masks of
// the 256 most recently used requests; a steady frame renders no text at all. UI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "image/PixelImage.h"
#include "render/SceneImageRef.h"

// What a painter asks for.
struct GdiTextRequest {
  std::u16string text;
  std::u16string face = u"Segoe UI";
  int32_t size = 0;  // character height in pixels
  int32_t weight = 400;
  bool italic = false;
  int32_t boxWidth = 0;  // the mask's size, unless auto size is in force
  int32_t boxHeight = 0;
  uint32_t flags = 0;  // text format flags (platform/text/TextFlags.h)
  // Size the mask to the text (extent + 1 by line height + 1); honoured only with DT_SINGLELINE.
  // With DT_END_ELLIPSIS as well, a line wider than boxWidth is cut in the text's order to fit it,
  // ending in an ellipsis (a right-to-left line keeps its beginning, at its right end).
  bool autoSize = false;
  uint32_t color = 0xFFFFFF;  // carried for the painters; masks have no colour
  uint8_t alpha = 255;
};

// The cache key of a request. With auto size in force the box is 0 x 0 and the flags are
// DT_SINGLELINE | DT_NOPREFIX, whatever the request said, but for DT_END_ELLIPSIS, which keeps
// itself and the box's width. Text and face are views: a lookup
// copies nothing; stored keys point into their entry's own strings.
struct GdiTextKey {
  std::u16string_view text;
  std::u16string_view face;
  int32_t size = 0;
  int32_t weight = 0;
  int32_t boxWidth = 0;
  int32_t boxHeight = 0;
  uint32_t flags = 0;
  uint8_t italic = 0;
  uint8_t autoSize = 0;

  static GdiTextKey From(const GdiTextRequest& request);
  bool operator==(const GdiTextKey&) const = default;
};

// FNV-1a 64 over the text's UTF-16LE bytes, the face's hash folded in, then every other field.
uint64_t HashGdiTextKey(const GdiTextKey& key);

// The largest mask side: the texture limit of the backend. Longer text is cut.
inline constexpr int32_t kMaxTextMaskSide = 16384;

// Renders a request into a new mask (category UiNode, tag "GdiTextTexture"); null when the text
// is empty, the size or a box side is below 1, or the pool has no memory.
std::shared_ptr<PixelImage> RasterizeGdiText(const GdiTextRequest& request);

class GdiTextTextureCache {
 public:
  static constexpr size_t kMaxEntries = 256;

  static GdiTextTextureCache& Instance();

  GdiTextTextureCache();
  ~GdiTextTextureCache();
  GdiTextTextureCache(const GdiTextTextureCache&) = delete;
  GdiTextTextureCache& operator=(const GdiTextTextureCache&) = delete;

  // The mask of a request, rendered on a miss; an empty reference when nothing could be
  // rendered (nothing is stored then, and the next request tries again).
  SceneImageRef GetText(const GdiTextRequest& request);

  size_t Size() const;
  // Drops every entry (tests).
  void Clear();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
