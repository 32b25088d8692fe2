// The window scene builder: scene opacity and corners, which visuals paint, clips from parents,
// the window's own painter, the built-in painters by kind, role shaders and resident images.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "PainterFixture.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "platform/text/TextFlags.h"
#include "render/GdiTextTextureCache.h"
#include "render/painters/WindowSceneBuilder.h"
#include "support/ConsoleRun.h"

namespace ztest {
namespace window_scene_builder_test {
namespace {

using S = VisualState;

// Runs BuildWindowScene with callbacks that read their answers from maps and record how they were
// called. A test fills rects, states and windowPaints, calls Build, then inspects the scene and
// the records. Build does not clear drawn, mapped or clips, so after a second Build they hold the
// calls of both.
class WindowSceneBuilderTest : public PainterTest {
 protected:
  // Rectangles by id; visuals without one map to their design rectangle.
  void Build() {
    BuildWindowScene(
        scene, runtime, "main", 400, 300,
        [this](const SkinRoleVisual& v) {
          // Counts how often the builder asks for a rectangle; a missing entry proves that the
          // visual was dropped before that point.
          ++mapped[v.id];
          const auto it = rects.find(v.id);
          return it != rects.end() ? it->second
                                   : RenderRect{v.x, v.y, v.x + v.width, v.y + v.height};
        },
        [this](const SkinRoleVisual& v) {
          const auto it = states.find(v.id);
          // A visual without an entry gets the default state, so a test only lists the visuals
          // whose state matters.
          return it != states.end() ? it->second : GpuRoleState{};
        },
        [this](WindowRenderScene& s, const SkinRoleVisual& v, const RenderRect& r,
               const RenderRectF* clip) {
          drawn.push_back(v.id);
          // An entry holding nullopt means the painter was called without a clip, while a missing
          // entry means it was not called at all. Tests check contains first to tell the two
          // apart.
          clips[v.id] = clip ? std::optional<RenderRectF>(*clip) : std::nullopt;
          // False hands the visual back to the built-in painters; true claims it, and the builder
          // then adds nothing of its own for it.
          if (!windowPaints.contains(v.id)) return false;
          s.FillRect(r.ToFloat(), {1, 1, 1, 1}, clip);
          return true;
        });
  }
  // Compares ids, which are unique to an image. A null image gives nullptr even though items
  // without a picture are in the scene.
  const SceneItem* ItemWithImage(const std::shared_ptr<PixelImage>& image) const {
    for (const SceneItem& item : scene.items) {
      if (image && item.image.id == image->id) return &item;
    }
    return nullptr;
  }

