/*
 * Collects a window's draw calls into a flat list of items plus overlay geometry, and reduces the
 * result to fingerprints. Reset starts a scene, BeginRole marks where the next role's items start,
 * and the fill and draw methods drop invisible work and send the rest through Append, which
 * attaches the clip and, where asked, the current shader. TakeFootprint then turns items and
 * overlay into hashes and bounds that can be compared with another frame. ContentKey instead reads
 * the image bytes themselves, so its result does not depend on image ids.
 */
#include "render/WindowRenderScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "foundation/Fnv1a.h"

namespace {

constexpr float kFullSweep = 360.0f;
// How far a dot's soft rim may reach beyond its radius (the backend draws 1.25).
constexpr float kDotSoftRimReach = 2.0f;

bool IsImageUsable(const SceneImageRef& image) {
  return image.id != 0 && image.width >= 1 && image.height >= 1;
}

bool AnyVisible(const std::array<RenderColorF, VectorGradientParams::kPointCount>& colors,
                const std::array<bool, VectorGradientParams::kPointCount>& enabled) {
  for (int i = 0; i < VectorGradientParams::kPointCount; ++i) {
    if (enabled[i] && colors[i].a > 0) return true;
  }
  return false;
}

// FNV-1a over the bytes of the values folded in.
class SceneHasher {
 public:
  template <typename T>
  void Add(const T& value) {
    // Padding bytes have no fixed value and would make equal values hash differently, so types
    // that may hold them are refused. Floats need their own exception because 0.0 and -0.0 compare
    // equal with different bytes.
    static_assert(std::has_unique_object_representations_v<T> || std::is_floating_point_v<T>);
    Bytes(&value, sizeof(value));
  }
  void Add(const RenderRectF& r) { Bytes(&r, sizeof(r)); }
  void Add(const RenderColorF& c) { Bytes(&c, sizeof(c)); }
  void Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h_ = Fnv1a64Step(h_, p[i]);
  }
  uint64_t Value() const { return h_; }

 private:
  uint64_t h_ = kFnv1a64OffsetBasis;
};

// These structs are hashed as raw bytes, so they must consist of their floats alone, without
// padding.
static_assert(sizeof(RenderRectF) == 4 * sizeof(float) &&
              sizeof(RenderColorF) == 4 * sizeof(float));
static_assert(sizeof(SceneRectInstance) == 8 * sizeof(float));

void HashVector(SceneHasher& h, const VectorGradientParams& v) {
  for (int i = 0; i < VectorGradientParams::kPointCount; ++i) {
    h.Add(v.fillColors[i]);
    h.Add(v.strokeColors[i]);
    // Packs both flags into one byte: fill and stroke on give 3, stroke alone gives 2.
    h.Add(static_cast<uint8_t>(v.fillEnabled[i] | v.strokeEnabled[i] << 1));
  }
  for (const int32_t n : {v.paintMode, v.pattern, v.fillFlowStyle, v.strokeFlowStyle, v.ellipse})
    h.Add(n);
  for (const float f : {v.squareSize, v.dotSize, v.patternGap, v.fillFlowSpeed, v.fillFlowAngle,
                        v.strokeFlowSpeed, v.strokeFlowAngle, v.strokeWidth, v.cornerRadius}) {
    h.Add(f);
  }
  for (const bool b : {v.fillFlow, v.fillAlphaFollowsFlow, v.strokeUsesFillColors, v.strokeFlow,
                       v.strokeAlphaFollowsFlow}) {
    h.Add(static_cast<uint8_t>(b));
  }
}

// The item's fingerprint without its destination and source (the stem), then with them.
struct ItemHashes {
  uint64_t stem = 0;
  uint64_t whole = 0;
};

// Everything of an item but which image and which shader text it draws with.
void HashItemShape(SceneHasher& h, const SceneItem& item) {
  h.Add(static_cast<uint8_t>(item.kind));
  h.Add(static_cast<uint8_t>(item.hasClip));
  // The flag goes in ahead of the clip, so a rectangle left in an item without a clip has no
  // effect on the hash.
  if (item.hasClip) h.Add(item.clip);
  h.Add(item.rotation);
  h.Add(item.color);
  h.Add(item.image.width);
  h.Add(item.image.height);
  h.Add(item.image.format);
  h.Add(static_cast<uint8_t>(item.pointSampling));
  h.Add(static_cast<uint8_t>(item.mask));
  h.Add(item.maskValue1);
  h.Add(item.maskValue2);
  h.Bytes(item.shaderName.data(), item.shaderName.size());
  if (item.shaderParams) h.Bytes(item.shaderParams->slots.data(), sizeof(item.shaderParams->slots));
  h.Add(item.shaderRect);
  if (!item.rects.empty()) h.Bytes(item.rects.data(), item.rects.size() * sizeof(item.rects[0]));
  if (item.kind == SceneItemKind::VectorGradient) HashVector(h, item.vector);
}

