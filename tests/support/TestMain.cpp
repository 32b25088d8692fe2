// Main of every test executable: the application data folder points at a temporary folder for the
// whole run, so no test touches the real user's data, and every program the tests start must be
// installed (a missing one fails the run, naming its package). With a display, one connection to it
// stays open for the whole run: an X server resets when its last client leaves, and a client that
// connects meanwhile (an xdotool a test starts, the program under test) is turned away.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/window/linux/X11WindowSystem.h"
#include "support/RequiredTools.h"

// Xlib last: its macros collide with names above.
#include <X11/Xlib.h>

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
  const char* display = std::getenv("DISPLAY");
  Display* held = display && *display ? zwin::X11WindowSystem::OpenDisplay(nullptr) : nullptr;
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
  if (held) XCloseDisplay(held);
  return rc;
}
