// The overlay of the UI script: the draw list of a frame turned into the scene's triangles, dots
// and sprite batches, clipped to the main window's content area; the sprite table and its shared
// images; the frame-timing line of paint.log.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/MemCategory.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Clock.h"
#include "render/WindowRenderScene.h"
#include "scripting/LuaUiScriptHostImpl.h"
#include "scripting/PaintLog.h"
#include "scripting/ScriptDisplayName.h"
#include "scripting/UiScriptApp.h"
#include "skin/SkinPackage.h"

namespace {

// Shorter lines are skipped, because BuildOverlay divides by the length to find the line's normal.
constexpr float kMinLineLength = 0.001f;
constexpr float kMinLineWidth = 0.5f;
constexpr float kMinBorder = 0.5f;
constexpr double kSlowFrameMs = 16;
constexpr uint64_t kSlowLineGapMs = 150;
constexpr uint64_t kLineGapMs = 500;
constexpr size_t kMaxNameBytes = 95;
constexpr size_t kMaxLineBytes = 255;
constexpr char kSpriteImageTag[] = "LuaSpriteGpu";
// Most triangle vertices an item of each kind adds (circle, line, rectangle, outline, triangle,
// quad, sprite), so the frame's triangle list grows once.
constexpr size_t kOverlayVertices[] = {0, 6, 6, 24, 3, 6, 0};

// Splits the rectangle along its diagonal from top left to bottom right. Here w and h are sizes,
// not a second corner. A size of zero or less adds nothing, and the outline case relies on that
// for its side strips.
void AddRectTriangles(WindowRenderScene& scene, float x, float y, float w, float h,
                      const RenderColorF& c) {
  if (w <= 0 || h <= 0 || c.a <= 0) return;
  scene.AddTriangle(x, y, x + w, y, x + w, y + h, c);
  scene.AddTriangle(x, y, x + w, y + h, x, y + h, c);
}

// Cuts UTF-8 text to at most n bytes without splitting a character.
void CutUtf8(std::string& text, size_t n) {
  if (text.size() <= n) return;
  // text[end] is the first byte to be dropped. While it is a continuation byte the cut moves back,
  // so the whole character goes. For example, "aé" is 3 bytes; cut to 2, the cut falls inside "é",
  // moves to 1 and leaves "a".
  size_t end = n;
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

}  // namespace

// Returns the insets as left, top, right, bottom, while the skin stores them as top, right,
// bottom, left. Negative values become 0. Without an app, a skin or the visual all four are 0,
// which BuildOverlay takes as the full window.
std::array<int, 4> LuaUiScriptHost::Impl::MainWindowBoard() const {
  SkinPackage* skin = app ? app->Skin() : nullptr;
  const SkinRoleVisual* window = skin ? skin->FindVisual("main.window") : nullptr;
  if (!window) return {0, 0, 0, 0};
  const auto& b = window->board;  // top, right, bottom, left
  return {std::max(b[3], 0), std::max(b[0], 0), std::max(b[1], 0), std::max(b[2], 0)};
}

void LuaUiScriptHost::Impl::EnsureSprites() {
  if (spritesGenerated) return;
  // Set before the work, so the sprite table is filled once. CloseState drops the images but
  // leaves this flag, so the next script's images are built from the same table.
  spritesGenerated = true;
  AddGeneratedSprites(sprites);
  AddFolderSprites(sprites, particlesFolder);
}

// Keeps spriteImages index for index with the sprite table, since draw items refer to sprites by
// that index. An empty sprite or a failed allocation leaves a null entry, which BuildOverlay
// skips; it is not tried again until CloseState resets spriteImagesBuilt.
void LuaUiScriptHost::Impl::EnsureSpriteImages() {
  if (spriteImagesBuilt) return;
  EnsureSprites();
  const std::vector<EffectSprite>& list = sprites.Sprites();
  spriteImages.resize(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const EffectSprite& s = list[i];
    if (s.width <= 0 || s.height <= 0 || s.pixels.empty()) continue;
    auto image = std::make_shared<PixelImage>(MemCategory::UiNode, kSpriteImageTag);
    if (!image->Allocate(s.width, s.height)) continue;
    // Copied row by row, because the source rows are packed at 4 bytes a pixel while the image's
    // rows lie stride bytes apart.
    for (int32_t row = 0; row < s.height; ++row) {
      std::memcpy(image->pixels + static_cast<size_t>(row) * image->stride,
                  s.pixels.data() + static_cast<size_t>(row) * s.width * 4,
                  static_cast<size_t>(s.width) * 4);
    }
    spriteImages[i] = std::move(image);
  }
  spriteImagesBuilt = true;
}

// Uses up the draw list that Tick left: the list is empty on every way out, so no item is painted
// twice. The timing line takes its count from commandCount, not from the list, and can therefore
// be written after the clear.
void LuaUiScriptHost::Impl::BuildOverlay(WindowRenderScene& scene, int width, int height) {
  const bool active = IsActive();
  if (!active || width <= 0 || height <= 0) {
    // prepareMs is above 0 only if the last Tick ran a script frame, so a skipped frame logs
    // nothing.
    if (active && prepareMs > 0) LogFrameTiming(0);
    drawList.clear();
    return;
  }
  if (drawList.empty()) {
    if (prepareMs > 0) LogFrameTiming(0);
    return;
  }

  const auto [left, top, right, bottom] = MainWindowBoard();
  RenderRectF clip{0, 0, static_cast<float>(width), static_cast<float>(height)};
  if (left != 0 || top != 0 || right != 0 || bottom != 0) {
    // The insets are limited to the window, and the far edges never fall before the near ones.
    // With width 100, left 80 and right 50, l is 80 and r is max(50, 80) = 80: an empty clip
    // rather than an inverted one.
    const int t = std::min(height, top);
    const int l = std::min(width, left);
    const int r = std::max(width - std::min(width, right), l);
    const int b = std::max(height - std::min(height, bottom), t);
    clip = {static_cast<float>(l), static_cast<float>(t), static_cast<float>(r),
            static_cast<float>(b)};
  }
  scene.overlayClip = clip;
  scene.hasOverlayClip = true;
  scene.triangleClip = clip;
  scene.hasTriangleClip = true;
  EnsureSpriteImages();
  ReserveTriangles(scene);

  constexpr float kByteScale = 1.0f / 255;
  for (const OverlayDrawItem& it : drawList) {
    // An alpha above 1 counts as 1. Items with no alpha get an all-zero colour; most cases below
    // drop them, while the triangle and quad cases hand them to the scene fully transparent.
    const bool invisible = it.alpha < 0 || std::min(it.alpha, 1.0f) <= 0;
    const RenderColorF c = invisible ? RenderColorF{0, 0, 0, 0}
                                     : RenderColorF{it.red * kByteScale, it.green * kByteScale,
                                                    it.blue * kByteScale, std::min(it.alpha, 1.0f)};
    switch (it.kind) {
      case kOverlayLine: {
        if (invisible) break;
        const float dx = it.x1 - it.x0;
        const float dy = it.y1 - it.y0;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length < kMinLineLength) break;
        // Half the width, laid out along the normal to both sides of the line. A line from (0, 0)
        // to (10, 0) of size 4 gives h = 2 and the normal (0, 2), so the quad spans y from -2 to
        // 2.
        const float h = std::max(it.size, kMinLineWidth) * 0.5f;
        const float nx = -dy / length * h;
        const float ny = dx / length * h;
        scene.AddQuad(it.x0 + nx, it.y0 + ny, it.x1 + nx, it.y1 + ny, it.x1 - nx, it.y1 - ny,
                      it.x0 - nx, it.y0 - ny, c);
        break;
      }
      case kOverlayFillRect:
        AddRectTriangles(scene, it.x0, it.y0, it.x1, it.y1, c);
        break;
      case kOverlayRectOutline: {
        // For rectangles and outlines x1 and y1 hold the width and height, not a corner.
        const float w = it.x1;
        const float h = it.y1;
        if (w <= 0 || h <= 0 || it.size <= 0 || invisible) break;
        const float b = std::max(it.size, kMinBorder);
        AddRectTriangles(scene, it.x0, it.y0, w, b, c);
        AddRectTriangles(scene, it.x0, it.y0 + h - b, w, b, c);
        // The side strips run between the top and bottom ones, so a translucent border is not
        // blended twice at the corners. At 100 by 50 with border 2 they are 46 high. In a box less
        // than two borders high the height turns negative and AddRectTriangles drops them.
        AddRectTriangles(scene, it.x0, it.y0 + b, b, h - 2 * b, c);
        AddRectTriangles(scene, it.x0 + w - b, it.y0 + b, b, h - 2 * b, c);
        break;
      }
      case kOverlayTriangle:
        scene.AddTriangle(it.x0, it.y0, it.x1, it.y1, it.x2, it.y2, c);
        break;
      case kOverlayQuad:
        scene.AddQuad(it.x0, it.y0, it.x1, it.y1, it.x2, it.y2, it.x3, it.y3, c);
        break;
      case kOverlaySprite: {
        if (it.sprite < 0 || static_cast<size_t>(it.sprite) >= spriteImages.size()) break;
        const std::shared_ptr<PixelImage>& image = spriteImages[static_cast<size_t>(it.sprite)];
        if (!image) break;
        const SceneImageRef ref = SceneImageRef::From(image);
        if (ref.id == 0 || ref.width <= 0 || ref.height <= 0 || it.size <= 0 || invisible) break;
        // Sprites that share an image go into one batch, found by the image's owner. The list A,
        // B, A becomes the batches A, A and B, so the order between different images is not kept.
        SceneImageBatch* batch = nullptr;
        for (SceneImageBatch& b : scene.imageBatches) {
          if (b.image.owner == image) {
            batch = &b;
            break;
          }
        }
        if (!batch) {
          scene.imageBatches.push_back({ref, {}});
          // Taken after push_back, which may move the batches and would leave an earlier pointer
          // dangling.
          batch = &scene.imageBatches.back();
        }
        // The scene tints sprites with premultiplied colours.
        batch->sprites.push_back({it.x0, it.y0, it.size, {c.r * c.a, c.g * c.a, c.b * c.a, c.a}});
        break;
      }
      case kOverlayCircle:
        if (it.size <= 0 || invisible) break;
        scene.dots.push_back({it.x0, it.y0, it.size, c});
        break;
      default:
        break;
    }
  }
  drawList.clear();
  if (prepareMs > 0) LogFrameTiming(0);
}