// One running hash is read twice: the stem before the destination and source go in, the whole
// after. The image enters by id and stamp and the shader text by the address of its string, so
// neither pixels nor text are read here.
ItemHashes HashItem(const SceneItem& item) {
  SceneHasher h;
  HashItemShape(h, item);
  h.Add(item.image.id);
  h.Add(item.image.stamp);
  h.Add(reinterpret_cast<uintptr_t>(item.shaderSource.get()));
  ItemHashes out;
  out.stem = h.Value();
  h.Add(item.dest);
  h.Add(item.source);
  out.whole = h.Value();
  return out;
}

// An image's data bytes (rows as the upload reads them), eight at a time; false when they do not
// lie inside the image's storage (the upload would not read them either).
bool HashImageData(const SceneImageRef& image, uint64_t* out) {
  int64_t rowBytes = 0;
  int64_t rows = 0;
  image.DataShape(&rowBytes, &rows);
  if (!image.pixels || rows < 1 || !image.DataInStorage()) return false;
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  // The shape goes into the seed so that the same bytes in another arrangement start apart: 8
  // bytes by 2 rows adds 250, 16 bytes by 1 row adds 497.
  uint64_t h = kFnv1a64OffsetBasis ^ static_cast<uint64_t>(rowBytes * 31 + rows);
  for (int64_t y = 0; y < rows; ++y) {
    // Rows start a stride apart but only rowBytes of each are hashed, so padding at the end of a
    // row does not change the result.
    const uint8_t* row = image.pixels + y * image.stride;
    int64_t x = 0;
    for (; x + 8 <= rowBytes; x += 8) {
      uint64_t word;
      // Copied rather than read through a cast pointer, since a row need not be aligned for 8-byte
      // access.
      std::memcpy(&word, row + x, sizeof word);
      h = (h ^ word) * kMultiplier;
      // The multiplication carries differences only towards the higher bits; this folds them back
      // down before the next word.
      h ^= h >> 29;
    }
    // The 0 to 7 bytes left over: a row of 20 bytes takes two words and then 4 single steps.
    for (; x < rowBytes; ++x) h = Fnv1a64Step(h, row[x]);
  }
  *out = h;
  return true;
}

// Image pixels per window pixel along one axis, and the image pixel at window 0.
void Mapping(float destFrom, float destTo, float sourceFrom, float sourceTo, float* scale,
             float* origin) {
  *scale = (sourceTo - sourceFrom) / (destTo - destFrom);
  *origin = sourceFrom - destFrom * *scale;
}

RenderRectF Clipped(const RenderRectF& a, const RenderRectF& b) {
  const RenderRectF r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                      std::min(a.bottom, b.bottom)};
  // Rectangles that do not meet give crossed edges; they become the plain empty rectangle, which
  // Union skips.
  return r.IsEmpty() ? RenderRectF{} : r;
}

RenderRectF Union(const RenderRectF& a, const RenderRectF& b) {
  // An empty side is skipped, not merged, or a default rectangle would pull the result out to the
  // window's corner at 0, 0.
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

RenderRectF Around(float x, float y, float halfWidth, float halfHeight) {
  return {x - halfWidth, y - halfHeight, x + halfWidth, y + halfHeight};
}

// The pixels an item may touch: its destination (turned about its centre), or its rectangles,
// inside its clip and the window.
RenderRectF ItemBounds(const SceneItem& item, const RenderRectF& window) {
  RenderRectF b;
  if (item.kind == SceneItemKind::RectBatch) {
    for (const SceneRectInstance& r : item.rects)
      b = Union(b, Around(r.centerX, r.centerY, r.halfWidth, r.halfHeight));
  } else if (item.dest.IsEmpty()) {
    return {};
  } else if (item.rotation != 0) {
    const float a = item.rotation * (3.14159265f / 180.0f);
    // Absolute values make the half extents below hold for every quadrant. A 100 x 20 item turned
    // by 90 degrees has c near 0 and s near 1, so its box is about 20 wide and 100 high.
    const float c = std::fabs(std::cos(a));
    const float s = std::fabs(std::sin(a));
    const float hw = (item.dest.right - item.dest.left) * 0.5f;
    const float hh = (item.dest.bottom - item.dest.top) * 0.5f;
    b = Around((item.dest.left + item.dest.right) * 0.5f, (item.dest.top + item.dest.bottom) * 0.5f,
               hw * c + hh * s, hw * s + hh * c);
  } else {
    b = item.dest;
  }
  if (item.hasClip) b = Clipped(b, item.clip);
  return Clipped(b, window);
}

// Skin shaders see the time and flowing gradients move with it: such items change every frame.
bool Animated(const SceneItem& item) {
  if (item.shaderSource && !item.shaderSource->empty()) return true;
  return item.kind == SceneItemKind::VectorGradient &&
         (item.vector.fillFlow || item.vector.strokeFlow);
}

}  // namespace

