#include "platform/gpu/HlslCompiler.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint32_t> Compile(const std::string& hlsl) {
  std::vector<uint32_t> spirv;
  std::string error;
  EXPECT_TRUE(zgpu::CompileHlslToSpirv(hlsl, "test.hlsl", &spirv, &error)) << error;
  return spirv;
}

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
  const std::string endless = std::string(kBody) + R"(
float4 main(float4 pos : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
  float x = uv.x;
  while (x < params[0].x) x += params[0].y;
  return float4(x, 0, 0, 1);
})";
  std::string error;
  EXPECT_TRUE(zgpu::CheckSkinSpirv(Compile(unrolled), &error)) << error;
  EXPECT_FALSE(zgpu::CheckSkinSpirv(Compile(endless), &error));
  EXPECT_EQ(error, "shader keeps a loop");

  std::vector<uint32_t> big = Compile(unrolled);
  big.resize(zgpu::kMaxSkinSpirvBytes / 4 + 1);
  EXPECT_FALSE(zgpu::CheckSkinSpirv(big, &error));
  EXPECT_NE(error.find("exceeds"), std::string::npos);

  std::vector<uint32_t> broken = Compile(unrolled);
  broken.resize(broken.size() - 3);
  EXPECT_FALSE(zgpu::CheckSkinSpirv(broken, &error));
  EXPECT_FALSE(zgpu::CheckSkinSpirv({}, &error));
}

TEST(HlslCompilerTest, InputsAreLocatedBySemanticWhateverTheirOrder) {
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
  EXPECT_NE(error.find("bad.hlsl"), std::string::npos) << error;
  EXPECT_FALSE(zgpu::HlslCompilerIdentity().empty());
}

}  // namespace
