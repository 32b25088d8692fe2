#pragma once
// Everything the OpenGL backend keeps per device: the context, the fixed pipeline objects, the
// texture cache keyed by image id, the skin-shader cache keyed by the identity of a shared source
// text with the disk cache settings, the creation time and the frame counter. UI thread only once
// the backend is adopted; no locks.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lib/gl/GlObjects.h"
#include "platform/gpu/GlContext.h"
#include "render/SceneImageRef.h"
#include "render/gpu/GlBuiltinShaders.h"
#include "render/gpu/GlPipeline.h"
#include "render/gpu/SkinShaderCompiler.h"

struct SceneItem;

// One uploaded image.
struct CachedTexture {
  zgl::Texture texture;
  uint64_t stamp = 0;
  uint64_t lastUsed = 0;  // frame counter of the last frame that used it
  int32_t width = 0;
  int32_t height = 0;
  uint8_t format = 0;  // PixelImageFormat
  std::weak_ptr<PixelImage> owner;
  std::weak_ptr<PixelImage> gpuOnlyImage;  // the image that gave its pixels up, if any
  bool keepWhileAlive = false;
  uint32_t keepAlive = 0;  // frames it may go unused
};

// One skin pixel shader, linked with the main vertex program; a failure is cached as no program.
// While its compile is under way the entry has no program and the job's id.
struct SkinShaderEntry {
  zgl::Program program;
  std::weak_ptr<const std::string> source;
  uint64_t lastUsed = 0;
  uint64_t pendingJob = 0;  // 0 when no compile is under way
  std::string name;         // the shader's name, for the messages
  std::string cacheKey;     // empty: no disk cache
  // Checked SPIR-V (compiled, or read from the disk cache) whose program is not linked yet.
  std::vector<uint32_t> readySpirv;
  bool readyFromDisk = false;
  int64_t compileNs = 0;    // wall time of the compile that gave readySpirv
  uint64_t firstFrame = 0;  // frame counter of the frame that met the source first
};

// Where the time of the last skin-shader build went (benchmarks report it).
struct SkinShaderTimings {
  bool fromDisk = false;
  int64_t compileNs = 0;  // HLSL to SPIR-V
  int64_t crossNs = 0;    // SPIR-V check and GLSL translation
  int64_t linkNs = 0;     // GL compile and link
};

// The images a window's last frame showed, by id and stamp, and that frame: their textures count
// as used in it, drawn or not. Kept by the window's surface, read by the purge.
struct ShownTextures {
  uint64_t frame = 0;
  std::vector<std::pair<uint64_t, uint64_t>> images;
};

class GlDeviceState {
 public:
  static constexpr int32_t kMaxTextureSide = 16384;
  static constexpr uint32_t kDefaultKeepFrames = 300;
  static constexpr uint64_t kSkinShaderKeepFrames = 1800;
  // Skin programs linked per frame; the others wait for the next frames (with a software
  // rasteriser a link and its first draw take a large part of a frame each).
  static constexpr uint32_t kSkinProgramsPerFrame = 1;

  GlDeviceState();
  // Makes the context current, marks GPU-only images of cached textures undrawable, releases
  // every object and then the context.
  ~GlDeviceState();
  GlDeviceState(const GlDeviceState&) = delete;
  GlDeviceState& operator=(const GlDeviceState&) = delete;

  // Makes the context current on the calling thread when it is not.
  bool EnsureCurrent();

  // The texture of an image, uploading it on first use; 0 when it cannot be drawn.
  GLuint GetTexture(const SceneImageRef& image);
  // Drops textures unused past their keep-alive (all with force), then expires skin shaders. The
  // images of every shown list count as used in its frame first.
  void PurgeTextures(bool force);
  // Marks the cached textures of a shown list used in its frame.
  void TouchShown(const ShownTextures& shown);
  // The skin program for an item's role shader, or 0 for the standard pixel program. A source
  // met for the first time (and not in the disk cache) is compiled in the background: 0 until
  // its result arrives, with skinShaderPending set. Programs are linked at most
  // kSkinProgramsPerFrame a frame and never in the frame that met the source first (not even
  // from the disk cache); one that must wait gives 0 with skinShaderDeferred set.
  GLuint SkinShader(const SceneItem& item);
  // Takes the background compiles that finished: their SPIR-V waits for its link, a failure is
  // reported and stored with its reason in the disk cache.
  void CollectSkinShaders();
  // A variant of the vector gradient program (glshaders::VectorVariant), each made on its first
  // use; 0 once any could not be made, which is tried once per device (vector items are then
  // drawn flat). Like the skin programs' links, none is made while the program is ending
  // (RenderEndAsked): 0 then, and the frame asking gives up.
  GLuint VectorShader(int variant);

  // Declared first: destroyed after every object made in it.
  std::unique_ptr<zgpu::GlContext> context;
  GlPipeline pipeline;
  std::unordered_map<uint64_t, CachedTexture> textures;
  std::vector<const ShownTextures*> shownLists;  // one per live window surface
  std::unordered_set<uint64_t> failedBc7;
  std::unordered_map<const std::string*, SkinShaderEntry> skinShaders;
  std::u16string shaderCacheFolder;  // empty: no disk cache
  std::string shaderCacheIdentity;   // empty: no disk cache
  int64_t creationNs = 0;            // clock time of creation; the shaders' time base
  uint64_t frameCounter = 0;         // advanced once per presented frame of any window
  SkinShaderTimings lastSkinShaderTimings;
  bool skinShaderPending = false;   // a frame drew without a shader whose compile is under way
  bool skinShaderDeferred = false;  // a frame drew without a shader whose link must wait
  SkinShaderCompiler shaderCompiler;
  uint8_t vectorShaderState = 0;  // 0 not tried, 1 ready, 2 failed
  // The framebuffer, viewport and fixed draw state (blend, scissor test, clear colour) a window
  // surface last set; frames set only what differs. Whoever else changes them resets drawState.
  GLuint boundFramebuffer = 0;
  int32_t viewportWidth = -1;
  int32_t viewportHeight = -1;
  bool drawState = false;
  std::array<zgl::Program, glshaders::kVectorVariantCount> vectorPrograms;  // by variant
  zgl::Shader vectorVertex;  // hands the fill's colours on; none where it cannot be built
  bool vectorVertexTried = false;
  const char* vectorPixelSource;  // the built-in source; tests may put another here first

 private:
  bool Upload(const SceneImageRef& image, CachedTexture* entry);
  bool BuildSkinProgram(const std::vector<uint32_t>& spirv, zgl::Program* program,
                        std::string* error);
  // Whether one more skin program may be linked in this frame (and counts it).
  bool TakeProgramBudget();
  // Links the entry's ready SPIR-V: a compiled one goes to the disk cache, a cached one that
  // fails is compiled again, a compiled one that fails is reported.
  void BuildReadyProgram(SkinShaderEntry& entry, const std::string& sourceText);
  // Logs and reports a failed shader; keep stores the reason in the disk cache.
  void ReportSkinShaderFailure(SkinShaderEntry& entry, const std::string& error, bool keep);

  uint64_t programBudgetFrame_ = 0;  // frame counter the count below belongs to
  uint32_t programsThisFrame_ = 0;

  std::vector<uint8_t> staging_;  // repacked rows of an upload
};
