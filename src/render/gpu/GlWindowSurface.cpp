/*
 * Draws a window's scene into an off-screen colour texture and hands the pixels, read back to CPU
 * memory, to the window. Present drives a frame: damage becomes pixel boxes, items in their reach
 * become draw records with constants, instances and vertices gathered in CPU arrays, and Execute
 * uploads the arrays and replays the records inside each box. Two pixel caches save redrawing:
 * base_ holds the leading items that cover the window, and bands_ holds settled leading items
 * under smaller areas listed in backdrops_. Both are matched by hashes of the footprint's marks
 * and are planned after recording, since an item without a record must not be kept. Bound state
 * and the frame counter live in the device, which surfaces share, so the context is made current
 * first.
 */
#include "render/gpu/GlWindowSurface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/Fnv1a.h"
#include "foundation/RuntimeLog.h"
#include "platform/sys/Clock.h"
#include "render/RenderEnd.h"
#include "render/SceneFootprint.h"
#include "render/WindowRenderScene.h"
#include "render/gpu/GlDeviceState.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// Counted on the device's frameCounter, so frames of all surfaces on one device advance it
// together.
constexpr int kPurgeEveryFrames = 60;
// Added to a dot's radius to give the fourth rect value of its instance: a radius of 4 is sent
// with 5.25.
constexpr float kDotSoftRim = 1.25f;
constexpr float kSpeedScale = 0.01f;  // flow speed of the skin to shape lengths per second