void WindowRenderScene::BeginRole(std::string_view id) {
  const uint32_t first = static_cast<uint32_t>(items.size());
  // A role that began at this same index has drawn nothing, so the new one takes its place. Starts
  // therefore increase strictly, and only the last role can be without items.
  if (!roleStarts.empty() && roleStarts.back().first == first) roleStarts.pop_back();
  roleStarts.push_back(SceneRoleStart{Fnv1a64(id), first});
}

void WindowRenderScene::TakeFootprint(SceneFootprint* out) const {
  out->valid = true;
  out->width = width;
  out->height = height;
  out->opacity = opacity;
  out->cornerRadius = cornerRadius;
  out->roles.clear();
  out->marks.clear();
  const RenderRectF window{0, 0, static_cast<float>(width), static_cast<float>(height)};
  const uint32_t count = static_cast<uint32_t>(items.size());
  // Items drawn before any role go under key 0. A scene without roles gets this one entry for
  // everything, even when it has no items.
  if (roleStarts.empty() || roleStarts.front().first > 0) out->roles.push_back({0, 0, 0});
  for (const SceneRoleStart& start : roleStarts) {
    // Starts beyond the end of the items are left out, so the unsigned subtraction below cannot
    // wrap.
    if (start.first > count) break;
    out->roles.push_back({start.key, start.first, 0});
  }
  for (size_t i = 0; i < out->roles.size(); ++i) {
    // A role ends where the next one starts, the last at the end of the items: starts 0 and 3 with
    // 7 items give counts 3 and 4.
    const uint32_t end = i + 1 < out->roles.size() ? out->roles[i + 1].first : count;
    out->roles[i].count = end - out->roles[i].first;
  }
  out->marks.reserve(items.size());
  for (const SceneItem& item : items) {
    // An item carried over from the frame before keeps the prints taken then.
    if (item.printedHash == 0 && item.printedStem == 0) {
      const ItemHashes hashes = HashItem(item);
      item.printedHash = hashes.whole;
      item.printedStem = hashes.stem;
    }
    SceneFootprint::Mark& mark = out->marks.emplace_back();
    mark.hash = item.printedHash;
    mark.stem = item.printedStem;
    // Worked out again even for an item with kept prints, because the bounds also depend on the
    // window's size, which the prints do not cover.
    mark.bounds = ItemBounds(item, window);
    mark.animated = Animated(item);
    const bool imaged =
        item.kind == SceneItemKind::Image || item.kind == SceneItemKind::TintedImage;
    // Rotation or a mask would make a pixel depend on more than the straight mapping from window
    // to image. Batches and gradients are left out by kind; a solid rectangle qualifies with its
    // mapping left at 0.
    mark.stretchable = (imaged || item.kind == SceneItemKind::SolidRect) && item.rotation == 0 &&
                       item.mask == MaskShape::None && !item.dest.IsEmpty();
    if (mark.stretchable && imaged) {
      const RenderRectF source = item.source.IsEmpty()
                                     ? RenderRectF{0, 0, static_cast<float>(item.image.width),
                                                   static_cast<float>(item.image.height)}
                                     : item.source;
      // The stretchable test has ruled out an empty destination, whose extent Mapping divides by.
      // A destination from 10 to 110 showing source 0 to 50 gives scale 0.5 and origin -5.
      Mapping(item.dest.left, item.dest.right, source.left, source.right, &mark.scaleX,
              &mark.originX);
      Mapping(item.dest.top, item.dest.bottom, source.top, source.bottom, &mark.scaleY,
              &mark.originY);
    }
  }

  // The overlay gets one hash and one box for all its parts. With nothing in it the hash stays at
  // its starting value and the bounds stay empty.
  SceneHasher h;
  RenderRectF bounds;
  const RenderRectF overlay = hasOverlayClip ? Clipped(overlayClip, window) : window;
  if (!triangleVertices.empty()) {
    RenderRectF t;
    for (const SceneVertex& v : triangleVertices) {
      h.Add(v.x);
      h.Add(v.y);
      h.Add(v.color);
      // Each vertex counts as a 1 x 1 box, since Union would ignore a bare point as empty.
      t = Union(t, {v.x, v.y, v.x + 1, v.y + 1});
    }
    // Rounded outwards to whole pixels, so edges at 10.3 and 20.2 become 10 and 21 and partly
    // covered pixels stay inside.
    t = {std::floor(t.left), std::floor(t.top), std::ceil(t.right), std::ceil(t.bottom)};
    // The triangles' own clip, when set, replaces the overlay clip rather than narrowing it
    // further.
    bounds = Union(bounds, Clipped(t, hasTriangleClip ? Clipped(triangleClip, window) : overlay));
  }
  for (const SceneDot& d : dots) {
    h.Add(d.x);
    h.Add(d.y);
    h.Add(d.radius);
    h.Add(d.color);
    const float reach = d.radius + kDotSoftRimReach;
    // The rim is added on every side: a dot of radius 3 reaches 5 pixels from its centre, a box 10
    // wide before clipping.
    bounds = Union(bounds, Clipped(Around(d.x, d.y, reach, reach), overlay));
  }
  for (const SceneImageBatch& batch : imageBatches) {
    h.Add(batch.image.id);
    for (const SceneSprite& s : batch.sprites) {
      h.Add(s.x);
      h.Add(s.y);
      h.Add(s.size);
      h.Add(s.color);
      bounds = Union(bounds, Clipped(Around(s.x, s.y, s.size * 0.5f, s.size * 0.5f), overlay));
    }
  }
  out->overlayHash = h.Value();
  out->overlayBounds = bounds;
}

