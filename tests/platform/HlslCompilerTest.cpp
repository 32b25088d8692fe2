/*
 * Takes HLSL source through compilation to SPIR-V, the check that refuses remaining loops and
 * oversized or broken modules, and the translation to GLSL. The sources are mostly built on one
 * shared block of declarations, and refusals are recognised by parts of the returned error text.
 * Later tests run the same compile in a child under limits, and a fresh process shows when
 * SPIRV-Cross is loaded.
 */
#include "platform/gpu/HlslCompiler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "lib/spirvcross/SpirvCross.h"
#include "platform/gpu/IsolatedShaderCompile.h"
#include "support/PeakMemory.h"

namespace {

// Uses EXPECT because ASSERT needs a void function; after a failed compile the caller still gets
// whatever the vector holds, and the test goes on with the failure recorded.
std::vector<uint32_t> Compile(const std::string& hlsl) {
  std::vector<uint32_t> spirv;
  std::string error;
  EXPECT_TRUE(zgpu::CompileHlslToSpirv(hlsl, "test.hlsl", &spirv, &error)) << error;
  return spirv;
}

// The constants fill 16-byte registers without gaps: two float2, then a float2 with two floats,
// then eight float4, 160 bytes in all. A new member has to keep the later offsets in mind.
constexpr char kBody[] = R"(
Texture2D t0 : register(t0);
SamplerState s0 : register(s0);
cbuffer SkinShaderConstants : register(b1) {
  float2 targetSize; float2 rectSize; float2 rectOrigin; float timeSeconds; float opacity;
  float4 params[8];
};
)";

TEST(HlslCompilerTest, LoopsThatStayAndOversizedOrBrokenModulesAreRefused) {
  const std::string unrolled = std::string(kBody) + R"(
float4 main(float4 pos : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
  float4 c = 0;
  [unroll] for (int i = 0; i < 4; ++i) c += t0.Sample(s0, uv + i * 0.01) * 0.25;
  return c;
})";
  // Both the bound and the step come from the constant buffer, so no iteration count is known at
  // compile time and the loop has to stay in the module.
  const std::string endless = std::string(kBody) + R"(
float4 main(float4 pos : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
  float x = uv.x;
  while (x < params[0].x) x += params[0].y;
  return float4(x, 0, 0, 1);
})";
  std::string error;
  EXPECT_TRUE(zgpu::CheckSkinSpirv(Compile(unrolled), &error)) << error;
  EXPECT_FALSE(zgpu::CheckSkinSpirv(Compile(endless), &error));
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(error.rfind("shader keeps a loop", 0), 0u) << error;

  std::vector<uint32_t> big = Compile(unrolled);
  // The size is in 32-bit words while the limit is in bytes; the extra word puts the module just
  // past the limit. The front is still a good module, so the size is what the message must name.
  big.resize(zgpu::kMaxSkinSpirvBytes / 4 + 1);
  EXPECT_FALSE(zgpu::CheckSkinSpirv(big, &error));
  EXPECT_NE(error.find("exceeds"), std::string::npos);

  std::vector<uint32_t> broken = Compile(unrolled);
  // Dropping the last three words leaves the header and the beginning intact, so the damage shows
  // only at the end of the module.
  broken.resize(broken.size() - 3);
  EXPECT_FALSE(zgpu::CheckSkinSpirv(broken, &error));
  EXPECT_FALSE(zgpu::CheckSkinSpirv({}, &error));
}

TEST(HlslCompilerTest, InputsAreLocatedBySemanticWhateverTheirOrder) {
  // The parameters are deliberately out of order. Locations follow the semantic: TEXCOORD0 gets 0,
  // COLOR 1, TEXCOORD1 2 and TEXCOORD3 4. Numbering by declaration would give mask location 0
  // instead. The lower-case `color` also shows that the case of a semantic does not matter.
  const std::string shader = std::string(kBody) + R"(
float4 main(float4 pos : SV_POSITION, float4 mask : TEXCOORD3, float4 col : color,
            float2 uv : TEXCOORD0, float2 mp : TEXCOORD1) : SV_TARGET {
  return (t0.Sample(s0, uv) * col + mask * mp.x) * opacity;
})";
  std::string glsl;
  std::string error;
  ASSERT_TRUE(zgpu::SpirvToGlsl(Compile(shader), &glsl, &error)) << error;
  for (const char* want :
       {"layout(location = 0) in vec2", "layout(location = 1) in vec4",
        "layout(location = 2) in vec2", "layout(location = 4) in vec4",
        "layout(binding = 0) uniform sampler2D", "layout(binding = 1, std140) uniform"}) {
    EXPECT_NE(glsl.find(want), std::string::npos) << want << "\n" << glsl;
  }
  EXPECT_EQ(glsl.find("origin_upper_left"), std::string::npos);
}

