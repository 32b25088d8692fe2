#include "render/gpu/GlBuiltinShaders.h"

namespace glshaders {

const char kMainVertex[] = R"(#version 450
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inTexCoord;
layout(std140, binding = 0) uniform GpuDraw {
  vec2 logicalSize;
  vec2 center;
  vec2 halfSize;
  vec2 rotation;
  vec4 color;
  vec4 uvRect;
  vec4 maskData;
};
layout(location = 0) out vec2 outTexCoord;
layout(location = 1) out vec4 outColor;
layout(location = 2) out vec2 outMaskPosition;
layout(location = 3) out vec2 outMaskHalfSize;
layout(location = 4) out vec4 outMaskData;
void main() {
  vec2 local = vec2(inPosition.x * halfSize.x, -inPosition.y * halfSize.y);
  vec2 turned = vec2(local.x * rotation.x - local.y * rotation.y,
                     local.x * rotation.y + local.y * rotation.x);
  vec2 logical = center + turned;
  gl_Position = vec4(logical.x / logicalSize.x * 2.0 - 1.0, 1.0 - logical.y / logicalSize.y * 2.0,
                     0.0, 1.0);
  outTexCoord = vec2(mix(uvRect.x, uvRect.z, inTexCoord.x), mix(uvRect.w, uvRect.y, inTexCoord.y));
  outColor = color;
  outMaskPosition = vec2((inTexCoord.x - 0.5) * halfSize.x * 2.0,
                         (0.5 - inTexCoord.y) * halfSize.y * 2.0);
  outMaskHalfSize = halfSize;
  outMaskData = maskData;
}
)";

// Compiled once per mask shape and texture use (MASK_SHAPE, TEXTURED defined before it): llvmpipe
// runs every branch of a divergent "if", so one program with all masks would shade each pixel
// through all of them.
const char kMainPixelBody[] = R"(
layout(binding = 0) uniform sampler2D imageTexture;
layout(location = 0) in vec2 inTexCoord;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec2 inMaskPosition;
layout(location = 3) in vec2 inMaskHalfSize;
layout(location = 4) in vec4 inMaskData;
layout(location = 0) out vec4 outColor;
float EdgeCoverage(float d) {
  float w = max(fwidth(d), 0.0001);
  return 1.0 - smoothstep(-w * 0.5, w * 0.5, d);
}
void main() {
#if TEXTURED
  vec4 color = texture(imageTexture, inTexCoord) * inColor;
#else
  vec4 color = inColor;
#endif
  float coverage = 1.0;
#if MASK_SHAPE == 1
  float radius = min(inMaskHalfSize.x, inMaskHalfSize.y);
  coverage = EdgeCoverage(length(inMaskPosition) - radius);
#elif MASK_SHAPE == 2
  float radius = clamp(inMaskData.y, 0.0, min(inMaskHalfSize.x, inMaskHalfSize.y));
  vec2 q = abs(inMaskPosition) - (inMaskHalfSize - radius);
  coverage = EdgeCoverage(length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius);
#elif MASK_SHAPE == 3
  float angle = degrees(atan(inMaskPosition.x, -inMaskPosition.y));
  float relative = mod(angle - inMaskData.y + 720.0, 360.0);
  float sweep = clamp(inMaskData.z, 0.0, 360.0);
  if (sweep <= 0.001) {
    coverage = 0.0;
  } else if (sweep < 359.999) {
    float w = max(fwidth(relative), 0.15);
    coverage = 1.0 - smoothstep(sweep - w * 0.5, sweep + w * 0.5, relative);
  }
#endif
  outColor = color * coverage;
}
)";

#define ZELVO_OVERLAY_SCENE                                                                      \
  "layout(std140, binding = 0) uniform OverlayScene {\n"                                         \
  "  vec2 logicalSize;\n"                                                                        \
  "  vec2 pad;\n"                                                                                \
  "};\n"                                                                                         \
  "vec4 ToClip(vec2 p) {\n"                                                                      \
  "  return vec4(p.x / logicalSize.x * 2.0 - 1.0, 1.0 - p.y / logicalSize.y * 2.0, 0.0, 1.0);\n" \
  "}\n"

#define ZELVO_INSTANCE_INPUTS                   \
  "layout(location = 0) in vec2 inPosition;\n"  \
  "layout(location = 1) in vec2 inTexCoord;\n"  \
  "layout(location = 2) in vec4 inPlacement;\n" \
  "layout(location = 3) in vec4 inColor;\n"

