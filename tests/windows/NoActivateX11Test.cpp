// Windows shown without activation, on a private X server under each desktop: the detach tip, a
// list header's tip (a bare tip window), the hover tip, a satellite and a menu, each shown while
// a window of ours holds the keyboard and then hidden. The server's keyboard stays with that
// window throughout and a key typed afterwards reaches it; the menu takes its keys (Down, Enter)
// through that window.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/window/Menu.h"
#include "platform/window/linux/X11WindowSystem.h"
#include "support/RequiredTools.h"
#include "support/WindowHarness.h"
#include "support/X11Screen.h"
#include "support/X11WindowHarness.h"
#include "windows/DockGroup.h"
#include "windows/MenuEngine.h"
#include "windows/TipWindow.h"

namespace no_activate_x11_test {

namespace {

constexpr uint32_t kTypeKeys = 0x8001;  // posted to the holder: it types the menu's keys
constexpr int32_t kMenuItemWidth = 8;   // pixels a letter, for the menu's layout

class NoActivateX11 : public ::testing::TestWithParam<ztest::WindowManager> {};

TEST_P(NoActivateX11, AWindowShownWithoutActivationLeavesTheKeyboardWithItsHolder) {
  ASSERT_TRUE(ztest::HaveTool("Xvfb"));
  ASSERT_TRUE(ztest::HaveTool("xdotool"));
  if (GetParam() != ztest::WindowManager::Absent) {
    ASSERT_TRUE(ztest::HaveTool(ztest::WindowManagerName(GetParam())));
  }
  ztest::PrivateXServer server(GetParam());
  ASSERT_TRUE(server.Ok()) << server.Error();
  ztest::X11WindowHarness harness;
  zwin::X11WindowSystem& x11 = harness.X11();
  x11.RegisterClass({"plain", false});
  auto holderKeys = std::make_shared<ztest::RecordingHandler>();
  zwin::WindowParams params;
  params.className = "plain";
  params.rect = {100, 100, 600, 500};
  const zwin::WindowHandle holder = x11.Create(params, holderKeys);
  ASSERT_NE(holder, zwin::WindowHandle{0});
  x11.Show(holder, zwin::ShowCommand::Show);
  const uint64_t holderId = x11.NativeId(holder);
  ASSERT_TRUE(harness.RunUntil([&] { return ztest::FocusedWindow() == holderId; }));
  ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("mousemove 0 0"));

  const auto shownOnServer = [&](zwin::WindowHandle w) {
    ztest::ShownPlace place;
    return w != 0 && ztest::ReadShownPlace(x11.NativeId(w), &place) && place.viewable;
  };
  // The keyboard is still the holder's, and a key typed reaches it.
  const auto keyboardStaysWithTheHolder = [&] {
    harness.Settle();
    EXPECT_EQ(ztest::FocusedWindow(), holderId);
    EXPECT_EQ(x11.Focus(), holder);
    const size_t before = holderKeys->keys.size();
    ASSERT_TRUE(ztest::X11WindowHarness::Xdotool("key x"));
    EXPECT_TRUE(harness.RunUntil([&] { return holderKeys->keys.size() > before; }));
  };

  DockGroup dock(x11);
  TipWindow hoverTip(x11);
  x11.RegisterClass({"tip", false});
  params.className = "tip";
  params.kind = zwin::WindowKind::Tip;
  params.rect = {150, 150, 250, 170};
  const zwin::WindowHandle headerTip = x11.Create(params, nullptr);
  params.className = "plain";
  params.kind = zwin::WindowKind::Tool;
  params.rect = {600, 100, 900, 300};
  params.owner = holder;
  const zwin::WindowHandle satellite = x11.Create(params, nullptr);
  const struct {
    const char* name;
    std::function<zwin::WindowHandle()> show;
    std::function<void()> hide;
  } cases[] = {
      {"detach tip",
       [&] {
         dock.ShowDetachTip();
         return dock.DetachTipWindow();
       },
       [&] { dock.HideDetachTip(); }},
      {"header tip",
       [&] {
         x11.Show(headerTip, zwin::ShowCommand::ShowNoActivate);
         return headerTip;
       },
       [&] { x11.Show(headerTip, zwin::ShowCommand::Hide); }},
      {"hover tip",
       [&] {
         hoverTip.Show(u"a tip", {200, 200});
         return hoverTip.Handle();
       },
       [&] { hoverTip.Hide(); }},
      {"satellite",
       [&] {
         x11.Show(satellite, zwin::ShowCommand::ShowNoActivate);
         return satellite;
       },
       [&] { x11.Show(satellite, zwin::ShowCommand::Hide); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const zwin::WindowHandle shown = c.show();
    ASSERT_TRUE(harness.RunUntil([&] { return shownOnServer(shown); }));
    EXPECT_EQ(ztest::FocusedWindow(), holderId);
    c.hide();
    ASSERT_TRUE(harness.RunUntil([&] { return !shownOnServer(shown); }));
    keyboardStaysWithTheHolder();
  }

  // A menu: its keys come through the holder, the second item is chosen.
  SCOPED_TRACE("menu");
  PopupMenuPresenter menus(x11, MenuMetrics{}, [](std::u16string_view text, bool) {
    return static_cast<int32_t>(text.size()) * kMenuItemWidth;
  });
  zwin::Menu menu;
  menu.Add(1, u"one").Add(2, u"two");
  bool menuShown = false;
  holderKeys->onMessage = [&](zwin::WindowHandle, uint32_t message, uint64_t, int64_t) {
    if (message != kTypeKeys) return;
    menuShown = !menus.OpenWindows().empty() && shownOnServer(menus.OpenWindows().front());
    EXPECT_EQ(ztest::FocusedWindow(), holderId);
    EXPECT_TRUE(ztest::X11WindowHarness::Xdotool("key Down Down Return"));
  };
  x11.Post(holder, kTypeKeys, 0, 0);
  EXPECT_EQ(menus.TrackPopup(holder, menu, {150, 150}), 2u);
  EXPECT_TRUE(menuShown);
  keyboardStaysWithTheHolder();
}

INSTANTIATE_TEST_SUITE_P(X11, NoActivateX11,
                         ::testing::Values(ztest::WindowManager::Absent,
                                           ztest::WindowManager::Openbox,
                                           ztest::WindowManager::Metacity),
                         [](const ::testing::TestParamInfo<ztest::WindowManager>& info) {
                           return std::string(ztest::WindowManagerName(info.param));
                         });

}  // namespace

}  // namespace no_activate_x11_test
