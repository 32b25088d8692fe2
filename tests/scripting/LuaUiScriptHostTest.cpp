#include "scripting/LuaUiScriptHost.h"

#include <gtest/gtest.h>

#include <string>

#include "ScriptTestSupport.h"
#include "engine/LuaScriptServices.h"
#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "scripting/LuaUiScriptHostImpl.h"
#include "scripting/LuaUiStringLimits.h"
#include "support/FailureWords.h"
#include "support/OutsideTexts.h"
#include "support/TempDir.h"

namespace {

using scripttest::FakeApp;
using scripttest::FrameScript;
using scripttest::StepClock;

constexpr char kMissingOnFrame[] = "脚本缺少 on_frame(dt, w, h)";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(LuaUiScriptHostTest, LoadFailuresLeaveNoScriptBehind) {
  struct Case {
    const char* script;
    const char* error;  // part of the last error
  } cases[] = {
      {"x = 1", kMissingOnFrame},
      {"on_frame = 5", kMissingOnFrame},
      {"function on_frame( end", "expected near 'end'"},
      {"error('boom', 0)", "boom"},
      {"engine.position()", "engine.position: script not loaded"},
      {"function on_frame() end while true do end", kLuaTimeoutMessage},
  };
  for (const Case& c : cases) {
    StepClock clock;
    clock.stepping = true;
    zsys::ScopedClock scoped(clock);
    LuaUiScriptHost host;
    EXPECT_FALSE(host.LoadFromText("=t", c.script)) << c.script;
    EXPECT_TRUE(Contains(ztest::ZhCnText(host.LastError()), c.error))
        << c.script << " -> " << host.LastError();
    EXPECT_FALSE(host.IsActive()) << c.script;
  }
}

// A script's error is its own words: one that looks like one of the program's failures (a leading
// 0x1e, placeholders by the thousand, a megabyte) is shown as written, at load and in a frame.
TEST(LuaUiScriptHostTest, ScriptErrorsAreShownAsTheirOwnWords) {
  StepClock clock;
  zsys::ScopedClock scoped(clock);
  for (const ztest::OutsideTextCase& c : ztest::OutsideTexts()) {
    const std::string label = c.lua.substr(0, 40);
    LuaUiScriptHost host;
    EXPECT_FALSE(host.LoadFromText("=t", "error(" + c.lua + ", 0)")) << label;
    EXPECT_FALSE(IsFailureCode(host.LastError())) << label;
    EXPECT_EQ(FailureText(host.LastError()), ztest::Shown(c.text)) << label;
    EXPECT_LE(FailureText(host.LastError()).size(), 3 * c.text.size()) << label;
    ASSERT_TRUE(host.LoadFromText("=t", FrameScript("error(" + c.lua + ", 0)"))) << label;
    host.Tick(100, 100, false);
    EXPECT_FALSE(host.IsActive()) << label;
    EXPECT_EQ(FailureText(host.LastError()), ztest::Shown(c.text)) << label;
  }
}

TEST(LuaUiScriptHostTest, EmptyTextsAndByteOrderMarkOnlyFilesAreEmptyScripts) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "bom.lua", "\xEF\xBB\xBF");
  LuaUiScriptHost host;
  EXPECT_FALSE(host.LoadFromFile(Utf8ToWide((dir / "bom.lua").string())));
  EXPECT_EQ(ztest::ZhCnText(host.LastError()), "脚本为空");
  EXPECT_FALSE(host.LoadFromText("=t", ""));
  EXPECT_EQ(ztest::ZhCnText(host.LastError()), "脚本为空");
  EXPECT_FALSE(host.LoadFromFile(Utf8ToWide((dir / "missing.lua").string())));
  EXPECT_TRUE(FailureIs(host.LastError(), "error.script.open")) << host.LastError();
}

TEST(LuaUiScriptHostTest, FileLoadNamesTheScriptAfterItsStem) {
  ztest::TempDir dir;
  ztest::WriteFile(dir / "my fire.lua", FrameScript(""));
  LuaUiScriptHost host;
  const std::u16string path = Utf8ToWide((dir / "my fire.lua").string());
  ASSERT_TRUE(host.LoadFromFile(path)) << host.LastError();
  EXPECT_EQ(host.DisplayName(), "my_fire");
  EXPECT_EQ(host.Path(), path);
  EXPECT_TRUE(host.IsActive());
}

