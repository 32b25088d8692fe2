/*
 * Runs the skin tool's script command as a separate process on a minimal skin, and checks the exit
 * code and a piece of the output for a script that works, one that never ends, one without
 * on_frame and one that doesn't parse.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace {

constexpr char kManifest[] =
    R"({"format": "zelvo-skin/1", "id": "t", "roles": [{"id": "main.window", "kind": "window"}]})";
constexpr char kSheet[] = R"([data-role="main.window"] { left:0; top:0; width:120; height:80 })";

TEST(ScriptCommandTest, RunsFramesAndReportsScriptsThatFail) {
  struct Case {
    const char* script;
    int exitCode;
    const char* output;  // part of what the tool prints
  } cases[] = {
      {"function on_frame(dt, w, h) engine.draw_dot(w / 2, h / 2) end", 0, "frame 3: 1 draws"},
      {"function on_frame() while true do end end", 1, "script timeout (auto bypass)"},
      {"x = 1", 1, "The script has no on_frame(dt, w, h)"},
      {"function on_frame( end", 1, "expected"},
  };
  ztest::TempDir dir;
  ztest::WriteFile(dir / "skin" / "skin.json", kManifest);
  ztest::WriteFile(dir / "skin" / "theme.css", kSheet);
  for (const Case& c : cases) {
    ztest::WriteFile(dir / "effect.lua", c.script);
    std::string out;
    // LC_ALL and LC_MESSAGES override LANG, so both are removed for the English texts in the table
    // to match under any caller's locale. Three frames are asked for, so the first case looks for
    // the last one.
    const int rc = ztest::RunCommand("env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 " +
                                         ztest::Quoted(ztest::ConsoleProgram("zelvo-skin")) +
                                         " script " + ztest::Quoted(dir / "skin") + " " +
                                         ztest::Quoted(dir / "effect.lua") + " --frames 3",
                                     out);
    EXPECT_EQ(rc, c.exitCode) << c.script << "\n" << out;
    EXPECT_NE(out.find(c.output), std::string::npos) << c.script << "\n" << out;
  }
}

}  // namespace
