// Menu levels drawn in the menu colours (box font: every glyph a solid box), the presenter's
// windows showing exactly the off-screen render, the release of the opening click picking nothing,
// and the inline editor's box, selection and composition.

#include "windows/MenuPaint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/text/sim/BoxFontTextEngine.h"
#include "platform/window/VirtualKeys.h"
#include "image/PixelImage.h"
#include "support/SimWindowHarness.h"
#include "windows/InlineEditor.h"

namespace menu_paint_test {

namespace {

// The hot colour at alpha 200 over a colour, per channel.
uint32_t HotOver(uint32_t below, uint32_t hot) {
  // The weights are 200 and 255 - 200 = 55, and the 127 rounds to the nearest value. For 0x10
  // under 0x30 this gives (880 + 9600 + 127) / 255 = 41, or 0x29. Each channel is treated alike,
  // so the byte order of the colours does not matter as long as both share it.
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const uint32_t d = below >> shift & 0xFF;
    const uint32_t h = hot >> shift & 0xFF;
    out |= ((d * 55 + h * 200 + 127) / 255) << shift;
  }
  return out;
}

// 0x00BBGGRR → 0xRRGGBB, as MenuImage::RgbAt answers.
uint32_t Rgb(uint32_t colorref) {
  // Swaps the outer bytes and keeps the middle one: 0x302010 becomes 0x102030.
  return (colorref & 0xFF) << 16 | (colorref & 0xFF00) | (colorref >> 16 & 0xFF);
}

// Each role has a colour of its own, so a single pixel tells which role was used to draw it.
MenuLook TestLook() {
  MenuLook look;
  look.colors.background = 0x302010;
  look.colors.text = 0xE0E0E0;
  look.colors.hotBackground = 0x40A030;
  look.colors.hotText = 0xFFFFFF;
  look.colors.disabledText = 0x707070;
  look.colors.separator = 0x504030;
  look.colors.checkMark = 0xC0F0C0;
  look.font = {u"", 12, 400, false};
  return look;
}

// Installs the box font as the process-wide text engine for the life of the scope. The pointer
// refers to the member, so it is cleared in the destructor body, before the member itself goes.
// Keep one alive while anything measures or draws text.
class BoxFontScope {
 public:
  BoxFontScope() { ztext::TextEngine::SetInstance(&engine_); }
  ~BoxFontScope() { ztext::TextEngine::SetInstance(nullptr); }

