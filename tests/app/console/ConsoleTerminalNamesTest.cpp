// File names, tags and a script's words with control characters or bytes that are no UTF-8, run
// through the console's paths and the skip walk: what reaches the terminal shows them escaped,
// never raw.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/window/SkinApp.h"
#include "dialogs/MessageBox.h"
#include "engine/Player.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "media/SharedText.h"
#include "metadata/TagService.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(ConsoleTerminalNames, NamesReachTheTerminalEscaped) {
  const fs::path program = ztest::ConsoleProgram("zelvo");
  ASSERT_TRUE(fs::exists(program)) << program;
  ztest::TempDir dir;
  const fs::path flac = ztest::FixturePath(ztest::AudioFixture::Flac);
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  // A playable file whose name would clear the screen, colour the terminal and break the line;
  // a file that is no audio whose name sets the window title; a missing one in Latin-1.
  const std::string loud = "clear\x1B[2J\x1B[31mred\nline.flac";
  const std::string titled = "t\x1B]0;owned\x07.mp3";
  const std::string latin1 = "caf\xE9.flac";
  fs::copy_file(flac, dir / loud);
  ztest::WriteFile(dir / titled, std::string(4096, 'x'));
  struct Case {
    std::string arguments;
    std::vector<std::string> shown;
  };
  const std::string at = (dir.Path() / "").string();
  const Case cases[] = {
      {"--console --lang en-US " + ztest::Quoted(at + loud) + " " + ztest::Quoted(at + titled) +
           " " + ztest::Quoted(at + latin1),
       // The missing name is escaped in the reason's words as everywhere: one way on the line.
       {"clear\\x1B[2J\\x1B[31mred\\nline.flac", "t\\x1B]0;owned\\x07.mp3",
        "caf\\xE9.flac"}},
      {"--lang en-US --tags " + ztest::Quoted(at + loud) + " " + ztest::Quoted(at + latin1),
       {"clear\\x1B[2J\\x1B[31mred\\nline.flac", "caf\\xE9.flac"}},
      {"--lang en-US --set-tag title=x " + ztest::Quoted(at + titled) + " " +
           ztest::Quoted(at + latin1),
       {"t\\x1B]0;owned\\x07.mp3", "caf\\xE9.flac"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string out;
    ztest::RunCommand("env -u DISPLAY LOCALAPPDATA=" + ztest::Quoted(dir / "data") + " " +
                          ztest::Quoted(program) + " " + c.arguments + " 2>&1",
                      out);
    for (const std::string& name : c.shown)
      EXPECT_NE(out.find(name), std::string::npos) << name << "\n" << out;
    EXPECT_EQ(out.find('\x1B'), std::string::npos) << out;
    EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
    EXPECT_EQ(out.find('\xE9'), std::string::npos) << out;
    // A byte that is no UTF-8 is never shown as U+FFFD beside its escaped form.
    EXPECT_EQ(out.find("\xEF\xBF\xBD"), std::string::npos) << out;
    EXPECT_EQ(out.find("red\nline"), std::string::npos) << out;
  }
}

}  // namespace

