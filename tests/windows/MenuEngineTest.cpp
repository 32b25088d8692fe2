#include "windows/MenuEngine.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/window/VirtualKeys.h"
#include "support/SimWindowHarness.h"

namespace {

constexpr int32_t kCharWidth = 7;

int32_t Measure(std::u16string_view text, bool bold) {
  return static_cast<int32_t>(text.size()) * (kCharWidth + (bold ? 1 : 0));
}

// open, [grey], save, (separator), recent > {a, b}, exit
zwin::Menu Sample() {
  zwin::Menu recent;
  recent.Add(11, u"a").Add(12, u"b");
  zwin::Menu m;
  m.Add(1, u"open\tCtrl+O").Add(2, u"grey", false, true).Add(3, u"save").AddSeparator();
  m.AddSubmenu(u"recent", std::move(recent)).Add(4, u"exit");
  return m;
}

TEST(MenuEngineTest, KeyboardNavigationSkipsGreyAndSeparators) {
  struct Case {
    std::vector<uint32_t> keys;
    bool done;
    uint32_t result;
  };
  using namespace zwin;
  const Case cases[] = {
      {{kVkDown, kVkDown, kVkReturn}, true, 3},  // the second enabled item
      {{kVkDown, kVkDown, kVkDown, kVkRight, kVkDown, kVkReturn}, true, 12},
      {{kVkUp, kVkReturn}, true, 4},  // wraps to the last
      {{kVkDown, kVkDown, kVkDown, kVkReturn, kVkEscape, kVkEscape}, true, 0},
      {{kVkDown, kVkDown, kVkDown, kVkRight, kVkLeft, kVkDown, kVkReturn}, true, 4},
      {{kVkReturn}, false, 0},  // nothing hot, no default item
  };
  for (const Case& c : cases) {
    const zwin::Menu menu = Sample();
    MenuTracker t(menu);
    for (uint32_t k : c.keys) t.OnKey(k);
    EXPECT_EQ(t.Done(), c.done);
    EXPECT_EQ(t.Result(), c.result);
  }
}

TEST(MenuEngineTest, HoveredSubmenuOpensOnlyAfterTheDelayAndEnterTakesTheDefault) {
  const zwin::Menu menu = Sample();
  MenuTracker t(menu);
  t.OnHover(0, 4);
  EXPECT_EQ(t.Levels().size(), 1u);
  EXPECT_TRUE(t.SubmenuPending());
  t.OnDelayElapsed();
  ASSERT_EQ(t.Levels().size(), 2u);
  t.OnHover(0, 5);  // another item closes the submenu
  EXPECT_EQ(t.Levels().size(), 1u);
  t.OnClick(0, 1);  // grey: nothing
  EXPECT_FALSE(t.Done());

  zwin::Menu tray;
  tray.Add(7, u"show").Add(8, u"quit");
  tray.items[0].isDefault = true;
  MenuTracker d(tray);
  d.OnKey(zwin::kVkReturn);
  EXPECT_EQ(d.Result(), 7u);
}

TEST(MenuEngineTest, LayoutHasAnAcceleratorColumnAndCutsLongTexts) {
  zwin::Menu m;
  m.Add(1, std::u16string(10000, u'x')).Add(2, u"open\tCtrl+O");
  MenuMetrics metrics;
  const MenuLevelLayout l = LayoutMenuLevel(m.items, metrics, Measure);
  EXPECT_EQ(l.width, metrics.maxWidth);
  EXPECT_EQ(l.items[1].label, u"open");
  EXPECT_EQ(l.items[1].accel, u"Ctrl+O");
  const std::u16string& cut = l.items[0].label;
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut.back(), u'\u2026');
  EXPECT_LE(Measure(cut, false), l.labelWidth);
  EXPECT_GT(Measure(cut + u"x", false), l.labelWidth);
  EXPECT_EQ(l.HitTest(m.items, {5, metrics.border + metrics.itemHeight + 1}), 1);
  EXPECT_EQ(l.HitTest(m.items, {-1, 5}), -1);
}