TEST(HlslCompilerTest, CompileErrorsComeBackAsText) {
  std::vector<uint32_t> spirv;
  std::string error;
  EXPECT_FALSE(zgpu::CompileHlslToSpirv("float4 main( : SV_TARGET { return 1; }", "bad.hlsl",
                                        &spirv, &error));
  // The name passed in with the source has to turn up in the message, so that a reader can tell
  // which shader failed.
  EXPECT_NE(error.find("bad.hlsl"), std::string::npos) << error;
  EXPECT_FALSE(zgpu::HlslCompilerIdentity().empty());
}

// A shader summing n samples in a loop written as given ("for", "[unroll] for", ...).
std::string Taps(const std::string& loop, int n, const std::string& cmp = "<") {
  return std::string(kBody) + R"(
float4 main(float4 pos : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
  float4 c = 0;
  )" + loop +
         " (int i = 0; i " + cmp + " " + std::to_string(n) + R"(; ++i)
    c += t0.Sample(s0, uv + float2(i * 0.01, 0));
  return c;
})";
}

// Walks the module itself instead of relying on CheckSkinSpirv. After five header words, an
// instruction starts with a word holding its length in the upper 16 bits and its opcode in the
// lower 16: 0x000400F6 is four words long with opcode 246, a loop merge. A length of zero ends the
// walk, which could not advance otherwise.
bool KeepsALoop(const std::vector<uint32_t>& spirv) {
  constexpr uint32_t kOpLoopMerge = 246;
  for (size_t i = 5; i < spirv.size() && (spirv[i] >> 16) != 0; i += spirv[i] >> 16) {
    if ((spirv[i] & 0xFFFF) == kOpLoopMerge) return true;
  }
  return false;
}

// Pins the cap from both sides: 64 steps unroll, 65 are refused. Counting from 64 down to 0
// inclusive is 65 steps as well, and an [unroll] hint does not lift the cap.
TEST(HlslCompilerTest, ConstantLoopsUpToTheCapUnrollAndOnlyLoopsThatStayAreRefused) {
  const struct {
    const char* name;
    std::string source;
    bool ok;
  } cases[] = {
      {"8-tap blur without a hint", Taps("for", 8), true},
      {"8-tap blur with [unroll]", Taps("[unroll] for", 8), true},
      {"64 steps, the cap", Taps("for", 64), true},
      {"65 to 0 counting down", std::string(kBody) + R"(
float4 main(float2 uv : TEXCOORD0) : SV_TARGET {
  float4 c = 0;
  for (int i = 64; i >= 0; --i) c += t0.Sample(s0, uv * i);
  return c;
})",
       false},
      {"65 steps", Taps("for", 65), false},
      {"200000 steps with [unroll]", Taps("[unroll] for", 200000), false},
      {"a loop bound read from the constants", std::string(kBody) + R"(
float4 main(float2 uv : TEXCOORD0) : SV_TARGET {
  float4 c = 0;
  for (int i = 0; i < (int)params[0].x; ++i) c += t0.Sample(s0, uv * i);
  return c;
})",
       false},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> spirv;
    std::string error;
    EXPECT_EQ(zgpu::CompileSkinShader(c.source, "taps.hlsl", &spirv, &error), c.ok)
        << c.name << ": " << error;
    if (c.ok) {
      EXPECT_FALSE(KeepsALoop(spirv)) << c.name;
    } else {
      EXPECT_EQ(error.rfind("shader keeps a loop", 0), 0u) << c.name << ": " << error;
    }
  }
}

