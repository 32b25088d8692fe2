// Skin pixel shaders of the device state: the memory cache per shared source text, the disk cache
// of checked SPIR-V, and the build of a program from SPIR-V.

#include <cstring>

#include "foundation/RuntimeLog.h"
#include "platform/gpu/HlslCompiler.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"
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

GLuint GlDeviceState::SkinShader(const SceneItem& item) {
  if (!item.shaderSource || item.shaderSource->empty()) return 0;
  const std::string* text = item.shaderSource.get();
  auto it = skinShaders.find(text);
  if (it != skinShaders.end()) {
    if (it->second.source.lock().get() == text) {
      it->second.lastUsed = frameCounter;
      return it->second.program.get();
    }
    skinShaders.erase(it);  // the text behind the entry died; its address is reused
  }

  SkinShaderEntry entry;
  entry.source = item.shaderSource;
  entry.lastUsed = frameCounter;
  lastSkinShaderTimings = SkinShaderTimings();
  const int64_t start = Now();
  const std::string key = shaderCacheIdentity.empty()
                              ? std::string()
                              : ShaderCacheKey(shaderCacheIdentity + "|" + item.shaderName, *text);

  if (!key.empty()) {
    const std::string bytes = LoadCachedShader(shaderCacheFolder, key);
    if (!bytes.empty() && bytes.size() % 4 == 0) {
      std::vector<uint32_t> spirv(bytes.size() / 4);
      std::memcpy(spirv.data(), bytes.data(), bytes.size());
      std::string ignored;  // a payload that fails any check is a miss
      if (BuildSkinProgram(spirv, &entry.program, &ignored)) {
        lastSkinShaderTimings.fromDisk = true;
        RuntimeLog::Instance().Printf("[shader-cache] hit key=%s bytes=%zu", key.c_str(),
                                      bytes.size());
        const GLuint program = entry.program.get();
        skinShaders[text] = std::move(entry);
        return program;
      }
      entry.program.reset();
    }
  }

  std::string error;
  std::vector<uint32_t> spirv;
  const std::string sourceName = item.shaderName.empty() ? kDefaultSourceName : item.shaderName;
  const int64_t compileStart = Now();
  const bool compiled = zgpu::CompileHlslToSpirv(*text, sourceName, &spirv, &error);
  lastSkinShaderTimings.compileNs = Now() - compileStart;
  if (compiled && BuildSkinProgram(spirv, &entry.program, &error)) {
    const std::string_view payload(reinterpret_cast<const char*>(spirv.data()), spirv.size() * 4);
    const bool saved = !key.empty() && StoreCachedShader(shaderCacheFolder, key, payload);
    RuntimeLog::Instance().Printf("[shader-cache] compiled key=%s ms=%lld bytes=%zu saved=%d",
                                  key.c_str(), static_cast<long long>((Now() - start) / 1000000),
                                  payload.size(), saved ? 1 : 0);
  } else {
    entry.program.reset();
    zsys::DebugOutput(std::string(kFallbackPrefix) + item.shaderName + "\n");
    if (!error.empty()) zsys::DebugOutput(error);
  }
  const GLuint program = entry.program.get();
  skinShaders[text] = std::move(entry);
  return program;
}

GLuint GlDeviceState::VectorShader(int variant) {
  if (vectorShaderState == kVectorFailed) return 0;
  if (variant < 0 || variant >= glshaders::kVectorVariantCount) variant = 0;
  zgl::Program& vectorProgram = vectorPrograms[variant];
  if (vectorProgram) return vectorProgram.get();
  vectorShaderState = kVectorFailed;  // whatever follows is tried once per device
  if (!pipeline.constants) {
    RuntimeLog::Instance().Printf(
        "ERROR DX11.vector shader constants create failed; fallback to simple PS");
    zsys::DebugOutput("Zelvo vector shader fallback: constants buffer\n");
    return 0;
  }
  std::string error;
  // The variant's defines go right after the version line.
  std::string source(vectorPixelSource);
  const size_t lineEnd = source.find('\n');
  source.insert(lineEnd == std::string::npos ? source.size() : lineEnd + 1,
                glshaders::VectorVariantDefines(variant));
  zgl::Shader pixel = zgl::CompileShader(GL_FRAGMENT_SHADER, source.c_str(), &error);
  if (pixel) vectorProgram = zgl::LinkProgram(pipeline.mainVertex, pixel, &error);
  if (!pixel || !vectorProgram) {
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
