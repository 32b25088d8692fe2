// Main of every test executable: the application data folder points at a temporary folder for the
// whole run, so no test touches the real user's data, and every program the tests start must be
// installed (a missing one fails the run, naming its package).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/RequiredTools.h"

namespace {

class RequiredToolsCheck final : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const ztest::RequiredTool& tool : ztest::RequiredTools())
      EXPECT_TRUE(ztest::HaveTool(tool.name));
  }
};

// Names the folder of the running test executable for the ones it starts.
constexpr char kRunFolderEnv[] = "ZELVO_TEST_RUN_APPDATA";

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new RequiredToolsCheck);
  // A test executable started by a running one (a death test's or a crash test's child, which
  // may end without returning here) keeps the folder it inherited; its parent removes it.
  const char* parent = std::getenv(kRunFolderEnv);
  if (parent && *parent) return RUN_ALL_TESTS();
  std::string tmpl = (std::filesystem::temp_directory_path() / "zelvo-appdata-XXXXXX").string();
  if (mkdtemp(tmpl.data())) {
    setenv("LOCALAPPDATA", tmpl.c_str(), 1);
    setenv(kRunFolderEnv, tmpl.c_str(), 1);
  }
  const int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return rc;
}
