// zelvo --demo-window: a missing display is one line and exit 1; a skin that does not load is
// one line naming it, the built-in skin is shown, Esc closes it with exit 0 and nothing is written.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace {

int Lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

TEST(DemoWindow, WithoutADisplayOneLineAndExitOne) {
  std::string out;
  const int rc = ztest::RunCommand(
      "env -u DISPLAY " + ztest::Quoted(ztest::ConsoleProgram("zelvo")) + " --demo-window", out);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(Lines(out), 1) << out;
  EXPECT_NE(out.find("DISPLAY"), std::string::npos) << out;
}

TEST(DemoWindow, X11ASkinThatDoesNotLoadShowsTheBuiltInSkinAndEscClosesIt) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::printf("X11 demo window test skipped: DISPLAY is not set\n");
    GTEST_SKIP();
  }
  ztest::TempDir dir;
  const auto broken = dir.Path() / "broken";
  std::filesystem::create_directories(broken);
  std::ofstream(broken / "skin.json")
      << R"({ "format": "zelvo-skin/1", "roles": [{"id": "main"}] })";
  std::ofstream(broken / "theme.css") << "";
  struct Case {
    std::filesystem::path skin;
    std::string file;  // the file the line names
  };
  const Case kCases[] = {{broken, (broken / "theme.css").string()},
                         {dir.Path() / "missing", (dir.Path() / "missing").string()}};
  for (const Case& c : kCases) {
    const auto err = dir.Path() / "err.txt";
    // The program's own window (others on the display may bear the same name) once it is shown
    // gets Escape, wherever the focus is. xdotool presses a focused window's key through the
    // server and cannot release it once the window closed on the press: the release follows on
    // its own, or the key stays held for every later window. The script runs in double quotes.
    const std::string script =
        ztest::Quoted(ztest::ConsoleProgram("zelvo")) + " --demo-window " + ztest::Quoted(c.skin) +
        " >/dev/null 2>" + ztest::Quoted(err) +
        " & pid=\\$!; xdotool search --sync --all --onlyvisible --pid \\$pid --name '^Zelvo$'"
        " key --window %1 Escape >/dev/null 2>&1; xdotool keyup Escape; wait \\$pid";
    std::string out;
    const int rc = ztest::RunCommand("timeout 60 sh -c " + ztest::Quoted(script), out);
    EXPECT_EQ(rc, 0) << c.skin;
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Lines(text), 1) << text;
    EXPECT_NE(text.find(c.file), std::string::npos) << text;
  }
  // Nothing was written beside the skins.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 2u);  // the broken skin and err.txt
}

}  // namespace
