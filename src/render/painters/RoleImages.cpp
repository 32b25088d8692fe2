/*
 * Picks the picture for an interaction state, swaps in a faded copy while a hovered visual
 * breathes, and draws a visual's picture whole or in part. The choosers only read the slots of an
 * image set; HoverBreatheImage takes the chosen image and returns either it or a frame from a
 * process-wide cache. That cache fills on demand, refers weakly to its source images and has no
 * lock, so its callers must stay on one thread. DrawRoleImagePart works out the visible box and
 * the matching source pixels and hands both to DrawRoleImage.
 */
#include "render/painters/RoleImages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/Bc7Decoder.h"
#include "render/WindowRenderScene.h"
#include "render/painters/ScopedRoleShader.h"
#include "skin/PixelEffects.h"
#include "skin/SkinRoleVisual.h"
#include "skin/SkinRuntime.h"

namespace {

using S = VisualState;

constexpr float kMinBreathePeriod = 0.05f;
constexpr double kDefaultBreathePeriod = 2.0;
constexpr double kMsToSeconds = 0.001;
// Hovered breathing images whose frames are kept; the least recently used goes first.
constexpr size_t kMaxBreathingImages = 8;
// What the frames of one breathing image (with a BGRA copy of a BC7 source) may hold. A larger
// image breathes in fewer, coarser steps; one whose single frame is larger does not breathe.
constexpr uint64_t kMaxBreatheBytesPerImage = 16ull << 20;
constexpr uint64_t kBytesPerPixel = 4;
constexpr char kBreatheTag[] = "hover-breathe";
constexpr char kCoverPlaceholderId[] = "cover.placeholder";

// One row of the state table: the slots tried in order, then the slot taken when none is filled.
struct StateOrder {
  std::array<S, 4> tried;
  // Entries of tried at or past count are never read. The last slot is returned even when it is
  // empty, so a lookup can give null.
  int count;
  S last;
};

// Indexed by pressed * 4 + hover * 2 + checked; while pressed the hover flag does not matter.
constexpr StateOrder kStateOrders[8] = {
    {{S::Normal, S::Hover, S::Active, S::Checked}, 4, S::CheckedHover},
    {{S::Checked, S::CheckedHover, S::Normal, S::Hover}, 4, S::Active},
    {{S::Hover, S::Normal, S::Active}, 3, S::Checked},
    {{S::CheckedHover, S::Checked, S::Hover, S::Normal}, 4, S::Active},
    {{S::Active, S::Hover, S::Normal}, 3, S::Checked},
    {{S::CheckedHover, S::Active, S::Checked, S::Hover}, 4, S::Normal},
    {{S::Active, S::Hover, S::Normal}, 3, S::Checked},
    {{S::CheckedHover, S::Active, S::Checked, S::Hover}, 4, S::Normal},
};

// The frames of one breathing image.
struct BreathingImage {
  // Weak, so the cache does not keep an image alive; an entry whose source is gone is dropped at
  // the next lookup.
  std::weak_ptr<PixelImage> source;
  // The id the image had when the entry was made. Another id on the same object makes the entry
  // stale.
  uint64_t sourceId = 0;
  std::shared_ptr<PixelImage> decoded;  // BGRA copy of a BC7 source
  // Remembers a failed decode, so later paints do not try again for this entry.
  bool decodeFailed = false;
  // Indexed by fine step. An image with fewer, coarser steps fills only some of these places.
  std::array<std::shared_ptr<PixelImage>, kHoverBreatheSteps> frames;
  uint64_t lastUse = 0;
};

struct BreathingImages {
  std::vector<BreathingImage> entries;
  // Grows by one per lookup and serves as the clock for lastUse, so the smallest lastUse marks the
  // entry to evict.
  uint64_t uses = 0;
};

BreathingImages& Breathing() {
  static BreathingImages images;
  return images;
}

// Finds or makes the entry of an image, which must not be null. The reference points into the
// vector, so it holds only until the next call, which may erase or append entries.
BreathingImage& BreathingEntry(const std::shared_ptr<PixelImage>& image) {
  BreathingImages& cache = Breathing();
  // Done first, so that dead entries do not fill the cache and push out a live one below.
  std::erase_if(cache.entries, [](const BreathingImage& e) { return e.source.expired(); });
  ++cache.uses;
  for (BreathingImage& e : cache.entries) {
    if (e.source.lock() == image && e.sourceId == image->id) {
      e.lastUse = cache.uses;
      return e;
    }
  }
  // Drops an entry of the same object under another id: its frames must not be reused, and an
  // object has at most one entry.
  std::erase_if(cache.entries, [&](const BreathingImage& e) { return e.source.lock() == image; });
  if (cache.entries.size() >= kMaxBreathingImages) {
    cache.entries.erase(std::min_element(
        cache.entries.begin(), cache.entries.end(),
        [](const BreathingImage& a, const BreathingImage& b) { return a.lastUse < b.lastUse; }));
  }
  BreathingImage& e = cache.entries.emplace_back();
  e.source = image;
  e.sourceId = image->id;
  e.lastUse = cache.uses;
  return e;
}

// A BGRA copy of a BC7 image through the decode hook; the shared image stays as it is.
std::shared_ptr<PixelImage> DecodeCopy(const PixelImage& image) {
  const Bc7DecodeFn decode = Bc7DecodeHook.load();
  if (!decode || image.stride < 1) return nullptr;
  // BC7 stores blocks of four by four pixels, so stride covers one row of blocks and the height is
  // rounded up to whole blocks: a height of 10 gives (10 + 3) / 4 = 3 rows.
  const uint64_t bytes = static_cast<uint64_t>(image.stride) * ((image.height + 3) / 4);
  if (bytes > image.storage.size) return nullptr;
  auto copy = std::make_shared<PixelImage>(MemCategory::DisplayDib, kBreatheTag);
  if (!copy->storage.Reserve(bytes)) return nullptr;
  std::memcpy(copy->storage.data, image.pixels, bytes);
  copy->pixels = copy->storage.data;
  copy->width = image.width;
  copy->height = image.height;
  copy->stride = image.stride;
  // The hook converts the copy in place, so its BC7 description must be complete before the call.
  // The result counts only when the hook succeeds and leaves BGRA pixels behind.
  copy->format = PixelImageFormat::Bc7;
  copy->id = NextPixelImageId();
  if (!decode(*copy) || copy->format != PixelImageFormat::Bgra || !copy->pixels) return nullptr;
  return copy;
}

}  // namespace