// Adds up the upper bounds from kOverlayVertices, whose order must follow the kind values. Two
// lines and an outline reserve 6 + 6 + 24 = 36 more vertices. The clamp keeps an unknown kind from
// reading outside the table.
void LuaUiScriptHost::Impl::ReserveTriangles(WindowRenderScene& scene) const {
  size_t vertices = 0;
  for (const OverlayDrawItem& it : drawList)
    vertices += kOverlayVertices[std::clamp(it.kind, 0, 6)];
  scene.triangleVertices.reserve(scene.triangleVertices.size() + vertices);
}

void LuaUiScriptHost::Impl::LogFrameTiming(double overlayMs) {
  const double total = prepareMs + overlayMs;
  const uint64_t now = static_cast<uint64_t>(zsys::Clock::Instance().NowMs());
  const bool slow = total >= kSlowFrameMs;
  // Slow frames ask for a slot with the shorter gap, so they can show up in the log more often
  // than ordinary ones.
  if (!TakePaintTimingSlot(now, slow ? kSlowLineGapMs : kLineGapMs)) return;
  std::string name = displayName;
  if (name.empty() && !path.empty()) {
    std::u16string stem = zfs::LastComponent(path);
    const size_t dot = stem.find_last_of(u'.');
    // A dot at the very start is kept, so ".lua" does not become an empty name.
    if (dot != std::u16string::npos && dot > 0) stem.resize(dot);
    name = WideToUtf8(stem);
  }
  name = ScriptDisplayName(name);
  // The name is cut before the line is put together: with at most 95 of 255 bytes taken by it, a
  // long name can't push the figures off the end.
  CutUtf8(name, kMaxNameBytes);
  std::string line = fmt::format(
      "[lua-ui] {} total={:.2f}ms prepare={:.2f}ms overlay={:.2f}ms "
      "cmds={}{}",
      name, total, prepareMs, overlayMs, commandCount, slow ? " SLOW" : "");
  CutUtf8(line, kMaxLineBytes);
  AppendPaintLog(line);
}