namespace {

// What the terminal must never be given raw: escape sequences, the bell, C1 controls, direction
// overrides and the failure channel's mark bytes.
void ExpectNothingSteers(const std::string& out) {
  for (const char* raw : {"\x1B", "\x07", "\xC2\x9B", "\xE2\x80\xAE", "\x1E", "\x1F"})
    EXPECT_EQ(out.find(raw), std::string::npos) << ztest::Quoted(raw) << "\n" << out;
}

// Outside text on every road to the terminal (a tag through --tags and the console player's tag
// block, a file name on the skip walk's line, a script's error): shown escaped as file names are,
// whole past a NUL, and named once.
TEST(ConsoleTerminalNames, OutsideTextReachesTheTerminalEscaped) {
  SetUiLanguage("en-US");
  const fs::path program = ztest::ConsoleProgram("zelvo");
  ASSERT_TRUE(fs::exists(program)) << program;
  ztest::TempDir dir;
  const fs::path song = dir / "song.flac";
  ASSERT_TRUE(ztest::RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.2 " +
                               ztest::Quoted(song)));
  // A title that would clear the screen, retitle and recolour the terminal, reverse the line and
  // start a C1 sequence; a comment that would break the line.
  TrackTags tags;
  AssignSharedText(tags.title, Utf8ToWide("Clear\x1B[2J\x1B]0;owned\x07\x1B[31mred "
                                          "\xE2\x80\xAE"
                                          "3pm \xC2\x9B"
                                          "1m"));
  tags.comment = u"line one\nline two";
  std::string error;
  ASSERT_TRUE(WriteFileTags(song.u16string(), tags, &error)) << error;
  const std::string title = "Clear\\x1B[2J\\x1B]0;owned\\x07\\x1B[31mred \\u202E3pm \\u009B1m";
  const std::string comment = "line one\\nline two";
  // A script whose error holds a NUL and escape sequences.
  const fs::path script = dir / "bad.lua";
  ztest::WriteFile(script, "error(\"boom\\0after\\27[2J\\27]0;t\\7\")\n");
  // Entries of a list whose names hold the failure channel's mark bytes and an escape sequence.
  const std::string marked = dir.Str() +
                             "/mark\x1E"
                             "ed\x1F.flac";
  const std::string titled = dir.Str() + "/t\x1B]0;x\x07.flac";
  ztest::WriteFile(marked, "");
  ztest::WriteFile(titled, "");

  const auto run = [&](const std::string& arguments) {
    std::string out;
    ztest::RunCommand("env -u DISPLAY LOCALAPPDATA=" + ztest::Quoted(dir / "data") + " " +
                          ztest::Quoted(program) + " " + arguments + " 2>&1",
                      out);
    return out;
  };
  struct Case {
    const char* road;
    std::function<std::string()> terminal;
    std::vector<std::string> shown;  // each exactly once
  };
  const Case cases[] = {
      {"--tags",
       [&] { return run("--lang en-US --tags " + ztest::Quoted(song)); },
       {title, comment}},
      {"the console player's tag block",
       [&] { return run("--console --lang en-US " + ztest::Quoted(song)); },
       {title, comment}},
      {"a script's error",
       [&] {
         return run("--console --lang en-US --lua " + ztest::Quoted(script) + " " +
                    ztest::Quoted(song));
       },
       {"boom\\x00after\\x1B[2J\\x1B]0;t\\x07"}},
      {"a script's error in the window's message box",
       [&] {
         KitDialogs kit;
         SkinAppServices services;
         services.dialogs = &kit;
         services.mediaOverlay = false;
         SkinApp app(services);
         SetMessageBoxScript([](const MessageBoxRequest&) { return std::optional<int>(1); });
         testing::internal::CaptureStderr();
         EXPECT_FALSE(app.LoadLuaUiScript(script.u16string()));
         const std::string err = testing::internal::GetCapturedStderr();
         SetMessageBoxScript({});
         return err;
       },
       {"boom\\x00after\\x1B[2J\\x1B]0;t\\x07"}},
      {"the skip walk's line",
       [&] {
         Player player;
         SkinApp app;
         app.SetPlayer(&player);
         EXPECT_EQ(app.OpenFiles({Utf8ToWide(marked), Utf8ToWide(titled)}), 0);
         testing::internal::CaptureStderr();
         app.PlayAtIndex(0, 1);
         const std::string err = testing::internal::GetCapturedStderr();
         player.Shutdown(1000);
         return err;
       },
       {"mark\\x1Eed\\x1F.flac", "t\\x1B]0;x\\x07.flac"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    const std::string out = c.terminal();
    for (const std::string& text : c.shown) {
      const size_t at = out.find(text);
      EXPECT_NE(at, std::string::npos) << text << "\n" << out;
      if (at != std::string::npos) {
        EXPECT_EQ(out.find(text, at + 1), std::string::npos) << text << "\n" << out;
      }
    }
    ExpectNothingSteers(out);
    // No name is spelt a second way, with the channel's marks replaced.
    EXPECT_EQ(out.find("\xEF\xBF\xBD"), std::string::npos) << out;
  }
}

}  // namespace
