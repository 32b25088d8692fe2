#pragma once
// Skin pixel shaders: HLSL to SPIR-V through shaderc, a safety check of the SPIR-V, and SPIR-V to
// GLSL 450 through SPIRV-Cross for the main vertex program of the GPU backend.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zgpu {

// Skin shaders are untrusted code: larger SPIR-V is refused.
inline constexpr size_t kMaxSkinSpirvBytes = 256 * 1024;

// Compiles an HLSL pixel shader (entry "main", Vulkan 1.0 target, HLSL register mapping, semantic
// decorations, performance optimisation) to SPIR-V words. False with the compiler's message.
bool CompileHlslToSpirv(std::string_view source, const std::string& sourceName,
                        std::vector<uint32_t>* spirv, std::string* error);

// Refuses SPIR-V a skin may not run: empty or above kMaxSkinSpirvBytes, not a valid module, or
// keeping a loop (any loop left after UnrollConstantLoops could spin forever).
bool CheckSkinSpirv(std::span<const uint32_t> spirv, std::string* error);

// Iterations a loop of a skin shader may have to be unrolled; one with more, or without a
// constant trip count, stays a loop and is refused.
inline constexpr int kMaxSkinLoopIterations = 64;

// Unrolls every loop of a SPIR-V module whose trip count is a constant of at most
// kMaxSkinLoopIterations (SPIRV-Tools' optimizer, performance passes); other loops are marked
// never to unroll. False with the optimizer's message.
bool UnrollConstantLoops(std::vector<uint32_t>* spirv, std::string* error);

// The whole skin-shader compile in this process: HLSL with its "[unroll]" hints turned into
// "[loop]" (the unrolling decision is ours, with its cap), SPIR-V, constant loops unrolled, then
// CheckSkinSpirv, whose refusal of a loop that stays says so. Untrusted sources go through
// CompileSkinShaderIsolated instead.
bool CompileSkinShader(std::string_view source, const std::string& sourceName,
                       std::vector<uint32_t>* spirv, std::string* error);

// GLSL 450 (no Vulkan semantics) of a SPIR-V pixel shader, fitted to the main vertex program's
// outputs: inputs located by semantic (TEXCOORD0 0, COLOR0 1, TEXCOORD1-3 2-4, others after),
// texture t0 with sampler s0 combined on unit 0, fragment coordinates with the top-left origin the
// backend's clip control already gives. The first call loads SPIRV-Cross; a library that cannot be
// loaded is an error naming it.
bool SpirvToGlsl(std::span<const uint32_t> spirv, std::string* glsl, std::string* error);

// Changes whenever compiled output may change: the option bits, shaderc's SPIR-V version and
// revision, and the revision of the input remapping above.
std::string HlslCompilerIdentity();

}  // namespace zgpu
