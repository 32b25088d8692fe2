/*
 * Supplies the GLSL text of the built-in programs and assembles the vector gradient program's
 * vertex source and variant defines. Apart from the corner pass, the vertex stages place geometry
 * in logical window pixels with y down and convert it to clip space, where y points up. Colours
 * leave the pixel stages premultiplied: the dot and triangle programs multiply straight colours by
 * their alpha, while the others expect premultiplied input and only scale it. VectorVariant picks
 * an index and VectorVariantDefines turns it into the lines placed after the version line of
 * kVectorPixel. Locations and bindings are repeated by hand in each stage, so a change must be
 * made on both sides.
 */
#include "render/gpu/GlBuiltinShaders.h"

namespace glshaders {

// Scales a quad with corners at -1 and 1 by halfSize, turns it by rotation (x the cosine, y the
// sine) and moves it to center. With a logicalSize of 200 x 100, the point (50, 25) lands at clip
// (-0.5, 0.5). The mask position is taken before the turn, so a mask rotates with its item and its
// distances stay in logical pixels. inTexCoord.y is 1 at the top edge, which is why uvRect.w and
// uvRect.y are mixed in that order and the mask's y is negated.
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

// Pasted after the "#version" line, which GLSL wants ahead of any declaration. The two vec2 fill
// the 16 bytes of the block, so the buffer bound at 0 must hold both. ToClip flips y: with a
// logicalSize of 400 x 200, the point (100, 50) becomes (-0.5, 0.5).
#define ZELVO_OVERLAY_SCENE                                                                      \
  "layout(std140, binding = 0) uniform OverlayScene {\n"                                         \
  "  vec2 logicalSize;\n"                                                                        \
  "  vec2 pad;\n"                                                                                \
  "};\n"                                                                                         \
  "vec4 ToClip(vec2 p) {\n"                                                                      \
  "  return vec4(p.x / logicalSize.x * 2.0 - 1.0, 1.0 - p.y / logicalSize.y * 2.0, 0.0, 1.0);\n" \
  "}\n"

// Locations 0 and 1 describe a corner of the quad, 2 and 3 the instance. inPlacement.xy is the
// centre for each user; zw is the core and outer radius for dots, but the half width and half
// height for sprites and rectangles. Renumbering here changes all three vertex stages at once, and
// the vertex layout must follow.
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

// Distance is measured in units of the outer radius: 0 at the centre, 1 at the rim, and the quad's
// corners beyond that are discarded. Coverage is full up to the core and then falls linearly. With
// radii 3 and 4 the core ends at 0.75, so a pixel at 0.875 gets about half coverage. A core radius
// equal to the outer one gives a hard edge, and the tiny addend keeps the divisor above zero
// there. The straight colour is premultiplied on output.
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

// A zero or negative half extent becomes 0.001, so it neither collapses nor mirrors the quad. The
// vertical texture coordinate is flipped because inTexCoord.y is 1 at the top edge, while v 0 is
// to be sampled there.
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

// Nothing is multiplied by alpha here, so texture and colour must both be premultiplied. Fading a
// sprite to half therefore takes (0.5, 0.5, 0.5, 0.5), not an alpha of 0.5 alone.
const char kSpritePixel[] = R"(#version 450
layout(binding = 0) uniform sampler2D spriteTex;
layout(location = 0) in vec2 inTexCoord;
layout(location = 1) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(spriteTex, inTexCoord) * inColor; }
)";

// Only the red channel of the texture counts, as coverage. All four colour channels are scaled by
// it, which keeps a premultiplied colour premultiplied: coverage 0.5 turns (0.4, 0, 0, 0.8) into
// (0.2, 0, 0, 0.4).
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

// Vertices carry their own window position instead of an instance placement, and the colour sits
// at location 1 rather than 3, so this stage needs a different vertex layout from the instanced
// ones.
const char kTriangleVertex[] = "#version 450\n" ZELVO_OVERLAY_SCENE R"(
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main() {
  gl_Position = ToClip(inPosition);
  outColor = inColor;
}
)";

