// Every program the tests start comes from a package that scripts/setup installs, so a fresh
// machine set up by it runs every test.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/ConsoleRun.h"
#include "support/RequiredTools.h"

namespace {

std::set<std::string> SetupPackages() {
  std::ifstream in(ztest::SourceDirectory() / "scripts" / "setup");
  std::stringstream text;
  text << in.rdbuf();
  const std::string script = text.str();
  // The PACKAGES=( ... ) list, one or more names a line.
  const size_t open = script.find("PACKAGES=(");
  const size_t close = script.find(')', open);
  std::set<std::string> packages;
  if (open == std::string::npos || close == std::string::npos) return packages;
  std::istringstream words(script.substr(open + 10, close - open - 10));
  std::string word;
  while (words >> word) packages.insert(word);
  return packages;
}

TEST(RequiredTools, EachComesFromAPackageTheSetupInstalls) {
  const std::set<std::string> packages = SetupPackages();
  ASSERT_FALSE(packages.empty()) << "no package list in scripts/setup";
  for (const ztest::RequiredTool& tool : ztest::RequiredTools())
    EXPECT_EQ(packages.count(tool.package), 1u) << tool.name << " needs " << tool.package;
}

}  // namespace
