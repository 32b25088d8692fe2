// Skin pixel shaders on the OpenGL backend: their constants, input mapping, fallback, refusal of
// endless loops, unrolled constant loops, compiles in the background, and the disk cache (of
// programs and of failures) across reloads.

#include <gtest/gtest.h>

#include <filesystem>

#include "GlBackendFixture.h"
#include "foundation/AppDataDir.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "platform/gpu/HlslCompiler.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"
#include "render/gpu/ShaderDiskCache.h"
#include "support/CpuReferenceRenderer.h"
#include "support/PeakMemory.h"

namespace ztest {
namespace {

namespace fs = std::filesystem;

constexpr char kConstants[] = R"(
Texture2D t0 : register(t0);
SamplerState s0 : register(s0);
cbuffer SkinShaderConstants : register(b1) {
  float2 targetSize; float2 rectSize; float2 rectOrigin; float timeSeconds; float opacity;
  float4 params[8];
};
)";

std::shared_ptr<const std::string> Source(const std::string& body) {
  return std::make_shared<const std::string>(std::string(kConstants) + body);
}

const char kProbeSizes[] = R"(
float4 main(float4 pos : SV_POSITION) : SV_TARGET {
  return float4(targetSize.x / 1000, rectSize.x / 1000, opacity, 1);
})";
const char kProbeParams[] = R"(
float4 main(float4 pos : SV_POSITION) : SV_TARGET {
  return float4(params[0].x, params[0].y, rectOrigin.x / 100, 1);
})";
const char kProbeTime[] = R"(
float4 main(float4 pos : SV_POSITION) : SV_TARGET {
  return float4(timeSeconds / 10, rectSize.y / 1000, pos.y < 50 ? 1 : 0, 1);
})";
const char kColorFirst[] = R"(
float4 main(float4 pos : SV_POSITION, float4 col : COLOR0, float2 uv : TEXCOORD0) : SV_TARGET {
  return t0.Sample(s0, uv) * col;
})";
const char kTexcoordFirst[] = R"(
float4 main(float2 uv : TEXCOORD0, float4 col : COLOR0) : SV_TARGET {
  return t0.Sample(s0, uv) * col;
})";
const char kEndless[] = R"(
float4 main(float4 pos : SV_POSITION, float4 col : COLOR0) : SV_TARGET {
  float x = col.r;
  while (x < params[0].x) x += params[0].y;
  return float4(x, 0, 0, 1);
})";

class GlSkinShaderTest : public GlBackendTest {
 protected:
  void SetUp() override {
    RuntimeLog::Instance().Stop();
    ResetAppDataStateForTesting();
    ASSERT_TRUE(RuntimeLog::Instance().Start());
    zsys::SetDebugOutputSink([this](std::string_view s) { debug_ += s; });
  }
  void TearDown() override {
    zsys::SetDebugOutputSink(nullptr);
    RuntimeLog::Instance().Stop();
  }

  std::string LogText() { return ReadFile(WideToUtf8(RuntimeLog::Instance().LogPath())); }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // A 100x50 scene in a 200x100 client: one shaded fill (alpha 0.5) over the given rectangle.
  const zgpu::HeadlessRenderTarget::Frame& DrawShadedFill(
      std::shared_ptr<const std::string> source, const RenderRectF& shaderRect,
      std::shared_ptr<RoleShaderParamBlock> params) {
    WindowRenderScene scene;
    scene.Reset(100, 50, 255);
    scene.PushShader("probe.hlsl", std::move(source), shaderRect, std::move(params));
    scene.FillRect({0, 0, 100, 50}, {0.5f, 0.5f, 0.5f, 0.5f}, nullptr);
    scene.PopShader();
    window_->SetClientSize(200, 100);
    EXPECT_TRUE(PresentSettled(scene));
    frame_ = window_->LastFrame();
    return frame_;
  }

  // Presents, then lets the shaders the frames meet finish compiling and presents again while
  // the window asks for it: the frame as it looks once every shader has arrived.
  bool PresentSettled(const WindowRenderScene& scene) {
    int mark = window_->Invalidations();
    if (!Present(scene)) return false;
    for (int frame = 0; frame < kMaxSettleFrames; ++frame) {
      EXPECT_TRUE(Backend().WaitForBackgroundWork(kSettleMs));
      if (window_->Invalidations() == mark) return true;
      mark = window_->Invalidations();
      if (!Present(scene)) return false;
    }
    ADD_FAILURE() << "the window kept asking for frames";
    return false;
  }

  static constexpr int kMaxSettleFrames = 16;
  static constexpr int64_t kSettleMs = 60000;

