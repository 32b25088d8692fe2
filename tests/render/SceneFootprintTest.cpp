// What changed between two frames of a window: the scene's roles and items compared by their
// footprints give the rectangles to draw again, nothing for the same frame, the whole window when
// the window itself changed.

#include "render/SceneFootprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "render/WindowRenderScene.h"

namespace scene_footprint_test {

namespace {

constexpr RenderColorF kGrey{0.5f, 0.5f, 0.5f, 1};
constexpr RenderColorF kRed{1, 0, 0, 1};

// A window of 200 x 100: a backdrop role, a "time" role of two texts and a "list" of rows.
struct Frame {
  float timeShift = 0;  // moves the second time item
  RenderColorF rowTwo = kGrey;
  int rows = 4;
  bool withBadge = false;  // an extra item inside row 1
  bool withBar = true;     // the "bar" role
  bool animated = false;   // the backdrop under a skin shader
  float dotX = -1;         // an overlay dot at (dotX, 50) when not negative
  uint8_t opacity = 255;
  float barEnd = 190;        // the bar's right edge
  float fill = 50;           // the width of the seek fill, part of a 100 x 10 image
  bool stretchFill = false;  // the whole image squeezed into the fill instead
};

void Build(WindowRenderScene& s, const Frame& f) {
  s.Reset(200, 100, f.opacity);
  s.BeginRole("main.window");
  if (f.animated) {
    s.PushShader("glow", std::make_shared<const std::string>("ps"), {0, 0, 200, 100}, nullptr);
  }
  s.FillRect({0, 0, 200, 100}, kGrey, nullptr);
  if (f.animated) s.PopShader();
  s.BeginRole("main.lcd");
  s.FillRect({10, 10, 20, 20}, kRed, nullptr);
  s.FillRect({30 + f.timeShift, 10, 40 + f.timeShift, 20}, kRed, nullptr);
  if (f.withBar) {
    s.BeginRole("main.bar");
    s.FillRect({100, 10, f.barEnd, 20}, kRed, nullptr);
  }
  s.BeginRole("main.seek");
  SceneImageRef image;
  image.id = 7;
  image.width = 100;
  image.height = 10;
  const RenderRectF part{0, 0, f.fill, 10};
  s.DrawImage(image, {100, 30, 100 + f.fill, 40}, f.stretchFill ? nullptr : &part, 1, 0, nullptr,
              false, MaskShape::None, 0, 0);
  s.BeginRole("playlist.list");
  for (int row = 0; row < f.rows; ++row) {
    const float top = 40.0f + 10.0f * static_cast<float>(row);
    s.FillRect({10, top, 100, top + 10}, row == 2 ? f.rowTwo : kGrey, nullptr);
    if (row == 1 && f.withBadge) s.FillRect({90, top, 100, top + 10}, kRed, nullptr);
  }
  if (f.dotX >= 0) s.dots.push_back({f.dotX, 50, 3, kRed});
}

SceneFootprint Print(const Frame& f) {
  WindowRenderScene s;
  Build(s, f);
  SceneFootprint out;
  s.TakeFootprint(&out);
  return out;
}

RenderRectF Bounds(const std::vector<RenderRectF>& rects) {
  RenderRectF b = rects.front();
  for (const RenderRectF& r : rects) {
    b = {std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right),
         std::max(b.bottom, r.bottom)};
  }
  return b;
}

float Area(const std::vector<RenderRectF>& rects) {
  float a = 0;
  for (const RenderRectF& r : rects) a += (r.right - r.left) * (r.bottom - r.top);
  return a;
}

TEST(SceneFootprint, OnlyWhatChangedIsDrawnAgain) {
  struct Case {
    const char* name;
    std::function<void(Frame&)> change;  // of the second frame (and of the first when both)
    RenderRectF want;                    // the bounds of the damage; empty: no damage at all
    bool both = false;
  } const kCases[] = {
      {"the same frame", [](Frame&) {}, {}},
      {"a time digit moved", [](Frame& f) { f.timeShift = 5; }, {30, 10, 45, 20}},
      {"a row's colour", [](Frame& f) { f.rowTwo = kRed; }, {10, 60, 100, 70}},
      {"a badge added inside a row", [](Frame& f) { f.withBadge = true; }, {90, 50, 100, 60}},
      {"a row added at the end", [](Frame& f) { f.rows = 5; }, {10, 80, 100, 90}},
      {"a role left out", [](Frame& f) { f.withBar = false; }, {100, 10, 190, 20}},
      {"an overlay dot", [](Frame& f) { f.dotX = 150; }, {145, 45, 155, 55}},
      // Where both frames reach, a fill drawn by the same mapping shows the same pixels.
      {"a bar grows", [](Frame& f) { f.barEnd = 195; }, {188, 10, 197, 20}},
      {"a seek fill grows", [](Frame& f) { f.fill = 60; }, {148, 30, 162, 40}},
      {"a seek fill shrinks", [](Frame& f) { f.fill = 20; }, {118, 30, 152, 40}},
      {"a stretched fill changes everywhere",
       [](Frame& f) {
         f.stretchFill = true;
         f.fill = 60;
       },
       {100, 30, 160, 40}},
      {"a shaded backdrop moves by itself",
       [](Frame& f) { f.animated = true; },
       {0, 0, 200, 100},
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Frame before;
    Frame after;
    c.change(after);
    if (c.both) c.change(before);
    std::vector<RenderRectF> rects;
    ASSERT_FALSE(DiffSceneFootprints(Print(before), Print(after), &rects));
    if (c.want.IsEmpty()) {
      EXPECT_TRUE(rects.empty());
      continue;
    }
    ASSERT_FALSE(rects.empty());
    const RenderRectF b = Bounds(rects);
    EXPECT_FLOAT_EQ(b.left, c.want.left);
    EXPECT_FLOAT_EQ(b.top, c.want.top);
    EXPECT_FLOAT_EQ(b.right, c.want.right);
    EXPECT_FLOAT_EQ(b.bottom, c.want.bottom);
  }
}

TEST(SceneFootprint, TheWindowItselfChangingDrawsEverything) {
  std::vector<RenderRectF> rects;
  Frame dimmed;
  dimmed.opacity = 200;
  EXPECT_TRUE(DiffSceneFootprints(Print({}), Print(dimmed), &rects));
  EXPECT_TRUE(DiffSceneFootprints(SceneFootprint{}, Print({}), &rects));  // nothing shown yet
  WindowRenderScene wider;
  Build(wider, {});
  wider.width = 300;
  SceneFootprint w;
  wider.TakeFootprint(&w);
  EXPECT_TRUE(DiffSceneFootprints(Print({}), w, &rects));
}

TEST(SceneFootprint, ManySmallChangesBecomeAFewRectangles) {
  std::vector<RenderRectF> rects;
  // A diagonal of far-apart cells: each stays apart until the cap merges the closest ones.
  for (int i = 0; i < 20; ++i) {
    const float at = 10.0f * static_cast<float>(i);
    AddDamageRect(rects, {at, at, at + 2, at + 2});
  }
  EXPECT_LE(rects.size(), kMaxDamageRects);
  const RenderRectF b = Bounds(rects);
  EXPECT_FLOAT_EQ(b.left, 0);
  EXPECT_FLOAT_EQ(b.bottom, 192);
  // Overlapping rectangles become one.
  std::vector<RenderRectF> one;
  AddDamageRect(one, {0, 0, 10, 10});
  AddDamageRect(one, {5, 5, 15, 15});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FLOAT_EQ(Area(one), 225);
}

// Items carried over unchanged from the frame before (as a kept frame carries them) keep the
// prints taken then, beside items drawn anew: the footprint is the one of the frame built whole,
// for the same frame and for one whose time moved.
TEST(SceneFootprint, CarriedItemsPrintAsTheSameItemsBuiltWhole) {
  for (const float shift : {0.0f, 5.0f}) {
    WindowRenderScene before;
    Build(before, Frame{});
    SceneFootprint shown;
    before.TakeFootprint(&shown);
    // The next frame: the backdrop and the first time item carried, the rest drawn anew.
    WindowRenderScene fresh;
    Build(fresh, Frame{.timeShift = shift});
    WindowRenderScene carried;
    carried.Reset(200, 100, 255);
    carried.items.assign(std::make_move_iterator(before.items.begin()),
                         std::make_move_iterator(before.items.begin() + 2));
    carried.items.insert(carried.items.end(), fresh.items.begin() + 2, fresh.items.end());
    carried.roleStarts = fresh.roleStarts;
    SceneFootprint a;
    SceneFootprint b;
    carried.TakeFootprint(&a);
    fresh.TakeFootprint(&b);
    ASSERT_EQ(a.marks.size(), b.marks.size());
    for (size_t i = 0; i < a.marks.size(); ++i) {
      EXPECT_EQ(a.marks[i].hash, b.marks[i].hash) << shift << " item " << i;
      EXPECT_EQ(a.marks[i].stem, b.marks[i].stem) << shift << " item " << i;
    }
    std::vector<RenderRectF> rects;
    EXPECT_FALSE(DiffSceneFootprints(shown, a, &rects));
    EXPECT_EQ(rects.empty(), shift == 0) << shift;
  }
}

}  // namespace

}  // namespace scene_footprint_test
