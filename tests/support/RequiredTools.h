#pragma once
// The programs the tests start, each with the Debian package scripts/setup installs it from. A
// missing one fails loudly (the test main checks them all before any test runs; a test checks its
// own again in its set-up), never turns into a skipped test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ztest {

struct RequiredTool {
  const char* name;
  const char* package;
};

// Every program a test starts.
const std::vector<RequiredTool>& RequiredTools();
// Whether the program is on PATH (looked up without starting anything).
bool ToolOnPath(const std::string& name);
// Success when the program is on PATH; otherwise a failure naming it and its package.
::testing::AssertionResult HaveTool(const std::string& name);

}  // namespace ztest