  // Draws an image under the shader and compares with the standard drawing of the reference.
  void ExpectStandardImage(std::shared_ptr<const std::string> source, const std::string& name) {
    auto image = MakeImage(8, 8, [](int32_t x, int32_t y) -> uint32_t {
      return 0xFF000000u | static_cast<uint32_t>(x * 30) << 16 | static_cast<uint32_t>(y * 30);
    });
    WindowRenderScene scene;
    scene.Reset(64, 64, 255);
    scene.PushShader(name, std::move(source), {}, nullptr);
    scene.DrawImage(SceneImageRef::From(image), {8, 8, 56, 56}, nullptr, 0.75f, 0, nullptr, false,
                    MaskShape::None, 0, 0);
    scene.PopShader();
    window_->SetClientSize(64, 64);
    ASSERT_TRUE(PresentSettled(scene));
    const auto frame = window_->LastFrame();
    const FrameDiff diff = CompareFrames(RenderReference(scene, 64, 64), frame.bgra.data(), 256);
    EXPECT_EQ(diff.mismatched, 0) << name << "\n" << diff.firstMismatches;
    EXPECT_GT(diff.compared, 3000);
  }

  std::string CacheFile(const std::string& name, const std::string& source) {
    const std::string key = ShaderCacheKey(ShaderCacheIdentity() + "|" + name, source);
    return (data_ / "shader-cache" / (key + ".cso")).string();
  }

  zgpu::HeadlessRenderTarget::Frame frame_;
  std::string debug_;
  ScopedEnv appData_{"LOCALAPPDATA", data_.Str().c_str()};
};

void ExpectChannels(uint32_t pixel, int r, int g, int b) {
  EXPECT_NEAR(static_cast<int>(pixel >> 16 & 0xFF), r, 1);
  EXPECT_NEAR(static_cast<int>(pixel >> 8 & 0xFF), g, 1);
  EXPECT_NEAR(static_cast<int>(pixel & 0xFF), b, 1);
}

TEST_F(GlSkinShaderTest, AProbeShaderReadsItsConstants) {
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  Backend();
  auto params = std::make_shared<RoleShaderParamBlock>();
  params->slots[0] = {0.25f, 0.75f, 0, 0};
  // targetSize.x 200 -> 51; rectSize.x = 50 x 2 -> 26; opacity 0.5 -> 128.
  ExpectChannels(DrawShadedFill(Source(kProbeSizes), {0, 0, 50, 25}, nullptr).Pixel(100, 50), 51,
                 26, 128);
  // params[0] -> 64, 191; rectOrigin.x = 5 x 2 -> 26.
  ExpectChannels(DrawShadedFill(Source(kProbeParams), {5, 0, 50, 25}, params).Pixel(100, 50), 64,
                 191, 26);
  // 2.5 s after the device was made -> 64; an empty shader rectangle means the destination
  // (height 50 x 2 -> 26); fragment rows count from the top.
  clock.AdvanceMs(2500);
  const auto& frame = DrawShadedFill(Source(kProbeTime), {}, nullptr);
  ExpectChannels(frame.Pixel(100, 10), 64, 26, 255);
  ExpectChannels(frame.Pixel(100, 90), 64, 26, 0);
}

TEST_F(GlSkinShaderTest, ColourAndTexcoordInputsWorkInEitherOrder) {
  ExpectStandardImage(Source(kColorFirst), "color-first.hlsl");
  ExpectStandardImage(Source(kTexcoordFirst), "texcoord-first.hlsl");
  EXPECT_EQ(debug_, "");
}

TEST_F(GlSkinShaderTest, BrokenAndEndlessShadersFallBackOnceToTheStandardShader) {
  const auto broken = Source("float4 main( : SV_TARGET { return 1; }");
  const auto endless = Source(kEndless);
  for (int frame = 0; frame < 3; ++frame) {
    ExpectStandardImage(broken, "broken.hlsl");
    ExpectStandardImage(endless, "endless.hlsl");
  }
  EXPECT_EQ(Count(debug_, "Zelvo skin shader fallback: broken.hlsl\n"), 1) << debug_;
  EXPECT_EQ(Count(debug_, "Zelvo skin shader fallback: endless.hlsl\nshader keeps a loop"), 1)
      << debug_;
  EXPECT_EQ(Count(debug_, "Zelvo skin shader fallback: "), 2);
  // Both failures are kept with their reasons in place of programs.
  const std::u16string folder = Utf8ToWide((data_ / "shader-cache").string());
  const auto key = [](const std::string& name, const std::shared_ptr<const std::string>& text) {
    return ShaderCacheKey(ShaderCacheIdentity() + "|" + name, *text);
  };
  EXPECT_FALSE(LoadCachedShaderFailure(folder, key("broken.hlsl", broken)).empty());
  EXPECT_EQ(LoadCachedShaderFailure(folder, key("endless.hlsl", endless)).rfind("shader keeps", 0),
            0u);
  EXPECT_TRUE(LoadCachedShader(folder, key("endless.hlsl", endless)).empty());
}

