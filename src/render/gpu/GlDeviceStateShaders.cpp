// Skin pixel shaders of the device state: the memory cache per shared source text, the disk cache
// of checked SPIR-V, and the build of a program from SPIR-V.

#include <cstring>

#include "foundation/RuntimeLog.h"
#include "platform/gpu/HlslCompiler.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"
#include "render/RenderEnd.h"
#include "render/SceneItem.h"
#include "render/gpu/GlBuiltinShaders.h"
#include "render/gpu/GlDeviceState.h"
#include "render/gpu/ShaderDiskCache.h"

namespace {

constexpr char kDefaultSourceName[] = "skin-shader.hlsl";
constexpr char kFallbackPrefix[] = "Zelvo skin shader fallback: ";

enum VectorShaderState : uint8_t { kVectorNotTried = 0, kVectorReady = 1, kVectorFailed = 2 };

int64_t Now() { return zsys::Clock::Instance().NowNs(); }

}  // namespace

bool GlDeviceState::BuildSkinProgram(const std::vector<uint32_t>& spirv, zgl::Program* program,
                                     std::string* error) {
  const int64_t start = Now();
  std::string glsl;
  if (!zgpu::CheckSkinSpirv(spirv, error) || !zgpu::SpirvToGlsl(spirv, &glsl, error)) {
    lastSkinShaderTimings.crossNs = Now() - start;
    return false;
  }
  const int64_t crossed = Now();
  lastSkinShaderTimings.crossNs = crossed - start;
  zgl::Shader pixel = zgl::CompileShader(GL_FRAGMENT_SHADER, glsl.c_str(), error);
  if (pixel) *program = zgl::LinkProgram(pipeline.mainVertex, pixel, error);
  lastSkinShaderTimings.linkNs = Now() - crossed;
  return pixel && *program;
}

bool GlDeviceState::TakeProgramBudget() {
  if (programBudgetFrame_ != frameCounter) {
    programBudgetFrame_ = frameCounter;
    programsThisFrame_ = 0;
  }
  if (programsThisFrame_ >= kSkinProgramsPerFrame) return false;
  ++programsThisFrame_;
  return true;
}

void GlDeviceState::BuildReadyProgram(SkinShaderEntry& entry, const std::string& sourceText) {
  std::vector<uint32_t> spirv = std::move(entry.readySpirv);
  entry.readySpirv.clear();
  const bool fromDisk = entry.readyFromDisk;
  entry.readyFromDisk = false;
  std::string error;
  if (BuildSkinProgram(spirv, &entry.program, &error)) {
    const std::string_view payload(reinterpret_cast<const char*>(spirv.data()), spirv.size() * 4);
    if (fromDisk) {
      lastSkinShaderTimings.fromDisk = true;
      RuntimeLog::Instance().Printf("[shader-cache] hit key=%s bytes=%zu", entry.cacheKey.c_str(),
                                    payload.size());
      return;
    }
    const bool saved =
        !entry.cacheKey.empty() && StoreCachedShader(shaderCacheFolder, entry.cacheKey, payload);
    RuntimeLog::Instance().Printf(
        "[shader-cache] compiled key=%s ms=%lld bytes=%zu saved=%d", entry.cacheKey.c_str(),
        static_cast<long long>(entry.compileNs / 1000000), payload.size(), saved ? 1 : 0);
    return;
  }
  entry.program.reset();
  if (fromDisk) {
    // A cached payload that fails any check is a miss: the source is compiled again.
    const std::string sourceName = entry.name.empty() ? kDefaultSourceName : entry.name;
    entry.pendingJob = shaderCompiler.Submit(sourceText, sourceName);
    skinShaderPending = true;
    return;
  }
  ReportSkinShaderFailure(entry, error, true);
}

void GlDeviceState::ReportSkinShaderFailure(SkinShaderEntry& entry, const std::string& error,
                                            bool keep) {
  const bool saved = keep && !entry.cacheKey.empty() &&
                     StoreCachedShaderFailure(shaderCacheFolder, entry.cacheKey, error);
  RuntimeLog::Instance().Printf("[shader-cache] failed key=%s name=%s saved=%d: %s",
                                entry.cacheKey.c_str(), entry.name.c_str(), saved ? 1 : 0,
                                error.c_str());
  zsys::DebugOutput(std::string(kFallbackPrefix) + entry.name + "\n");
  if (!error.empty()) zsys::DebugOutput(error);
}

