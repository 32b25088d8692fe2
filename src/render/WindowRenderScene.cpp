#include "render/WindowRenderScene.h"

#include <algorithm>
#include <utility>

namespace {

constexpr float kFullSweep = 360.0f;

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

}  // namespace

void WindowRenderScene::Reset(int32_t w, int32_t h, uint8_t windowOpacity) {
  width = std::max(w, 0);
  height = std::max(h, 0);
  opacity = windowOpacity;
  cornerRadius = 0;
  items.clear();
  residentImages.clear();
  shaderStack.clear();
  dots.clear();
  imageBatches.clear();
  currentShader = SceneShaderState{};
  overlayClip = RenderRectF{};
  hasOverlayClip = false;
  triangleClip = RenderRectF{};
  hasTriangleClip = false;
  std::vector<SceneVertex>().swap(triangleVertices);
}

SceneItem& WindowRenderScene::Append(SceneItemKind kind, const RenderRectF& dest,
                                     const RenderRectF* clip, bool captureShader) {
  SceneItem& item = items.emplace_back();
  item.kind = kind;
  item.dest = dest;
  if (clip && !clip->IsEmpty()) {
    item.clip = *clip;
    item.hasClip = true;
  }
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
  item.color = RenderColorF{o, o, o, o};
  if (source) item.source = *source;
  item.rotation = rotation;
  item.image = image;
  item.pointSampling = pointSampling;
  item.mask = mask;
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
  if (currentShader.IsActive()) {
    for (const SceneRectInstance& r : rects) {
      const RenderRectF dest{r.centerX - r.halfWidth, r.centerY - r.halfHeight,
                             r.centerX + r.halfWidth, r.centerY + r.halfHeight};
      Append(SceneItemKind::SolidRect, dest, clip, true).color = r.color;
    }
    return;
  }
  SceneItem& item = Append(SceneItemKind::RectBatch, RenderRectF{}, clip, false);
  item.rects = std::move(rects);
}

void WindowRenderScene::FillVectorGradient(const RenderRectF& dest,
                                           const VectorGradientParams& params,
                                           const RenderRectF* clip) {
  if (dest.IsEmpty()) return;
  const bool fillVisible = AnyVisible(params.fillColors, params.fillEnabled);
  const bool strokeVisible = params.strokeUsesFillColors
                                 ? fillVisible
                                 : AnyVisible(params.strokeColors, params.strokeEnabled);
  const bool drawsFill = (params.paintMode == 0 || params.paintMode == 1) && fillVisible;
  const bool drawsStroke = params.paintMode != 0 && params.strokeWidth > 0 && strokeVisible;
  if (!drawsFill && !drawsStroke) return;
  SceneItem& item = Append(SceneItemKind::VectorGradient, dest, clip, false);
  item.color = RenderColorF{1, 1, 1, 1};
  item.vector = params;
}

void WindowRenderScene::AddTriangle(float x0, float y0, float x1, float y1, float x2, float y2,
                                    const RenderColorF& straightColor) {
  if (!(straightColor.a > 0)) return;
  triangleVertices.push_back(SceneVertex{x0, y0, straightColor});
  triangleVertices.push_back(SceneVertex{x1, y1, straightColor});
  triangleVertices.push_back(SceneVertex{x2, y2, straightColor});
}

void WindowRenderScene::AddQuad(float x0, float y0, float x1, float y1, float x2, float y2,
                                float x3, float y3, const RenderColorF& straightColor) {
  AddTriangle(x0, y0, x1, y1, x2, y2, straightColor);
  AddTriangle(x0, y0, x2, y2, x3, y3, straightColor);
}

void WindowRenderScene::PushShader(std::string name, std::shared_ptr<const std::string> source,
                                   const RenderRectF& rect,
                                   std::shared_ptr<const RoleShaderParamBlock> params) {
  shaderStack.push_back(std::move(currentShader));
  currentShader = SceneShaderState{std::move(params), std::move(name), std::move(source), rect};
}

void WindowRenderScene::PopShader() {
  if (shaderStack.empty()) {
    currentShader = SceneShaderState{};
    return;
  }
  currentShader = std::move(shaderStack.back());
  shaderStack.pop_back();
}
