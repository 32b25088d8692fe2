/*
 * Checks how a UI script temporarily changes the look of skin roles and how those changes are
 * undone. For colours and opacity, Tick records the overrides, ApplyRoleOverrides writes them into
 * the skin package for one paint, and RestoreRoleOverrides puts the skin's values back before the
 * next Tick. Shader parameters are instead read from the host through RoleShaderParams, and
 * visibility goes through handlers that the test supplies. Unload ends both of these.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ScriptTestSupport.h"
#include "support/HandBuiltSkin.h"

namespace {

using scripttest::FakeApp;
using scripttest::FrameScript;

// Gives each test a new skin with known values, which the tests compare against after a restore.
// Declaring skin before app matters, because app points into the skin's package and must be
// destroyed first.
class RoleOverridesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SkinRoleVisual& window = skin.Add("main.window", SkinVisualKind::Window, 0, 0, 300, 200);
    window.hasListBg = true;
    window.listBg = 0x202020;
    window.listBgAlpha = 255;
    SkinRoleVisual& title = skin.Add("main.title", SkinVisualKind::Label, 0, 0, 100, 20);
    title.hasColor = true;
    title.color = 0x00FF00;
    skin.Add("main.cover", SkinVisualKind::Decoration, 0, 0, 50, 50);
    app.skin = &skin.package;
  }
  // Returns a reference to the visual in the skin, so a test sees what applying and restoring did
  // to it.
  SkinRoleVisual& V(const std::string& id) { return skin.At(id); }

  ztest::HandBuiltSkin skin;
  FakeApp app;
};

// The script's global n survives between frames, so the colour is set in the first frame and not
// in the second, where applying must leave the skin's green. Colours are packed with red in the
// low byte: 255, 0, 0 becomes 0x0000FF.
TEST_F(RoleOverridesTest, ColourLastsForExactlyOnePaint) {
  LuaUiScriptHost host(&app);
  ASSERT_TRUE(host.LoadFromText("=t", FrameScript("n = (n or 0) + 1 if n == 1 then "
                                                  "engine.set_role_color('main.title', 255, 0, 0) "
                                                  "end")));
  host.Tick(300, 200, false);
  host.ApplyRoleOverrides(skin.package);
  EXPECT_EQ(V("main.title").color, 0x0000FFu);
  EXPECT_EQ(V("main.title").colorAlpha, 255);
  host.RestoreRoleOverrides(skin.package);
  EXPECT_EQ(V("main.title").color, 0x00FF00u);
  host.Tick(300, 200, false);
  host.ApplyRoleOverrides(skin.package);
  EXPECT_EQ(V("main.title").color, 0x00FF00u);
  host.RestoreRoleOverrides(skin.package);
}

// Values up to 1 are fractions and larger ones percentages, limited to 0 to 100. A value a hair
// above 1, such as 1.0001, still counts as the fraction 1 and gives 100, not 1 percent.
TEST_F(RoleOverridesTest, OpacityReadsAsFractionOrPercent) {
  struct Case {
    const char* value;
    int32_t percent;
  } cases[] = {{"0.5", 50}, {"50", 50}, {"1.0001", 100}, {"150", 100}, {"-3", 0}};
  for (const Case& c : cases) {
    LuaUiScriptHost host(&app);
    ASSERT_TRUE(host.LoadFromText(
        "=t", FrameScript(std::string("engine.set_role_opacity('main.title', ") + c.value + ")")));
    host.Tick(300, 200, false);
    host.ApplyRoleOverrides(skin.package);
    EXPECT_EQ(V("main.title").opacity, c.percent) << c.value;
    host.RestoreRoleOverrides(skin.package);
    EXPECT_EQ(V("main.title").opacity, 100);
  }
}

// Alphas are rounded to the nearest byte: 0.25 * 255 = 63.75 gives 64, and 0.5 * 255 = 127.5 gives
// 128. In the second case a window opacity of 1 leaves the colour's own alpha in force.
TEST_F(RoleOverridesTest, WindowOpacityAndWindowColourSetTheBackgroundAlpha) {
  struct Case {
    const char* body;
    uint8_t alpha;
  } cases[] = {
      {"engine.set_window_opacity(0.25)", 64},
      {"engine.set_role_color('main.window', 10, 20, 30, 0.5) engine.set_window_opacity(1)", 128},
  };
  for (const Case& c : cases) {
    LuaUiScriptHost host(&app);
    ASSERT_TRUE(host.LoadFromText("=t", FrameScript(c.body)));
    host.Tick(300, 200, false);
    host.ApplyRoleOverrides(skin.package);
    EXPECT_EQ(V("main.window").listBgAlpha, c.alpha) << c.body;
    host.RestoreRoleOverrides(skin.package);
    EXPECT_EQ(V("main.window").listBgAlpha, 255);
    EXPECT_EQ(V("main.window").listBg, 0x202020u);
  }
}

// Slot numbers start at 1 in Lua, so slot 2 is slots[1], and the fourth component that the call
// omits is 0. Frame 3 sets the value 3 and then 4, and the last call wins.
TEST_F(RoleOverridesTest, SameShaderValuesKeepTheArray) {
  LuaUiScriptHost host(&app);
  ASSERT_TRUE(host.LoadFromText(
      "=t", FrameScript("n = (n or 0) + 1 engine.set_shader_param('main.cover', 2, 1, 2, 3) "
                        "if n == 3 then engine.set_shader_param('main.cover', 2, 1, 2, 4) end")));
  host.Tick(300, 200, false);
  const auto first = host.RoleShaderParams("main.cover");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->slots[1], (std::array<float, 4>{1, 2, 3, 0}));
  host.Tick(300, 200, false);
  // Compares the handle itself, so setting equal values again must not produce a new array.
  EXPECT_EQ(host.RoleShaderParams("main.cover"), first);
  host.Tick(300, 200, false);
  const auto changed = host.RoleShaderParams("main.cover");
  EXPECT_NE(changed, first);
  EXPECT_EQ(changed->slots[1][2], 4);
  EXPECT_EQ(first->slots[1][2], 3);  // a painter's copy stays as it was
  host.Unload();
  EXPECT_FALSE(host.RoleShaderParams("main.cover"));
}

TEST_F(RoleOverridesTest, AtMost256ShaderRolesAreStored) {
  // One role more than the limit, all present in the skin, so main.r256 cannot be refused as an
  // unknown role.
  for (int i = 0; i < 257; ++i)
    skin.Add("main.r" + std::to_string(i), SkinVisualKind::Part, 0, 0, 1, 1);
  LuaUiScriptHost host(&app);
  // With main.r0 to main.r255 stored the table is full, yet a role already in it can still be
  // changed.
  EXPECT_EQ(
      scripttest::Evaluate(host, "engine.set_shader_param('main.r0', 1, 5)", false,
                           "for i = 0, 255 do engine.set_shader_param('main.r' .. i, 1, i) end"),
      "ok:true");
  const std::string got =
      scripttest::Evaluate(host, "engine.set_shader_param('main.r256', 1, 5)", false,
                           "for i = 0, 255 do engine.set_shader_param('main.r' .. i, 1, i) end");
  EXPECT_TRUE(scripttest::SummaryMatches(
      got, "err:set_shader_param: too many component overrides (max 256)"))
      << got;
}

TEST_F(RoleOverridesTest, RolesHiddenByTheScriptComeBackOnUnload) {
  // Declared before host, whose handlers refer to it, so it outlives them.
  std::map<std::string, bool> state;  // the script's per-visual state; absent: the skin's own
  auto isVisible = [&](const std::string& role) {
    const auto it = state.find(role);
    return it == state.end() ? true : it->second;
  };
  LuaUiScriptHost host(&app);
  // The handlers are, in order: read, set, toggle and clear. Clearing erases the entry and reports
  // whether there was one.
  host.SetRoleVisibilityHandlers(
      isVisible,
      [&](const std::string& role, bool visible) {
        state[role] = visible;
        return true;
      },
      [&](const std::string& role) {
        // The right side is evaluated first (since C++17), so isVisible does not see the false
        // entry that state[role] inserts for a new role.
        state[role] = !isVisible(role);
        return true;
      },
      [&](const std::string& role) { return state.erase(role) > 0; });
  ASSERT_TRUE(
      host.LoadFromText("=t", FrameScript("engine.set_role_visible('main.lyrics', false)")));
  host.Tick(300, 200, false);
  EXPECT_FALSE(isVisible("main.lyrics"));
  host.Unload();
  EXPECT_TRUE(isVisible("main.lyrics"));
  // Shows that Unload cleared the entry; a stored true would also have passed the check above.
  EXPECT_TRUE(state.empty());
}

}  // namespace