// Casting a double outside the int32_t range is undefined, so such values give the minimum
// instead. The comparison is negated so that NaN, which fails both tests, lands there too.
// VectorInterior reads the minimum as "no usable edge".
int32_t ToPixel(double v) {
  if (!(v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(v);
}

// Alpha is scaled along with the colour channels, which keeps a premultiplied colour
// premultiplied: white at full alpha with a scale of 0.5 becomes 0.5 in all four.
void SetColor(float out[4], const RenderColorF& c, float scale) {
  out[0] = c.r * scale;
  out[1] = c.g * scale;
  out[2] = c.b * scale;
  out[3] = c.a * scale;
}

// The flat colour and mask of a vector item drawn without its gradient program: the first
// enabled, visible control point (fill points first unless stroke only), premultiplied.
void FlatVectorFallback(const SceneItem& item, float opacity, GpuDrawConstants* draw) {
  const VectorGradientParams& v = item.vector;
  const RenderColorF* found = nullptr;
  // Mode 0 looks at the fill points alone, mode 1 at the fill and then the stroke, and any other
  // mode at the stroke alone. A point counts when it is enabled and its alpha is above 0.
  if (v.paintMode == 0 || v.paintMode == 1) {
    for (int i = 0; i < VectorGradientParams::kPointCount && !found; ++i) {
      if (v.fillEnabled[i] && v.fillColors[i].a > 0) found = &v.fillColors[i];
    }
  }
  if (!found && v.paintMode != 0) {
    for (int i = 0; i < VectorGradientParams::kPointCount && !found; ++i) {
      const RenderColorF& c = v.strokeUsesFillColors ? v.fillColors[i] : v.strokeColors[i];
      if (v.strokeEnabled[i] && c.a > 0) found = &c;
    }
  }
  const RenderColorF c = found ? *found : RenderColorF{};
  const float a = c.a * opacity;
  // The point's colour is straight, so it is multiplied by its own alpha and the opacity: (1, 0.5,
  // 0) at alpha 0.5 and opacity 0.5 gives a = 0.25 and the colour (0.25, 0.125, 0, 0.25).
  draw->color[0] = c.r * a;
  draw->color[1] = c.g * a;
  draw->color[2] = c.b * a;
  draw->color[3] = a;
  // Replaces the mask RecordItem took from the item, because the outline of a vector item comes
  // from its own parameters. RecordItem picks the main program by maskData[0] after this call, so
  // the order matters.
  draw->maskData[0] = draw->maskData[1] = draw->maskData[2] = draw->maskData[3] = 0;
  if (v.ellipse != 0) {
    draw->maskData[0] = 1;
  } else if (v.cornerRadius > 0.5f) {
    draw->maskData[0] = 2;
    draw->maskData[1] = v.cornerRadius;
  }
}

// Boxes that do not overlap give one whose edges are crossed, not a zeroed one. Callers test
// IsEmpty before using the result.
PixelBox Meet(const PixelBox& a, const PixelBox& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// An empty box is left out rather than merged: ChooseBoxes starts from a default box, and merging
// that would stretch the union to the top left corner.
PixelBox Join(const PixelBox& a, const PixelBox& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// The box's top goes to OpenGL unflipped because the context is set to an upper-left origin. The
// box must not be empty, since glScissor rejects a negative width or height.
void Scissor(const PixelBox& b) { glScissor(b.left, b.top, b.right - b.left, b.bottom - b.top); }

bool Contains(const PixelBox& outer, const PixelBox& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

// The width is widened to 64 bits before the multiplication, so large boxes do not overflow. An
// empty box counts 0, where crossed edges could otherwise multiply to a positive number.
int64_t Area(const PixelBox& b) {
  return b.IsEmpty() ? 0 : int64_t{b.right - b.left} * (b.bottom - b.top);
}

// Copies texels between the same position in two textures of the same layout. The copy ignores
// scissor and blending, so the box alone limits what is overwritten.
void CopyBox(GLuint from, GLuint to, const PixelBox& b) {
  glCopyImageSubData(from, GL_TEXTURE_2D, 0, b.left, b.top, 0, to, GL_TEXTURE_2D, 0, b.left, b.top,
                     0, b.right - b.left, b.bottom - b.top, 1);
}

}  // namespace

PixelBox ScissorFromLogical(const RenderRectF& rect, int32_t clientWidth, int32_t clientHeight,
                            int32_t sceneWidth, int32_t sceneHeight) {
  const double sw = sceneWidth;
  const double sh = sceneHeight;
  PixelBox box;
  box.left = ToPixel(std::floor(clientWidth * static_cast<double>(rect.left) / sw));
  box.top = ToPixel(std::floor(clientHeight * static_cast<double>(rect.top) / sh));
  box.right = ToPixel(std::ceil(clientWidth * static_cast<double>(rect.right) / sw));
  box.bottom = ToPixel(std::ceil(clientHeight * static_cast<double>(rect.bottom) / sh));
  if (box.left < 1) box.left = 0;
  if (box.top < 1) box.top = 0;
  box.right = std::min(box.right, clientWidth);
  box.bottom = std::min(box.bottom, clientHeight);
  return box;
}

GlWindowSurface::GlWindowSurface(const zgpu::RenderTargetRef& window, GlDeviceState* device)
    : window_(window), device_(device) {
  // The device keeps the address of this member, so it must stay in place until the destructor
  // takes it out of the list again.
  if (device_) device_->shownLists.push_back(&shownImages_);
}

// The context is made current first because the GL objects among the members are deleted when this
// body has ended.
GlWindowSurface::~GlWindowSurface() {
  if (!device_) return;
  device_->EnsureCurrent();
  // What the window showed last stays used in that frame, as if it had been drawn.
  device_->TouchShown(shownImages_);
  // Without this the device would keep a pointer into a destroyed surface.
  std::erase(device_->shownLists, &shownImages_);
  // A deleted framebuffer is unbound; its name may come back for another surface.
  if (framebuffer_ && device_->boundFramebuffer == framebuffer_.get())
    device_->boundFramebuffer = 0;
}

bool GlWindowSurface::EnsureTarget(int32_t width, int32_t height) {
  // The size is compared together with color_, so a failed attempt that reset color_ is tried
  // again even at the same size.
  if (color_ && width == targetWidth_ && height == targetHeight_) return true;
  if (!framebuffer_) framebuffer_ = zgl::MakeFramebuffer();
  if (!framebuffer_) return false;
  // A resize gets a new colour target before anything is drawn.
  zgl::Texture color = zgl::MakeTexture(GL_TEXTURE_2D);
  if (!color) return false;
  glTextureStorage2D(color.get(), 1, GL_RGBA8, width, height);
  glNamedFramebufferTexture(framebuffer_.get(), GL_COLOR_ATTACHMENT0, color.get(), 0);
  // The new texture is already attached here. On failure it is detached and the old target is
  // dropped as well, so no size is recorded that has no texture behind it.
  if (glCheckNamedFramebufferStatus(framebuffer_.get(), GL_FRAMEBUFFER) !=
      GL_FRAMEBUFFER_COMPLETE) {
    glNamedFramebufferTexture(framebuffer_.get(), GL_COLOR_ATTACHMENT0, 0, 0);
    color_.reset();
    targetWidth_ = targetHeight_ = 0;
    return false;
  }
  color_ = std::move(color);
  // The kept pixels and the band height belong to the old size. The base texture and the bands are
  // allocated by target size and later reused without a size check, so they must go here.
  bands_.clear();
  backdrops_.clear();
  base_.reset();
  baseValid_ = false;
  targetWidth_ = width;
  targetHeight_ = height;
  return true;
}

// Returns true when the window shows the scene, also when the damage leaves nothing to draw, and
// false when no frame was delivered. The order is fixed: boxes are chosen before items are
// recorded, caches are planned from the records, and the drawing is read back before the window
// takes it.
bool GlWindowSurface::Present(const WindowRenderScene& scene, bool immediate,
                              const SceneDamage& damage) {
  // The locked reference keeps the window alive until the frame has been handed over.
  zgpu::RenderTargetRef window = window_.lock();
  if (!window || !window->Alive() || !device_ || scene.width < 1 || scene.height < 1) return false;
  int32_t width = 0;
  int32_t height = 0;
  if (!window->ClientSize(&width, &height) || width < 1 || height < 1) return false;
  if (!device_->EnsureCurrent()) return false;
  // A client beyond what the GPU can draw into is drawn whole into the largest target it can;
  // the log says why the frame is smaller than the window.
  const int32_t limit = device_->pipeline.maxTargetSide;
  if (width > limit || height > limit) {
    // One log line per oversized client size, not one per frame. With a limit of 16384, a window
    // of 20000x1000 is logged once and drawn at 16384x1000. A return to a fitting size clears the
    // memory, so the next excess is logged again.
    if (width != clampedFromWidth_ || height != clampedFromHeight_) {
      RuntimeLog::Instance().Printf(
          "[render] window %dx%d exceeds the GPU's largest target side %d; drawn at %dx%d", width,
          height, limit, std::min(width, limit), std::min(height, limit));
    }
    clampedFromWidth_ = width;
    clampedFromHeight_ = height;
    width = std::min(width, limit);
    height = std::min(height, limit);
  } else {
    clampedFromWidth_ = clampedFromHeight_ = 0;
  }
  // Read before EnsureTarget, which overwrites the target size; afterwards a resize could no
  // longer be told apart.
  const bool sameTarget = color_ && width == targetWidth_ && height == targetHeight_;
  if (!EnsureTarget(width, height)) {
    RuntimeLog::Instance().Printf("[render] no colour target of %dx%d", width, height);
    shown_ = false;
    return false;
  }

  // Valid during this call alone. The helpers read the scene through this pointer, so the ways out
  // from here on set it back to null.
  scene_ = &scene;
  givenUp_ = false;
  clientWidth_ = width;
  clientHeight_ = height;
  opacity_ = scene.opacity / 255.0f;
  records_.clear();
  constants_.clear();
  instances_.clear();
  triangles_.clear();
  // Marks the shared overlay constants as not pushed yet. An offset from the last frame would
  // point into an array that was just cleared.
  overlayConstants_ = -1;
  // Damage is relative to a frame that was shown in this target. After a failed or given-up frame,
  // or with a new target, there is no such frame and everything is drawn.
  const bool whole = damage.whole || !shown_ || !sameTarget;
  bandItems_ = 0;
  // Comes before the recording because InReach skips items by the boxes and their union.
  ChooseBoxes(damage, whole);
  if (boxes_.empty()) {
    // Nothing changed: the window shows this scene already.
    scene_ = nullptr;
    return true;
  }

  ++device_->frameCounter;
  for (const SceneImageRef& image : scene.residentImages) device_->GetTexture(image);
  shownNow_.clear();
  for (size_t i = 0; i < scene.items.size(); ++i) {
    const SceneItem& item = scene.items[i];
    if ((item.kind == SceneItemKind::Image || item.kind == SceneItemKind::TintedImage) &&
        item.image.id != 0) {
      shownNow_.emplace_back(item.image.id, item.image.stamp);
    }
    if (!InReach(item)) continue;
    // An item may give no record or several, such as the ring pieces of a vector shape. All of
    // them get the item's scene index, by which DrawBox splits the list at a cache's last item.
    const size_t first = records_.size();
    RecordItem(scene.items[i]);
    for (size_t r = first; r < records_.size(); ++r) records_[r].item = static_cast<uint32_t>(i);
  }
  // The images shown, drawn or not, count as used in this frame when textures are next purged
  // (one lookup each a purge, not a frame). Those of the last frame count as used in it now
  // when the window shows other images.
  if (shownNow_ != shownImages_.images) device_->TouchShown(shownImages_);
  shownImages_.images.swap(shownNow_);
  shownImages_.frame = device_->frameCounter;
  if (!scene.triangleVertices.empty() || !scene.dots.empty() || !scene.imageBatches.empty()) {
    RecordOverlay();
  }
  // The program is ending: the programs not made yet were left out; the frame would show
  // without them.
  if (EndAsked()) {
    GiveUpFrame();
    return false;
  }
  // Both planning steps need the finished records and must come before Execute, which follows
  // their plans. They also read the two pending shader flags, which are cleared further down.
  if (!plans_.empty()) CommitBackdrops();
  PlanBase(damage, whole);
  Execute();
  // Execute may stop between two draws, which leaves the target half drawn. Nothing of it may
  // reach the window or stay in a cache.
  if (givenUp_) {
    GiveUpFrame();
    return false;
  }
  // Drawn without a shader that is still compiling: this window repaints when it arrives.
  if (device_->skinShaderPending) {
    device_->skinShaderPending = false;
    device_->shaderCompiler.AddWaitingWindow(window);
  }
  // Drawn without a shader whose link waits for a later frame: that frame comes next.
  if (device_->skinShaderDeferred) {
    device_->skinShaderDeferred = false;
    window->Invalidate();
  }
  if (device_->frameCounter % kPurgeEveryFrames == 0) device_->PurgeTextures(false);

  zgpu::RenderFrameView frame;
  frame.width = width;
  frame.height = height;
  ReadBack(window->FrameBuffer(width, height), whole, &frame);
  scene_ = nullptr;
  frame.immediate = immediate;
  // The boxes describe what changed since the last frame, even if ReadBack had to fill the whole
  // buffer. The array is a member because the frame holds a pointer into it, not a copy.
  if (!whole) {
    damaged_.clear();
    for (const PixelBox& b : boxes_) damaged_.push_back({b.left, b.top, b.right, b.bottom});
    frame.damage = damaged_.data();
    frame.damageCount = static_cast<int32_t>(damaged_.size());
  }
  window->TakeFrame(frame);
  shown_ = true;
  return true;
}

// Latches the answer: once the end was seen, the rest of the frame counts as given up, and callers
// further up see the same result. Present clears the flag for the next frame.
bool GlWindowSurface::EndAsked() {
  if (!givenUp_ && RenderEndAsked()) givenUp_ = true;
  return givenUp_;
}

// The target and the caches may hold partly drawn pixels. Clearing shown_ makes the next Present
// draw the whole window, and the base and the backdrops are dropped so that no later frame copies
// from them.
void GlWindowSurface::GiveUpFrame() {
  scene_ = nullptr;
  shown_ = false;
  baseValid_ = false;
  backdrops_.clear();
  RuntimeLog::Instance().WriteLine("[render] a frame given up: the program is ending");
}

// Fills boxes_ with the pixel areas to redraw, plans_ with how each one starts, and reach_ with
// their union. A whole frame has one box, the target, and no plans, so its box is drawn without
// backdrops.
void GlWindowSurface::ChooseBoxes(const SceneDamage& damage, bool whole) {
  boxes_.clear();
  plans_.clear();
  reach_ = PixelBox{};
  const PixelBox target{0, 0, clientWidth_, clientHeight_};
  if (whole) {
    boxes_.push_back(target);
    backdrops_.clear();
  } else {
    for (const RenderRectF& r : damage.rects) {
      PixelBox b =
          ScissorFromLogical(r, clientWidth_, clientHeight_, scene_->width, scene_->height);
      // Tested before the box grows: adding a pixel on each side would turn an empty box into one
      // that is drawn. A box from 15 to 31 becomes 14 to 32.
      if (b.IsEmpty()) continue;
      b = Meet({b.left - 1, b.top - 1, b.right + 1, b.bottom + 1}, target);
      if (!b.IsEmpty()) boxes_.push_back(b);
    }
    // A frame that draws much of the window makes no band of the backdrops' texture: its new
    // backdrops outside the bands there are drawn plain (see kBackdropTextureFrameShare).
    int64_t drawn = 0;
    for (const PixelBox& b : boxes_) drawn += Area(b);
    // Multiplying instead of dividing avoids rounding: with a share of 4, the boxes may cover at
    // most a quarter of the client. Overlapping boxes are counted twice. Bands that exist already
    // stay usable either way.
    bandsAllowed_ = drawn * kBackdropTextureFrameShare <= int64_t{clientWidth_} * clientHeight_;
    PlanBackdrops(damage);
  }
  // Runs after PlanBackdrops, which may widen boxes. A reach taken earlier would leave out items
  // that lie in the widened part.
  for (const PixelBox& b : boxes_) reach_ = Join(reach_, b);
}

// Decides for each box whether its lowest items can come from a kept backdrop (Reuse), should be
// drawn and then kept (Build), or are drawn as usual (Plain). Build is provisional:
// CommitBackdrops turns it into Plain when the result could not be kept.
void GlWindowSurface::PlanBackdrops(const SceneDamage& damage) {
  const SceneFootprint* f = damage.footprint;
  // Marks, settled flags and scene items are matched by index, so their counts must agree.
  // Otherwise the plans stay empty and the boxes are drawn without backdrops.
  if (!f || f->marks.size() != scene_->items.size() || damage.settled.size() != f->marks.size()) {
    backdrops_.clear();
    return;
  }
  const PixelBox target{0, 0, clientWidth_, clientHeight_};
  itemBoxes_.clear();
  for (const SceneFootprint::Mark& m : f->marks) {
    const PixelBox b =
        ScissorFromLogical(m.bounds, clientWidth_, clientHeight_, scene_->width, scene_->height);
    // Stored under the scene index. An empty box stays empty, so the margin does not make an
    // invisible item count as touching an area.
    itemBoxes_.push_back(b.IsEmpty()
                             ? PixelBox{}
                             : Meet({b.left - 1, b.top - 1, b.right + 1, b.bottom + 1}, target));
  }
  made_.clear();
  for (PixelBox& box : boxes_) {
    BoxPlan plan;
    for (auto it = backdrops_.begin(); it != backdrops_.end(); ++it) {
      if (!Contains(it->area, box)) continue;
      // Settled flags are not asked for here: the pixels are right as long as the same number of
      // leading items in the area has the same hash. The last index is taken from the present
      // scene, because items added elsewhere may have shifted it.
      const Prefix p = SettledPrefix(*f, nullptr, it->area, it->count);
      if (p.count == it->count && p.hash == it->hash) {
        plan.kind = BoxPlan::Kind::Reuse;
        plan.last = p.last;
      } else {
        backdrops_.erase(it);
      }
      // One match is enough: CommitBackdrops removes kept areas that overlap a new one, so no two
      // of them contain the same box. After a mismatch the entry is gone and the box may build a
      // new one.
      break;
    }
    if (plan.kind == BoxPlan::Kind::Plain) {
      // Under a box whose settled items start with one that covers it, the backdrop takes that
      // item's whole area when it is small, else the box with a margin: the next boxes there
      // then find it again.
      Prefix p = SettledPrefix(*f, &damage.settled, box, UINT32_MAX);
      if (p.count > 0) {
        // An eighth of the client, with a floor for small windows: 1920x1080 gives 259200 pixels
        // unless the margin term is larger.
        const int64_t limit =
            std::max<int64_t>(int64_t{clientWidth_} * clientHeight_ / 8, kBackdropMargin * 32);
        const PixelBox bound = p.cover.IsEmpty() ? target : p.cover;
        PixelBox area = bound;
        if (Area(area) > limit) {
          // The bound is either the target or an item that contains the box, so cutting the
          // widened area to it never cuts into the box itself.
          area = Meet({box.left - kBackdropMargin, box.top - kBackdropMargin,
                       box.right + kBackdropMargin, box.bottom + kBackdropMargin},
                      bound);
        }
        if (area.left != box.left || area.top != box.top || area.right != box.right ||
            area.bottom != box.bottom) {
          // The wider area may meet an animated or unsettled item first and then has no prefix.
          // The box then keeps its own size and its own prefix. Otherwise the box itself grows,
          // because the pixels of the whole area must be drawn in order to be kept.
          const Prefix wide = SettledPrefix(*f, &damage.settled, area, UINT32_MAX);
          if (wide.count > 0) {
            p = wide;
            box = area;
          }
        }
        plan.kind = BoxPlan::Kind::Build;
        plan.last = p.last;
        made_.push_back({box, p.count, p.hash});
        // An index, not a pointer, since made_ may move its elements while it grows.
        plan.made = made_.size() - 1;
      }
    }
    plans_.push_back(plan);
  }
}

// Checks the Build plans against what was really recorded and enters the good ones in backdrops_.
// This happens before their pixels exist; Execute draws and copies them, and GiveUpFrame drops the
// list if it stops early.
void GlWindowSurface::CommitBackdrops() {
  // Goes first because BandsMade below looks for the bands this creates.
  MakeBackdropBands();
  // A backdrop is kept only of what was drawn as it will be drawn again: not while a skin shader
  // is still on its way, nor where an item of it has no draw yet (its texture did not load), and
  // only in bands of the texture that are there.
  const bool shaders = device_->skinShaderPending || device_->skinShaderDeferred;
  recorded_.assign(scene_->items.size(), 0);
  for (const DrawRecord& r : records_) {
    if (r.item < recorded_.size()) recorded_[r.item] = 1;
  }
  for (BoxPlan& plan : plans_) {
    if (plan.kind != BoxPlan::Kind::Build) continue;
    const Backdrop& b = made_[plan.made];
    bool complete = !shaders && BandsMade(b.area);
    // Items up to the last one matter only where they touch the area. With a last index of 5 and
    // items 0 and 5 in the area, a missing record of item 3 does no harm, but one of item 0 does.
    for (uint32_t i = 0; complete && i <= plan.last; ++i) {
      complete = recorded_[i] || Meet(itemBoxes_[i], b.area).IsEmpty();
    }
    if (!complete) {
      // The box is still drawn completely, with its possibly widened size; it is just not copied
      // into the bands.
      plan.kind = BoxPlan::Kind::Plain;
      continue;
    }
    // Pixels a new backdrop takes are no longer those of the backdrops they overlap.
    std::erase_if(backdrops_,
                  [&](const Backdrop& old) { return !Meet(old.area, b.area).IsEmpty(); });
    // The newest entry is at the back, so the limit below drops the oldest. Losing an entry does
    // not hurt a Reuse plan of this frame: Execute copies from the bands by box and serves those
    // boxes before a Build overwrites band pixels.
    backdrops_.push_back(b);
  }
  while (backdrops_.size() > kMaxBackdrops) backdrops_.erase(backdrops_.begin());
}

// Hashes the marks 0 to last, both included, byte by byte. Returns false when one of them is
// animated, as its pixels cannot be kept, or when there are fewer marks than that; the hash must
// not be used then.
bool GlWindowSurface::LeadingHash(const SceneFootprint& f, uint32_t last, uint64_t* hash) const {
  uint64_t h = kFnv1a64OffsetBasis;
  for (uint32_t i = 0; i <= last && i < f.marks.size(); ++i) {
    if (f.marks[i].animated) return false;
    for (int shift = 0; shift < 64; shift += 8)
      h = Fnv1a64Step(h, uint8_t(f.marks[i].hash >> shift));
  }
  *hash = h;
  return last < f.marks.size();
}

// Chooses how the base texture is used. A partial frame takes it when the hash of its leading
// items is unchanged, and a whole frame makes it anew when it can be kept. Otherwise the boxes are
// drawn without it.
void GlWindowSurface::PlanBase(const SceneDamage& damage, bool whole) {
  baseUse_ = BaseUse::None;
  baseBoxes_ = 0;
  const SceneFootprint* f = damage.footprint;
  if (!f || f->marks.size() != scene_->items.size()) return;
  uint64_t hash = 0;
  if (!whole) {
    if (!baseValid_) return;
    if (LeadingHash(*f, baseLast_, &hash) && hash == baseHash_) {
      baseUse_ = BaseUse::Take;
      return;
    }
    // The backgrounds changed: their pixels go until a whole frame keeps them again.
    baseValid_ = false;
    base_.reset();
    return;
  }
  // The leading items that each cover the whole window; none animated.
  const PixelBox target{0, 0, clientWidth_, clientHeight_};
  // Counts from the bottom and stops at the first item that leaves part of the window open or is
  // animated. If items 0 and 1 cover the window and item 2 does not, the count is 2 and baseLast_
  // becomes 1.
  uint32_t covering = 0;
  while (covering < f->marks.size() && !f->marks[covering].animated &&
         Contains(ScissorFromLogical(f->marks[covering].bounds, clientWidth_, clientHeight_,
                                     scene_->width, scene_->height),
                  target)) {
    ++covering;
  }
  // Kept only as drawn again later: not while a skin shader is on its way, nor when one of them
  // has no draw (its texture did not load).
  bool keep = covering > 0 && !device_->skinShaderPending && !device_->skinShaderDeferred;
  // InReach skips nothing in a whole frame, so a missing record here means that the item could not
  // be drawn.
  if (keep) {
    recorded_.assign(covering, 0);
    for (const DrawRecord& r : records_) {
      if (r.item < covering) recorded_[r.item] = 1;
    }
    keep = std::find(recorded_.begin(), recorded_.end(), 0) == recorded_.end() &&
           LeadingHash(*f, covering - 1, &hash);
  }
  // Stays false until Execute has copied the pixels. A frame that stops before that leaves no base
  // that a later frame could take.
  baseValid_ = false;
  // A texture from an earlier frame is used again; EnsureTarget drops it on a resize, so its size
  // still fits.
  if (keep && !base_) {
    base_ = zgl::MakeTexture(GL_TEXTURE_2D);
    if (base_) glTextureStorage2D(base_.get(), 1, GL_RGBA8, targetWidth_, targetHeight_);
  }
  if (!keep || !base_) {
    base_.reset();
    return;
  }
  baseUse_ = BaseUse::Make;
  baseLast_ = covering - 1;
  baseHash_ = hash;
}

// Walks the items in drawing order and hashes those that touch the area, until the count is
// reached or an unsettled or animated one stops it. Items elsewhere are skipped and do not change
// the hash. If items 0, 2 and 5 touch the area and 5 is animated, the count is 2 and the last
// index 2. With a count of 0 the last index means nothing, so callers check the count first.
GlWindowSurface::Prefix GlWindowSurface::SettledPrefix(const SceneFootprint& f,
                                                       const std::vector<uint8_t>* settled,
                                                       const PixelBox& area, uint32_t count) const {
  Prefix p;
  uint64_t h = kFnv1a64OffsetBasis;
  for (uint32_t i = 0; i < itemBoxes_.size() && p.count < count; ++i) {
    if (Meet(itemBoxes_[i], area).IsEmpty()) continue;
    if (settled && !(*settled)[i]) break;
    if (f.marks[i].animated) break;
    for (int shift = 0; shift < 64; shift += 8)
      h = Fnv1a64Step(h, uint8_t(f.marks[i].hash >> shift));
    // The topmost settled item that contains the area wins, as later ones overwrite earlier ones.
    if (Contains(itemBoxes_[i], area)) p.cover = itemBoxes_[i];
    p.last = i;
    ++p.count;
  }
  p.hash = h;
  return p;
}

// Gives a box that holds the pixels an item can touch. For a batch or a rotated item the
// destination is no such bound, so the scissor is used.
PixelBox GlWindowSurface::ItemReach(const SceneItem& item, const PixelBox& scissor) const {
  if (item.kind == SceneItemKind::RectBatch || item.rotation != 0) return scissor;
  const PixelBox dest =
      ScissorFromLogical(item.dest, clientWidth_, clientHeight_, scene_->width, scene_->height);
  // Text snaps to whole pixels: it may land one pixel beside its destination.
  return Meet({dest.left - 1, dest.top - 1, dest.right + 1, dest.bottom + 1}, scissor);
}

// A coarse test against the union of the boxes: an item between two distant boxes passes and is
// recorded, and DrawBox then skips it for each box. When the one box is the whole client, the test
// is skipped.
bool GlWindowSurface::InReach(const SceneItem& item) const {
  if (boxes_.size() == 1 && reach_.left == 0 && reach_.top == 0 && reach_.right == clientWidth_ &&
      reach_.bottom == clientHeight_) {
    return true;
  }
  const PixelBox reach = ItemReach(item, ItemScissor(item));
  if (!Meet(reach, reach_).IsEmpty()) return true;
  return false;
}

void GlWindowSurface::ReadBack(const zgpu::FrameBufferView& host, bool whole,
                               zgpu::RenderFrameView* frame) {
  const int32_t rowBytes = clientWidth_ * 4;
  uint8_t* pixels = nullptr;
  int32_t stride = rowBytes;
  bool holdsLast = false;
  // A row must fit, and the stride must be a whole number of pixels because the pack row length
  // below is given in pixels, not bytes.
  if (host.pixels && host.stride >= rowBytes && host.stride % 4 == 0) {
    // Straight into the window's own image: no copy of the frame is kept here.
    pixels = host.pixels;
    stride = host.stride;
    holdsLast = host.holdsLastFrame;
    // Swapping with an empty vector gives the memory back, which clear() would not do. The flag
    // goes with it, so a later return to the own buffer reads the whole target.
    std::vector<uint8_t>().swap(readback_);
    readbackHoldsLast_ = false;
  } else {
    readback_.resize(static_cast<size_t>(rowBytes) * clientHeight_);
    pixels = readback_.data();
    holdsLast = readbackHoldsLast_;
    // Set for the next frame, after the old value was taken: this read completes the buffer. A new
    // client size always comes with a whole frame, so a resized buffer is filled completely.
    readbackHoldsLast_ = true;
  }
  // A buffer without the last frame takes the whole target, which holds the whole frame.
  const PixelBox all{0, 0, clientWidth_, clientHeight_};
  const bool readAll = whole || !holdsLast;
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // A stride of 4096 bytes is a row length of 1024 pixels. It lets a narrow box be written into
  // the rows of the full image.
  glPixelStorei(GL_PACK_ROW_LENGTH, stride / 4);
  const PixelBox* boxes = readAll ? &all : boxes_.data();
  const size_t count = readAll ? 1 : boxes_.size();
  for (size_t i = 0; i < count; ++i) {
    const PixelBox& b = boxes[i];
    // Row 0 of the target is the top row of the window, so the box's top is also its row in the
    // buffer and nothing is flipped.
    uint8_t* at = pixels + static_cast<size_t>(b.top) * stride + static_cast<size_t>(b.left) * 4;
    glReadPixels(b.left, b.top, b.right - b.left, b.bottom - b.top, GL_BGRA, GL_UNSIGNED_BYTE, at);
  }
  // Pack settings belong to the context, not to this surface, so the row length is put back for
  // other reads.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  frame->pixels = pixels;
  frame->stride = stride;
}

// Appends a block at the next offset that a uniform buffer range may start at. With an alignment
// of 256, a block that follows 300 bytes starts at 512. It returns an offset because the array may
// move as it grows; the data must not point into that array.
uint32_t GlWindowSurface::PushConstants(const void* data, size_t size) {
  const size_t align = static_cast<size_t>(device_->pipeline.constantAlignment);
  const size_t offset = (constants_.size() + align - 1) / align * align;
  constants_.resize(offset + size);
  std::memcpy(constants_.data() + offset, data, size);
  return static_cast<uint32_t>(offset);
}

// Pushed on first use and shared by the sprites, batches and overlay draws of the frame. The equal
// offset lets DrawBox skip binding it again between them.
uint32_t GlWindowSurface::OverlayConstants() {
  if (overlayConstants_ < 0) {
    const OverlaySceneConstants c{
        {static_cast<float>(scene_->width), static_cast<float>(scene_->height)}, {0, 0}};
    overlayConstants_ = PushConstants(&c, sizeof(c));
  }
  return static_cast<uint32_t>(overlayConstants_);
}

PixelBox GlWindowSurface::ItemScissor(const SceneItem& item) const {
  const RenderRectF whole{0, 0, static_cast<float>(scene_->width),
                          static_cast<float>(scene_->height)};
  return ScissorFromLogical(item.hasClip ? item.clip : whole, clientWidth_, clientHeight_,
                            scene_->width, scene_->height);
}

// Fills the binding 1 block of a skin shader. Sizes and origin are in client pixels, so the
// scene's rectangle is scaled on each axis.
bool GlWindowSurface::FillSkinShaderConstants(const SceneItem& item, DrawRecord* record) {
  if (clientWidth_ < 1 || clientHeight_ < 1) return false;
  const float sx = clientWidth_ / static_cast<float>(std::max(scene_->width, 1));
  const float sy = clientHeight_ / static_cast<float>(std::max(scene_->height, 1));
  // An item may give its shader a rectangle of its own; without one, the destination is used.
  const RenderRectF& rect = item.shaderRect.IsEmpty() ? item.dest : item.shaderRect;
  SkinShaderConstants c{};
  c.targetSize[0] = static_cast<float>(clientWidth_);
  c.targetSize[1] = static_cast<float>(clientHeight_);
  c.rectSize[0] = (rect.right - rect.left) * sx;
  c.rectSize[1] = (rect.bottom - rect.top) * sy;
  c.rectOrigin[0] = rect.left * sx;
  c.rectOrigin[1] = rect.top * sy;
  // Counted from the device's creation, so surfaces on one device share a clock and the value
  // stays small enough for a float to resolve short steps.
  c.timeSeconds = static_cast<float>((zsys::Clock::Instance().NowNs() - device_->creationNs) / 1e9);
  c.opacity = opacity_ * item.color.a;
  if (item.shaderParams) {
    for (int i = 0; i < RoleShaderParamBlock::kSlotCount; ++i) {
      // Copies as many bytes as the parameter array has, so each slot must hold at least that
      // many. Without parameters the block keeps its zeros.
      std::memcpy(c.params[i], item.shaderParams->slots[i].data(), sizeof(c.params[i]));
    }
  }
  record->pixelConstants = PushConstants(&c, sizeof(c));
  record->pixelConstantsSize = sizeof(c);
  return true;
}

bool GlWindowSurface::FillVectorConstants(const SceneItem& item, DrawRecord* record) {
  if (clientWidth_ < 1 || clientHeight_ < 1) return false;
  // Stroke, corners and pattern have one size for both axes, so they take the smaller of the two
  // scales. A client twice as wide as the scene but equally high gives 1.
  const float g = std::min(clientWidth_ / static_cast<float>(std::max(scene_->width, 1)),
                           clientHeight_ / static_cast<float>(std::max(scene_->height, 1)));
  const VectorGradientParams& v = item.vector;
  auto flag = [](bool on) { return on ? 1.0f : 0.0f; };
  VectorGradientData d{};
  for (int i = 0; i < VectorGradientParams::kPointCount; ++i) {
    const RenderColorF& f = v.fillColors[i];
    const RenderColorF& s = v.strokeColors[i];
    d.fieldColors[i][0] = f.r;
    d.fieldColors[i][1] = f.g;
    d.fieldColors[i][2] = f.b;
    d.fieldColors[i][3] = f.a;
    d.strokeFieldColors[i][0] = s.r;
    d.strokeFieldColors[i][1] = s.g;
    d.strokeFieldColors[i][2] = s.b;
    d.strokeFieldColors[i][3] = s.a;
    // Sixteen-byte rows of four flags, as the uniform layout needs: point 6 goes to row 1, column
    // 2.
    d.vectorEnabled[i / 4][i % 4] = flag(v.fillEnabled[i]);
    d.vectorStrokeEnabled[i / 4][i % 4] = flag(v.strokeEnabled[i]);
  }
  d.vectorOptions[0] = static_cast<float>(v.paintMode);
  d.vectorOptions[1] = flag(v.fillFlow);
  // A speed of 50 becomes 0.5 shape lengths per second; the angle is handed over in radians.
  d.vectorOptions[2] = v.fillFlowSpeed * kSpeedScale;
  d.vectorOptions[3] = v.fillFlowAngle * kDegreesToRadians;
  d.vectorGeometry[0] = v.strokeWidth * g;
  d.vectorGeometry[1] = v.cornerRadius * g;
  d.vectorGeometry[2] =
      static_cast<float>((zsys::Clock::Instance().NowNs() - device_->creationNs) / 1e9);
  d.vectorGeometry[3] = opacity_;
  d.vectorPattern[0] = static_cast<float>(v.pattern);
  d.vectorPattern[1] = v.squareSize * g;
  d.vectorPattern[2] = v.dotSize * g;
  d.vectorPattern[3] = v.patternGap * g;
  d.vectorAlphaOptions[0] = flag(v.fillAlphaFollowsFlow);
  d.vectorAlphaOptions[1] = static_cast<float>(v.fillFlowStyle);
  d.vectorAlphaOptions[2] = flag(v.ellipse != 0);
  d.vectorStrokeOptions[0] = flag(v.strokeUsesFillColors);
  d.vectorStrokeOptions[1] = flag(v.strokeFlow);
  d.vectorStrokeOptions[2] = v.strokeFlowSpeed * kSpeedScale;
  d.vectorStrokeOptions[3] = v.strokeFlowAngle * kDegreesToRadians;
  d.vectorStrokeAlphaOptions[0] = flag(v.strokeAlphaFollowsFlow);
  d.vectorStrokeAlphaOptions[1] = static_cast<float>(v.strokeFlowStyle);
  record->pixelConstants = PushConstants(&d, sizeof(d));
  record->pixelConstantsSize = sizeof(d);
  return true;
}

// Turns one item into draw records or, when it cannot be drawn, into none. Batches and most tinted
// images go to the instanced paths; the rest becomes a quad with its own constants. The cache
// planning treats a missing record as a reason not to keep pixels.
void GlWindowSurface::RecordItem(const SceneItem& item) {
  if (givenUp_ || (item.kind != SceneItemKind::RectBatch && item.dest.IsEmpty())) return;
  const GLuint skin = item.kind != SceneItemKind::VectorGradient ? device_->SkinShader(item) : 0;
  if (item.kind == SceneItemKind::RectBatch) {
    RecordRectBatch(item);
    return;
  }
  const bool coverage = item.image.format == static_cast<uint8_t>(PixelImageFormat::Coverage8);
  // A tinted coverage image takes the sprite path even if the item has a skin shader.
  if (item.kind == SceneItemKind::TintedImage && (!skin || coverage)) {
    RecordSprite(item);
    return;
  }

  GlPipeline& p = device_->pipeline;
  DrawRecord record;
  record.type = DrawRecord::Type::Quad;
  record.layout = p.mainLayout.get();
  float uv[4] = {0, 0, 1, 1};
  if (item.kind == SceneItemKind::Image || item.kind == SceneItemKind::TintedImage) {
    record.texture = device_->GetTexture(item.image);
    if (!record.texture) return;
    // The source rectangle is in image pixels: a left edge of 16 in an image 64 wide gives 0.25.
    // An empty one means the whole image.
    if (!item.source.IsEmpty()) {
      uv[0] = item.source.left / item.image.width;
      uv[1] = item.source.top / item.image.height;
      uv[2] = item.source.right / item.image.width;
      uv[3] = item.source.bottom / item.image.height;
    }
  } else {
    // DrawBox leaves unit 0 alone for records without a texture, so the white one is set to keep
    // the image of an earlier record from showing through.
    record.texture = p.white.get();
  }

  GpuDrawConstants draw{};
  draw.logicalSize[0] = static_cast<float>(scene_->width);
  draw.logicalSize[1] = static_cast<float>(scene_->height);
  draw.center[0] = (item.dest.left + item.dest.right) * 0.5f;
  draw.center[1] = (item.dest.top + item.dest.bottom) * 0.5f;
  draw.halfSize[0] = (item.dest.right - item.dest.left) * 0.5f;
  draw.halfSize[1] = (item.dest.bottom - item.dest.top) * 0.5f;
  const float angle = item.rotation * kDegreesToRadians;
  draw.rotation[0] = std::cos(angle);
  draw.rotation[1] = std::sin(angle);
  SetColor(draw.color, item.color, opacity_);
  std::memcpy(draw.uvRect, uv, sizeof(uv));
  draw.maskData[0] = static_cast<float>(item.mask);
  draw.maskData[1] = item.maskValue1;
  draw.maskData[2] = item.maskValue2;

  const bool textured =
      item.kind == SceneItemKind::Image || item.kind == SceneItemKind::TintedImage;
  GLuint bandInterior = 0;  // the program for the inside of a shape drawn in pieces
  bool inBands = false;
  if (item.kind == SceneItemKind::VectorGradient) {
    const VectorGradientParams& v = item.vector;
    // Paint mode 0 never shows the stroke, so it needs no field of its own.
    const float mode = static_cast<float>(v.paintMode);
    const bool strokeField = !v.strokeUsesFillColors && mode > 0.5f;
    const bool fillDrifts = v.fillFlow && static_cast<float>(v.fillFlowStyle) > 0.5f;
    // Away from the edge the stroke's coverage is exactly 0: a stroke-only shape shows nothing
    // there, and a filled one shows its fill alone, which the program without a stroke field
    // gives bit for bit. Asked for first: a variant that fails to build takes the others along.
    const bool bands = item.rotation == 0 && v.ellipse == 0 && (mode > 1.5f || strokeField);
    // A stroke-only shape leaves bandInterior at 0, and its inside is then not drawn at all. For a
    // filled shape, a missing inside program means that the shape is drawn in one piece.
    if (bands && mode <= 1.5f) {
      bandInterior = device_->VectorShader(glshaders::VectorVariant(fillDrifts, false, false));
    }
    const GLuint vector = device_->VectorShader(glshaders::VectorVariant(
        fillDrifts, strokeField, v.strokeFlow && static_cast<float>(v.strokeFlowStyle) > 0.5f));
    if (vector && FillVectorConstants(item, &record)) {
      record.program = vector;
      inBands = bands && (mode > 1.5f || bandInterior != 0);
    } else {
      // Changes the colour and the mask in the constants, so it has to come before the program is
      // picked and the constants are pushed.
      FlatVectorFallback(item, opacity_, &draw);
    }
  }
  if (!record.program) {
    const int mask = static_cast<int>(draw.maskData[0]);
    // A program not made yet is compiled here, unless the program is ending.
    if (!p.MainProgramLinked(textured, mask) && EndAsked()) return;
    record.program = p.MainProgram(textured, mask);
  }
  // The skin shader replaces the built-in program but keeps the same quad constants at binding 0;
  // its own block goes to binding 1.
  if (item.kind != SceneItemKind::VectorGradient && skin &&
      FillSkinShaderConstants(item, &record)) {
    record.program = skin;
  }
  record.scissor = ItemScissor(item);
  if (record.scissor.IsEmpty()) return;
  record.reach = ItemReach(item, record.scissor);
  record.sampler = item.pointSampling ? p.pointSampler.get() : p.linearSampler.get();
  record.constants = PushConstants(&draw, sizeof(draw));
  record.constantsSize = sizeof(draw);
  record.count = 6;
  const PixelBox inside = inBands ? Meet(VectorInterior(item), record.scissor) : PixelBox{};
  // Without bands, or with too small an inside, one record draws the whole shape. Splitting would
  // turn it into up to five draws.
  if (Area(inside) < kMinBandInterior) {
    records_.push_back(record);
    return;
  }
  // The ring around the inside with the whole program, the inside with the fill alone.
  const PixelBox& s = record.scissor;
  // Top and bottom strips run the full width, left and right ones fill the rows between. With a
  // scissor of 0 to 100 and an inside of 20 to 80, the left piece is 0 to 20 across and 20 to 80
  // down. The pieces must not overlap, as a pixel drawn twice would be blended twice.
  const PixelBox ring[4] = {{s.left, s.top, s.right, inside.top},
                            {s.left, inside.bottom, s.right, s.bottom},
                            {s.left, inside.top, inside.left, inside.bottom},
                            {inside.right, inside.top, s.right, inside.bottom}};
  for (const PixelBox& piece : ring) PushPiece(record, piece, record.program);
  if (bandInterior) PushPiece(record, inside, bandInterior);
  ++bandItems_;
}

// The piece keeps the geometry and constants of the whole shape, so its pixels are shaded at the
// same positions; just the scissor and the program differ. Empty pieces, such as those of a ring
// cut by a clip, are dropped.
void GlWindowSurface::PushPiece(const DrawRecord& whole, const PixelBox& piece, GLuint program) {
  DrawRecord record = whole;
  record.program = program;
  record.scissor = piece;
  record.reach = Meet(whole.reach, piece);
  if (!record.scissor.IsEmpty() && !record.reach.IsEmpty()) records_.push_back(record);
}

// Finds the pixel box in which the stroke and the rounded corners have no effect, or an empty box
// when there is none. The destination must not be empty, because the clamps need an upper bound
// that is not negative.
PixelBox GlWindowSurface::VectorInterior(const SceneItem& item) const {
  // In the shader's units: positions in scene units, the stroke and the corners scaled by g.
  const float sx = clientWidth_ / static_cast<float>(std::max(scene_->width, 1));
  const float sy = clientHeight_ / static_cast<float>(std::max(scene_->height, 1));
  const float g = std::min(sx, sy);
  const RenderRectF& d = item.dest;
  const float shortHalf = std::min(d.right - d.left, d.bottom - d.top) * 0.5f;
  const float width = std::clamp(item.vector.strokeWidth * g, 0.0f, shortHalf);
  const float radius = std::clamp(item.vector.cornerRadius * g, 0.0f, shortHalf);
  // The edges blend over at most a pixel's two derivatives either way; two pixels and two scene
  // units more keep every blended pixel in the ring.
  const float inset = std::max(width, radius) + 2.0f * (1.0f / sx + 1.0f / sy) + 2.0f;
  // The negated comparison also rejects NaN. A shape thinner than two insets has no inside.
  if (!std::isfinite(inset) || !(shortHalf > inset)) return {};
  // Pixels whose centres lie inside.
  PixelBox box;
  // Rounds inwards, the opposite of ScissorFromLogical: a pixel cut by the edge belongs to the
  // ring.
  box.left = ToPixel(std::ceil((d.left + inset) * sx));
  box.top = ToPixel(std::ceil((d.top + inset) * sy));
  box.right = ToPixel(std::floor((d.right - inset) * sx));
  box.bottom = ToPixel(std::floor((d.bottom - inset) * sy));
  if (box.left == std::numeric_limits<int32_t>::min() ||
      box.top == std::numeric_limits<int32_t>::min() ||
      box.right == std::numeric_limits<int32_t>::min() ||
      box.bottom == std::numeric_limits<int32_t>::min()) {
    return {};
  }
  return Meet(box, {0, 0, clientWidth_, clientHeight_});
}

// Draws all rectangles of the item with one instanced call. No bounds are worked out for them, so
// the reach is the whole scissor.
void GlWindowSurface::RecordRectBatch(const SceneItem& item) {
  GlPipeline& p = device_->pipeline;
  if (item.rects.empty() || !p.instanceLayout) return;
  const GLuint program = p.rectProgram.Get();
  if (!program) return;
  DrawRecord record;
  record.scissor = ItemScissor(item);
  if (record.scissor.IsEmpty()) return;
  record.reach = record.scissor;
  record.type = DrawRecord::Type::Instanced;
  record.program = program;
  record.layout = p.instanceLayout.get();
  record.constants = OverlayConstants();
  record.constantsSize = sizeof(OverlaySceneConstants);
  // The index of the first instance in the array shared by the whole frame. DrawBox passes it as
  // the base instance, so it must be taken before the instances are added.
  record.first = static_cast<uint32_t>(instances_.size());
  for (const SceneRectInstance& r : item.rects) {
    OverlayInstance instance{{r.centerX, r.centerY, r.halfWidth, r.halfHeight}, {}};
    SetColor(instance.color, r.color, opacity_);
    instances_.push_back(instance);
  }
  record.count = static_cast<uint32_t>(item.rects.size());
  records_.push_back(record);
}

void GlWindowSurface::RecordSprite(const SceneItem& item) {
  GlPipeline& p = device_->pipeline;
  const bool coverage = item.image.format == static_cast<uint8_t>(PixelImageFormat::Coverage8);
  const GLuint program = coverage ? p.maskProgram.get() : p.spriteProgram.get();
  if (!program || !p.instanceLayout) return;
  DrawRecord record;
  record.texture = device_->GetTexture(item.image);
  if (!record.texture) return;

  RenderRectF dest = item.dest;
  bool point = item.pointSampling;
  if (coverage && clientWidth_ > 0 && clientHeight_ > 0) {
    // Text lands on whole pixels and, when it is drawn at its own size, unfiltered.
    const float sx = clientWidth_ / static_cast<float>(scene_->width);
    const float sy = clientHeight_ / static_cast<float>(scene_->height);
    // At a scale of 1.5, a left edge of 10.3 lies at pixel 15.45, is rounded to 15 and goes back
    // as 10. The right edge moves by the same amount, so the size stays as it was.
    const float left = std::round(dest.left * sx) / sx;
    const float top = std::round(dest.top * sy) / sy;
    dest.right += left - dest.left;
    dest.bottom += top - dest.top;
    dest.left = left;
    dest.top = top;
    // Compares the size on screen with the image's own, within half a pixel: 30 units at a scale
    // of 1.5 match an image 45 pixels wide, and nearest sampling then gives its pixels unchanged.
    if (std::fabs((dest.right - dest.left) * sx - item.image.width) < 0.5f &&
        std::fabs((dest.bottom - dest.top) * sy - item.image.height) < 0.5f) {
      point = true;
    }
  }
  record.scissor = ItemScissor(item);
  if (record.scissor.IsEmpty()) return;
  // Uses the destination before snapping. Snapping moves it by at most half a pixel, which the
  // margin in ItemReach covers.
  record.reach = ItemReach(item, record.scissor);
  record.type = DrawRecord::Type::Instanced;
  record.program = program;
  record.layout = p.instanceLayout.get();
  record.sampler = point ? p.pointSampler.get() : p.linearSampler.get();
  record.constants = OverlayConstants();
  record.constantsSize = sizeof(OverlaySceneConstants);
  record.first = static_cast<uint32_t>(instances_.size());
  OverlayInstance instance{{(dest.left + dest.right) * 0.5f, (dest.top + dest.bottom) * 0.5f,
                            (dest.right - dest.left) * 0.5f, (dest.bottom - dest.top) * 0.5f},
                           {}};
  SetColor(instance.color, item.color, opacity_);
  instances_.push_back(instance);
  record.count = 1;
  records_.push_back(record);
}

// Runs after the items, so these records are drawn on top of them: triangles first, then dots,
// then the image batches. Their colours are passed on as given; opacity_ scales the items alone.
void GlWindowSurface::RecordOverlay() {
  GlPipeline& p = device_->pipeline;
  if (!p.instanceLayout) return;
  const WindowRenderScene& s = *scene_;
  const RenderRectF whole{0, 0, static_cast<float>(s.width), static_cast<float>(s.height)};
  const PixelBox overlayBox = ScissorFromLogical(s.hasOverlayClip ? s.overlayClip : whole,
                                                 clientWidth_, clientHeight_, s.width, s.height);
  DrawRecord base;
  base.constants = OverlayConstants();
  base.constantsSize = sizeof(OverlaySceneConstants);
  base.scissor = overlayBox;
  base.reach = overlayBox;

  if (!s.triangleVertices.empty() && p.triangleLayout && p.triangleProgram.Get()) {
    DrawRecord record = base;
    record.type = DrawRecord::Type::Triangles;
    record.program = p.triangleProgram.Get();
    record.layout = p.triangleLayout.get();
    // The triangle clip replaces the overlay clip, it is not cut with it.
    if (s.hasTriangleClip) {
      record.scissor =
          ScissorFromLogical(s.triangleClip, clientWidth_, clientHeight_, s.width, s.height);
      record.reach = record.scissor;
    }
    record.first = static_cast<uint32_t>(triangles_.size());
    for (const SceneVertex& v : s.triangleVertices) {
      triangles_.push_back({v.x, v.y, {v.color.r, v.color.g, v.color.b, v.color.a}});
    }
    record.count = static_cast<uint32_t>(s.triangleVertices.size());
    if (!record.scissor.IsEmpty()) records_.push_back(record);
  }
  if (!s.dots.empty() && !overlayBox.IsEmpty() && p.dotProgram.Get()) {
    DrawRecord record = base;
    record.type = DrawRecord::Type::Instanced;
    record.program = p.dotProgram.Get();
    record.layout = p.instanceLayout.get();
    record.first = static_cast<uint32_t>(instances_.size());
    for (const SceneDot& d : s.dots) {
      instances_.push_back({{d.x, d.y, d.radius, d.radius + kDotSoftRim},
                            {d.color.r, d.color.g, d.color.b, d.color.a}});
    }
    record.count = static_cast<uint32_t>(s.dots.size());
    records_.push_back(record);
  }
  for (const SceneImageBatch& batch : s.imageBatches) {
    // One draw per batch, because a draw has a single texture. A batch whose texture is
    // unavailable is left out and the others still draw.
    if (batch.sprites.empty() || !p.spriteProgram || overlayBox.IsEmpty()) continue;
    const GLuint texture = device_->GetTexture(batch.image);
    if (!texture) continue;
    DrawRecord record = base;
    record.type = DrawRecord::Type::Instanced;
    record.program = p.spriteProgram.get();
    record.layout = p.instanceLayout.get();
    record.texture = texture;
    record.sampler = p.linearSampler.get();
    record.first = static_cast<uint32_t>(instances_.size());
    for (const SceneSprite& sprite : batch.sprites) {
      // The size is the full side, while an instance holds half extents: 16 gives 8.
      const float half = sprite.size * 0.5f;
      instances_.push_back({{sprite.x, sprite.y, half, half},
                            {sprite.color.r, sprite.color.g, sprite.color.b, sprite.color.a}});
    }
    record.count = static_cast<uint32_t>(batch.sprites.size());
    records_.push_back(record);
  }
}

void GlWindowSurface::Execute() {
  GlPipeline& p = device_->pipeline;
  GlDeviceState& d = *device_;
  // The device remembers what is bound, so consecutive frames of one surface skip these calls.
  // Code that binds another framebuffer or viewport has to keep the device's values in step.
  if (d.boundFramebuffer != framebuffer_.get()) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
    d.boundFramebuffer = framebuffer_.get();
  }
  if (d.viewportWidth != clientWidth_ || d.viewportHeight != clientHeight_) {
    glViewport(0, 0, clientWidth_, clientHeight_);
    d.viewportWidth = clientWidth_;
    d.viewportHeight = clientHeight_;
  }
  // Set once per device and relied on by later frames. Code that changes one of these settings
  // must restore it, as ApplyCorners does with the blend function.
  if (!d.drawState) {
    glClearColor(0, 0, 0, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_SCISSOR_TEST);
    d.drawState = true;
  }

  // One upload per buffer; nothing of an earlier frame is pending after its read-back.
  if (!constants_.empty() &&
      GlPipeline::Reserve(p.constants, &p.constantBytes, constants_.size())) {
    glNamedBufferSubData(p.constants.get(), 0, static_cast<GLsizeiptr>(constants_.size()),
                         constants_.data());
  } else if (!constants_.empty()) {
    // Records refer to the constants by offset, so without the buffer none of them can be drawn.
    // If the instances or triangles find no room, only the records of that type are skipped.
    records_.clear();
  }
  const bool haveInstances =
      instances_.empty() || GlPipeline::Reserve(p.instances, &p.instanceBytes,
                                                instances_.size() * sizeof(OverlayInstance));
  if (haveInstances && !instances_.empty()) {
    glNamedBufferSubData(p.instances.get(), 0,
                         static_cast<GLsizeiptr>(instances_.size() * sizeof(OverlayInstance)),
                         instances_.data());
  }
  const bool haveTriangles =
      triangles_.empty() || GlPipeline::Reserve(p.triangles, &p.triangleBytes,
                                                triangles_.size() * sizeof(TriangleVertex));
  if (haveTriangles && !triangles_.empty()) {
    glNamedBufferSubData(p.triangles.get(), 0,
                         static_cast<GLsizeiptr>(triangles_.size() * sizeof(TriangleVertex)),
                         triangles_.data());
  }

  const bool backdrop = HasBackdropTexture();
  backdropBoxes_ = 0;
  // A copy into the target after draws makes a software rasteriser finish those draws first: a
  // box over a kept backdrop that meets no other box takes it before anything is drawn.
  earlyBackdrops_.assign(boxes_.size(), 0);
  // These copies go directly into the target and are marked, so that the pass below does not copy
  // over draws.
  for (size_t i = 0; backdrop && i < boxes_.size() && i < plans_.size(); ++i) {
    if (plans_[i].kind != BoxPlan::Kind::Reuse) continue;
    bool alone = true;
    for (size_t j = 0; j < boxes_.size() && alone; ++j)
      alone = j == i || Meet(boxes_[i], boxes_[j]).IsEmpty();
    if (!alone) continue;
    CopyBands(boxes_[i], false);
    earlyBackdrops_[i] = 1;
  }
  // Each box is drawn again whole, so boxes that overlap give the same pixels. Boxes over a kept
  // backdrop go first: a backdrop made in this frame may overwrite one they take.
  for (const BoxPlan::Kind kind :
       {BoxPlan::Kind::Reuse, BoxPlan::Kind::Build, BoxPlan::Kind::Plain}) {
    for (size_t i = 0; i < boxes_.size(); ++i) {
      // A whole frame, or one without a usable footprint, has no plans. Its boxes take the default
      // plan and are drawn in the last pass.
      const BoxPlan plan = i < plans_.size() ? plans_[i] : BoxPlan{};
      if (plan.kind != kind) continue;
      const PixelBox& box = boxes_[i];
      // Clearing obeys the scissor, so it must be set to the box before glClear. DrawBox narrows
      // it for each record afterwards.
      Scissor(box);
      if (kind == BoxPlan::Kind::Reuse && backdrop) {
        if (!earlyBackdrops_[i]) CopyBands(box, false);
        ++backdropBoxes_;
        DrawBox(box, plan.last + 1, UINT32_MAX, haveInstances, haveTriangles);
      } else if (kind == BoxPlan::Kind::Build && backdrop) {
        uint32_t first = 0;
        // The base holds the items up to baseLast_. If the backdrop ends before that, the base
        // would put later items into it, so the box starts from a clear instead.
        if (baseUse_ == BaseUse::Take && plan.last >= baseLast_) {
          CopyBox(base_.get(), color_.get(), box);
          ++baseBoxes_;
          first = baseLast_ + 1;
        } else {
          glClear(GL_COLOR_BUFFER_BIT);
        }
        DrawBox(box, first, plan.last, haveInstances, haveTriangles);
        // Copied between the two halves of the drawing: the bands get the settled items without
        // those above them and without the corner mask.
        CopyBands(box, true);
        DrawBox(box, plan.last + 1, UINT32_MAX, haveInstances, haveTriangles);
      } else if (baseUse_ == BaseUse::Take) {
        CopyBox(base_.get(), color_.get(), box);
        ++baseBoxes_;
        DrawBox(box, baseLast_ + 1, UINT32_MAX, haveInstances, haveTriangles);
      } else if (baseUse_ == BaseUse::Make) {
        // A whole frame: its one box is the target.
        glClear(GL_COLOR_BUFFER_BIT);
        DrawBox(box, 0, baseLast_, haveInstances, haveTriangles);
        CopyBox(color_.get(), base_.get(), box);
        baseValid_ = true;
        DrawBox(box, baseLast_ + 1, UINT32_MAX, haveInstances, haveTriangles);
      } else {
        glClear(GL_COLOR_BUFFER_BIT);
        DrawBox(box, 0, UINT32_MAX, haveInstances, haveTriangles);
      }
      // Comes last and once per pass over a box. The corners multiply the pixels that are there,
      // so the box must have been cleared or copied anew before.
      ApplyCorners(box);
    }
  }
  if (!backdrop) backdrops_.clear();
}

// Rounds up so that the bands together reach the last row: with 8 bands, 1001 rows give a height
// of 126.
int32_t GlWindowSurface::BandHeight() const {
  return (targetHeight_ + kBackdropBands - 1) / kBackdropBands;
}

int32_t GlWindowSurface::BackdropBandsMade() const {
  int32_t made = 0;
  for (const zgl::Texture& band : bands_) made += band ? 1 : 0;
  return made;
}

// True when the bands under all rows of the box exist. The bottom edge is exclusive, hence the
// last row is bottom - 1; otherwise a box that ends on a band's edge would ask for the next band
// too.
bool GlWindowSurface::BandsMade(const PixelBox& box) const {
  const int32_t height = BandHeight();
  if (box.IsEmpty() || height <= 0) return false;
  for (int32_t band = box.top / height; band <= (box.bottom - 1) / height; ++band) {
    if (band >= static_cast<int32_t>(bands_.size()) || !bands_[band]) return false;
  }
  return true;
}

// Allocates bands on demand, just for the rows that planned backdrops cover. If a texture cannot
// be made it stops, and CommitBackdrops then turns the plans that lack a band into Plain ones.
void GlWindowSurface::MakeBackdropBands() {
  const int32_t height = BandHeight();
  if (height <= 0 || !bandsAllowed_) return;
  bands_.resize(kBackdropBands);
  for (const BoxPlan& plan : plans_) {
    if (plan.kind != BoxPlan::Kind::Build) continue;
    const PixelBox& area = made_[plan.made].area;
    if (area.IsEmpty()) continue;
    const int32_t first = area.top / height;
    const int32_t last = std::min((area.bottom - 1) / height, kBackdropBands - 1);
    for (int32_t band = first; band <= last; ++band) {
      if (bands_[band]) continue;
      zgl::Texture texture = zgl::MakeTexture(GL_TEXTURE_2D);
      if (!texture) return;
      glTextureStorage2D(texture.get(), 1, GL_RGBA8, targetWidth_, height);
      bands_[band] = std::move(texture);
    }
  }
}

// Splits the box at the band edges and copies each part. With a band height of 126, rows 100 to
// 300 become 100 to 126, 126 to 252 and 252 to 300, and the last part lies at rows 0 to 48 of band
// 2. The bands under the box must exist.
void GlWindowSurface::CopyBands(const PixelBox& box, bool intoBands) {
  const int32_t height = BandHeight();
  for (int32_t band = box.top / height; band <= (box.bottom - 1) / height; ++band) {
    const int32_t top = std::max(box.top, band * height);
    const int32_t bottom = std::min(box.bottom, (band + 1) * height);
    struct Place {
      GLuint texture;
      int32_t top;
    };
    const Place window{color_.get(), top};
    // Only the row is shifted; a band is as wide as the target, so the left edge is the same on
    // both sides.
    const Place kept{bands_[band].get(), top - band * height};
    const Place& from = intoBands ? window : kept;
    const Place& to = intoBands ? kept : window;
    glCopyImageSubData(from.texture, GL_TEXTURE_2D, 0, box.left, from.top, 0, to.texture,
                       GL_TEXTURE_2D, 0, box.left, to.top, 0, box.right - box.left, bottom - top,
                       1);
  }
}

// Replays the records whose item lies between the two indices, both included, in recorded order,
// cut to the box. It may return early when the program is ending; Present then finds givenUp_ set
// and discards the frame.
void GlWindowSurface::DrawBox(const PixelBox& box, uint32_t firstItem, uint32_t lastItem,
                              bool haveInstances, bool haveTriangles) {
  GlPipeline& p = device_->pipeline;
  {
    // What is bound is tracked within this call alone. Starting from nothing makes the first
    // record bind its own state, which is needed because ApplyCorners changes the program and the
    // layout between calls.
    GLuint program = 0;
    GLuint layout = 0;
    GLuint texture = 0;
    GLuint sampler = 0;
    // Starts at -1 because 0 is a valid offset.
    int64_t constants = -1;  // offset of the binding-0 record bound, and of the binding-1 one
    int64_t pixelConstants = -1;
    for (const DrawRecord& r : records_) {
      if (r.item < firstItem || r.item > lastItem) continue;
      if (r.type == DrawRecord::Type::Instanced && !haveInstances) continue;
      if (r.type == DrawRecord::Type::Triangles && !haveTriangles) continue;
      if (Meet(r.reach, box).IsEmpty()) continue;
      const PixelBox scissor = Meet(r.scissor, box);
      if (scissor.IsEmpty()) continue;
      // A program's first draw in a state compiles its code on a software rasteriser.
      if (EndAsked()) return;
      if (r.program != program) glUseProgram(program = r.program);
      if (r.layout != layout) glBindVertexArray(layout = r.layout);
      // Records of one kind share their binding-0 record (a record's offset gives its size).
      if (r.constants != constants) {
        glBindBufferRange(GL_UNIFORM_BUFFER, 0, p.constants.get(), r.constants, r.constantsSize);
        constants = r.constants;
      }
      if (r.pixelConstants >= 0 && r.pixelConstants != pixelConstants) {
        glBindBufferRange(GL_UNIFORM_BUFFER, 1, p.constants.get(), r.pixelConstants,
                          r.pixelConstantsSize);
        pixelConstants = r.pixelConstants;
      }
      if (r.texture && r.texture != texture) glBindTextureUnit(0, texture = r.texture);
      if (r.sampler && r.sampler != sampler) glBindSampler(0, sampler = r.sampler);
      Scissor(scissor);
      switch (r.type) {
        case DrawRecord::Type::Quad:
          glDrawArrays(GL_TRIANGLES, 0, 6);
          break;
        case DrawRecord::Type::Instanced:
          // All instances lie in one buffer, so the record's first index selects where its own
          // begin.
          glDrawArraysInstancedBaseInstance(GL_TRIANGLES, 0, 6, r.count, r.first);
          break;
        case DrawRecord::Type::Triangles:
          glDrawArrays(GL_TRIANGLES, r.first, r.count);
          break;
      }
    }
  }
}

// Rounds the window's corners within the box by scaling the pixels already there. The radius is
// scaled by the smaller axis ratio, and a radius that is 0, negative or NaN leaves the box as it
// is.
void GlWindowSurface::ApplyCorners(const PixelBox& box) {
  const float scale = std::min(clientHeight_ / static_cast<float>(std::max(scene_->height, 1)),
                               clientWidth_ / static_cast<float>(std::max(scene_->width, 1)));
  const float radius = scale * scene_->cornerRadius;
  GlPipeline& p = device_->pipeline;
  if (!(radius > 0) || !p.cornerProgram || EndAsked()) return;
  // Every channel is multiplied by the coverage of the rounded client rectangle; only the four
  // corner squares can hold coverage below 1. Only the pixels just drawn are multiplied.
  const int32_t side = static_cast<int32_t>(std::ceil(radius)) + 1;
  std::array<PixelBox, 4> corners{};
  size_t cornerCount = 0;
  // Squares that met or overlapped would multiply shared pixels twice, so the whole client is
  // taken as one box instead.
  if (side * 2 >= clientWidth_ || side * 2 >= clientHeight_) {
    corners[cornerCount++] = {0, 0, clientWidth_, clientHeight_};
  } else {
    for (int32_t y : {0, clientHeight_ - side}) {
      for (int32_t x : {0, clientWidth_ - side})
        corners[cornerCount++] = {x, y, x + side, y + side};
    }
  }
  bool bound = false;
  for (size_t i = 0; i < cornerCount; ++i) {
    const PixelBox at = Meet(corners[i], box);
    if (at.IsEmpty()) continue;
    // State is changed when the first corner is hit, so a box away from the corners costs no state
    // changes.
    if (!bound) {
      // The result is the pixel already there times the alpha the program puts out; the program's
      // colour is not used.
      glBlendFunc(GL_ZERO, GL_SRC_ALPHA);
      glUseProgram(p.cornerProgram.get());
      // Sets a uniform of the program in use, so it must follow glUseProgram.
      glUniform3f(0, static_cast<float>(clientWidth_), static_cast<float>(clientHeight_), radius);
      glBindVertexArray(p.mainLayout.get());
      bound = true;
    }
    Scissor(at);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  // Puts back the blending that Execute sets up just once; later draws would otherwise multiply
  // instead of blending over.
  if (bound) glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}
