/*
 * Builds the programs, vertex layouts, buffers, samplers and white texture that drawing relies on,
 * and reports built-in shaders that fail to compile or link. CreateMain has to run before
 * CreateOverlay, because the overlay's instance layout reuses the quad buffer made there. Some
 * programs are built during creation, while masked main programs and lazy overlay programs wait
 * for their first request and are attempted only once. Buffers grow through Reserve, which keeps
 * their GL names so that layouts already pointing at them stay valid.
 */
#include "render/gpu/GlPipeline.h"

#include <algorithm>

#include "foundation/RuntimeLog.h"
#include "platform/sys/System.h"
#include "render/RenderEnd.h"
#include "render/gpu/GlBuiltinShaders.h"

namespace {

// Smallest allocation made by Reserve, so small first requests do not cause a run of
// reallocations.
constexpr uint64_t kMinBufferBytes = 4096;
// Error code of a failed built-in compile in the log line (GL has no result codes of its own).
constexpr unsigned kCompileFailedCode = GL_INVALID_OPERATION;

// Six vertices of a unit square whose y axis points up: position x, y, then u, v.
constexpr float kQuad[6][4] = {
    {-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}, {-1, -1, 0, 0}, {1, 1, 1, 1}, {-1, 1, 0, 1},
};

}  // namespace

void ReportCompileFailure(const char* target, const std::string& detail) {
  const std::string text = detail.empty() ? std::string("unknown compile error") : detail;
  zsys::DebugOutput(text + "\n");
  RuntimeLog::Instance().Printf("ERROR DX11.shader compile failed target=%s hr=0x%08X detail=%s",
                                target, kCompileFailedCode, text.c_str());
}

namespace {

// Logs its own failure and returns a null shader, so callers only test the result and need not
// report again.
zgl::Shader Compile(GLenum stage, const char* source) {
  std::string log;
  zgl::Shader shader = zgl::CompileShader(stage, source, &log);
  if (!shader) ReportCompileFailure(stage == GL_VERTEX_SHADER ? "vs_4_0" : "ps_4_0", log);
  return shader;
}

// Each quad vertex is 16 bytes: position at offset 0 feeds attribute 0, and u, v at offset 8 feed
// attribute 1. Both read from binding 0, leaving binding 1 free for instance data.
void SetupQuadBinding(GLuint vao, GLuint quad) {
  glVertexArrayVertexBuffer(vao, 0, quad, 0, 16);
  glEnableVertexArrayAttrib(vao, 0);
  glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, 0);
  glVertexArrayAttribBinding(vao, 0, 0);
  glEnableVertexArrayAttrib(vao, 1);
  glVertexArrayAttribFormat(vao, 1, 2, GL_FLOAT, GL_FALSE, 8);
  glVertexArrayAttribBinding(vao, 1, 0);
}