 private:
  ztext::BoxFontTextEngine engine_;
};

// checked "open\tCtrl+O" (hot), grey "grey", separator, "sub" > {"a"}
zwin::Menu Sample() {
  zwin::Menu sub;
  sub.Add(11, u"a");
  zwin::Menu m;
  m.Add(1, u"open\tCtrl+O", true).Add(2, u"grey", false, true).AddSeparator();
  m.AddSubmenu(u"sub", std::move(sub));
  return m;
}

TEST(MenuPaintTest, EachPartOfALevelIsDrawnInItsColour) {
  BoxFontScope font;
  const MenuLook look = TestLook();
  const MenuMetrics m;
  const zwin::Menu menu = Sample();
  const MenuLevelLayout l = LayoutMenuLevel(menu.items, m, MakeMenuMeasure(look.font));
  MenuImage image;
  // The 0 is the hot item's index, so the first row gets the wash; the tests that want no hot row
  // pass -1.
  RenderMenuLevel(menu.items, l, 0, look, m, &image);
  ASSERT_EQ(image.width, l.width);
  ASSERT_EQ(image.height, l.height);
  const MenuSkinColors& c = look.colors;
  // The vertical middle of a row, where its label, check mark and arrow are sampled.
  auto mid = [&](size_t item) { return l.items[item].top + l.items[item].height / 2; };
  const int32_t labelLeft = m.border + m.checkColumn;
  // The right edge of the shortcut column; the pixel just left of it belongs to the last glyph of
  // "Ctrl+O".
  const int32_t textRight = l.width - m.border - m.submenuPad;
  struct Case {
    const char* what;
    int32_t x, y;
    uint32_t color;
  };
  // Pairs of points show where a part ends as well as that it exists: the separator's row is still
  // background one pixel below its top, and so is the area 5 pixels above the arrow's middle. The
  // check mark of the hot item takes the hot text colour, not the check mark colour. The frame is
  // a blend of two colours and no field of the look.
  const Case cases[] = {
      {"hot wash", l.width - m.border - 2, mid(0), HotOver(c.background, c.hotBackground)},
      {"hot label", labelLeft + 1, mid(0), c.hotText},
      {"check mark of the hot item", m.border + m.checkColumn / 2, mid(0), c.hotText},
      {"right-aligned shortcut", textRight - 1, mid(0), c.hotText},
      {"grey label", labelLeft + 1, mid(1), c.disabledText},
      {"no check on an unchecked item", m.border + m.checkColumn / 2, mid(1), c.background},
      {"background", l.width - m.border - 5, mid(1), c.background},
      {"separator", l.width / 2, l.items[2].top + l.items[2].height / 2, c.separator},
      {"beside the separator", l.width / 2, l.items[2].top + 1, c.background},
      {"submenu arrow", l.width - m.border - 6 - 3, mid(3), c.text},
      {"beside the arrow", l.width - m.border - 6 - 3, mid(3) - 5, c.background},
      {"frame", 0, 0, LerpColor(c.separator, c.text, 0.275)},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(image.RgbAt(k.x, k.y), Rgb(k.color)) << k.what;
  }
}

TEST(MenuPaintTest, A10000CharacterItemIsCutAtTheMaximumWidthAndStaysInside) {
  BoxFontScope font;
  const MenuLook look = TestLook();
  const MenuMetrics m;
  zwin::Menu menu;
  menu.Add(1, std::u16string(10000, u'x'));
  const MenuLevelLayout l = LayoutMenuLevel(menu.items, m, MakeMenuMeasure(look.font));
  EXPECT_EQ(l.width, m.maxWidth);
  ASSERT_FALSE(l.items[0].label.empty());
  EXPECT_EQ(l.items[0].label.back(), u'\u2026');
  MenuImage image;
  // No row is hot, because the wash would cover the padding pixel that is read next.
  RenderMenuLevel(menu.items, l, -1, look, m, &image);
  // The right padding keeps the background: no glyph ran past the label column.
  EXPECT_EQ(image.RgbAt(l.width - m.border - 1, l.items[0].top + l.items[0].height / 2),
            Rgb(look.colors.background));
}

TEST(MenuPaintTest, TheSkinsBackdropImageLiesUnderTheItems) {
  BoxFontScope font;
  auto backdrop = std::make_shared<PixelImage>();
  ASSERT_TRUE(backdrop->Allocate(1, 1));
  const uint8_t red[4] = {0x00, 0x00, 0xFF, 0xFF};  // premultiplied BGRA
  std::copy(red, red + 4, backdrop->pixels);
  const MenuMetrics m;
  zwin::Menu menu;
  menu.Add(1, u"a");
  struct Case {
    bool hasBackdrop;
    uint32_t background;  // 0xRRGGBB
  };
  // The image is set in both cases, so hasBackdrop alone decides whether it is drawn. The single
  // opaque red pixel is stretched over the whole level, so any uncovered spot must read pure red.
  for (const Case c : {Case{true, 0xFF0000u}, Case{false, Rgb(TestLook().colors.background)}}) {
    MenuLook look = TestLook();
    look.backdrop = backdrop;
    look.colors.hasBackdrop = c.hasBackdrop;
    look.colors.fit = MenuBackdropFit::Stretch;
    const MenuLevelLayout l = LayoutMenuLevel(menu.items, m, MakeMenuMeasure(look.font));
    MenuImage image;
    RenderMenuLevel(menu.items, l, -1, look, m, &image);
    EXPECT_EQ(image.RgbAt(l.width - m.border - 2, l.height / 2), c.background) << c.hasBackdrop;
  }
}

class PresenterPaintTest : public ::testing::Test {
 protected:
  PresenterPaintTest()
      : systemScope_(harness_.Sim()),
        presenter_(harness_.Sim(), {}, MakeMenuMeasure(TestLook().font)) {
    // The same look supplied the font for the measure above. Layout and drawing must agree on it,
    // or labels would be cut or placed for other glyph widths.
    presenter_.SetLook(TestLook());
  }
  zwin::SimWindowSystem& sim() { return harness_.Sim(); }
  // Only queues the press and the release. TrackPopup does not return until the menu is closed, so
  // keys are queued before it or from onLevelsChanged while it runs.
  void Key(uint32_t vk) {
    sim().InjectKey(vk, true);
    sim().InjectKey(vk, false);
  }
  // Members are built in this order and destroyed in reverse: the font is in place before the
  // presenter gets its measure and outlives it, and the harness exists before the scope and the
  // presenter take its window system.
  BoxFontScope font_;
  ztest::SimWindowHarness harness_;
  zwin::ScopedWindowSystem systemScope_;
  PopupMenuPresenter presenter_;
};

TEST_F(PresenterPaintTest, EachOpenLevelShowsItsOffScreenRender) {
  Key(zwin::kVkDown);
  Key(zwin::kVkEscape);
  int compared = 0;
  presenter_.onLevelsChanged = [&](const MenuTracker& t, const auto& windows) {
    // The callback also runs for other states; only the one after Down, with the first item hot,
    // is compared.
    if (windows.empty() || t.Levels()[0].hot != 0) return;
    // Paints now, so that the newest frame is this window's in its present state. A failing ASSERT
    // leaves only the lambda, but the count then stays 0 and the check at the end fails too.
    ASSERT_TRUE(sim().RedrawNow(windows[0]));
    MenuImage expected;
    ASSERT_TRUE(presenter_.RenderOpenLevel(0, &expected));
    const auto frames = sim().Frames();
    ASSERT_FALSE(frames.empty());
    const auto& shown = frames.back();
    EXPECT_EQ(shown.window, windows[0]);
    EXPECT_EQ(shown.width, expected.width);
    EXPECT_EQ(shown.height, expected.height);
    EXPECT_EQ(shown.bgra, expected.pixels);
    ++compared;
  };
  EXPECT_EQ(presenter_.TrackPopup(0, Sample(), {100, 100}), 0u);
  EXPECT_EQ(compared, 1);
}

TEST_F(PresenterPaintTest, TheReleaseOfTheOpeningClickPicksNothing) {
  const MenuMetrics m;
  const zwin::Point origin{100, 100};
  const zwin::Point overOpen{origin.x + 30, origin.y + m.border + m.itemHeight / 2};
  struct Case {
    bool pressFirst;
    int32_t moved;  // how far the pointer went before the release, within the item
    uint32_t result;
  };
  // A release with no press before it picks nothing, even after the pointer moved 12 pixels within
  // the item. The third case has its own press, so its release picks item 1.
  for (const Case c : {Case{false, 0, 0u}, Case{false, 12, 0u}, Case{true, 0, 1u}}) {
    sim().InjectMove(overOpen);
    // Delivers the move before the menu opens, so the pointer already rests where "open" will
    // appear.
    sim().PumpOnce();
    const zwin::Point release{overOpen.x + c.moved, overOpen.y};
    if (c.moved != 0) sim().InjectMove(release);
    if (c.pressFirst) sim().InjectButton(release, zwin::MouseButton::Right, true);
    sim().InjectButton(release, zwin::MouseButton::Right, false);
    // Where nothing is picked the menu stays open, and this Escape is what ends TrackPopup.
    if (!c.pressFirst) Key(zwin::kVkEscape);
    EXPECT_EQ(presenter_.TrackPopup(0, Sample(), origin), c.result)
        << c.pressFirst << " " << c.moved;
  }
}

TEST_F(PresenterPaintTest, AMenuOpenedAboveEndsAtItsPoint) {
  zwin::ScreenRect shown;
  presenter_.onLevelsChanged = [&](const MenuTracker&, const auto& windows) {
    // A right edge of 0 means that nothing has been recorded yet, so the rectangle is read once
    // and Escape is queued once.
    if (windows.empty() || shown.right != 0) return;
    ASSERT_TRUE(sim().GetRect(windows[0], &shown));
    Key(zwin::kVkEscape);
  };
  zwin::Menu menu = Sample();
  menu.above = true;
  EXPECT_EQ(presenter_.TrackPopup(0, menu, {100, 400}), 0u);
  EXPECT_EQ(shown.bottom, 400);  // its bottom edge on the point: the chip below stays free
  EXPECT_EQ(shown.left, 100);
  // Without room above it opens downward from the point.
  shown = {};
  // The rectangle was cleared before this call; otherwise the callback would return early, queue
  // no Escape and leave the menu open.
  EXPECT_EQ(presenter_.TrackPopup(0, menu, {100, 10}), 0u);
  EXPECT_EQ(shown.top, 10);
}

TEST_F(PresenterPaintTest, ALevelStaysOnTheMonitorUnderThePoint) {
  sim().PlugMonitors(
      {{{0, 0, 1000, 800}, {0, 0, 1000, 760}}, {{1000, 0, 2000, 800}, {1000, 0, 2000, 760}}});
  zwin::ScreenRect shown;
  presenter_.onLevelsChanged = [&](const MenuTracker&, const auto& windows) {
    if (windows.empty() || shown.right != 0) return;
    ASSERT_TRUE(sim().GetRect(windows[0], &shown));
    Key(zwin::kVkEscape);
  };
  // The point is 50 pixels from the right edge of the second monitor and 20 above the bottom of
  // its work area, too close to both for the level to open right and down.
  EXPECT_EQ(presenter_.TrackPopup(0, Sample(), {1950, 740}), 0u);
  // Flipped left and up inside the second monitor's work area, not onto the first monitor.
  EXPECT_GE(shown.left, 1000);
  EXPECT_LE(shown.right, 2000);
  EXPECT_LE(shown.bottom, 760);
}

TEST_F(PresenterPaintTest, ASecondMenuWhileOneIsOpenIsDismissed) {
  // No item of the menu has id 99, so it stands for "the inner call has not returned yet".
  uint32_t inner = 99;
  presenter_.onLevelsChanged = [&](const MenuTracker&, const auto& windows) {
    if (windows.size() != 1 || inner != 99) return;
    // No input is queued at this moment, so the inner call has to return by itself. The keys that
    // follow go to the first menu, which must still be open to answer 1.
    inner = presenter_.TrackPopup(0, Sample(), {300, 300});
    EXPECT_EQ(presenter_.OpenWindows().size(), 1u);
    Key(zwin::kVkDown);
    Key(zwin::kVkReturn);
  };
  EXPECT_EQ(presenter_.TrackPopup(0, Sample(), {100, 100}), 1u);
  EXPECT_EQ(inner, 0u);
}

TEST_F(PresenterPaintTest, AnotherSubmenuAtTheSameDepthGetsAWindowOfItsOwn) {
  zwin::Menu first;
  first.Add(11, u"a");
  zwin::Menu second;
  second.Add(21, u"b").Add(22, u"c").Add(23, u"d");
  zwin::Menu menu;
  menu.AddSubmenu(u"one", std::move(first)).AddSubmenu(u"two", std::move(second));
  // Right opens "one", Left closes it, Down Right opens "two": its window has "two"'s three rows.
  for (uint32_t vk :
       {zwin::kVkDown, zwin::kVkRight, zwin::kVkLeft, zwin::kVkDown, zwin::kVkRight}) {
    Key(vk);
  }
  // Enter without another Down gives 21, so opening with Right has already highlighted the first
  // row of "two".
  Key(zwin::kVkReturn);
  EXPECT_EQ(presenter_.TrackPopup(0, menu, {100, 100}), 21u);
  zwin::Menu hover;
  zwin::Menu a;
  a.Add(11, u"a");
  zwin::Menu b;
  b.Add(21, u"b").Add(22, u"c").Add(23, u"d");
  hover.AddSubmenu(u"one", std::move(a)).AddSubmenu(u"two", std::move(b));
  // By hover: "one" opens after the delay, then "two" replaces it after its own delay.
  const MenuMetrics m;
  const zwin::Point origin{100, 100};
  const zwin::Point overOne{origin.x + 10, origin.y + m.border + m.itemHeight / 2};
  // Rows of equal height follow each other without a gap, so one item height further down is the
  // same spot in the next row.
  const zwin::Point overTwo{overOne.x, overOne.y + m.itemHeight};
  int opened = 0;
  int32_t secondHeight = 0;
  presenter_.onLevelsChanged = [&](const MenuTracker& t, const auto& windows) {
    // States with a single level, such as the moment between the two submenus, are passed over.
    if (t.Levels().size() != 2 || windows.size() != 2) return;
    if (opened == 0) {
      ++opened;
      sim().InjectMove(overTwo);
    } else if (opened == 1 && t.Levels()[1].items->size() == 3) {
      ++opened;
      zwin::ScreenRect r;
      ASSERT_TRUE(sim().GetRect(windows[1], &r));
      secondHeight = r.bottom - r.top;
      // One Escape closes the submenu and the second the top level, so the result is 0.
      Key(zwin::kVkEscape);
      Key(zwin::kVkEscape);
    }
  };
  sim().InjectMove(overOne);
  EXPECT_EQ(presenter_.TrackPopup(0, hover, origin), 0u);
  // A window reused from "one" would have room for one row only: 2 * border + itemHeight.
  EXPECT_EQ(secondHeight, 2 * m.border + 3 * m.itemHeight);
}

TEST(InlineEditorPaintTest, BoxSelectionAndCompositionAreDrawn) {
  BoxFontScope font;
  ztest::SimWindowHarness harness;
  zwin::ScopedWindowSystem scope(harness.Sim());
  zwin::WindowClass cls{"zlvTestParent", false};
  ASSERT_TRUE(harness.Sim().RegisterClass(cls));
  zwin::WindowParams params;
  params.className = cls.name;
  params.rect = {0, 0, 300, 200};
  const zwin::WindowHandle parent =
      harness.Sim().Create(params, std::make_shared<zwin::WindowHandler>());
  ASSERT_NE(parent, 0u);
  // Declared after the harness and the scope, so the editor is destroyed while the window system
  // still exists.
  InlineEditHost edit;
  ASSERT_TRUE(
      edit.Begin(parent, {10, 10, 210, 34}, u"abcd", 0, [](const auto&) { return true; }, {}));
  const ztext::FontSpec spec{u"", 12, 400, false};
  edit.SetLook(false, spec);
  // The size must match the font given to the editor, since the sample points below count in glyph
  // widths from a text start at x = 4.
  const int32_t advance = ztext::BoxFontTextEngine::Advance(12);
  MenuImage image;
  ASSERT_TRUE(edit.Render(&image));
  // The image covers the box alone: 210 - 10 by 34 - 10. Pixels are therefore read relative to the
  // box, while clicks include its offset of 10.
  ASSERT_EQ(image.width, 200);
  ASSERT_EQ(image.height, 24);
  // Everything is selected at the start: the selection's blue under white text.
  EXPECT_EQ(image.RgbAt(4 + advance / 2, 12), 0xFFFFFFu);
  EXPECT_EQ(image.RgbAt(4 + 4 * advance + 6, 12), 0xFFFFFFu);  // the white edit background
  EXPECT_EQ(image.RgbAt(0, 0), Rgb(LerpColor(0xFFFFFF, 0x000000, 0.55)));  // the border
  // A press between "b" and "c" puts the caret there; a shift-press at the start selects "ab".
  const zwin::Point betweenBAndC{10 + 4 + 2 * advance, 20};
  harness.Sim().InjectButton(betweenBAndC, zwin::MouseButton::Left, true);
  harness.Sim().InjectButton(betweenBAndC, zwin::MouseButton::Left, false);
  // Injected input is only queued, so it has to be delivered before the caret is read.
  harness.Sim().PumpOnce();
  EXPECT_EQ(edit.Caret(), 2u);
  // A plain click also drops the initial selection of the whole text.
  EXPECT_EQ(edit.SelectionStart(), edit.SelectionEnd());
  // Shift keeps the anchor at 2, where the click left it, and moves the other end to 0.
  harness.Sim().InjectButton({10 + 4, 20}, zwin::MouseButton::Left, true, zwin::kModShift);
  harness.Sim().InjectButton({10 + 4, 20}, zwin::MouseButton::Left, false, zwin::kModShift);
  harness.Sim().PumpOnce();
  EXPECT_EQ(edit.SelectionStart(), 0u);
  EXPECT_EQ(edit.SelectionEnd(), 2u);
  // A composition at the caret is underlined; the text itself is drawn in the text colour.
  harness.Sim().InjectKey(zwin::kVkEnd, true);
  // The End key queued just before puts the caret behind "abcd", so the composition begins four
  // glyph widths into the text.
  harness.Sim().InjectComposition(u"zz", 2);
  harness.Sim().PumpOnce();
  ASSERT_EQ(edit.Composition(), u"zz");
  ASSERT_TRUE(edit.Render(&image));
  // The first letter was white while selected; black shows that the End key removed the selection.
  EXPECT_EQ(image.RgbAt(4 + advance / 2, 12), 0x000000u);
  EXPECT_EQ(image.RgbAt(4 + 4 * advance + advance, 24 - 4), 0x000000u);  // underline under "zz"
  EXPECT_EQ(image.RgbAt(4 + advance / 2, 24 - 4), 0xFFFFFFu);  // none under the text before it
}

}  // namespace

}  // namespace menu_paint_test