  std::map<std::string, RenderRect> rects;
  std::map<std::string, GpuRoleState> states;
  std::map<std::string, int> mapped;
  std::set<std::string> windowPaints;
  std::vector<std::string> drawn;
  std::map<std::string, std::optional<RenderRectF>> clips;
};

// Follows the scene's opacity and corner radius through several builds of one scene, so each Build
// must also undo what the one before it set.
TEST_F(WindowSceneBuilderTest, TheWindowVisualSetsOpacityAndCorners) {
  Add("main.body", SkinVisualKind::Decoration, 10, 10);
  SkinRoleVisual& window = At("main.window");
  window.hasListBg = true;
  window.listBgAlpha = 90;
  window.cornerRadius = 12;
  Build();
  EXPECT_EQ(scene.opacity, 90);
  EXPECT_FLOAT_EQ(scene.cornerRadius, 12);
  EXPECT_EQ(scene.width, 400);

  window.images[S::Normal] = Solid(4, 4);  // a window picture ignores the background alpha
  Build();
  EXPECT_EQ(scene.opacity, 255);
  // The background alpha of 90 and the radius of 12 are still set on the visual, yet the scene
  // goes back to opacity 255 and radius 0: in this state the window visual no longer has a say.
  runtime.SetVisualState("main.window", 0);
  window.images[S::Normal] = nullptr;
  Build();
  EXPECT_EQ(scene.opacity, 255);
  EXPECT_FLOAT_EQ(scene.cornerRadius, 0);
  EXPECT_TRUE(scene.items.empty());

  // Without a rectangle map or a package the scene is only reset.
  scene.FillRect({0, 0, 5, 5}, {1, 1, 1, 1}, nullptr);
  // The rectangle added just before must be gone and the new width taken over, which shows that
  // the reset happens even when nothing can be built.
  BuildWindowScene(scene, runtime, "main", 300, 200, nullptr, nullptr, nullptr);
  EXPECT_TRUE(scene.items.empty());
  EXPECT_EQ(scene.width, 300);
  SkinRuntime empty;
  // The runtime has no package here, but the size is still applied, with the height of -5 clamped
  // to 0.
  BuildWindowScene(
      scene, empty, "main", 0, -5, [](const SkinRoleVisual&) { return RenderRect{}; }, nullptr,
      nullptr);
  EXPECT_EQ(scene.height, 0);
}

TEST_F(WindowSceneBuilderTest, OnlyShownWholeVisualsPaint) {
  Add("main.faded", SkinVisualKind::Decoration, 10, 10);
  Add("main.hidden", SkinVisualKind::Decoration, 10, 10);
  Add("main.empty", SkinVisualKind::Decoration, 0, 0);
  Add("main.slider", SkinVisualKind::HSlider, 100, 10);
  Add("main.slider.thumb", SkinVisualKind::Button, 10, 10, "main.slider");
  Add("main.list", SkinVisualKind::List, 100, 100);
  At("main.faded").opacity = 0;
  At("main.hidden").visible = false;
  // Naming the thumb as a part of the slider is what takes it out of the list of visuals painted
  // on their own.
  At("main.slider").parts = {{"thumb", "main.slider.thumb"}};
  // All four get a picture and a willing window painter, so any that is missing from drawn was
  // held back by the builder's own checks.
  for (const char* id : {"main.faded", "main.hidden", "main.slider.thumb", "main.slider"}) {
    At(id).images[S::Normal] = Solid(4, 4);
    windowPaints.insert(id);
  }
  Build();
  // Neither a zero opacity nor a hidden visual reaches the window's painter; a part never paints
  // alone; an empty rectangle skips the visual.
  EXPECT_EQ(drawn, (std::vector<std::string>{"main.window", "main.slider", "main.list"}));
  // The zero opacity is found before the rectangle is asked for, so the mapping callback is not
  // run for this visual.
  EXPECT_EQ(mapped.count("main.faded"), 0u);

  // Sliders and lists are the window's own: the builder draws nothing for them.
  windowPaints.clear();
  // The window's painter now refuses every visual. The slider still has a picture, so an empty
  // scene shows that no built-in painter steps in for it.
  Build();
  EXPECT_TRUE(scene.items.empty());
}

TEST_F(WindowSceneBuilderTest, VisualsAreClippedByTheirParents) {
  Add("main.panel", SkinVisualKind::Decoration, 100, 100);
  Add("main.panel.inner", SkinVisualKind::Decoration, 100, 100, "main.panel");
  Add("main.panel.inner.deep", SkinVisualKind::Decoration, 10, 10, "main.panel.inner");
  Add("main.away", SkinVisualKind::Decoration, 10, 10);
  Add("main.away.child", SkinVisualKind::Decoration, 10, 10, "main.away");
  // These override the design rectangles, so that the overlaps between parents and children are
  // known exactly.
  rects["main.panel"] = {50, 50, 150, 150};
  rects["main.panel.inner"] = {100, 20, 200, 120};
  rects["main.panel.inner.deep"] = {90, 40, 160, 140};
  rects["main.away"] = {500, 500, 600, 600};
  rects["main.away.child"] = {10, 10, 20, 20};
  At("main.panel").opacity = 0;  // not painted, but it still clips
  Build();
  ASSERT_TRUE(clips["main.panel.inner"]);
  // The parent's rectangle lies wholly within the 400 by 300 window, so the clip equals it. The
  // visual's own top of 20 plays no part.
  const RenderRectF inner = *clips["main.panel.inner"];
  EXPECT_EQ(inner.left, 50);
  EXPECT_EQ(inner.top, 50);
  EXPECT_EQ(inner.right, 150);
  EXPECT_EQ(inner.bottom, 150);
  // The grandchild: the parent's clip for its children (50 .. 150 within 100 .. 200) and the
  // parent's own rectangle.
  ASSERT_TRUE(clips["main.panel.inner.deep"]);
  // The edges are the tighter of the two rectangles: left max(50, 100) = 100, top max(50, 20) =
  // 50, right min(150, 200) = 150, bottom min(150, 120) = 120. The grandchild's own bottom of 140
  // does not enter.
  EXPECT_EQ(clips["main.panel.inner.deep"]->left, 100);
  EXPECT_EQ(clips["main.panel.inner.deep"]->top, 50);
  EXPECT_EQ(clips["main.panel.inner.deep"]->right, 150);
  EXPECT_EQ(clips["main.panel.inner.deep"]->bottom, 120);
  // A parent outside the window: no clip at all.
  ASSERT_TRUE(clips.contains("main.away.child"));
  // The parent starts at 500, beyond the window's width of 400, so nothing is left of the
  // intersection. The child is then painted with a null clip, not skipped or given an empty one.
  EXPECT_FALSE(clips["main.away.child"]);
  ASSERT_TRUE(clips["main.window"]);
  // A visual without a parent is clipped to the window itself.
  EXPECT_EQ(clips["main.window"]->right, 400);
}

// Gives each kind of visual a picture or fill of its own, so that what lands in the scene tells
// which painter ran and with which state.
TEST_F(WindowSceneBuilderTest, BuiltInPaintersByKindUnderRoleShaders) {
  Add("main.back", SkinVisualKind::Decoration, 20, 20);
  Add("main.play", SkinVisualKind::Button, 20, 20);
  Add("main.mode", SkinVisualKind::PlayMode, 20, 20);
  Add("main.blob", SkinVisualKind::Vector, 20, 20);
  Add("main.own", SkinVisualKind::Button, 20, 20);
  At("main.back").images[S::Normal] = Solid(4, 4);
  At("main.back").shader = "shader/wave.hlsl";
  At("main.back").shaderSource = std::make_shared<const std::string>("float4 main() {}");
  At("main.play").images[S::Normal] = Solid(20, 20);
  At("main.play").images[S::Hover] = Solid(20, 20);
  At("main.mode").images[S::Shuffle] = Solid(20, 20);
  At("main.mode").images[S::Sequential] = Solid(20, 20);
  At("main.blob").vectorFillOn = true;
  At("main.own").images[S::Normal] = Solid(20, 20);
  // The first value of 1 selects the Hover picture instead of Normal. In the next line the last
  // value of 2 selects Shuffle instead of Sequential.
  states["main.play"] = {1, 0, 0, 0, 0};
  states["main.mode"] = {0, 0, 0, 0, 2};
  windowPaints.insert("main.own");
  auto params = std::make_shared<RoleShaderParamBlock>();
  // Shader parameters are looked up by the visual's id, and the same block must arrive on the
  // item.
  script.params["main.back"] = params;
  script.active = true;
  Build();

  const SceneItem* back = ItemWithImage(At("main.back").images[S::Normal]);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->shaderName, "shader/wave.hlsl");
  EXPECT_EQ(back->shaderParams, params);
  EXPECT_NE(ItemWithImage(At("main.play").images[S::Hover]), nullptr);
  // A play-mode visual without part keys is painted like a button, by its mode.
  EXPECT_NE(ItemWithImage(At("main.mode").images[S::Shuffle]), nullptr);
  EXPECT_EQ(ItemWithImage(At("main.own").images[S::Normal]), nullptr);
  EXPECT_TRUE(std::any_of(scene.items.begin(), scene.items.end(), [](const SceneItem& i) {
    return i.kind == SceneItemKind::VectorGradient;
  }));
  // The shader belongs to one visual only. If it stayed pushed after main.back, the visuals
  // painted later would capture it as well.
  EXPECT_TRUE(scene.shaderStack.empty());
  EXPECT_FALSE(scene.currentShader.IsActive());
  EXPECT_TRUE(scene.currentShader.name.empty());
}

TEST_F(WindowSceneBuilderTest, LabelsLocaliseKeysAndKeepOtherText) {
  const std::filesystem::path data = ztest::SourceDirectory() / "data";
  ASSERT_TRUE(std::filesystem::is_directory(data)) << "no data folder at " << data;
  // The folder and language must be set before Build, because the label's key is turned into text
  // while the scene is built.
  SetExecutableDir(Utf8ToWide(data.string()));
  SetUiLanguage("en-US");
  Add("main.note", SkinVisualKind::Label, 200, 20);
  Add("main.name", SkinVisualKind::Label, 200, 20);
  At("main.note").content = u"lyrics.none";
  At("main.name").content = u"lyrics.none\u00E9";
  At("main.name").hasColor = true;
  At("main.name").color = 0x0000FF;
  Build();
  ASSERT_EQ(scene.items.size(), 2u);
  // An item holds only the rendered text image, not the text, so widths are compared instead. The
  // request has to repeat the size and flags that labels use; if the label painter changes them,
  // this must change too.
  auto maskWidth = [](const std::u16string& text) {
    GdiTextRequest request;
    request.text = text;
    request.size = 12;
    request.flags = DT_SINGLELINE | DT_NOPREFIX;
    request.autoSize = true;
    return GdiTextTextureCache::Instance().GetText(request).width;
  };
  EXPECT_EQ(Item(0).image.width, maskWidth(u"No lyrics"));
  EXPECT_EQ(Item(1).image.width, maskWidth(u"lyrics.none\u00E9"));
  EXPECT_FLOAT_EQ(Item(0).color.r, 1);
  // 0x0000FF has red in its low byte, so green comes out as 0.
  EXPECT_FLOAT_EQ(Item(1).color.g, 0);
}

// One picture is used by three visuals, one of them hidden, and must be listed once by its id. The
// other picture keeps its pixels and is not listed.
TEST_F(WindowSceneBuilderTest, ImagesThatDropTheirPixelsAreListedResidentOnce) {
  Add("main.a", SkinVisualKind::Decoration, 10, 10);
  Add("main.b", SkinVisualKind::Button, 10, 10);
  Add("main.c", SkinVisualKind::Decoration, 10, 10);
  auto shared = Solid(4, 4);
  shared->dropPixelsAfterUpload = true;
  auto kept = Solid(4, 4);
  At("main.a").images[S::Normal] = shared;
  At("main.b").images[S::Hover] = shared;
  At("main.b").images[S::Normal] = kept;
  At("main.c").images[S::Normal] = shared;
  At("main.c").visible = false;
  Build();
  ASSERT_EQ(scene.residentImages.size(), 1u);
  EXPECT_EQ(scene.residentImages[0].id, shared->id);
  // A second build starts the list afresh; appending to the old one would give two entries.
  Build();
  EXPECT_EQ(scene.residentImages.size(), 1u);
}

}  // namespace
}  // namespace window_scene_builder_test
}  // namespace ztest