// Edge clamping keeps linear filtering from blending in texels of the opposite side at the border.
// Neither filter passed in uses mipmaps, which suits textures with a single level.
zgl::Sampler MakeSampler(GLenum filter) {
  zgl::Sampler sampler = zgl::MakeSampler();
  if (!sampler) return sampler;
  glSamplerParameteri(sampler.get(), GL_TEXTURE_MIN_FILTER, filter);
  glSamplerParameteri(sampler.get(), GL_TEXTURE_MAG_FILTER, filter);
  glSamplerParameteri(sampler.get(), GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(sampler.get(), GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(sampler.get(), GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  return sampler;
}

}  // namespace

namespace {

zgl::Program LinkCompiled(const zgl::Shader& vertex, const zgl::Shader& pixel) {
  // A null shader was already reported by Compile, so this returns quietly instead of logging a
  // second, misleading link error.
  if (!vertex || !pixel) return zgl::Program();
  std::string log;
  zgl::Program program = zgl::LinkProgram(vertex, pixel, &log);
  if (!program) ReportCompileFailure("ps_4_0", log);
  return program;
}

zgl::Program Link(const zgl::Shader& vertex, const char* pixelSource) {
  return LinkCompiled(vertex, Compile(GL_FRAGMENT_SHADER, pixelSource));
}

// The version directive has to come before the defines. For textured 1 and mask 2 the body sees
// TEXTURED 1 and MASK_SHAPE 2.
std::string MainPixelSource(int textured, int mask) {
  return "#version 450\n#define TEXTURED " + std::to_string(textured) + "\n#define MASK_SHAPE " +
         std::to_string(mask) + "\n" + glshaders::kMainPixelBody;
}

}  // namespace

zgl::Program BuildProgram(const char* vertexSource, const char* pixelSource) {
  return Link(Compile(GL_VERTEX_SHADER, vertexSource), pixelSource);
}

// Grows to the largest of the request, 4096 and twice the old capacity: from 4096, a request for
// 5000 gives 8192 and one for 20000 gives 20000. Growing discards the old contents, so reserve
// before writing data that must survive.
bool GlPipeline::Reserve(const zgl::Buffer& buffer, uint64_t* capacity, uint64_t bytes) {
  if (!buffer) return false;
  if (*capacity >= bytes && *capacity > 0) return true;
  const uint64_t size = std::max({bytes, kMinBufferBytes, *capacity * 2});
  // Older errors are drained so that the check below speaks only for this allocation.
  while (glGetError() != GL_NO_ERROR) {
  }
  glNamedBufferData(buffer.get(), static_cast<GLsizeiptr>(size), nullptr, GL_STREAM_DRAW);
  // Capacity stays unchanged on failure, so the next call that needs more room tries again.
  if (glGetError() != GL_NO_ERROR) return false;
  *capacity = size;
  return true;
}

bool GlPipeline::CreateMain() {
  mainVertex = Compile(GL_VERTEX_SHADER, glshaders::kMainVertex);
  if (!mainVertex) return false;
  // Links both unmasked variants now, so a driver that cannot build them fails the backend at
  // creation rather than in the middle of a frame.
  for (const bool textured : {false, true}) {
    if (!MainProgram(textured, 0)) return false;
  }
  mainLayout = zgl::MakeVertexArray();
  quad = zgl::MakeBuffer();
  if (!mainLayout || !quad) return false;
  // Flags of 0 make the storage immutable and closed to later writes from the CPU; the quad is
  // fixed for the life of the device.
  glNamedBufferStorage(quad.get(), sizeof(kQuad), kQuad, 0);
  SetupQuadBinding(mainLayout.get(), quad.get());
  constants = zgl::MakeBuffer();
  // One record of each kind is 80 + 160 = 240 bytes, so the first allocation is the 4096 minimum.
  if (!Reserve(constants, &constantBytes, sizeof(GpuDrawConstants) + sizeof(SkinShaderConstants))) {
    return false;
  }
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &constantAlignment);
  // Record offsets must be multiples of this value. A driver reporting 4 is raised to 16, and one
  // reporting 256 stays at 256.
  constantAlignment = std::max<GLint>(constantAlignment, 16);
  GLint textureSide = 0;
  GLint viewport[2] = {0, 0};
  GLint framebuffer[2] = {0, 0};
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSide);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  glGetIntegerv(GL_MAX_FRAMEBUFFER_WIDTH, &framebuffer[0]);
  glGetIntegerv(GL_MAX_FRAMEBUFFER_HEIGHT, &framebuffer[1]);
  for (const GLint limit :
       {textureSide, viewport[0], viewport[1], framebuffer[0], framebuffer[1]}) {
    // Limits can only lower the default of 16384. A query that left 0 behind is skipped, as it
    // would otherwise shrink the side to nothing.
    if (limit > 0) maxTargetSide = std::min(maxTargetSide, limit);
  }
  linearSampler = MakeSampler(GL_LINEAR);
  pointSampler = MakeSampler(GL_NEAREST);
  if (!linearSampler || !pointSampler) return false;
  white = zgl::MakeTexture(GL_TEXTURE_2D);
  if (!white) return false;
  const uint8_t pixel[4] = {255, 255, 255, 255};
  glTextureStorage2D(white.get(), 1, GL_RGBA8, 1, 1);
  glTextureSubImage2D(white.get(), 0, 0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, pixel);
  cornerProgram = BuildProgram(glshaders::kCornerVertex, glshaders::kCornerPixel);
  return static_cast<bool>(cornerProgram);
}