TEST(HlslCompilerTest, AnIsolatedCompileIsStoppedAtItsLimitsAndCostsTheProgramNothing) {
  // 28 nested macros expand to 2^27 tokens: gigabytes if nothing stops the compiler.
  std::string bomb = std::string(kBody) + "#define A0 1+\n";
  // A1 holds two copies of A0, A2 four, and A27 2^27 copies of "1+"; the 1 after A27 in main
  // completes the sum.
  for (int i = 1; i < 28; ++i) {
    bomb += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" +
            std::to_string(i - 1) + "\n";
  }
  bomb += "float4 main() : SV_TARGET { return A27 1; }\n";
  // Resetting the peak first makes the later reading cover this compile alone, not the tests that
  // ran before.
  ASSERT_TRUE(ztest::ResetPeakResident());
  const uint64_t before = ztest::ResidentBytes();
  std::vector<uint32_t> spirv;
  std::string error;
  zgpu::ShaderCompileLimits limits;
  limits.deadlineMs = 500;  // the kind of stop matters here, not its length
  const zgpu::IsolatedCompileResult result =
      zgpu::CompileSkinShaderIsolated(bomb, "bomb.hlsl", limits, &spirv, &error);
  // Which limit is hit first depends on the speed of the machine, so either stop is accepted.
  EXPECT_TRUE(result == zgpu::IsolatedCompileResult::TimedOut ||
              result == zgpu::IsolatedCompileResult::OutOfLimit)
      << static_cast<int>(result) << " " << error;
  EXPECT_TRUE(spirv.empty());
  // Leaves 64 MiB above the starting size for this process, far below what the expansion would
  // take if it happened here.
  EXPECT_LT(ztest::PeakResidentBytes(), before + (64ull << 20));

  // A deadline that has passed stops even an ordinary compile, and says so.
  limits.deadlineMs = 0;
  EXPECT_EQ(zgpu::CompileSkinShaderIsolated(Taps("for", 8), "blur.hlsl", limits, &spirv, &error),
            zgpu::IsolatedCompileResult::TimedOut);
  EXPECT_NE(error.find("took longer than 0 ms"), std::string::npos) << error;

  // Within the limits the child answers the checked module, or the compiler's refusal.
  EXPECT_EQ(zgpu::CompileSkinShaderIsolated(Taps("for", 8), "blur.hlsl", {}, &spirv, &error),
            zgpu::IsolatedCompileResult::Ok)
      << error;
  // Checks the words again on this side, after their way back from the child.
  EXPECT_TRUE(zgpu::CheckSkinSpirv(spirv, &error)) << error;
  EXPECT_EQ(zgpu::CompileSkinShaderIsolated("float4 main( : SV_TARGET { return 1; }", "bad.hlsl",
                                            {}, &spirv, &error),
            zgpu::IsolatedCompileResult::Refused);
  EXPECT_NE(error.find("bad.hlsl"), std::string::npos) << error;
}

bool SpirvCrossMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libspirv-cross") != std::string::npos) return true;
  }
  return false;
}

// SPIRV-Cross maps with the first translation to GLSL, not with the program: a fresh process of the
// test program shows neither the library in its mappings nor a loaded table until then, and
// compiling HLSL (which the child does) does not load it either.
TEST(HlslCompilerDeathTest, SpirvCrossLoadsWithTheFirstTranslation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code names the step that went wrong: 1 loaded before any work, 2 the compile failed,
  // 3 compiling alone loaded the library, 4 the translation failed or left the library unloaded.
  EXPECT_EXIT(
      {
        if (zspvc::Loaded() || SpirvCrossMapped()) std::_Exit(1);
        std::vector<uint32_t> spirv;
        std::string error;
        if (!zgpu::CompileSkinShader(Taps("for", 4), "taps.hlsl", &spirv, &error)) std::_Exit(2);
        if (zspvc::Loaded() || SpirvCrossMapped()) std::_Exit(3);
        std::string glsl;
        const bool ok = zgpu::SpirvToGlsl(spirv, &glsl, &error) && !glsl.empty();
        std::_Exit(ok && zspvc::Loaded() && SpirvCrossMapped() ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
