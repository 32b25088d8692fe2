// zelvo --help and the README name every step of --panes and every dialog of --dialog that the
// program runs, in the forms the program reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/window/PanesDriver.h"
#include "dialogs/DialogScript.h"
#include "support/ConsoleRun.h"
#include "support/TempDir.h"

namespace {

// The README's option-table row that begins with the option.
std::string ReadmeRow(const std::string& option) {
  std::istringstream readme(ztest::ReadFile(ztest::SourceDirectory() / "README.md"));
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("| `" + option)) return line;
  }
  return {};
}

TEST(Usage, HelpAndReadmeNameEveryPanesStepAndDialog) {
  const std::filesystem::path program = ztest::ConsoleProgram("zelvo");
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  std::string usage;
  ASSERT_EQ(ztest::RunCommand(ztest::Quoted(program) + " --help 2>/dev/null", usage), 0) << usage;

  struct Entry {
    std::string help;    // as --help shows it
    std::string readme;  // as the README's row names it
  };
  struct Case {
    const char* option;
    std::vector<Entry> entries;
  };
  Case panes{"--panes", {}};
  for (const std::string_view form : PanesDriverStepForms()) {
    const std::string name(form.substr(0, form.find_first_of(":[")));
    panes.entries.push_back({std::string(form), "`" + name});
  }
  Case dialogs{"--dialog", {}};
  for (const DialogScriptEntry& entry : DialogScriptTable()) {
    const std::string name =
        entry.argsForm ? std::string(entry.name) + " " + entry.argsForm : std::string(entry.name);
    dialogs.entries.push_back({name, entry.name});
  }
  for (const Case& c : {panes, dialogs}) {
    SCOPED_TRACE(c.option);
    const std::string row = ReadmeRow(c.option);
    ASSERT_FALSE(row.empty());
    EXPECT_GT(c.entries.size(), 5u);
    for (const Entry& e : c.entries) {
      EXPECT_NE(usage.find(" " + e.help), std::string::npos) << e.help << " is not in\n" << usage;
      EXPECT_NE(row.find(e.readme), std::string::npos) << e.readme << " is not in the README";
    }
  }
}

}  // namespace