// A binary chunk could take the interpreter down: only text chunks load.
TEST(LuaUiScriptHostTest, PrecompiledChunksAreRefused) {
  LuaUiScriptHost host;
  const std::string binary = std::string("\x1bLua\x54\x00", 6) + "rest of a chunk";
  EXPECT_FALSE(host.LoadFromText("=bin", binary));
  EXPECT_TRUE(Contains(host.LastError(), "binary")) << host.LastError();
  EXPECT_FALSE(host.IsActive());
}

TEST(LuaUiScriptHostTest, OnFrameSetToNilSwitchesTheScriptOff) {
  LuaUiScriptHost host;
  ASSERT_TRUE(host.LoadFromText("=t", "function on_frame() on_frame = nil end"));
  host.Tick(100, 100, false);
  EXPECT_TRUE(host.IsActive());
  host.Tick(100, 100, false);
  EXPECT_FALSE(host.IsActive());
  EXPECT_TRUE(Contains(host.LastError(), "nil")) << host.LastError();
}

// The hook keeps raising until control is back in the host, so a loop that catches the timeout
// with pcall cannot freeze the window; later frames do not call the script.
TEST(LuaUiScriptHostTest, EndlessLoopsEndWithinTheBudgetAndSwitchTheScriptOff) {
  const char* loops[] = {
      "while true do end",
      "while true do pcall(function() while true do end end) end",
  };
  for (const char* loop : loops) {
    StepClock clock;
    zsys::ScopedClock scoped(clock);
    LuaUiScriptHost host;
    int frames = 0;
    host.SetVisSamplesFn([&](float*, int) {
      ++frames;
      return 0;
    });
    ASSERT_TRUE(host.LoadFromText("=t", FrameScript(std::string("engine.vis_energy() ") + loop)));
    clock.stepping = true;
    const int64_t start = clock.Ms();
    host.Tick(100, 100, false);
    // 24 ms of budget, one more look, and the few readings of the frame itself.
    EXPECT_LE(clock.Ms() - start, 24 + 1 + 4) << loop;
    EXPECT_FALSE(host.IsActive()) << loop;
    EXPECT_TRUE(Contains(host.LastError(), kLuaTimeoutMessage)) << host.LastError();
    host.Tick(100, 100, false);
    EXPECT_EQ(frames, 1) << loop;
  }
}

// The sandbox's memory limit holds: a script that asks for too much is switched off. (The clock
// stands still, so the time budget cannot end the frame first.)
TEST(LuaUiScriptHostTest, MemoryExhaustionSwitchesTheScriptOff) {
  StepClock clock;
  zsys::ScopedClock scoped(clock);
  LuaUiScriptHost host;
  ASSERT_TRUE(host.LoadFromText(
      "=t", FrameScript("local s = string.rep('x', 1 << 20) for i = 1, 8 do s = s .. s end")));
  host.Tick(100, 100, false);
  EXPECT_FALSE(host.IsActive());
  EXPECT_TRUE(Contains(host.LastError(), "memory")) << host.LastError();
}

