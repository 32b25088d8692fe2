#pragma once
// GLSL 450 sources of the backend's built-in programs. Constant blocks keep the std140 layouts of
// GpuDraw (binding 0, 80 bytes), the skin-shader constants (binding 1, 160 bytes), OverlayScene
// (binding 0, 16 bytes) and VectorGradientData (binding 1, 736 bytes); the main vertex program's
// outputs sit at the locations skin pixel shaders are remapped to (TEXCOORD0 0, COLOR0 1,
// TEXCOORD1-3 2-4).

#include <string>

namespace glshaders {

extern const char kMainVertex[];
// Without its "#version" line: MASK_SHAPE (0 none, 1 circle, 2 rounded rectangle, 3 sector) and
// TEXTURED (0 or 1) are defined in front of it.
extern const char kMainPixelBody[];
extern const char kDotVertex[];
extern const char kDotPixel[];
extern const char kSpriteVertex[];
extern const char kSpritePixel[];
extern const char kMaskPixel[];
extern const char kTriangleVertex[];
extern const char kTrianglePixel[];
extern const char kRectVertex[];
extern const char kRectPixel[];
// The vector gradient program: VectorGradientData at binding 1. Its variants differ in
// FILL_DRIFT, STROKE_FIELD and STROKE_DRIFT (0 or 1), defined after the version line. With
// FLAT_FILL 1 it is paired with VectorVertexSource(), which hands it the fill's colours, else
// with kMainVertex.
extern const char kVectorPixel[];
std::string VectorVertexSource();
inline constexpr int kVectorVariantCount = 6;
// The variant of an item: bit 0 the fill drifts; then 0 for a stroke in the fill's colours (or no
// stroke at all), 2 for a stroke field of its own, 4 for one that drifts.
int VectorVariant(bool fillDrifts, bool strokeField, bool strokeDrifts);
// The defines of a variant, one per line.
const char* VectorVariantDefines(int variant);
// Full-target pass that multiplies every pixel by the coverage of the window's rounded corners.
extern const char kCornerVertex[];
extern const char kCornerPixel[];

}  // namespace glshaders