GLuint GlPipeline::MainProgram(bool textured, int maskShape) {
  const int t = textured ? 1 : 0;
  // Keeps the index inside the array, which works because kMaskShapes is a power of two: shape 5
  // becomes 1.
  const int m = maskShape & (kMaskShapes - 1);
  // A failure is reported once and not tried again.
  if (!mainPrograms[t][m] && !mainTried[t][m]) {
    mainTried[t][m] = true;
    mainPrograms[t][m] = Link(mainVertex, MainPixelSource(t, m).c_str());
  }
  return mainPrograms[t][m].get();
}

// Ending leaves tried unset, so a refused call does not count as the one attempt. Missing source
// texts, before Prepare, are treated the same way.
GLuint LazyProgram::Get() {
  // The program is ending: nothing more is compiled (the frame asking gives up).
  if (!program && !tried && vertexSource && pixelSource && !RenderEndAsked()) {
    tried = true;
    program = BuildProgram(vertexSource, pixelSource);
  }
  return program.get();
}

bool GlPipeline::CreateOverlay() {
  struct Eager {
    zgl::Program* program;
    const char* vertex;
    const char* pixel;
  };
  struct Lazy {
    LazyProgram* program;
    const char* vertex;
    const char* pixel;
  };
  const Eager eager[] = {
      {&spriteProgram, glshaders::kSpriteVertex, glshaders::kSpritePixel},
      {&maskProgram, glshaders::kSpriteVertex, glshaders::kMaskPixel},
  };
  const Lazy lazy[] = {
      {&dotProgram, glshaders::kDotVertex, glshaders::kDotPixel},
      {&triangleProgram, glshaders::kTriangleVertex, glshaders::kTrianglePixel},
      {&rectProgram, glshaders::kRectVertex, glshaders::kRectPixel},
  };
  // Only stores the source texts, and runs before any step that can fail, so lazy programs remain
  // usable when a sprite or mask program does not build.
  for (const Lazy& step : lazy) step.program->Prepare(step.vertex, step.pixel);
  for (const Eager& step : eager) {
    *step.program = BuildProgram(step.vertex, step.pixel);
    if (!*step.program) return false;
  }
  instances = zgl::MakeBuffer();
  triangles = zgl::MakeBuffer();
  if (!Reserve(instances, &instanceBytes, kMinBufferBytes) ||
      !Reserve(triangles, &triangleBytes, kMinBufferBytes)) {
    return false;
  }
  instanceLayout = zgl::MakeVertexArray();
  if (!instanceLayout) return false;
  SetupQuadBinding(instanceLayout.get(), quad.get());
  // The layout holds the buffer by name, so it still works after Reserve enlarges the instance
  // buffer.
  glVertexArrayVertexBuffer(instanceLayout.get(), 1, instances.get(), 0, sizeof(OverlayInstance));
  // Divisor 1 advances binding 1 once per instance, while the quad at binding 0 advances per
  // vertex.
  glVertexArrayBindingDivisor(instanceLayout.get(), 1, 1);
  for (GLuint attrib : {2u, 3u}) {
    glEnableVertexArrayAttrib(instanceLayout.get(), attrib);
    // Four floats each: attribute 2 reads placement at offset 0 and attribute 3 reads colour at
    // 16, matching OverlayInstance.
    glVertexArrayAttribFormat(instanceLayout.get(), attrib, 4, GL_FLOAT, GL_FALSE,
                              attrib == 2 ? 0 : 16);
    glVertexArrayAttribBinding(instanceLayout.get(), attrib, 1);
  }
  triangleLayout = zgl::MakeVertexArray();
  if (!triangleLayout) return false;
  // This layout has no quad: the 24 byte vertices come straight from the triangle buffer.
  glVertexArrayVertexBuffer(triangleLayout.get(), 0, triangles.get(), 0, sizeof(TriangleVertex));
  glEnableVertexArrayAttrib(triangleLayout.get(), 0);
  glVertexArrayAttribFormat(triangleLayout.get(), 0, 2, GL_FLOAT, GL_FALSE, 0);
  glVertexArrayAttribBinding(triangleLayout.get(), 0, 0);
  glEnableVertexArrayAttrib(triangleLayout.get(), 1);
  // Colour follows the two position floats, hence offset 8.
  glVertexArrayAttribFormat(triangleLayout.get(), 1, 4, GL_FLOAT, GL_FALSE, 8);
  glVertexArrayAttribBinding(triangleLayout.get(), 1, 0);
  return true;
}