// Alpha is multiplied in after interpolation, so the vertices must carry straight colours. Halfway
// between opaque red and fully transparent blue the input is (0.5, 0, 0.5, 0.5) and the output
// (0.25, 0, 0.25, 0.5). Premultiplying at the vertices would give (0.5, 0, 0, 0.5) instead,
// without any blue.
const char kTrianglePixel[] = R"(#version 450
layout(location = 0) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(inColor.rgb * inColor.a, inColor.a); }
)";

// Placed like a sprite, from a centre and half extents, but the colour leaves at location 0
// because no texture coordinate is passed on. The sprite pixel program reads its colour at
// location 1 and so cannot follow this stage.
const char kRectVertex[] = "#version 450\n" ZELVO_OVERLAY_SCENE ZELVO_INSTANCE_INPUTS R"(
layout(location = 0) out vec4 outColor;
void main() {
  vec2 half_ = max(inPlacement.zw, vec2(0.001));
  vec2 local = vec2(inPosition.x * half_.x, -inPosition.y * half_.y);
  gl_Position = ToClip(inPlacement.xy + local);
  outColor = inColor;
}
)";

// Takes the colour as premultiplied already. kTrianglePixel has the same input, but in its place
// would apply alpha twice, darkening (0.5, 0, 0, 0.5) to (0.25, 0, 0, 0.5).
const char kRectPixel[] = R"(#version 450
layout(location = 0) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = inColor; }
)";

// Shape with a smooth 4 x 4 colour field, its stroke, an optional fill pattern and flowing colours.
// Each field is evaluated by one 16-point loop (drift mixes a point only with its grid neighbours),
// never by a 16 x 16 nesting, which would bloat the program and its compile.
#define ZELVO_VECTOR_DATA                                      \
  "layout(std140, binding = 1) uniform VectorGradientData {\n" \
  "  vec4 fieldColors[16];\n"                                  \
  "  vec4 strokeFieldColors[16];\n"                            \
  "  vec4 vectorOptions;\n"                                    \
  "  vec4 vectorGeometry;\n"                                   \
  "  vec4 vectorPattern;\n"                                    \
  "  vec4 vectorEnabled0;\n"                                   \
  "  vec4 vectorEnabled1;\n"                                   \
  "  vec4 vectorEnabled2;\n"                                   \
  "  vec4 vectorEnabled3;\n"                                   \
  "  vec4 vectorAlphaOptions;\n"                               \
  "  vec4 vectorStrokeOptions;\n"                              \
  "  vec4 vectorStrokeEnabled0;\n"                             \
  "  vec4 vectorStrokeEnabled1;\n"                             \
  "  vec4 vectorStrokeEnabled2;\n"                             \
  "  vec4 vectorStrokeEnabled3;\n"                             \
  "  vec4 vectorStrokeAlphaOptions;\n"                         \
  "};\n"

const char kVectorPixel[] = "#version 450\n" ZELVO_VECTOR_DATA R"(
layout(location = 2) in vec2 inMaskPosition;
layout(location = 3) in vec2 inMaskHalfSize;
layout(location = 0) out vec4 outColor;

// The variant's choices, set after the version line: whether the fill field drifts, whether the
// stroke has a field of its own and whether that drifts. Chosen per item rather than branched on,
// since llvmpipe runs both sides of every branch.
#ifndef FILL_DRIFT
#define FILL_DRIFT 0
#endif
#ifndef STROKE_FIELD
#define STROKE_FIELD 0
#endif
#ifndef STROKE_DRIFT
#define STROKE_DRIFT 0
#endif
// Whether the fill's colours come from the vertex stage as flat inputs: llvmpipe reads those once
// per block of pixels, where each read of the constants costs a checked load per pixel group.
#ifndef FLAT_FILL
#define FLAT_FILL 0
#endif
#if FLAT_FILL
layout(location = 5) flat in vec4 inFillColors[16];
#endif