// Left half opaque black, right half opaque white.
std::shared_ptr<PixelImage> Edge() {
  return MakeImage(
      64, 16, [](int32_t x, int32_t) -> uint32_t { return x < 32 ? 0xFF000000u : 0xFFFFFFFFu; });
}

const char kBlur[] = R"(
float4 main(float2 uv : TEXCOORD0, float4 col : COLOR0) : SV_TARGET {
  float4 c = 0;
  for (int i = 0; i < 8; ++i) c += t0.Sample(s0, uv + float2(i / 64.0, 0));
  return c / 8 * col;
})";

TEST_F(GlSkinShaderTest, AnEightTapBlurDrawsItsEffectOnceItArrivesWithoutHoldingUpTheFirstFrame) {
  WindowRenderScene scene;
  scene.Reset(64, 16, 255);
  scene.PushShader("blur.hlsl", Source(kBlur), {}, nullptr);
  scene.DrawImage(SceneImageRef::From(Edge()), {0, 0, 64, 16}, nullptr, 1, 0, nullptr, true,
                  MaskShape::None, 0, 0);
  scene.PopShader();
  window_->SetClientSize(64, 16);
  const int before = window_->Invalidations();
  ASSERT_TRUE(Present(scene));
  // The first frame is drawn at once without the effect: a sharp edge.
  EXPECT_EQ(window_->LastFrame().Pixel(28, 8), 0xFF000000u);
  EXPECT_EQ(window_->LastFrame().Pixel(32, 8), 0xFFFFFFFFu);
  ASSERT_TRUE(Backend().WaitForBackgroundWork(kSettleMs));
  EXPECT_GT(window_->Invalidations(), before);  // the window is asked to draw again
  ASSERT_TRUE(Present(scene));
  // Each pixel averages itself and the seven to its right: 4 of 8 white at x = 28.
  const auto frame = window_->LastFrame();
  EXPECT_EQ(frame.Pixel(10, 8), 0xFF000000u);
  EXPECT_NEAR(static_cast<int>(frame.Pixel(28, 8) & 0xFF), 128, 2);
  EXPECT_NEAR(static_cast<int>(frame.Pixel(30, 8) & 0xFF), 191, 2);
  EXPECT_EQ(frame.Pixel(40, 8), 0xFFFFFFFFu);
  EXPECT_EQ(debug_, "");
}

TEST_F(GlSkinShaderTest, ShadersArrivingTogetherAreLinkedOneAFrame) {
  WindowRenderScene scene;
  scene.Reset(64, 16, 255);
  for (int i = 0; i < 3; ++i) {
    // A source of its own per item.
    scene.PushShader("blur" + std::to_string(i) + ".hlsl",
                     Source(std::string(kBlur) + "// " + std::to_string(i) + "\n"), {}, nullptr);
    scene.DrawImage(SceneImageRef::From(Edge()), {i * 20.0f, 0, i * 20.0f + 20, 16}, nullptr, 1, 0,
                    nullptr, true, MaskShape::None, 0, 0);
    scene.PopShader();
  }
  window_->SetClientSize(64, 16);
  const auto linked = [this] {
    size_t n = 0;
    for (const auto& [text, entry] : Device().skinShaders) n += entry.program ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(Present(scene));
  ASSERT_TRUE(Backend().WaitForBackgroundWork(kSettleMs));
  for (size_t frame = 1; frame <= 3; ++frame) {
    const int before = window_->Invalidations();
    ASSERT_TRUE(Present(scene));
    EXPECT_EQ(linked(), frame);
    // Each frame that left one waiting asks for the next.
    EXPECT_EQ(window_->Invalidations() > before, frame < 3) << frame;
  }
}

TEST_F(GlSkinShaderTest, FailedShadersAreCachedWithTheirReasonsAndNotCompiledAtTheNextStart) {
  // A loop of 200000 steps marked [unroll] once took minutes to compile; 28 nested macros took
  // gigabytes. Both now draw the standard way from the first frame and fail once.
  std::string bomb = std::string(kConstants) + "#define A0 1+\n";
  for (int i = 1; i < 28; ++i) {
    bomb += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" +
            std::to_string(i - 1) + "\n";
  }
  bomb += "float4 main() : SV_TARGET { return A27 1; }\n";
  const struct {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"unroll.hlsl", std::string(kConstants) + R"(
float4 main(float2 uv : TEXCOORD0) : SV_TARGET {
  float4 c = 0;
  [unroll] for (int i = 0; i < 200000; ++i) c += t0.Sample(s0, uv + float2(i, 0));
  return c;
})",
       "shader keeps a loop"},
      {"bomb.hlsl", bomb, ""},  // stopped by a limit or refused by the preprocessor
  };
  Backend();
  ASSERT_TRUE(ResetPeakResident());
  const uint64_t before = ResidentBytes();
  for (const auto& c : cases) {
    ExpectStandardImage(std::make_shared<const std::string>(c.text), c.name);
    EXPECT_EQ(Count(debug_, std::string("Zelvo skin shader fallback: ") + c.name + "\n" + c.reason),
              1)
        << debug_;
  }
  EXPECT_EQ(Count(LogText(), "[shader-cache] failed key="), 2);
  // Drawing adds its textures and read-back; compiling in this process would add gigabytes.
  EXPECT_LT(PeakResidentBytes(), before + (256ull << 20));

  // The next start: a new device meets the same sources and takes the failures from the disk.
  surface_.reset();
  backend_.reset();
  for (const auto& c : cases) {
    ExpectStandardImage(std::make_shared<const std::string>(c.text), c.name);
    EXPECT_EQ(Device().shaderCompiler.Pending(), 0u);
  }
  EXPECT_EQ(Count(LogText(), "[shader-cache] failed key="), 2);
  EXPECT_EQ(Count(LogText(), "[shader-cache] known failure key="), 2);
}

