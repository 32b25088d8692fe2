/*
 * Calls the functions of the script's engine table and compares what comes back as text. Evaluate
 * puts an expression into a small script, runs it in a LuaUiScriptHost and returns a summary of
 * its results or its error. Some tests run with no app behind the host, which shows the fallback
 * values; others fill a FakeApp with player, window and skin data and check how those numbers are
 * cleaned and converted.
 */
#include <gtest/gtest.h>

#include <string>

#include "ScriptTestSupport.h"
#include "support/HandBuiltSkin.h"

namespace {

using scripttest::Evaluate;
using scripttest::FakeApp;

// The time budget stands still: what these calls give must not hang on how busy the machine is.
class LuaUiEngineTableTest : public ::testing::Test {
 protected:
  // The clock has to be declared before the object that installs it: members are destroyed in
  // reverse order, so the installation ends while the clock still exists.
  scripttest::StepClock clock_;
  zsys::ScopedClock scopedClock_{clock_};
};

// Each case runs one expression inside a frame (or at the chunk's top level) and compares the
// summary: "ok:" and the start of the results, or "err:" and the message (after the position
// the interpreter puts in front of it).
TEST_F(LuaUiEngineTableTest, CallsGiveTheirResultsAndMessages) {
  // With atTop set, the expression runs while the script loads, where drawing is refused; the
  // prelude runs before the expression. The cases also fix limits: a list of 5000 points is
  // charged per point against the 4096 draws, vis_levels turns 0 and 100 into 1 and 32 entries,
  // and an angle of 0.005 is close enough to zero to read back as 0.
  struct Case {
    const char* expr;
    const char* expected;
    bool atTop = false;
    const char* prelude = "";
  } cases[] = {
      {"engine.draw_dot(1, 1)", "err:engine.draw_dot: only valid inside on_frame", true},
      {"engine.role_angle('main.cover'), engine.is_playing()", "ok:0.0,false", true},
      {"engine.position()", "err:engine.position: script not loaded", true},
      {"engine.is_playing()", "ok:true"},
      {"(function() for i = 1, 4097 do engine.draw_line(0, 0, 1, 1) end end)()",
       "err:engine.draw_line: too many draws (>4096)"},
      {"(function() local p = {} for i = 1, 5000 do p[i] = {x = i} end "
       "engine.draw_points(p) end)()",
       "err:engine.draw_points: too many draws (>4096)"},
      {"engine.set_role_shake('', 'a', 1)",
       "err:bad argument #2 to 'set_role_shake' (number expected, got string)"},
      {"engine.set_role_color('', 'a')", "ok:"},
      {"engine.role_angle('main.cover')", "ok:0.0", false,
       "engine.set_role_angle('main.cover', 30) engine.set_role_angle('main.cover', 0.005)"},
      {"engine.role_angle('main.cover')", "ok:30.0", false,
       "engine.set_role_angle('main.cover', 30)"},
      {"engine.set_role_angle('main.cover', 0/0)",
       "err:engine.set_role_angle: angle must be finite"},
      {"#engine.vis_levels(0), #engine.vis_levels(100)", "ok:1,32"},
      {"engine.draw_circle(0, 0, 5, 127.5)",
       "err:bad argument #4 to 'draw_circle' (number has no integer representation)"},
      {"engine.draw_points({{x = 1, y = 1, r = 127.5}})", "ok:"},
      {"engine.draw_sprite('nope', 0, 0, 8)", "err:engine.draw_sprite: unknown sprite 'nope'"},
      {"engine.draw_sprite('flame1', 0, 0, 600)",
       "err:engine.draw_sprite: size must be in (0, 512]"},
      {"engine.draw_sprite('', 0, 0, 8)", "err:engine.draw_sprite: invalid name"},
      {"engine.draw_sprites({{'spark1', x = 1}, {}})",
       "err:engine.draw_sprites: sprites[2] missing name"},
      {"engine.draw_sprites({5})", "err:engine.draw_sprites: sprites[1] must be a table"},
      {"engine.theme_color()", "ok:220,140,50,1.0,false"},
      {"engine.set_shader_param('main.cover', 9, 1)",
       "err:set_shader_param: expected role, slot (1..8), and 1..4 finite numbers"},
      {"engine.set_shader_param('main.cover', 1)",
       "err:set_shader_param: expected role, slot (1..8), and 1..4 finite numbers"},
      {"engine.set_shader_param('main.cover', 1, 1/0)",
       "err:set_shader_param: value must be a finite float"},
      {"engine.set_shader_param('main.cover', 1, 1)", "ok:false"},
      {"engine.list_roles(), engine.role_rect('main.cover')", "ok:table:"},
      {"engine.set_role_visible('main.lyrics', true)",
       "err:engine.set_role_visible: host unavailable"},
      {"engine.set_role_visible('', true)", "ok:false"},
      {"engine.set_role_visible('x', 1)",
       "err:bad argument #2 to 'set_role_visible' (boolean expected, got number)"},
      {"engine.progress(), engine.seek(30), engine.volume()", "ok:0.0,false,1.0"},
      {"engine.seek(0/0)", "err:engine.seek: position is not finite"},
      {"engine.set_volume(3)", "ok:1.0"},
      {"engine.board()", "ok:0,0,0,0"},
      {"engine.client_size(), engine.window_rect()", "ok:"},
      {"engine.track_info(), engine.file_path()", "ok:nil,nil"},
  };
  // Each case gets a new host, so angles, draw counts and errors cannot leak into the next one.
  for (const Case& c : cases) {
    LuaUiScriptHost host;
    const std::string got = Evaluate(host, c.expr, c.atTop, c.prelude);
    // The expected text only has to match the start of the summary, so a bare "ok:" accepts any
    // successful result.
    EXPECT_TRUE(scripttest::SummaryMatches(got, c.expected)) << c.expr << " -> " << got;
  }
}

// 4096 is exactly the limit, so the second frame succeeds only if the count starts again. The
// command count stays at 4096, not 8192, because the commands of the first frame are replaced.
TEST_F(LuaUiEngineTableTest, DrawBudgetStartsAgainEveryFrame) {
  LuaUiScriptHost host;
  ASSERT_TRUE(host.LoadFromText(
      "=t", scripttest::FrameScript("for i = 1, 4096 do engine.fill_rect(0, 0, 1, 1) end")));
  host.Tick(100, 100, false);
  host.Tick(100, 100, false);
  EXPECT_TRUE(host.IsActive()) << host.LastError();
  EXPECT_EQ(host.CommandCount(), 4096);
}

// What the player reports is corrected before a script sees it: a position of -1 becomes 0, a
// duration of 1e9 is cut to 604800, and 30 of 120 seconds gives a progress of 0.25.
TEST_F(LuaUiEngineTableTest, PlayerFunctionsCleanAndClampWhatThePlayerReports) {
  struct Case {
    double position, duration;
    const char* expr;
    const char* expected;
  } cases[] = {
      {30, 120, "engine.position(), engine.duration(), engine.progress()", "ok:30.0,120.0,0.25"},
      {-1, 1e9, "engine.position(), engine.duration()", "ok:0.0,604800.0"},
      {10, 0, "engine.seek(30)", "ok:true"},  // a stream without duration seeks to 0
      {10, 100, "engine.seek_ratio(2)", "ok:true"},
  };
  for (const Case& c : cases) {
    FakeApp app;
    app.hasPlayer = true;
    app.trackOpen = true;
    app.position = c.position;
    app.duration = c.duration;
    LuaUiScriptHost host(&app);
    EXPECT_EQ(Evaluate(host, c.expr), c.expected) << c.expr;
  }
  // The table above only sees that seek returned true. This second run looks at the position the
  // player received, which is 0 because the duration is 0.
  FakeApp app;
  app.hasPlayer = app.trackOpen = true;
  app.duration = 0;
  LuaUiScriptHost host(&app);
  Evaluate(host, "engine.seek(30)");
  EXPECT_EQ(app.seeks, (std::vector<double>{0}));
}

TEST_F(LuaUiEngineTableTest, WindowFunctionsUseTheBoardAndNinetySixDotsPerInch) {
  // The app keeps only a pointer to the skin's package, so the skin is declared first and outlives
  // both app and host.
  ztest::HandBuiltSkin skin;
  SkinRoleVisual& window = skin.Add("main.window", SkinVisualKind::Window, 0, 0, 300, 200);
  window.board = {30, 4, 4, 4};  // top, right, bottom, left
  window.hasThemeColor = true;
  window.themeColor = 0x102030;
  window.themeAlpha = 51;
  FakeApp app;
  app.skin = &skin.package;
  app.window = true;
  app.clientW = 600;
  app.clientH = 400;
  // 192 dots per inch is twice 96, so the client size of 600 by 400 reaches the script as 300 by
  // 200.
  app.dpi = 192;
  LuaUiScriptHost host(&app);
  EXPECT_EQ(Evaluate(host, "engine.client_size()"), "ok:300,200");
  // The script gets the board as left, top, right, bottom, while the skin stores it starting with
  // the top.
  EXPECT_EQ(Evaluate(host, "engine.board()"), "ok:4,30,4,4");
  // The content starts at left 4 and top 30. Its width is 300 - 4 - 4 = 292 and its height 200 -
  // 30 - 4 = 166.
  EXPECT_EQ(Evaluate(host, "engine.content_rect()"), "ok:4,30,292,166");
  // Red is the low byte of 0x102030, so the order is 0x30 = 48, 0x20 = 32, 0x10 = 16, and the
  // alpha is 51 / 255 = 0.2.
  EXPECT_EQ(Evaluate(host, "engine.theme_color()"), "ok:48,32,16,0.2,true");
}

}  // namespace