// Smooth tent: 1 at its own grid point, 0 at the neighbours, no crease at cell borders.
float Hat(float t, float i) {
  float s = clamp(1.0 - abs(3.0 * t - i), 0.0, 1.0);
  return s * s * (3.0 - 2.0 * s);
}
vec4 Hats(float t) { return vec4(Hat(t, 0.0), Hat(t, 1.0), Hat(t, 2.0), Hat(t, 3.0)); }
float Mirror(float v) { return 1.0 - abs(fract(v * 0.5) * 2.0 - 1.0); }

#if FLAT_FILL
vec4 PointColor(bool stroke, int i) { return stroke ? strokeFieldColors[i] : inFillColors[i]; }
#else
vec4 PointColor(bool stroke, int i) { return stroke ? strokeFieldColors[i] : fieldColors[i]; }
#endif

// A point's colour drifting toward its horizontal and vertical neighbours; corners stay. Column
// and row are constants at every call, so every colour read has a fixed index.
vec4 FlowingColor(bool stroke, int c, int r, float phase) {
  float seed = float(r * 4 + c);
  float dx = sin(phase * (0.83 + fract(seed * 0.173) * 0.34) + seed * 2.399);
  float dy = sin(phase * (0.71 + fract(seed * 0.317) * 0.41) + seed * 1.417 + 1.2);
  bool edgeColumn = c == 0 || c == 3;
  bool edgeRow = r == 0 || r == 3;
  float amplitude = edgeColumn && edgeRow ? 0.0 : (edgeColumn || edgeRow ? 0.55 : 1.0);
  vec2 drift = vec2(dx, dy) * 0.28 * amplitude;
  float tx = clamp(abs(drift.x) / 0.28, 0.0, 1.0);
  float ty = clamp(abs(drift.y) / 0.28, 0.0, 1.0);
  vec4 own = PointColor(stroke, r * 4 + c);
  vec4 sideways = drift.x >= 0.0 ? PointColor(stroke, r * 4 + min(c + 1, 3))
                                 : PointColor(stroke, r * 4 + max(c - 1, 0));
  vec4 upDown = drift.y >= 0.0 ? PointColor(stroke, min(r + 1, 3) * 4 + c)
                               : PointColor(stroke, max(r - 1, 0) * 4 + c);
  return (mix(own, sideways, tx) + mix(own, upDown, ty)) * 0.5;
}

// The running sums of one field.
struct FieldSum {
  vec3 rgb;
  float alpha;
  float colorWeights;
  float alphaWeights;
};

struct FieldWeights {
  vec4 cx;  // colour tents across and up
  vec4 cy;
  vec4 ax;  // alpha tents
  vec4 ay;
  bool alphaFollows;
  float phase;
};

// Adds the point of column c and row r to the sums; stroke, drift, c and r are constants at
// every call.
void AddPoint(inout FieldSum s, bool stroke, bool drift, int c, int r, float enabled,
              FieldWeights w) {
  float on = enabled > 0.5 ? 1.0 : 0.0;
  float wc = w.cx[c] * w.cy[r] * on;
  float wa = w.ax[c] * w.ay[r] * on;
  vec4 point = PointColor(stroke, r * 4 + c);
  if (drift) {
    vec4 flowing = FlowingColor(stroke, c, r, w.phase);
    point = vec4(flowing.rgb, w.alphaFollows ? flowing.a : point.a);
  }
  s.rgb += point.rgb * wc;
  s.alpha += point.a * wa;
  s.colorWeights += wc;
  s.alphaWeights += wa;
}

// The four points of row r.
void AddRow(inout FieldSum s, bool stroke, bool drift, int r, vec4 enabled, FieldWeights w) {
  AddPoint(s, stroke, drift, 0, r, enabled.x, w);
  AddPoint(s, stroke, drift, 1, r, enabled.y, w);
  AddPoint(s, stroke, drift, 2, r, enabled.z, w);
  AddPoint(s, stroke, drift, 3, r, enabled.w, w);
}

