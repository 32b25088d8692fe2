// The skin author's console tool prints what the skin engine read, and fails with the
// package's error text.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace {

namespace fs = std::filesystem;

fs::path ToolPath() {
  if (const char* bin = std::getenv("ZELVO_TEST_BIN")) return fs::path(bin) / "bin/zelvo-skin";
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path() / "zelvo-skin";
}

// Runs the tool in English; returns the exit code and the combined output.
int RunTool(const std::string& args, std::string& out) {
  const std::string cmd = "LC_ALL=en_US.UTF-8 \"" + ToolPath().string() + "\" " + args + " 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr char kManifest[] =
    "{ \"format\": \"zelvo-skin/1\", \"id\": \"demo\", \"roles\": [\n"
    "  { \"id\": \"main.window\", \"kind\": \"window\", \"action\": null },\n"
    "  { \"id\": \"main.seek\", \"kind\": \"hslider\", \"action\": \"seek\",\n"
    "    \"parts\": { \"thumb\": \"main.thumb\" } } ] }";
constexpr char kSheet[] =
    ":root { --Accent: #f80 }\n"
    "@font-face { font-family: Demo; src: url(fonts/demo.ttf) }\n"
    "[data-role=\"main.seek\"], [data-role=\"main.seek\"]:hover { width: 2; height: 3 }\n";

TEST(SkinToolTest, CheckPrintsWhatWasReadFromFoldersAndZips) {
  if (!fs::exists(ToolPath())) GTEST_SKIP() << "no tool at " << ToolPath();
  ztest::TempDir dir;
  ztest::WriteFile(dir / "Demo" / "skin.json", kManifest);
  ztest::WriteFile(dir / "Demo" / "theme.css", kSheet);
  ASSERT_TRUE(ztest::WriteZipFixture((dir / "demo.zip").string(),
                                     {{"Demo/skin.json", kManifest}, {"Demo/theme.css", kSheet}}));
  for (const std::string& skin : {(dir / "Demo").string(), (dir / "demo.zip").string()}) {
    std::string out;
    EXPECT_EQ(RunTool("check \"" + skin + "\"", out), 0) << out;
    for (const char* line : {"  id: demo\n", "roles: 2\n",
                             "  main.seek kind=hslider action=seek parts: thumb=main.thumb\n",
                             "  main.seek: normal 1 (2 declarations), hover 1 (2 declarations)\n",
                             "  --accent: #f80\n", "  Demo url=fonts/demo.ttf\n"}) {
      EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
  }

  struct Case {
    std::string args;
    int code;
    const char* text;
  };
  ztest::WriteFile(dir / "NoCss" / "skin.json", kManifest);
  const Case failures[] = {
      {"check \"" + (dir / "NoCss").string() + "\"", 1, "missing stylesheet"},
      {"check \"" + (dir / "gone.zip").string() + "\"", 1, "The skin archive does not exist."},
      {"check", 2, "usage"},
      {"nonsense", 2, "unknown command"}};
  for (const Case& c : failures) {
    std::string out;
    EXPECT_EQ(RunTool(c.args, out), c.code) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << c.args << "\n" << out;
  }
}

}  // namespace
