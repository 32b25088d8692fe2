/*
 * Turns text requests into coverage masks and keeps them for reuse. GetText reduces a request to a
 * GdiTextKey and looks it up; on a miss RasterizeGdiText shapes and draws the text, and the new
 * entry takes its own copies of the strings. A counter stamped on entries at each use decides
 * which one goes when the cache is full. The key has to hold everything that changes the mask's
 * pixels, so a new input to the rasterizer must also join the key and its hash. Nothing is locked.
 */
#include "render/GdiTextTextureCache.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "foundation/Fnv1a.h"
#include "foundation/MemPool.h"
#include "platform/sys/Clock.h"
#include "platform/text/TextEngine.h"
#include "platform/text/TextFlags.h"
#include "platform/text/TextLayout.h"

namespace {

constexpr uint64_t kGoldenRatio = 0x9e3779b97f4a7c15ULL;
constexpr uint32_t kAutoSizeFlags = DT_SINGLELINE | DT_NOPREFIX;
constexpr const char* kMaskTag = "GdiTextTexture";

// Mixes v into h with shifts of h, so the order of the fields matters: a 10 by 20 box and a 20 by
// 10 box feed the hash differently.
uint64_t Combine(uint64_t h, uint64_t v) { return h ^ (v + kGoldenRatio + (h << 6) + (h >> 2)); }

bool AutoSizeInForce(const GdiTextRequest& r) { return r.autoSize && (r.flags & DT_SINGLELINE); }

struct KeyHash {
  size_t operator()(const GdiTextKey& key) const noexcept {
    return static_cast<size_t>(HashGdiTextKey(key));
  }
};

}  // namespace

// Colour and alpha are left out, as they do not touch the mask. The key's views point into the
// request, so it is valid only while the request lives.
GdiTextKey GdiTextKey::From(const GdiTextRequest& r) {
  GdiTextKey key;
  key.text = r.text;
  key.face = r.face;
  key.size = r.size;
  key.weight = r.weight;
  key.italic = r.italic ? 1 : 0;
  if (AutoSizeInForce(r)) {
    // Fields that cannot affect an auto-sized line stay at their defaults, so requests that differ
    // only there share a mask: the same line asked for with boxes 100 and 300 wide is one entry,
    // unless DT_END_ELLIPSIS is set.
    key.flags = kAutoSizeFlags | (r.flags & DT_END_ELLIPSIS);
    key.autoSize = 1;
    // A line cut to fit depends on the width it is cut to.
    if (r.flags & DT_END_ELLIPSIS) key.boxWidth = r.boxWidth;
  } else {
    key.boxWidth = r.boxWidth;
    key.boxHeight = r.boxHeight;
    key.flags = r.flags;
    key.autoSize = r.autoSize ? 1 : 0;
  }
  return key;
}

// Must cover no field that equality ignores, or equal keys could hash apart. A collision costs
// only a comparison, since the map compares whole keys.
uint64_t HashGdiTextKey(const GdiTextKey& key) {
  uint64_t h = Fnv1a64(key.text);
  h = Combine(h, Fnv1a64(key.face));
  for (const int32_t v : {key.size, key.weight, key.boxWidth, key.boxHeight}) {
    h = Combine(h, static_cast<uint64_t>(static_cast<int64_t>(v)));
  }
  h = Combine(h, key.flags);
  h = Combine(h, key.italic);
  return Combine(h, key.autoSize);
}