// All sixteen points, row by row.
void AddPoints(inout FieldSum s, bool stroke, bool drift, FieldWeights w) {
  AddRow(s, stroke, drift, 0, stroke ? vectorStrokeEnabled0 : vectorEnabled0, w);
  AddRow(s, stroke, drift, 1, stroke ? vectorStrokeEnabled1 : vectorEnabled1, w);
  AddRow(s, stroke, drift, 2, stroke ? vectorStrokeEnabled2 : vectorEnabled2, w);
  AddRow(s, stroke, drift, 3, stroke ? vectorStrokeEnabled3 : vectorEnabled3, w);
}

// The field's premultiplied colour at b (0..1 across the shape, y up); drift is the variant's.
// The sixteen points are written out rather than looped over: llvmpipe then reads every colour at
// a fixed place.
vec4 FieldColor(bool stroke, bool drift, vec2 b, float flowOn, float alphaFollows, float speed,
                float angle, float seconds) {
  vec2 colorAt = b;
  if (flowOn > 0.5 && !drift) {
    vec2 v = b - vec2(cos(angle), sin(angle)) * (seconds * speed);
    colorAt = vec2(Mirror(v.x), Mirror(v.y));
  }
  vec2 alphaAt = alphaFollows > 0.5 ? colorAt : b;
  FieldWeights w = FieldWeights(Hats(colorAt.x), Hats(colorAt.y), Hats(alphaAt.x),
                                Hats(alphaAt.y), alphaFollows > 0.5,
                                seconds * speed * 6.28318530718);
  FieldSum s = FieldSum(vec3(0.0), 0.0, 0.0, 0.0);
  AddPoints(s, stroke, drift, w);
  if (s.colorWeights <= 0.00001 || s.alphaWeights <= 0.00001) return vec4(0.0);
  float alpha = s.alpha / s.alphaWeights;
  return vec4(s.rgb / s.colorWeights * alpha, alpha);
}

float RoundedBox(vec2 p, vec2 halfSize, float radius) {
  radius = clamp(radius, 0.0, min(halfSize.x, halfSize.y));
  vec2 q = abs(p) - (halfSize - radius);
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

float Coverage(float d, float e) { return 1.0 - smoothstep(-e * 0.5, e * 0.5, d); }

// Squares or dots on a fixed grid from the shape's top-left corner.
float PatternCoverage(vec2 at) {
  if (vectorPattern.x < 0.5) return 1.0;
  bool squares = vectorPattern.x < 1.5;
  float size = max(squares ? vectorPattern.y : vectorPattern.z, 0.0);
  if (size <= 0.001) return 0.0;
  float pitch = max(size + max(vectorPattern.w, 0.0), 0.001);
  vec2 u = mod(at, pitch) - pitch * 0.5;
  float d = (squares ? max(abs(u.x), abs(u.y)) : length(u)) - size * 0.5;
  return Coverage(d, max(fwidth(d), 0.5));
}

void main() {
  vec2 p = inMaskPosition;
  vec2 h = inMaskHalfSize;
  float seconds = vectorGeometry.z;
  vec2 b = vec2(clamp(p.x / max(2.0 * h.x, 0.0001) + 0.5, 0.0, 1.0),
                clamp(0.5 - p.y / max(2.0 * h.y, 0.0001), 0.0, 1.0));
  vec4 fill = FieldColor(false, FILL_DRIFT != 0, b, vectorOptions.y, vectorAlphaOptions.x,
                         vectorOptions.z, vectorOptions.w, seconds);
  vec4 stroke = fill;
#if STROKE_FIELD
  stroke = FieldColor(true, STROKE_DRIFT != 0, b, vectorStrokeOptions.y, vectorStrokeAlphaOptions.x,
                      vectorStrokeOptions.z, vectorStrokeOptions.w, seconds);
#endif

  vec2 halfSize = h;
  float radius = vectorGeometry.y;
  float shortHalf = min(h.x, h.y);
  if (vectorAlphaOptions.z > 0.5) {
    halfSize = vec2(shortHalf);
    radius = shortHalf;
  } else {
    radius = min(radius, shortHalf);
  }
  float outerDistance = RoundedBox(p, halfSize, radius);
  float e = max(fwidth(outerDistance), 0.75);
  float outer = Coverage(outerDistance, e);
  float width = clamp(vectorGeometry.x, 0.0, min(halfSize.x, halfSize.y));
  float inner = outer;
  if (width > 0.0) {
    inner = Coverage(RoundedBox(p, max(halfSize - width, 0.0), max(radius - width, 0.0)), e);
  }
  float border = clamp(outer - inner, 0.0, 1.0);
  float pattern = PatternCoverage(p + h);

  float opacity = vectorGeometry.w;
  if (vectorOptions.x > 1.5) {
    outColor = stroke * border * opacity;
  } else if (vectorOptions.x > 0.5) {
    vec4 fillLayer = fill * outer * pattern;
    vec4 borderLayer = stroke * border;
    outColor = (borderLayer + fillLayer * (1.0 - borderLayer.a)) * opacity;
  } else {
    outColor = fill * outer * pattern * opacity;
  }
}
)";