// Returns 0 when the scene has no lasting key, because an item is animated or an image's bytes
// cannot be read. Images enter by content, so the same picture under another id gives the same
// key, at the cost of reading every pixel row of each image used.
uint64_t WindowRenderScene::ContentKey() const {
  SceneHasher h;
  h.Add(width);
  h.Add(height);
  h.Add(opacity);
  h.Add(cornerRadius);
  std::unordered_map<uint64_t, uint64_t> imageKeys;  // by image id, each image hashed once
  const auto addImage = [&](const SceneImageRef& image) {
    if (image.id == 0) {
      // An empty reference still folds in a value, so an item without an image leaves its mark in
      // the sequence.
      h.Add(uint64_t{0});
      return true;
    }
    const auto found = imageKeys.find(image.id);
    uint64_t key = 0;
    if (found != imageKeys.end()) {
      key = found->second;
    } else {
      // One unreadable image gives up the whole key; leaving it out would let scenes with
      // different pictures share a key.
      if (!HashImageData(image, &key)) return false;
      imageKeys.emplace(image.id, key);
    }
    h.Add(key);
    return true;
  };
  for (const SceneItem& item : items) {
    if (Animated(item) || !addImage(item.image)) return 0;
    // The shape alone is used here, not HashItem, whose image id and string address would tie the
    // key to particular objects.
    HashItemShape(h, item);
    const uint64_t sourceLength = item.shaderSource ? item.shaderSource->size() : 0;
    h.Add(sourceLength);
    if (sourceLength) h.Bytes(item.shaderSource->data(), sourceLength);
    h.Add(item.dest);
    h.Add(item.source);
  }
  // Clips are part of this key in their own right, each behind its flag, so a clip that is off
  // differs from one that is set.
  h.Add(static_cast<uint8_t>(hasOverlayClip));
  if (hasOverlayClip) h.Add(overlayClip);
  h.Add(static_cast<uint8_t>(hasTriangleClip));
  if (hasTriangleClip) h.Add(triangleClip);
  // The count goes ahead of the values, so the end of one list cannot pass for the start of the
  // next.
  h.Add(uint64_t{triangleVertices.size()});
  for (const SceneVertex& v : triangleVertices) {
    h.Add(v.x);
    h.Add(v.y);
    h.Add(v.color);
  }
  h.Add(uint64_t{dots.size()});
  for (const SceneDot& d : dots) {
    h.Add(d.x);
    h.Add(d.y);
    h.Add(d.radius);
    h.Add(d.color);
  }
  for (const SceneImageBatch& batch : imageBatches) {
    if (!addImage(batch.image)) return 0;
    h.Add(uint64_t{batch.sprites.size()});
    for (const SceneSprite& s : batch.sprites) {
      h.Add(s.x);
      h.Add(s.y);
      h.Add(s.size);
      h.Add(s.color);
    }
  }
  const uint64_t key = h.Value();
  // 0 is kept for "no key", so a hash that happens to come out as 0 is reported as 1.
  return key != 0 ? key : 1;
}