std::shared_ptr<PixelImage> ChooseStateImage(const RoleImageSet& images,
                                             const GpuRoleState& state) {
  // Pressed and checked without hover gives row 4 + 0 + 1 = 5, which tries CheckedHover first.
  const int row = (state.pressed ? 4 : 0) + (state.hover ? 2 : 0) + (state.checked ? 1 : 0);
  const StateOrder& order = kStateOrders[row];
  for (int i = 0; i < order.count; ++i) {
    if (images[order.tried[i]]) return images[order.tried[i]];
  }
  return images[order.last];
}

std::shared_ptr<PixelImage> ChoosePlayModeImage(const RoleImageSet& images, int mode,
                                                const GpuRoleState& state) {
  // Pressed without an Active image goes on to Hover only when the hover flag is set too,
  // otherwise straight to the mode's slot.
  if (state.pressed && images[S::Active]) return images[S::Active];
  if (state.hover && images[S::Hover]) return images[S::Hover];
  const S slot = mode == 1   ? S::LoopAll
                 : mode == 2 ? S::Shuffle
                 : mode == 3 ? S::LoopOne
                             : S::Sequential;
  if (images[slot]) return images[slot];
  return images.FirstAvailable();
}

std::shared_ptr<PixelImage> HoverBreatheImage(const SkinRuntime& runtime,
                                              const SkinRoleVisual& visual,
                                              const GpuRoleState& state,
                                              const std::shared_ptr<PixelImage>& image) {
  // The size test also keeps frameBytes, a divisor below, from being zero.
  if (!visual.hoverBreathe || !state.hover || state.pressed || !image || !image->pixels ||
      image->width < 1 || image->height < 1) {
    return image;
  }
  if (image->format != PixelImageFormat::Bgra && image->format != PixelImageFormat::Bc7) {
    return image;
  }
  // The lower bound keeps zero and negative periods out of the division below.
  const double period = visual.hoverBreathePeriod > kMinBreathePeriod ? visual.hoverBreathePeriod
                                                                      : kDefaultBreathePeriod;
  const uint64_t frameBytes =
      static_cast<uint64_t>(image->width) * static_cast<uint64_t>(image->height) * kBytesPerPixel;
  // A BC7 source also needs its BGRA copy, as large as one frame, and that counts against the
  // limit.
  const uint64_t copyBytes = image->format == PixelImageFormat::Bc7 ? frameBytes : 0;
  if (frameBytes + copyBytes > kMaxBreatheBytesPerImage) return image;
  // At 512 by 512 a frame takes 1 MiB, so a BGRA image gets 16 steps and a BC7 one (16 - 1) / 1 =
  // 15. The check above ensures that at least one step fits.
  const int steps = static_cast<int>(
      std::min<uint64_t>(kHoverBreatheSteps, (kMaxBreatheBytesPerImage - copyBytes) / frameBytes));
  // The clock is read as an unsigned 32-bit count, so t is not negative. At 2500 ms with a period
  // of 2 s, t is 1.25 and the phase 0.25.
  const double t = static_cast<uint32_t>(runtime.nowMs) * kMsToSeconds / period;
  const double phase = t - std::floor(t);
  // The frame of a coarse step is the first of the fine steps it covers.
  const int coarse = std::clamp(static_cast<int>(phase * steps), 0, steps - 1);
  // With 16 steps, phase 0.25 gives coarse 4 and step 4 * 32 / 16 = 8. The result stays below
  // kHoverBreatheSteps, as the index into frames requires.
  const int step = coarse * kHoverBreatheSteps / steps;

  BreathingImage& entry = BreathingEntry(image);
  // A reference into the entry, so the assignment at the end stores the frame in the cache.
  // Nothing in between may look up another entry.
  std::shared_ptr<PixelImage>& frame = entry.frames[step];
  if (frame) return frame;
  const PixelImage* pixels = image.get();
  if (image->format == PixelImageFormat::Bc7) {
    if (!entry.decoded && !entry.decodeFailed) {
      entry.decoded = DecodeCopy(*image);
      entry.decodeFailed = !entry.decoded;
    }
    if (!entry.decoded) return image;
    pixels = entry.decoded.get();
  }
  auto made = std::make_shared<PixelImage>(MemCategory::DisplayDib, kBreatheTag);
  if (!made->Allocate(pixels->width, pixels->height)) return image;
  // The factor rises from 0 to at most 31 / 32 over a period and starts at 0 again in the next.
  CopyPixelsWithOpacity(*pixels, made->pixels,
                        static_cast<float>(step) / static_cast<float>(kHoverBreatheSteps));
  frame = std::move(made);
  return frame;
}

