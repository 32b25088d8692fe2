#pragma once
// Painter tests: a hand-built skin with its run-time state, a 400 x 300 scene, the box font with
// an empty text cache, no painter scaling, the player's state and a fake script host installed as
// the painters' sources, and small solid images.

#include <gtest/gtest.h>

#include <memory>

#include "BoxFontFixture.h"
#include "render/WindowRenderScene.h"
#include "render/painters/RoleImages.h"
#include "skin/SkinRuntime.h"
#include "support/FakeUiScriptHost.h"
#include "support/HandBuiltSkin.h"

namespace ztest {

class PainterTest : public BoxFontTest {
 protected:
  void SetUp() override {
    BoxFontTest::SetUp();
    runtime.package = &skin.package;
    script.active = false;
    SetRoleShaderSources({[this] { return playState; }, &script});
    scene.Reset(400, 300, 255);
    ClearHoverBreatheFrames();
  }
  void TearDown() override {
    ClearHoverBreatheFrames();
    BoxFontTest::TearDown();
  }

  // A w x h image of one premultiplied colour 0xAARRGGBB.
  static std::shared_ptr<PixelImage> Solid(int32_t w, int32_t h, uint32_t argb = 0xFF8040C0) {
    auto image = std::make_shared<PixelImage>(MemCategory::General, "test.image");
    if (!image->Allocate(w, h)) return nullptr;
    for (int32_t i = 0; i < w * h; ++i) {
      uint8_t* p = image->pixels + static_cast<size_t>(i) * 4;
      p[0] = argb & 0xFF;
      p[1] = argb >> 8 & 0xFF;
      p[2] = argb >> 16 & 0xFF;
      p[3] = argb >> 24;
    }
    return image;
  }

  // A visual under "main.window" (added first when missing).
  SkinRoleVisual& Add(const std::string& id, SkinVisualKind kind, int32_t w = 0, int32_t h = 0,
                      const std::string& parent = "main.window") {
    if (parent == "main.window" && !skin.package.FindVisual("main.window")) {
      skin.Add("main.window", SkinVisualKind::Window, 0, 0, 400, 300);
    }
    return skin.Add(id, kind, 0, 0, w, h, parent);
  }
  SkinRoleVisual& At(const std::string& id) { return skin.At(id); }

  const SceneItem& Item(size_t i) const { return scene.items.at(i); }

  HandBuiltSkin skin;
  SkinRuntime runtime;
  WindowRenderScene scene;
  FakeUiScriptHost script;
  int playState = 0;
};

}  // namespace ztest