void WindowRenderScene::Reset(int32_t w, int32_t h, uint8_t windowOpacity) {
  // Negative sizes become 0, which makes the window rectangle empty instead of crossed.
  width = std::max(w, 0);
  height = std::max(h, 0);
  opacity = windowOpacity;
  cornerRadius = 0;
  // Destroys the items and with them their shared hold on images and shader text, while the vector
  // keeps its capacity for the next scene.
  items.clear();
  roleStarts.clear();
  residentImages.clear();
  shaderStack.clear();
  dots.clear();
  imageBatches.clear();
  // Shaders still pushed from the previous scene end here, so an unmatched PushShader does not
  // reach into the new one.
  currentShader = SceneShaderState{};
  overlayClip = RenderRectF{};
  hasOverlayClip = false;
  triangleClip = RenderRectF{};
  hasTriangleClip = false;
  // Swapping with a temporary gives the memory back, which clear would keep.
  std::vector<SceneVertex>().swap(triangleVertices);
}

SceneItem& WindowRenderScene::Append(SceneItemKind kind, const RenderRectF& dest,
                                     const RenderRectF* clip, bool captureShader) {
  // The reference returned to the caller holds only until the next Append, which may move the
  // items.
  SceneItem& item = items.emplace_back();
  item.kind = kind;
  item.dest = dest;
  // A null clip and an empty one are treated alike: the item is left without a clip, not hidden.
  if (clip && !clip->IsEmpty()) {
    item.clip = *clip;
    item.hasClip = true;
  }
  // The item takes its own share of the shader's text and parameters, so a later PopShader does
  // not affect it.
  if (captureShader && currentShader.IsActive()) {
    item.shaderName = currentShader.name;
    item.shaderSource = currentShader.source;
    item.shaderRect = currentShader.rect;
    item.shaderParams = currentShader.params;
  }
  return item;
}

void WindowRenderScene::FillRect(const RenderRectF& dest, const RenderColorF& color,
                                 const RenderRectF* clip) {
  // Written as a negated comparison so that a NaN alpha is dropped too; a test for a <= 0 would
  // let it through.
  if (dest.IsEmpty() || !(color.a > 0)) return;
  Append(SceneItemKind::SolidRect, dest, clip, true).color = color;
}

void WindowRenderScene::DrawImage(const SceneImageRef& image, const RenderRectF& dest,
                                  const RenderRectF* source, float imageOpacity, float rotation,
                                  const RenderRectF* clip, bool pointSampling, MaskShape mask,
                                  float maskValue1, float maskValue2) {
  if (!IsImageUsable(image) || dest.IsEmpty() || !(imageOpacity > 0)) return;
  SceneItem& item = Append(SceneItemKind::Image, dest, clip, true);
  const float o = std::min(imageOpacity, 1.0f);
  // Premultiplied white: an opacity of 0.5 puts 0.5 in all four channels, scaling the image's
  // colour and alpha together.
  item.color = RenderColorF{o, o, o, o};
  if (source) item.source = *source;
  item.rotation = rotation;
  item.image = image;
  item.pointSampling = pointSampling;
  item.mask = mask;
  // A sector's start angle may be any value, so only the sweep is limited: 400 becomes 360. For
  // other shapes value 1 cannot go below 0, and value 2 is zeroed so that an unused argument does
  // not change the item's hash.
  if (mask == MaskShape::Sector) {
    item.maskValue1 = maskValue1;
    item.maskValue2 = std::clamp(maskValue2, 0.0f, kFullSweep);
  } else {
    item.maskValue1 = std::max(maskValue1, 0.0f);
    item.maskValue2 = 0;
  }
}

