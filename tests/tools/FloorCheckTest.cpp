// The floor check run by CI: it passes the tree as it stands and fails each kind of wrong include.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Empty when the variable is unset, which the first test turns into a failure.
fs::path SourceDir() {
  const char* dir = std::getenv("ZELVO_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::path();
}

struct CheckResult {
  int exitCode = -1;
  std::string output;
};

// Runs the script through the shell with stderr joined to stdout, so the output holds messages
// from both. The exit code stays -1 when the pipe cannot be opened or the script is ended by a
// signal.
CheckResult RunCheck(const fs::path& src) {
  const std::string command =
      "'" + (SourceDir() / "tools/floors/check-floors").string() + "' '" + src.string() + "' 2>&1";
  CheckResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
  // pclose waits for the script and returns a wait status, not the exit code, hence the macros.
  const int status = pclose(pipe);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

TEST(FloorCheck, TheTreeAsItStandsPasses) {
  ASSERT_FALSE(SourceDir().empty());
  const CheckResult r = RunCheck(SourceDir() / "src");
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(FloorCheck, EachWrongIncludeFailsWithItsPlace) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // path under src, text
    int exitCode;
    const char* says;  // empty: nothing printed
  };
  // The first case holds the allowed includes: to a lower floor, to another area on the same
  // floor, and within one area. The second has blanks around the # to show that such an include
  // still counts.
  const Case kCases[] = {
      {"down and sideways one way",
       {{"app/A.cpp", "#include \"skin/S.h\"\n#include \"lib/L.h\"\n"},
        {"skin/S.h", "#include \"render/R.h\"\n#include <vector>\n"},
        {"render/R.h", "#include \"render/sub/Q.h\"\n"}},
       0,
       ""},
      {"a floor up",
       {{"skin/S.cpp", "#include \"lib/L.h\"\n  #  include \"app/A.h\"\n"}},
       1,
       "skin/S.cpp:2: skin includes app, a floor up"},
      {"one floor, both ways",
       {{"skin/S.h", "#include \"render/R.h\"\n"}, {"render/R.cpp", "#include \"skin/S.h\"\n"}},
       1,
       "render includes skin, which includes it back"},
      {"an area on no floor",
       {{"attic/X.cpp", "#include \"lib/L.h\"\n"}},
       1,
       "attic is on no floor"},
  };
  for (const Case& c : kCases) {
    ztest::TempDir dir;
    // Each line is a floor, lowest first, and areas on one line share it: skin and render are
    // level, app is above them and attic is nowhere.
    ztest::WriteFile(dir / "floors.txt", "# ground first\nlib\nplatform\nskin render\napp\n");
    for (const auto& [path, text] : c.files) ztest::WriteFile(dir / path, text);
    const CheckResult r = RunCheck(dir.Path());
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.output;
    // An empty text is found in any output, so a case that expects silence needs the exact
    // comparison.
    if (*c.says)
      EXPECT_NE(r.output.find(c.says), std::string::npos) << c.name << "\n" << r.output;
    else
      EXPECT_EQ(r.output, "") << c.name;
  }
}

}  // namespace
