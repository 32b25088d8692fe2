#pragma once
// The fixed GPU objects the frame passes draw with: the built-in programs, vertex layouts, the
// quad, constant and instance buffers, samplers and the white texture. Made once per device on the
// thread that has the context current.

#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/gl/GlObjects.h"

// std140 mirror of the main constant block.
struct GpuDrawConstants {
  float logicalSize[2];
  float center[2];
  float halfSize[2];
  float rotation[2];  // cosine, sine
  float color[4];     // premultiplied
  float uvRect[4];    // left, top, right, bottom
  float maskData[4];  // shape, value 1, value 2, 0
};
static_assert(sizeof(GpuDrawConstants) == 80);

// std140 mirror of the constants every skin pixel shader receives at binding 1.
struct SkinShaderConstants {
  float targetSize[2];
  float rectSize[2];
  float rectOrigin[2];
  float timeSeconds;
  float opacity;
  float params[8][4];
};
static_assert(sizeof(SkinShaderConstants) == 160);

// std140 mirror of VectorGradientData, the vector program's constants at binding 1: the fill and
// stroke colour fields (straight alpha, index = row x 4 + column, row 0 at the bottom) and the
// shape's settings as floats.
struct VectorGradientData {
  float fieldColors[16][4];
  float strokeFieldColors[16][4];
  float vectorOptions[4];   // paint mode, fill flow, flow speed x 0.01, flow angle in radians
  float vectorGeometry[4];  // stroke width, corner radius (both x g), seconds, window opacity
  float vectorPattern[4];   // pattern, square size, dot size, gap (sizes x g)
  float vectorEnabled[4][4];
  float vectorAlphaOptions[4];   // fill alpha follows flow, fill flow style, ellipse, 0
  float vectorStrokeOptions[4];  // stroke uses fill, stroke flow, speed x 0.01, angle in radians
  float vectorStrokeEnabled[4][4];
  float vectorStrokeAlphaOptions[4];  // stroke alpha follows flow, stroke flow style, 0, 0
};
static_assert(sizeof(VectorGradientData) == 736);
static_assert(offsetof(VectorGradientData, vectorOptions) == 512);
static_assert(offsetof(VectorGradientData, vectorEnabled) == 560);
static_assert(offsetof(VectorGradientData, vectorAlphaOptions) == 624);
static_assert(offsetof(VectorGradientData, vectorStrokeEnabled) == 656);
static_assert(offsetof(VectorGradientData, vectorStrokeAlphaOptions) == 720);

struct OverlaySceneConstants {
  float logicalSize[2];
  float pad[2];
};
static_assert(sizeof(OverlaySceneConstants) == 16);

// One instance of the dot, sprite and rectangle programs: placement, then colour.
struct OverlayInstance {
  float placement[4];
  float color[4];
};
static_assert(sizeof(OverlayInstance) == 32);

// One vertex of the triangle program: position, straight colour.
struct TriangleVertex {
  float x;
  float y;
  float color[4];
};
static_assert(sizeof(TriangleVertex) == 24);

// A built-in program compiled and linked at its first use: llvmpipe keeps memory for each compiled
// shader and each linked program, and a skin may never draw with it.
struct LazyProgram {
  const char* vertexSource = nullptr;  // static texts
  const char* pixelSource = nullptr;
  zgl::Program program;
  bool tried = false;

  void Prepare(const char* vertex, const char* pixel) {
    vertexSource = vertex;
    pixelSource = pixel;
  }
  // The program, made on the first call; 0 when that failed (reported once, never retried), or
  // while the program is ending (RenderEndAsked, made by a later call). Runs with the context
  // current, on the UI thread.
  GLuint Get();
  bool Linked() const { return static_cast<bool>(program); }
};

struct GlPipeline {
  // Main objects: a failure among them fails the backend.
  static constexpr int kMaskShapes = 4;

  zgl::Shader mainVertex;  // kept to link skin pixel shaders against
  // The main pixel program by texture use (0 colour only, 1 sampled) and mask shape. The two
  // without a mask are made and checked at the start; a masked one is compiled and linked when an
  // item first needs it (llvmpipe keeps memory per compiled shader and linked program, and a skin
  // draws few of the masks).
  zgl::Program mainPrograms[2][kMaskShapes];
  bool mainTried[2][kMaskShapes] = {};
  zgl::VertexArray mainLayout;  // the quad at binding 0
  zgl::Buffer quad;
  zgl::Buffer constants;  // per-frame constant records, bound by range
  zgl::Sampler linearSampler;
  zgl::Sampler pointSampler;
  zgl::Texture white;
  zgl::Program cornerProgram;
  GLint constantAlignment = 256;
  // The largest side of a window's colour target: the smallest of the texture, viewport and
  // framebuffer limits of the context.
  GLint maxTargetSide = 16384;

  // Overlay objects: a missing one makes only its drawing path draw nothing. The sprite and mask
  // programs draw text and images and are made at the start; the others when first drawn.
  LazyProgram dotProgram;
  zgl::Program spriteProgram;
  zgl::Program maskProgram;
  LazyProgram triangleProgram;
  LazyProgram rectProgram;
  zgl::VertexArray instanceLayout;  // quad at binding 0, instances at binding 1
  zgl::VertexArray triangleLayout;
  zgl::Buffer instances;
  zgl::Buffer triangles;

  // Capacities of the growing buffers in bytes; they grow and never shrink.
  uint64_t constantBytes = 0;
  uint64_t instanceBytes = 0;
  uint64_t triangleBytes = 0;

  // Makes the main objects in order; false at the first failure.
  bool CreateMain();
  // Makes the overlay programs, layouts and buffers; false at the first failure (objects already
  // made stay). Callers ignore the result.
  bool CreateOverlay();
  // The main program for an item (made here on its first use; 0 when that failed): fills need
  // no texture (a white texel changes nothing). Runs with the context current.
  GLuint MainProgram(bool textured, int maskShape);
  bool MainProgramLinked(bool textured, int maskShape) const {
    return static_cast<bool>(mainPrograms[textured ? 1 : 0][maskShape & (kMaskShapes - 1)]);
  }
  // Makes sure a growing buffer holds at least bytes (at least 4096), keeping its name.
  static bool Reserve(const zgl::Buffer& buffer, uint64_t* capacity, uint64_t bytes);
};

// Sends a built-in program's compile or link failure to the debugger output and the runtime log.
void ReportCompileFailure(const char* target, const std::string& detail);

// Compiles and links one built-in program. A failure sends the compiler's text to the debugger
// output and the runtime log; the result is then null.
zgl::Program BuildProgram(const char* vertexSource, const char* pixelSource);