void WindowRenderScene::DrawTintedImage(const SceneImageRef& image, const RenderRectF& dest,
                                        const RenderColorF& color, const RenderRectF* clip,
                                        bool pointSampling) {
  if (!IsImageUsable(image) || dest.IsEmpty() || !(color.a > 0)) return;
  SceneItem& item = Append(SceneItemKind::TintedImage, dest, clip, true);
  item.color = color;
  item.image = image;
  item.pointSampling = pointSampling;
}

void WindowRenderScene::FillRects(std::vector<SceneRectInstance> rects, const RenderRectF* clip) {
  if (rects.empty()) return;
  // A batch item carries no shader, so under an active one each rectangle becomes an item of its
  // own and gets the shader from Append. Centre 50 with half width 10 becomes 40 to 60.
  if (currentShader.IsActive()) {
    for (const SceneRectInstance& r : rects) {
      const RenderRectF dest{r.centerX - r.halfWidth, r.centerY - r.halfHeight,
                             r.centerX + r.halfWidth, r.centerY + r.halfHeight};
      Append(SceneItemKind::SolidRect, dest, clip, true).color = r.color;
    }
    return;
  }
  // The destination stays empty on purpose: ItemBounds takes the extent of this kind from its
  // rectangles.
  SceneItem& item = Append(SceneItemKind::RectBatch, RenderRectF{}, clip, false);
  item.rects = std::move(rects);
}

void WindowRenderScene::FillVectorGradient(const RenderRectF& dest,
                                           const VectorGradientParams& params,
                                           const RenderRectF* clip) {
  if (dest.IsEmpty()) return;
  const bool fillVisible = AnyVisible(params.fillColors, params.fillEnabled);
  // A stroke that borrows the fill's colours is visible exactly when those are, whatever its own
  // colours hold.
  const bool strokeVisible = params.strokeUsesFillColors
                                 ? fillVisible
                                 : AnyVisible(params.strokeColors, params.strokeEnabled);
  // Fill and stroke are judged apart: with stroke width 0, mode 1 still draws its fill, while mode
  // 2 draws nothing and adds no item.
  const bool drawsFill = (params.paintMode == 0 || params.paintMode == 1) && fillVisible;
  const bool drawsStroke = params.paintMode != 0 && params.strokeWidth > 0 && strokeVisible;
  if (!drawsFill && !drawsStroke) return;
  // No shader is captured, so a gradient inside a pushed shader still draws with its own
  // parameters.
  SceneItem& item = Append(SceneItemKind::VectorGradient, dest, clip, false);
  item.color = RenderColorF{1, 1, 1, 1};
  item.vector = params;
}

void WindowRenderScene::AddTriangle(float x0, float y0, float x1, float y1, float x2, float y2,
                                    const RenderColorF& straightColor) {
  if (!(straightColor.a > 0)) return;
  // Every triangle adds three vertices of its own, so the list's length stays a multiple of three
  // as long as it is filled here.
  triangleVertices.push_back(SceneVertex{x0, y0, straightColor});
  triangleVertices.push_back(SceneVertex{x1, y1, straightColor});
  triangleVertices.push_back(SceneVertex{x2, y2, straightColor});
}

void WindowRenderScene::AddQuad(float x0, float y0, float x1, float y1, float x2, float y2,
                                float x3, float y3, const RenderColorF& straightColor) {
  // Split along the diagonal from corner 0 to corner 2, so the corners must be given in order
  // around the outline; otherwise the two halves do not form the quad.
  AddTriangle(x0, y0, x1, y1, x2, y2, straightColor);
  AddTriangle(x0, y0, x2, y2, x3, y3, straightColor);
}

void WindowRenderScene::PushShader(std::string name, std::shared_ptr<const std::string> source,
                                   const RenderRectF& rect,
                                   std::shared_ptr<const RoleShaderParamBlock> params) {
  // The outer state is saved even when no shader is active, so each PopShader brings back exactly
  // what held before its push. The inner shader replaces the outer one; they are not combined.
  shaderStack.push_back(std::move(currentShader));
  currentShader = SceneShaderState{std::move(params), std::move(name), std::move(source), rect};
}

void WindowRenderScene::PopShader() {
  // A pop without a matching push ends in the state without a shader instead of reading from an
  // empty stack.
  if (shaderStack.empty()) {
    currentShader = SceneShaderState{};
    return;
  }
  currentShader = std::move(shaderStack.back());
  shaderStack.pop_back();
}
