// A wrong command line is told in the language the run speaks, although it is read before the
// rest: the one --lang names anywhere on the line, else the user's locale. The usage that follows
// it takes the same language.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/CjkText.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(ConsoleCommandLineLanguage, AWrongOptionIsToldInTheLanguageOfTheRun) {
  const fs::path program = ztest::ConsoleProgram("zelvo");
  ASSERT_TRUE(fs::exists(program)) << program;
  ztest::TempDir dir;
  struct Case {
    const char* environment;  // the user's locale
    const char* args;
    const char* error;
    const char* usage;  // the start of the usage's first line
  };
  const Case cases[] = {
      {"LC_ALL=en_US.UTF-8", "--console --skin", "zelvo: Unknown option --skin\n", "usage: zelvo"},
      {"LC_ALL=de_DE.UTF-8", "--console --skin", "zelvo: Unbekannte Option --skin\n",
       "Aufruf: zelvo"},
      {"LC_ALL=fr_FR.UTF-8", "--console --skin", "zelvo: Option inconnue --skin\n",
       "usage : zelvo"},
      // --lang after the fault still names the language.
      {"LC_ALL=en_US.UTF-8", "--console --mode 7 --lang de-DE",
       "zelvo: --mode braucht 0, 1, 2 oder 3\n", "Aufruf: zelvo"},
      {"LC_ALL=de_DE.UTF-8", "--console --lang fr-FR --device",
       "zelvo: --device attend un identifiant de périphérique (voir --list-devices)\n",
       "usage : zelvo"},
      {"LC_ALL=fr_FR.UTF-8", "--dsd-rate 5 --lang en-US",
       "zelvo: --dsd-rate needs 8000 to 1536000 Hz, or 0 for automatic\n", "usage: zelvo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.environment) + " " + c.args);
    std::string out;
    EXPECT_EQ(ztest::RunCommand("env -u DISPLAY -u LANG -u LC_MESSAGES LOCALAPPDATA=" +
                                    ztest::Quoted(dir / "data") + " " + c.environment + " " +
                                    ztest::Quoted(program) + " " + c.args,
                                out),
              2)
        << out;
    EXPECT_EQ(out.rfind(c.error, 0), 0u) << out;
    EXPECT_EQ(out.find(std::string("\n") + c.usage), std::string(c.error).size() - 1) << out;
    EXPECT_FALSE(ztest::HasCjk(out)) << out;
  }
}

}  // namespace