GLuint GlDeviceState::SkinShader(const SceneItem& item) {
  if (!item.shaderSource || item.shaderSource->empty()) return 0;
  CollectSkinShaders();
  const std::string* text = item.shaderSource.get();
  auto it = skinShaders.find(text);
  if (it != skinShaders.end() && it->second.source.lock().get() != text) {
    skinShaders.erase(it);  // the text behind the entry died; its address is reused
    it = skinShaders.end();
  }
  if (it == skinShaders.end()) {
    SkinShaderEntry entry;
    entry.source = item.shaderSource;
    entry.name = item.shaderName;
    entry.firstFrame = frameCounter;
    lastSkinShaderTimings = SkinShaderTimings();
    entry.cacheKey = shaderCacheIdentity.empty()
                         ? std::string()
                         : ShaderCacheKey(shaderCacheIdentity + "|" + item.shaderName, *text);
    const std::string& key = entry.cacheKey;
    const std::string bytes =
        key.empty() ? std::string() : LoadCachedShader(shaderCacheFolder, key);
    // A source that failed before fails again: it is not compiled at each start.
    const std::string failure = key.empty() || !bytes.empty()
                                    ? std::string()
                                    : LoadCachedShaderFailure(shaderCacheFolder, key);
    if (!bytes.empty() && bytes.size() % 4 == 0) {
      entry.readySpirv.resize(bytes.size() / 4);
      std::memcpy(entry.readySpirv.data(), bytes.data(), bytes.size());
      entry.readyFromDisk = true;
    } else if (!failure.empty()) {
      RuntimeLog::Instance().Printf("[shader-cache] known failure key=%s name=%s: %s", key.c_str(),
                                    item.shaderName.c_str(), failure.c_str());
    } else {
      const std::string sourceName = item.shaderName.empty() ? kDefaultSourceName : item.shaderName;
      entry.pendingJob = shaderCompiler.Submit(*text, sourceName);
    }
    it = skinShaders.emplace(text, std::move(entry)).first;
  }

  SkinShaderEntry& entry = it->second;
  entry.lastUsed = frameCounter;
  // Programs are linked a few a frame, and not in the frame that met them, so neither shaders
  // arriving together nor a window full of cached ones hold a frame up.
  if (!entry.readySpirv.empty()) {
    if (entry.firstFrame != frameCounter && !RenderEndAsked() && TakeProgramBudget()) {
      BuildReadyProgram(entry, *text);
    } else {
      skinShaderDeferred = true;
    }
  }
  if (entry.pendingJob != 0) skinShaderPending = true;
  return entry.program.get();
}

void GlDeviceState::CollectSkinShaders() {
  for (SkinShaderCompiler::Result& result : shaderCompiler.TakeResults()) {
    SkinShaderEntry* entry = nullptr;
    for (auto& [text, e] : skinShaders) {
      if (e.pendingJob == result.id) entry = &e;
    }
    if (!entry) continue;  // the source died while it compiled
    entry->pendingJob = 0;
    lastSkinShaderTimings = SkinShaderTimings();
    lastSkinShaderTimings.compileNs = result.compileNs;
    if (result.status == zgpu::IsolatedCompileResult::Ok) {
      entry->readySpirv = std::move(result.spirv);
      entry->readyFromDisk = false;
      entry->compileNs = result.compileNs;
      continue;
    }
    // What the source itself caused is kept with its reason; a child that could not be started
    // says nothing about the source.
    ReportSkinShaderFailure(*entry, result.error,
                            result.status != zgpu::IsolatedCompileResult::Failed);
  }
}

GLuint GlDeviceState::VectorShader(int variant) {
  if (vectorShaderState == kVectorFailed) return 0;
  if (variant < 0 || variant >= glshaders::kVectorVariantCount) variant = 0;
  zgl::Program& vectorProgram = vectorPrograms[variant];
  if (vectorProgram) return vectorProgram.get();
  // The program is ending: nothing more is compiled (the frame asking gives up).
  if (RenderEndAsked()) return 0;
  vectorShaderState = kVectorFailed;  // whatever follows is tried once per device
  if (!pipeline.constants) {
    RuntimeLog::Instance().Printf(
        "ERROR DX11.vector shader constants create failed; fallback to simple PS");
    zsys::DebugOutput("Zelvo vector shader fallback: constants buffer\n");
    return 0;
  }
  std::string error;
  const auto link = [&](const zgl::Shader& vertex, bool flatFill) {
    // The variant's defines go right after the version line.
    std::string source(vectorPixelSource);
    const size_t lineEnd = source.find('\n');
    source.insert(lineEnd == std::string::npos ? source.size() : lineEnd + 1,
                  std::string(glshaders::VectorVariantDefines(variant)) +
                      (flatFill ? "#define FLAT_FILL 1\n" : ""));
    zgl::Shader pixel = zgl::CompileShader(GL_FRAGMENT_SHADER, source.c_str(), &error);
    if (pixel) vectorProgram = zgl::LinkProgram(vertex, pixel, &error);
  };
  // The fill's colours from the vertex stage first; a GPU with too few varyings for them reads
  // them from the constants.
  if (!vectorVertexTried) {
    vectorVertexTried = true;
    std::string ignored;
    vectorVertex =
        zgl::CompileShader(GL_VERTEX_SHADER, glshaders::VectorVertexSource().c_str(), &ignored);
  }
  if (vectorVertex) link(vectorVertex, true);
  if (!vectorProgram) link(pipeline.mainVertex, false);
  if (!vectorProgram) {
    for (zgl::Program& program : vectorPrograms) program.reset();
    ReportCompileFailure("ps_4_0", error);
    RuntimeLog::Instance().Printf(
        "ERROR DX11.vector shader compile/create failed; fallback to simple PS");
    zsys::DebugOutput("Zelvo vector shader fallback: compile/create\n");
    return 0;
  }
  vectorShaderState = kVectorReady;
  return vectorProgram.get();
}