// The string functions work out their result's size first and refuse one above the cap before
// building it: a frame cannot spend its budget inside one of them. The memory the interpreter
// holds shows that nothing was built.
TEST(LuaUiScriptHostTest, StringResultsAboveTheCapAreRefusedBeforeTheyAreBuilt) {
  // s is a string of the cap's length, t one byte longer; q is a quarter of s, r one byte and u
  // seven bytes shorter than s.
  struct Case {
    const char* call;
    bool refused;
  };
  const Case cases[] = {
      {"string.rep('x', CAP)", false},
      {"string.rep('x', CAP + 1)", true},
      {"string.rep('x', 1 << 40)", true},
      {"string.rep('ab', CAP // 3, ',')", false},
      {"string.rep('ab', CAP // 3 + 1, ',')", true},
      {"string.rep('', 1 << 40)", false},  // nothing to copy, however often
      {"string.rep('', 1 << 40, '')", false},
      {"s:upper()", false},
      {"t:upper()", true},
      {"string.lower(t)", true},
      {"t:reverse()", true},
      {"string.format('%s', t)", true},
      {"string.format('%.3s', t)", false},
      {"string.format('%q', q)", true},
      {"string.format('%5d|%s', 7, 'x')", false},
      {"table.concat({r, 'x'})", false},
      {"table.concat({s, 'x'})", true},
      {"table.concat({'a', 'b'}, s)", true},
      {"table.concat({u, 12345678})", true},
      {"table.concat({1, 2, 3}, ',')", false},
  };
  // The script checks itself and raises what it found when that is not what the case expects.
  const std::string script = FrameScript(R"(
    local s = string.rep('x', CAP) local t = s .. 'y'
    local q, r, u = s:sub(1, CAP // 4), s:sub(2), s:sub(8)
    collectgarbage() local before = collectgarbage('count')
    local ok, e = pcall(function() return CALL end)
    local grew = collectgarbage('count') - before
    local found = (ok and 'built' or 'refused') .. ': ' .. tostring(e):sub(1, 80)
    if ok == REFUSED then error(found, 0) end
    if not ok and not tostring(e):find('MESSAGE', 1, true) then error(found, 0) end
    if not ok and grew > 64 then error('grew by ' .. grew .. ' KiB', 0) end)");
  const auto fill = [](std::string text, std::string_view key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
      text.replace(at, key.size(), value);
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    StepClock clock;
    zsys::ScopedClock scoped(clock);
    LuaUiScriptHost host;
    std::string body = fill(script, "CALL", c.call);
    body = fill(body, "CAP", std::to_string(kUiScriptMaxStringBytes));
    body = fill(body, "REFUSED", c.refused ? "true" : "false");
    body = fill(body, "MESSAGE", kUiScriptStringTooLarge);
    ASSERT_TRUE(host.LoadFromText("=t", body)) << host.LastError();
    host.Tick(100, 100, false);
    EXPECT_TRUE(host.IsActive()) << host.LastError();
  }

  // Not caught, the refusal switches the script off with its message.
  LuaUiScriptHost host;
  ASSERT_TRUE(
      host.LoadFromText("=t", FrameScript("local s = string.rep('x', 60 << 20) s = s:upper()")));
  host.Tick(100, 100, false);
  EXPECT_FALSE(host.IsActive());
  EXPECT_TRUE(Contains(host.LastError(), kUiScriptStringTooLarge)) << host.LastError();
}

// Time inside C functions escapes the instruction hook; the allocator looks at the clock too, so a
// frame past its budget cannot go on building large values (a pcall does not help either).
TEST(LuaUiScriptHostTest, LargeAllocationsPastTheBudgetEndTheFrame) {
  const char* bodies[] = {
      "local t = {} for i = 1, 16 do t[i] = string.rep('x', 1 << 20) end",
      "local s = string.rep('x', 1 << 16) for i = 1, 64 do pcall(string.upper, s .. i) end",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    StepClock clock;
    zsys::ScopedClock scoped(clock);
    FakeApp app;
    app.hasPlayer = true;
    app.trackOpen = true;
    LuaUiScriptHost host(&app);
    ASSERT_TRUE(host.LoadFromText("=t", FrameScript(std::string("engine.position() ") + body)));
    app.onPosition = [&clock] { clock.AdvanceMs(kUiScriptBudgetMs + 1); };
    host.Tick(100, 100, false);
    EXPECT_FALSE(host.IsActive());
    EXPECT_TRUE(Contains(host.LastError(), kLuaTimeoutMessage)) << host.LastError();
  }
}

// The chunk runs under the same budget: one that allocates past it fails to load as timed out (not
// with the memory error the allocator's refusal raises).
TEST(LuaUiScriptHostTest, AChunkAllocatingPastTheBudgetFailsToLoadAsTimedOut) {
  StepClock clock;  // a millisecond passes at every look at the clock, the allocator's too
  zsys::ScopedClock scoped(clock);
  clock.stepping = true;
  LuaUiScriptHost host;
  EXPECT_FALSE(host.LoadFromText(
      "=t",
      "local t = {} for i = 1, 48 do t[i] = string.rep('x', 1 << 17) end\n" + FrameScript("")));
  EXPECT_EQ(host.LastError(), kLuaTimeoutMessage);
}

// A frame may spend its budget inside one C function (table.sort, say) where neither the hook nor
// the allocator sees it; frames that keep overrunning switch the script off.
TEST(LuaUiScriptHostTest, FramesThatKeepOverrunningTheBudgetSwitchTheScriptOff) {
  StepClock clock;
  zsys::ScopedClock scoped(clock);
  FakeApp app;
  app.hasPlayer = true;
  app.trackOpen = true;
  LuaUiScriptHost host(&app);
  ASSERT_TRUE(host.LoadFromText("=t", FrameScript("engine.position()")));
  int64_t stallMs = kUiScriptBudgetMs + 6;
  app.onPosition = [&] { clock.AdvanceMs(stallMs); };
  const bool overruns[] = {true, true, false, true, true};  // a frame in time starts the count anew
  for (const bool overrun : overruns) {
    stallMs = overrun ? kUiScriptBudgetMs + 6 : 1;
    host.Tick(100, 100, false);
    EXPECT_TRUE(host.IsActive());
  }
  host.Tick(100, 100, false);
  EXPECT_FALSE(host.IsActive());
  EXPECT_EQ(host.LastError(), kLuaTimeoutMessage);
}

// Finalizers and closing methods would run without the time limit: the sandbox refuses them.
TEST(LuaUiScriptHostTest, FinalizerMetamethodsAreRefused) {
  LuaUiScriptHost host;
  ASSERT_TRUE(host.LoadFromText("=t", FrameScript("setmetatable({}, {__gc = function() end})")));
  host.Tick(100, 100, false);
  EXPECT_FALSE(host.IsActive());
  EXPECT_TRUE(Contains(host.LastError(), "__gc")) << host.LastError();
}

TEST(LuaUiScriptHostTest, FirstFrameGetsAThirtiethAndStallsAreCappedAtATenth) {
  StepClock clock;
  zsys::ScopedClock scoped(clock);
  LuaUiScriptHost host;
  ASSERT_TRUE(host.LoadFromText("=t", FrameScript("error(string.format('%.4f', dt), 0)")));
  host.Tick(100, 100, false);
  EXPECT_EQ(host.LastError(), "0.0333");
  ASSERT_TRUE(host.LoadFromText("=t", FrameScript("n = (n or 0) + 1 if n == 2 then "
                                                  "error(string.format('%.4f', dt), 0) end")));
  host.Tick(100, 100, false);
  clock.AdvanceMs(2000);
  host.Tick(100, 100, false);
  EXPECT_EQ(host.LastError(), "0.1000");
}

TEST(LuaUiScriptHostTest, LoadingAnotherScriptRunsTheFirstOnesShutdownOnce) {
  scripttest::FakeApp app;
  app.hasPlayer = true;
  std::vector<float> volumes;
  struct RecordingApp final : UiScriptApp {
    std::vector<float>* log;
    bool HasPlayer() const override { return true; }
    void SetVolume(float v) override { log->push_back(v); }
  } recorder;
  recorder.log = &volumes;
  LuaUiScriptHost host(&recorder);
  ASSERT_TRUE(host.LoadFromText("=a",
                                "function on_frame() end "
                                "function on_shutdown() engine.set_volume(0.25) end"));
  host.Tick(10, 10, false);
  ASSERT_TRUE(host.LoadFromText("=b",
                                "function on_frame() end "
                                "function on_shutdown() engine.set_volume(0.75) end"));
  EXPECT_EQ(volumes, (std::vector<float>{0.25f}));
  host.Tick(10, 10, false);
  host.Unload();
  EXPECT_EQ(volumes, (std::vector<float>{0.25f, 0.75f}));
}

TEST(LuaUiScriptHostTest, ZeroSizeRunsNoFrameAndEmptiesTheDrawList) {
  LuaUiScriptHost host;
  int frames = 0;
  host.SetVisSamplesFn([&](float*, int) {
    ++frames;
    return 0;
  });
  ASSERT_TRUE(host.LoadFromText("=t", FrameScript("engine.vis_energy() engine.draw_dot(1, 1)")));
  host.Tick(100, 100, false);
  EXPECT_EQ(host.CommandCount(), 1);
  host.Tick(0, 100, false);
  host.Tick(100, 0, false);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(host.CommandCount(), 0);
  EXPECT_TRUE(host.IsActive());
}

TEST(LuaUiScriptHostTest, InitRunsOnceAndResizeOnlyWhenTheSizeChanges) {
  LuaUiScriptHost host;
  std::vector<std::string> calls;
  host.SetRoleRectFn([&](const std::string& role, int&, int&, int&, int&) {
    calls.push_back(role);
    return false;
  });
  ASSERT_TRUE(host.LoadFromText("=t",
                                "function on_init(w, h) engine.role_rect('init' .. w) end "
                                "function on_resize(w, h) engine.role_rect('resize' .. w) end "
                                "function on_frame(dt, w, h) engine.role_rect('frame' .. w) end"));
  host.Tick(10, 10, false);
  host.Tick(10, 10, false);
  host.Tick(20, 10, false);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"init10", "frame10", "frame10", "resize20", "frame20"}));
}

}  // namespace