// Derives the stage from the text of kMainVertex, so position and mask outputs stay identical to
// those of the other items. Both insertions search for exact text, so reformatting kMainVertex can
// break them.
std::string VectorVertexSource() {
  std::string source(kMainVertex);
  // The declarations go in ahead of main, at global scope. If the searched text were missing,
  // insert would throw std::out_of_range. The array takes locations 5 to 20, clear of the outputs
  // at 0 to 4, and the block uses binding 1 beside GpuDraw at 0.
  source.insert(source.find("void main() {"),
                ZELVO_VECTOR_DATA "layout(location = 5) flat out vec4 outFillColors[16];\n");
  // The last brace closes main, even after the first insertion, whose own braces lie before it.
  // The copy loop thus becomes main's final statement.
  source.insert(source.rfind('}'),
                "  for (int i = 0; i < 16; ++i) outFillColors[i] = fieldColors[i];\n");
  return source;
}

// strokeDrifts counts only together with strokeField: (true, false, true) gives 1, (true, true,
// false) gives 3 and (true, true, true) gives 5. Results stay within 0 to 5, the indices of the
// defines table.
int VectorVariant(bool fillDrifts, bool strokeField, bool strokeDrifts) {
  return (fillDrifts ? 1 : 0) + (strokeField ? (strokeDrifts ? 4 : 2) : 0);
}

const char* VectorVariantDefines(int variant) {
  // The order must match the sums of VectorVariant: index 3 is 1 for the drifting fill plus 2 for
  // a still stroke field. The strings are static, so callers may keep the pointer.
  static const char* const kDefines[kVectorVariantCount] = {
      "#define FILL_DRIFT 0\n#define STROKE_FIELD 0\n#define STROKE_DRIFT 0\n",
      "#define FILL_DRIFT 1\n#define STROKE_FIELD 0\n#define STROKE_DRIFT 0\n",
      "#define FILL_DRIFT 0\n#define STROKE_FIELD 1\n#define STROKE_DRIFT 0\n",
      "#define FILL_DRIFT 1\n#define STROKE_FIELD 1\n#define STROKE_DRIFT 0\n",
      "#define FILL_DRIFT 0\n#define STROKE_FIELD 1\n#define STROKE_DRIFT 1\n",
      "#define FILL_DRIFT 1\n#define STROKE_FIELD 1\n#define STROKE_DRIFT 1\n"};
  // An index outside the table, such as -1 or 6, falls back to variant 0, a still fill with no
  // stroke field.
  return kDefines[variant >= 0 && variant < kVectorVariantCount ? variant : 0];
}

// Three vertices drawn without any vertex input: ids 0, 1 and 2 give (-1, -1), (3, -1) and (-1,
// 3). That single triangle covers the whole clip square, so the target has no inner diagonal edge.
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
#undef ZELVO_VECTOR_DATA
#undef ZELVO_INSTANCE_INPUTS

}  // namespace glshaders