// Decoded copies and remembered decode failures go too, so the next hover decodes afresh. Frames
// already handed out live on through their shared pointers.
void ClearHoverBreatheFrames() { Breathing().entries.clear(); }

void DrawRoleImage(WindowRenderScene& scene, const SkinRoleVisual& visual, const RenderRect& rect,
                   float opacity, const RenderRectF* clip, const RenderRectF* source) {
  const RenderRectF dest = rect.ToFloat();
  ScopedRoleShader shader(scene, visual, dest);
  const std::shared_ptr<PixelImage>& image = visual.images[S::Normal];
  // Written as a negated comparison so that a NaN opacity is turned away as well.
  if (!image || !(opacity > 0)) return;
  SceneImageRef ref = SceneImageRef::From(image);
  if (visual.id == kCoverPlaceholderId) ref.keepWhileAlive = true;
  scene.DrawImage(ref, dest, source, opacity, 0, clip, false, MaskShape::None, 0, 0);
}

void DrawRoleImagePart(WindowRenderScene& scene, const SkinRoleVisual& visual, int32_t x, int32_t y,
                       int32_t w, int32_t h, int32_t cl, int32_t ct, int32_t cr, int32_t cb,
                       float opacity, const RenderRectF* clip) {
  const std::shared_ptr<PixelImage> image = visual.images.FirstAvailable();
  if (!image || w < 1 || h < 1 || !(opacity > 0)) return;
  // Intersects the stretched picture with the clip box. The right and bottom sums are done in 64
  // bits because x + w may exceed int32_t before the minimum brings it back into range.
  const RenderRect dest{std::max(cl, x), std::max(ct, y),
                        static_cast<int32_t>(std::min<int64_t>(cr, int64_t{x} + w)),
                        static_cast<int32_t>(std::min<int64_t>(cb, int64_t{y} + h))};
  if (dest.IsEmpty()) return;
  const float iw = static_cast<float>(image->width);
  const float ih = static_cast<float>(image->height);
  // Maps a window edge back to image pixels, so a cut picture keeps its stretch: with x 100, w 200
  // and an image 50 wide, an edge at 140 lands on 40 * 50 / 200 = 10.
  auto along = [](int32_t edge, int32_t origin, float imageSide, int32_t side) {
    return static_cast<float>(int64_t{edge} - origin) * imageSide / static_cast<float>(side);
  };
  const RenderRectF source{along(dest.left, x, iw, w), along(dest.top, y, ih, h),
                           along(dest.right, x, iw, w), along(dest.bottom, y, ih, h)};
  DrawRoleImage(scene, visual, dest, opacity, clip, &source);
}