TEST_F(GlSkinShaderTest, TheDiskCacheServesAReloadAndReplacesDamagedOrUnsafeFiles) {
  const std::string text = std::string(kConstants) + kColorFirst;
  const std::string file = CacheFile("glow.hlsl", text);
  ExpectStandardImage(std::make_shared<const std::string>(text), "glow.hlsl");
  const std::string stored = ReadFile(file);
  ASSERT_GT(stored.size(), kShaderCacheHeaderBytes);
  EXPECT_EQ(Count(LogText(), "[shader-cache] compiled key="), 1);
  EXPECT_EQ(Count(LogText(), "saved=1"), 1);

  // A reloaded skin: the same text in a new object misses the memory cache and hits the disk.
  ExpectStandardImage(std::make_shared<const std::string>(text), "glow.hlsl");
  const std::string key = fs::path(file).stem().string();
  EXPECT_EQ(Count(LogText(), "[shader-cache] hit key=" + key + " bytes=" +
                                 std::to_string(stored.size() - kShaderCacheHeaderBytes)),
            1);

  // One edited byte: recompiled and rewritten.
  std::string edited = stored;
  edited[kShaderCacheHeaderBytes + 20] ^= 0x40;
  WriteFile(file, edited);
  ExpectStandardImage(std::make_shared<const std::string>(text), "glow.hlsl");
  EXPECT_EQ(Count(LogText(), "[shader-cache] compiled key="), 2);
  EXPECT_EQ(ReadFile(file), stored);

  // A well-formed file whose SPIR-V keeps a loop is refused like a damaged one.
  std::vector<uint32_t> looping;
  std::string error;
  ASSERT_TRUE(zgpu::CompileHlslToSpirv(std::string(kConstants) + kEndless, "x", &looping, &error));
  const std::u16string folder = Utf8ToWide((data_ / "shader-cache").string());
  ASSERT_TRUE(StoreCachedShader(
      folder, key,
      std::string_view(reinterpret_cast<const char*>(looping.data()), looping.size() * 4)));
  ExpectStandardImage(std::make_shared<const std::string>(text), "glow.hlsl");
  EXPECT_EQ(Count(LogText(), "[shader-cache] compiled key="), 3);
  EXPECT_EQ(ReadFile(file), stored);
  EXPECT_EQ(debug_, "");
}

TEST_F(GlSkinShaderTest, WithoutAnIdentityNothingTouchesTheDisk) {
  Backend("");
  ExpectStandardImage(Source(kColorFirst), "glow.hlsl");
  EXPECT_FALSE(fs::exists(data_ / "shader-cache"));
  EXPECT_NE(LogText().find("[shader-cache] identity=unavailable; disk cache disabled"),
            std::string::npos);
  EXPECT_NE(LogText().find("[shader-cache] compiled key= ms="), std::string::npos);
}

TEST_F(GlSkinShaderTest, ShaderEntriesExpire1800FramesAfterTheirLastUse) {
  const auto source = Source(kColorFirst);
  ExpectStandardImage(source, "glow.hlsl");
  const uint64_t used = Device().frameCounter;
  ASSERT_EQ(Device().skinShaders.size(), 1u);
  Device().frameCounter = used + 1800;
  Device().PurgeTextures(false);
  EXPECT_EQ(Device().skinShaders.size(), 1u);
  Device().frameCounter = used + 1801;
  Device().PurgeTextures(false);
  EXPECT_TRUE(Device().skinShaders.empty());
}

}  // namespace
}  // namespace ztest