const char kDotVertex[] = "#version 450\n" ZELVO_OVERLAY_SCENE ZELVO_INSTANCE_INPUTS R"(
layout(location = 0) out vec2 outTexCoord;
layout(location = 1) out vec4 outColor;
layout(location = 2) out vec4 outMetrics;
void main() {
  float soft = max(inPlacement.w, 0.001);
  vec2 local = vec2(inPosition.x * soft, -inPosition.y * soft);
  gl_Position = ToClip(inPlacement.xy + local);
  outTexCoord = inTexCoord;
  outColor = inColor;
  outMetrics = inPlacement;
}
)";

const char kDotPixel[] = R"(#version 450
layout(location = 0) in vec2 inTexCoord;
layout(location = 1) in vec4 inColor;
layout(location = 2) in vec4 inMetrics;
layout(location = 0) out vec4 outColor;
void main() {
  vec2 d = (inTexCoord - 0.5) * 2.0;
  float dist = length(d);
  if (dist >= 1.0) discard;
  float core = inMetrics.z / max(inMetrics.w, 0.001);
  float cover = dist <= core ? 1.0 : 1.0 - (dist - core) / (1.0 - core + 0.000001);
  cover = clamp(cover, 0.0, 1.0) * inColor.a;
  outColor = vec4(inColor.rgb * cover, cover);
}
)";

const char kSpriteVertex[] = "#version 450\n" ZELVO_OVERLAY_SCENE ZELVO_INSTANCE_INPUTS R"(
layout(location = 0) out vec2 outTexCoord;
layout(location = 1) out vec4 outColor;
void main() {
  vec2 half_ = max(inPlacement.zw, vec2(0.001));
  vec2 local = vec2(inPosition.x * half_.x, -inPosition.y * half_.y);
  gl_Position = ToClip(inPlacement.xy + local);
  outTexCoord = vec2(inTexCoord.x, 1.0 - inTexCoord.y);
  outColor = inColor;
}
)";

const char kSpritePixel[] = R"(#version 450
layout(binding = 0) uniform sampler2D spriteTex;
layout(location = 0) in vec2 inTexCoord;
layout(location = 1) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(spriteTex, inTexCoord) * inColor; }
)";

const char kMaskPixel[] = R"(#version 450
layout(binding = 0) uniform sampler2D maskTex;
layout(location = 0) in vec2 inTexCoord;
layout(location = 1) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main() {
  float coverage = texture(maskTex, inTexCoord).r;
  outColor = vec4(inColor.rgb * coverage, inColor.a * coverage);
}
)";

const char kTriangleVertex[] = "#version 450\n" ZELVO_OVERLAY_SCENE R"(
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main() {
  gl_Position = ToClip(inPosition);
  outColor = inColor;
}
)";

const char kTrianglePixel[] = R"(#version 450
layout(location = 0) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(inColor.rgb * inColor.a, inColor.a); }
)";

const char kRectVertex[] = "#version 450\n" ZELVO_OVERLAY_SCENE ZELVO_INSTANCE_INPUTS R"(
layout(location = 0) out vec4 outColor;
void main() {
  vec2 half_ = max(inPlacement.zw, vec2(0.001));
  vec2 local = vec2(inPosition.x * half_.x, -inPosition.y * half_.y);
  gl_Position = ToClip(inPlacement.xy + local);
  outColor = inColor;
}
)";

const char kRectPixel[] = R"(#version 450
layout(location = 0) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = inColor; }
)";

const char kCornerVertex[] = R"(#version 450
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID >> 1) * 4 - 1));
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// targetSize.xy: target pixels; targetSize.z: corner radius in pixels.
const char kCornerPixel[] = R"(#version 450
layout(location = 0) uniform vec3 targetSize;
layout(location = 0) out vec4 outColor;
void main() {
  vec2 halfSize = targetSize.xy * 0.5;
  float radius = clamp(targetSize.z, 0.0, min(halfSize.x, halfSize.y));
  vec2 q = abs(gl_FragCoord.xy - halfSize) - (halfSize - radius);
  float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
  float coverage = clamp(0.5 - d, 0.0, 1.0);
  outColor = vec4(coverage);
}
)";

#undef ZELVO_OVERLAY_SCENE
#undef ZELVO_INSTANCE_INPUTS

}  // namespace glshaders
