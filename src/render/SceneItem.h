#pragma once
// One draw item of a window's render scene and the records it carries.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/RenderRectF.h"
#include "render/RoleShaderParamBlock.h"
#include "render/SceneImageRef.h"

enum class SceneItemKind : uint8_t {
  SolidRect = 0,
  Image = 1,
  TintedImage = 2,  // a coverage or colour image multiplied by a colour (text)
  RectBatch = 3,
  VectorGradient = 4,
};

enum class MaskShape : uint8_t {
  None = 0,
  Circle = 1,       // radius = half the shorter side of the destination
  RoundedRect = 2,  // mask value 1 = corner radius
  Sector = 3,       // mask value 1 = start degrees (0 at the top, clockwise), value 2 = sweep
};

// One rectangle of a batch: centre, half size and premultiplied colour.
struct SceneRectInstance {
  float centerX = 0;
  float centerY = 0;
  float halfWidth = 0;
  float halfHeight = 0;
  RenderColorF color;
};

// The per-item form of a visual's vector paint, read by the vector shader.
struct VectorGradientParams {
  static constexpr int kPointCount = 16;  // 4 x 4 control points, row by row

  std::array<RenderColorF, kPointCount> fillColors{};  // straight alpha
  std::array<bool, kPointCount> fillEnabled = AllOn();
  std::array<RenderColorF, kPointCount> strokeColors{};  // straight alpha
  std::array<bool, kPointCount> strokeEnabled = AllOn();
  int32_t paintMode = 0;  // 0 fill, 1 fill and stroke, 2 stroke only
  int32_t pattern = 0;    // 0 solid, 1 squares, 2 dots
  float squareSize = 8;
  float dotSize = 8;
  float patternGap = 4;
  bool fillFlow = false;
  bool fillAlphaFollowsFlow = true;
  int32_t fillFlowStyle = 0;  // 0 scroll, 1 drift
  float fillFlowSpeed = 10;
  float fillFlowAngle = 0;
  bool strokeUsesFillColors = true;
  bool strokeFlow = false;
  bool strokeAlphaFollowsFlow = true;
  int32_t strokeFlowStyle = 0;
  float strokeFlowSpeed = 10;
  float strokeFlowAngle = 0;
  float strokeWidth = 1;
  float cornerRadius = 0;
  int32_t ellipse = 0;  // non-zero: a circle of the shorter side

 private:
  static constexpr std::array<bool, kPointCount> AllOn() {
    std::array<bool, kPointCount> on{};
    for (bool& b : on) b = true;
    return on;
  }
};

struct SceneItem {
  SceneItemKind kind = SceneItemKind::SolidRect;
  RenderRectF dest;
  RenderRectF source;  // image pixels; empty means the whole image
  RenderRectF clip;
  bool hasClip = false;
  float rotation = 0;  // degrees about the centre of dest
  RenderColorF color;  // premultiplied
  SceneImageRef image;
  bool pointSampling = false;
  MaskShape mask = MaskShape::None;
  float maskValue1 = 0;
  float maskValue2 = 0;
  std::string shaderName;
  std::shared_ptr<const std::string> shaderSource;  // empty: no role shader
  std::shared_ptr<const RoleShaderParamBlock> shaderParams;
  RenderRectF shaderRect;  // empty means dest
  std::vector<SceneRectInstance> rects;
  VectorGradientParams vector;

  // The item's fingerprints as a footprint took them (WindowRenderScene::TakeFootprint); both 0
  // until then. They go with the item: a frame that carries the item over unchanged from the
  // frame before (a kept frame) does not hash it again. Whoever changes an item after its
  // footprint was taken clears them.
  mutable uint64_t printedHash = 0;
  mutable uint64_t printedStem = 0;
};