class PopupMenuTest : public ::testing::Test {
 protected:
  PopupMenuTest() : systemScope_(harness_.Sim()), presenter_(harness_.Sim(), {}, Measure) {}
  zwin::SimWindowSystem& sim() { return harness_.Sim(); }
  void Key(uint32_t vk) {
    sim().InjectKey(vk, true);
    sim().InjectKey(vk, false);
  }
  ztest::SimWindowHarness harness_;
  zwin::ScopedWindowSystem systemScope_;
  PopupMenuPresenter presenter_;
  MenuMetrics metrics_;
};

TEST_F(PopupMenuTest, DownDownEnterRunsTheSecondEnabledItemAndClosesTheWindows) {
  Key(zwin::kVkDown);
  Key(zwin::kVkDown);
  Key(zwin::kVkReturn);
  EXPECT_EQ(presenter_.TrackPopup(0, Sample(), {100, 100}), 3u);
  EXPECT_TRUE(presenter_.OpenWindows().empty());
  sim().PumpOnce();
  EXPECT_EQ(sim().WindowCount(), 0u);
}

// A menu opened by the mouse (the pointer resting outside its items): a motion report that names
// a place the pointer is not at (the native side's report of a window's pointer focus) moves
// nothing, so the first Down highlights the first item.
TEST_F(PopupMenuTest, AMotionReportWithoutAMotionLeavesTheFirstDownToTheFirstItem) {
  const zwin::Menu menu = Sample();
  const MenuLevelLayout top = LayoutMenuLevel(menu.items, metrics_, Measure);
  const zwin::Point origin{100, 100};
  sim().InjectMove({origin.x - 20, origin.y - 20});  // where the click opened it, outside
  bool injected = false;
  presenter_.onLevelsChanged = [&](const MenuTracker&, const auto&) {
    if (injected) return;
    injected = true;
    // Reported over the first item, the pointer staying outside: a Down from there would
    // highlight the second.
    sim().InjectStaleMove({origin.x + 10, origin.y + top.items.front().top + 2});
    sim().InjectKey(zwin::kVkDown, true);
    sim().InjectKey(zwin::kVkDown, false);
    sim().InjectKey(zwin::kVkReturn, true);
    sim().InjectKey(zwin::kVkReturn, false);
  };
  EXPECT_EQ(presenter_.TrackPopup(0, menu, origin), 1u);  // "open", not "save"
}

TEST_F(PopupMenuTest, OutsideClickDismisses) {
  sim().InjectButton({10, 10}, zwin::MouseButton::Left, true);
  EXPECT_EQ(presenter_.TrackPopup(0, Sample(), {100, 100}), 0u);
}

TEST_F(PopupMenuTest, HoverOpensTheSubmenuAfterTheDelayAndAClickChooses) {
  const zwin::Menu menu = Sample();
  const MenuLevelLayout top = LayoutMenuLevel(menu.items, metrics_, Measure);
  const zwin::Point origin{100, 100};
  const zwin::Point overRecent{origin.x + 10, origin.y + top.items[4].top + 2};
  // The submenu opens beside "recent", aligned with it; its second item is "b".
  const zwin::Point overB{origin.x + top.width + 10, origin.y + top.items[4].top - metrics_.border +
                                                         metrics_.border + metrics_.itemHeight + 2};
  sim().InjectMove(overRecent);
  int64_t openedAtNs = -1;
  const int64_t startNs = harness_.Clock().NowNs();
  presenter_.onLevelsChanged = [&](const MenuTracker& t, const auto&) {
    if (t.Levels().size() != 2 || openedAtNs >= 0) return;
    openedAtNs = harness_.Clock().NowNs();
    sim().InjectMove(overB);
    sim().InjectButton(overB, zwin::MouseButton::Left, true);
    sim().InjectButton(overB, zwin::MouseButton::Left, false);
  };
  EXPECT_EQ(presenter_.TrackPopup(0, menu, origin), 12u);
  EXPECT_EQ(openedAtNs - startNs, kSubmenuOpenDelayMs * 1'000'000);
}

}  // namespace