std::shared_ptr<PixelImage> RasterizeGdiText(const GdiTextRequest& r) {
  if (r.text.empty() || r.size < 1 || r.boxWidth < 1 || r.boxHeight < 1) return nullptr;
  ztext::TextEngine& engine = ztext::TextEngine::Instance();
  const ztext::FontSpec font{r.face, r.size, r.weight, r.italic};
  int64_t w = r.boxWidth;
  int64_t h = r.boxHeight;
  uint32_t flags = r.flags;
  // An auto-sized line is shaped once: measured, then drawn from the same glyphs.
  const bool autoSize = AutoSizeInForce(r);
  ztext::ShapedText shaped;
  int32_t lineWidth = 0;  // the width a line with an ellipsis is cut to
  if (autoSize) {
    engine.Shape(font, r.text, shaped);
    flags = kAutoSizeFlags | (r.flags & DT_END_ELLIPSIS);
    lineWidth = flags & DT_END_ELLIPSIS ? r.boxWidth : ztext::ShapedExtent(shaped);
    // With DT_CALCRECT and no mask this pass only measures the line, after any cut for the
    // ellipsis.
    const ztext::TextExtent extent = ztext::DrawShapedLine(engine, font, r.text, shaped, lineWidth,
                                                           0, flags | DT_CALCRECT, nullptr);
    // One spare pixel each way: an extent of 57 and a line height of 16 give a 58 by 17 mask.
    w = std::max<int64_t>(int64_t{extent.width} + 1, 1);
    h = std::max<int64_t>(int64_t{shaped.metrics.Height()} + 1, 1);
  }
  // Masks never exceed the texture limit; text beyond it is cut.
  w = std::min<int64_t>(w, kMaxTextMaskSide);
  // With both sides capped at 16384 the product is at most 268435456 bytes, so the sizes and the
  // casts below cannot overflow.
  h = std::min<int64_t>(h, kMaxTextMaskSide);
  auto image = std::make_shared<PixelImage>(MemCategory::UiNode, kMaskTag);
  if (!image->storage.Reserve(static_cast<uint64_t>(w * h))) return nullptr;
  // Glyphs cover only part of the mask; the rest must read as zero coverage.
  std::memset(image->storage.data, 0, static_cast<size_t>(w * h));
  image->pixels = image->storage.data;
  image->width = static_cast<int32_t>(w);
  image->height = static_cast<int32_t>(h);
  image->stride = static_cast<int32_t>(w);
  image->id = NextPixelImageId();
  image->format = PixelImageFormat::Coverage8;
  image->pixelsOnGpuOnly = false;
  ztext::TextMask mask{image->pixels, image->width, image->height, image->stride};
  if (autoSize) {
    // Uses the same lineWidth as the measuring pass, not the image's width, so an ellipsis falls
    // at the same place as when the mask was sized.
    ztext::DrawShapedLine(engine, font, r.text, shaped, lineWidth, image->height, flags, &mask);
  } else {
    // DT_CALCRECT from the request is removed because it asks for measuring instead of drawing.
    ztext::DrawText(engine, font, r.text, image->width, image->height, flags & ~DT_CALCRECT, &mask);
  }
  return image;
}

// Entries sit behind unique_ptr so their strings keep their address when the map rehashes; the
// stored keys view them.
struct GdiTextTextureCache::State {
  // An entry owns the strings its key views.
  struct Entry {
    std::u16string text;
    std::u16string face;
    std::shared_ptr<PixelImage> mask;
    uint64_t lastUse = 0;
  };
  std::unordered_map<GdiTextKey, std::unique_ptr<Entry>, KeyHash> entries;
  uint64_t useCounter = 0;
};

GdiTextTextureCache& GdiTextTextureCache::Instance() {
  // The masks go back to the memory pool when the cache is destroyed at exit, so the pool and the
  // clock it reads are made first and therefore destroyed after the cache.
  static GdiTextTextureCache& cache = []() -> GdiTextTextureCache& {
    zsys::Clock::Instance();
    MemPool::Instance();
    static GdiTextTextureCache instance;
    return instance;
  }();
  return cache;
}

// Defined here because unique_ptr needs the complete State type to destroy it.
GdiTextTextureCache::GdiTextTextureCache() = default;
GdiTextTextureCache::~GdiTextTextureCache() = default;

SceneImageRef GdiTextTextureCache::GetText(const GdiTextRequest& request) {
  if (!state_) state_ = std::make_unique<State>();
  State& s = *state_;
  const GdiTextKey probe = GdiTextKey::From(request);
  const uint64_t use = ++s.useCounter;
  if (auto it = s.entries.find(probe); it != s.entries.end()) {
    it->second->lastUse = use;
    return SceneImageRef::From(it->second->mask);
  }
  std::shared_ptr<PixelImage> mask = RasterizeGdiText(request);
  // A failure leaves the map unchanged.
  if (!mask) return SceneImageRef();
  auto entry = std::make_unique<State::Entry>();
  entry->text = request.text;
  entry->face = request.face;
  entry->mask = std::move(mask);
  entry->lastUse = use;
  // The probe still views the request's strings, which may die after this call, so the stored key
  // is pointed at the entry's own copies first.
  GdiTextKey key = probe;
  key.text = entry->text;
  key.face = entry->face;
  const State::Entry* stored = entry.get();
  s.entries.emplace(key, std::move(entry));
  // A linear scan is enough, as it runs only when an insert passes the limit: the 257th entry
  // pushes out the one with the lowest lastUse.
  while (s.entries.size() > kMaxEntries) {
    auto oldest = s.entries.begin();
    for (auto it = s.entries.begin(); it != s.entries.end(); ++it) {
      if (it->second->lastUse < oldest->second->lastUse) oldest = it;
    }
    // The new entry must survive, since stored is read after the loop.
    if (oldest->second.get() == stored) break;
    s.entries.erase(oldest);
  }
  return SceneImageRef::From(stored->mask);
}

// The state is made by the first GetText; before that the size is 0.
size_t GdiTextTextureCache::Size() const { return state_ ? state_->entries.size() : 0; }

void GdiTextTextureCache::Clear() {
  if (state_) state_->entries.clear();
}
