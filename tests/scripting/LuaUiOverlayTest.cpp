/*
 * Checks what the drawing calls of a UI script leave in a render scene: triangle vertices, dots,
 * sprite batches and clip rectangles. A test hands a script body to Overlay, which ticks a fresh
 * host once and lets BuildOverlay move the frame's draw list into a scene, and then inspects the
 * returned scene. The last test drives the host itself because it needs repeated builds and an
 * unload. The order is load, Tick, then BuildOverlay, since Tick fills the list that BuildOverlay
 * empties.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ScriptTestSupport.h"
#include "render/WindowRenderScene.h"
#include "support/HandBuiltSkin.h"

namespace {

using scripttest::FakeApp;
using scripttest::FrameScript;

// Runs one frame of a script drawing body and builds its overlay on a 300 x 200 scene.
WindowRenderScene Overlay(const std::string& body, UiScriptApp* app = nullptr) {
  LuaUiScriptHost host(app);
  WindowRenderScene scene;
  scene.Reset(300, 200, 255);
  if (!host.LoadFromText("=t", FrameScript(body))) {
    // ADD_FAILURE records the failure and goes on, as the ASSERT macros cannot be used in a
    // function that returns a value. The caller then gets a scene without an overlay.
    ADD_FAILURE() << host.LastError();
    return scene;
  }
  host.Tick(300, 200, false);
  EXPECT_TRUE(host.IsActive()) << host.LastError();
  host.BuildOverlay(scene, 300, 200);
  return scene;
}

float MinY(const WindowRenderScene& s) {
  // Without vertices this start value is returned as it is, so callers check the vertex count
  // first.
  float y = 1e9f;
  for (const SceneVertex& v : s.triangleVertices) y = std::min(y, v.y);
  return y;
}
float MaxY(const WindowRenderScene& s) {
  float y = -1e9f;
  for (const SceneVertex& v : s.triangleVertices) y = std::max(y, v.y);
  return y;
}

TEST(LuaUiOverlayTest, ItemsBecomeTrianglesDotsAndTheirGeometry) {
  // Six vertices make one quad. The line with a last argument of 0 still comes out half a unit
  // thick, 5 - 0.25 to 5 + 0.25. In the rectangle case the top band covers 0 to 20 and the bottom
  // band 10 - 20 = -10 to 10, which gives 12 vertices between -10 and 20.
  struct Case {
    const char* body;
    size_t vertices;
    size_t dots;
    float minY, maxY;  // of the vertices, when there are any
  } cases[] = {
      {"engine.draw_line(10, 10, 10, 10)", 0, 0, 0, 0},
      {"engine.draw_line(0, 5, 10, 5, 0)", 6, 0, 4.75f, 5.25f},
      // Top and bottom bands of 20; the side bands have negative height.
      {"engine.draw_rect(0, 0, 10, 10, 20)", 12, 0, -10, 20},
      {"engine.fill_rect(0, 0, 10, 10, 255, 255, 255, -0.2)", 0, 0, 0, 0},
      {"engine.fill_rect(0, 0, 10, 10, 255, 255, 255, 0)", 0, 0, 0, 0},
      {"engine.fill_triangle(0, 0, 1, 0, 0, 1)", 3, 0, 0, 1},
      {"engine.fill_quad(0, 0, 1, 0, 1, 1, 0, 1)", 6, 0, 0, 1},
      {"engine.draw_dot(5, 5) engine.draw_dot(5, 5, 0) engine.draw_circle(1, 1, 0)", 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const WindowRenderScene s = Overlay(c.body);
    EXPECT_EQ(s.triangleVertices.size(), c.vertices) << c.body;
    EXPECT_EQ(s.dots.size(), c.dots) << c.body;
    if (c.vertices > 0) {
      EXPECT_FLOAT_EQ(MinY(s), c.minY) << c.body;
      EXPECT_FLOAT_EQ(MaxY(s), c.maxY) << c.body;
    }
  }
}

TEST(LuaUiOverlayTest, AlphaAboveOneDrawsOpaque) {
  const WindowRenderScene s = Overlay("engine.fill_rect(0, 0, 10, 10, 255, 0, 0, 1.7)");
  // Stops the test here on a wrong count, because the lines below index the first vertex.
  ASSERT_EQ(s.triangleVertices.size(), 6u);
  EXPECT_FLOAT_EQ(s.triangleVertices[0].color.a, 1.0f);
  EXPECT_FLOAT_EQ(s.triangleVertices[0].color.r, 1.0f);
  EXPECT_FLOAT_EQ(s.triangleVertices[0].color.g, 0.0f);
}

// Red 127.5 becomes 127 rather than 128, green 300 is limited to 255 and so reads 1.0, and a size
// of 10 gives radius 5. The point names no alpha, so 0.85 is the default.
TEST(LuaUiOverlayTest, PointColoursAreTruncatedAndDotsGetHalfTheirSize) {
  const WindowRenderScene s =
      Overlay("engine.draw_points({{x = 1, y = 2, r = 127.5, g = 300, cb = 0, size = 10}})");
  ASSERT_EQ(s.dots.size(), 1u);
  EXPECT_FLOAT_EQ(s.dots[0].color.r, 127 / 255.0f);
  EXPECT_FLOAT_EQ(s.dots[0].color.g, 1.0f);
  EXPECT_FLOAT_EQ(s.dots[0].color.b, 0.0f);
  EXPECT_FLOAT_EQ(s.dots[0].color.a, 0.85f);
  EXPECT_FLOAT_EQ(s.dots[0].radius, 5.0f);
}

TEST(LuaUiOverlayTest, ClipFollowsTheMainWindowsBoard) {
  // The clip is the 300 x 200 scene less the board: right is 300 - 4 = 296 and bottom 200 - 4 =
  // 196. A top of 500 is limited to 200, and the bottom then moves from 196 to 200, so the clip is
  // empty but not inverted.
  struct Case {
    std::array<int32_t, 4> board;  // top, right, bottom, left
    RenderRectF clip;
  } cases[] = {
      {{0, 0, 0, 0}, {0, 0, 300, 200}},
      {{30, 4, 4, 4}, {4, 30, 296, 196}},
      {{500, 4, 4, 4}, {4, 200, 296, 200}},
  };
  for (const Case& c : cases) {
    // Declared before app, which keeps a pointer into its package, so that it is destroyed after
    // app.
    ztest::HandBuiltSkin skin;
    skin.Add("main.window", SkinVisualKind::Window, 0, 0, 300, 200).board = c.board;
    FakeApp app;
    app.skin = &skin.package;
    const WindowRenderScene s = Overlay("engine.draw_dot(5, 5)", &app);
    EXPECT_TRUE(s.hasOverlayClip);
    EXPECT_TRUE(s.hasTriangleClip);
    EXPECT_EQ(s.overlayClip.left, c.clip.left);
    EXPECT_EQ(s.overlayClip.top, c.clip.top);
    EXPECT_EQ(s.overlayClip.right, c.clip.right);
    EXPECT_EQ(s.overlayClip.bottom, c.clip.bottom);
    EXPECT_EQ(s.triangleClip.top, c.clip.top);
  }
}

// Batches stand in the order in which their images were first used, and a sprite of another image
// in between does not start a new one: flame1 collects three sprites around the single spark1.
TEST(LuaUiOverlayTest, SpritesOfOneImageShareABatch) {
  const WindowRenderScene s = Overlay(
      "engine.draw_sprite('flame1', 1, 1, 8) engine.draw_sprite('spark1', 2, 2, 8, 0.5, 255, 0, 0) "
      "engine.draw_sprite('flame1', 3, 3, 8) engine.draw_sprites({{'flame1', x = 4, y = 4}})");
  ASSERT_EQ(s.imageBatches.size(), 2u);
  EXPECT_EQ(s.imageBatches[0].sprites.size(), 3u);
  EXPECT_EQ(s.imageBatches[0].image.width, 32);
  ASSERT_EQ(s.imageBatches[1].sprites.size(), 1u);
  // Tints are premultiplied.
  const SceneSprite& spark = s.imageBatches[1].sprites[0];
  // Red 255 is 1.0, times the alpha of 0.5.
  EXPECT_FLOAT_EQ(spark.color.r, 0.5f);
  EXPECT_FLOAT_EQ(spark.color.g, 0.0f);
  EXPECT_FLOAT_EQ(spark.color.a, 0.5f);
}

TEST(LuaUiOverlayTest, OverlayIsEmptiedAfterBuildingAndWithoutAScript) {
  LuaUiScriptHost host;
  ASSERT_TRUE(host.LoadFromText("=t", FrameScript("engine.draw_dot(5, 5)")));
  host.Tick(300, 200, false);
  WindowRenderScene scene;
  scene.Reset(300, 200, 255);
  host.BuildOverlay(scene, 300, 200);
  // The scene is not reset in between, so a draw list that survived the first build would show up
  // as a second dot.
  host.BuildOverlay(scene, 300, 200);
  EXPECT_EQ(scene.dots.size(), 1u);
  // Draws a new dot that is never built, so that Unload has a pending list to drop.
  host.Tick(300, 200, false);
  host.Unload();
  scene.Reset(300, 200, 255);
  host.BuildOverlay(scene, 300, 200);
  EXPECT_TRUE(scene.dots.empty());
  EXPECT_FALSE(scene.hasOverlayClip);
}

}  // namespace
