// zelvo --dialog skins and --dialog devices: the skin manager with a catalogue from the loopback
// server (download, install from a file, delete) and the audio-device report, as printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/Settings.h"
#include "foundation/SettingsStore.h"
#include "support/ConsoleRun.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace {

namespace fs = std::filesystem;

// The manifest holds a title but no id. The test below finds this same package as Neo when stored
// as Neo.zip and as Mine when stored as Mine.zip, so the id follows the archive's file name.
constexpr char kManifest[] = "{ \"format\": \"zelvo-skin/1\", \"title\": \"Neo\" }";

struct ModeRun {
  int rc = -1;
  std::string out;
  // Matches a whole printed line, either after a line break or at the very start of the output. "R
  // 1" is therefore not found in "R 10", as a plain search would do.
  bool Has(const std::string& line) const {
    return out.find("\n" + line + "\n") != std::string::npos || out.rfind(line + "\n", 0) == 0;
  }
};

class SkinDialogModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("no_proxy", "127.0.0.1", 1);
    ASSERT_TRUE(server_.Start());
    fs::create_directories(Folder());
    AppSettings settings;
    settings.webServices.skinCatalog = server_.Url("/cat/");
    // Folder() lies under data_, which Dialog() passes as LOCALAPPDATA, so the program started
    // there reads this catalogue address. The server has to be running before its address is
    // written.
    ASSERT_TRUE(SettingsStore((Folder() / "settings.json").u16string()).Save(settings));
    ztest::HttpResponse catalogue;
    catalogue.body = R"({ "format": "zelvo-skin-catalog/1", "skins": [
        { "id": "Neo", "title": "Neo catalogue", "sizeBytes": 1000 } ] })";
    server_.Serve("/cat/catalog.json", catalogue);
    ASSERT_TRUE(ztest::WriteZipFixture((data_ / "neo.zip").string(),
                                       {{"skin.json", kManifest}, {"theme.css", ""}}));
    ztest::HttpResponse package;
    package.body = ztest::ReadFile(data_ / "neo.zip");
    server_.Serve("/cat/skins/Neo.zip", package);
  }

  fs::path Folder() const { return data_.Path() / "Zelvo Music Suite"; }
  fs::path UserSkins() const { return Folder() / "skins"; }

  // Each call starts a new process, so only what lies on disk under data_ carries over from one
  // call to the next. The arguments go into the shell command as they are, so a caller must quote
  // paths itself.
  ModeRun Dialog(const std::string& args) {
    ModeRun r;
    r.rc = ztest::RunCommand(
        "env -u DISPLAY no_proxy=127.0.0.1 LOCALAPPDATA=" + ztest::Quoted(data_.Path()) + " " +
            ztest::Quoted(ztest::ConsoleProgram("zelvo")) + " --dialog " + args + " 2>/dev/null",
        r.out);
    return r;
  }

  ztest::LoopbackHttpServer server_;
  ztest::TempDir data_;
};

TEST_F(SkinDialogModeTest, DownloadInstallAndDeleteThroughTheSteps) {
  // The catalogue has loaded when the steps begin; the catalogue skin downloads.
  ModeRun r = Dialog("skins --light --lang en-US --do select-id:neo --do click:5821");
  // The step says "neo" while the catalogue says "Neo". An unknown id would end with code 1, so 0
  // also shows that case is ignored.
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(r.Has("W skins \"Skin Manager\" 700x430 light")) << r.out;
  EXPECT_TRUE(r.Has("C 5825 label - \"The online catalogue is loaded.\" -")) << r.out;
  EXPECT_NE(r.out.find("\"Neo\\t—\\t2160\\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\\tOnline\\tYes\" selected"), std::string::npos) << r.out;
  EXPECT_TRUE(r.Has("R open")) << r.out;
  EXPECT_EQ(ztest::ReadFile(UserSkins() / "Neo.zip"), ztest::ReadFile(data_ / "neo.zip"));

  // A package from disk; an unknown skin id is a failed step.
  ztest::WriteFile(data_ / "Mine.zip", ztest::ReadFile(data_ / "neo.zip"));
  // The file choice is given before the click that asks for it. The bad id comes last, so the
  // install is already done when the run fails.
  r = Dialog("skins --lang en-US --do choose:" + ztest::Quoted(data_ / "Mine.zip") +
             " --do click:5823 --do select-id:nosuch");
  EXPECT_EQ(r.rc, 1) << r.out;
  EXPECT_TRUE(fs::exists(UserSkins() / "Mine.zip"));

  // Delete asks first; No keeps the skin, Yes removes it.
  r = Dialog("skins --lang en-US --do answer:no --do select-id:Mine --do click:5824");
  // The question shows the manifest's title, "Neo", although the selected id is "Mine".
  EXPECT_TRUE(r.Has("M question \"Skin Manager\" \"Delete the skin \\\"Neo\\\"?\" no")) << r.out;
  EXPECT_TRUE(fs::exists(UserSkins() / "Mine.zip"));
  r = Dialog("skins --lang en-US --do answer:yes --do select-id:Mine --do click:5824");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_FALSE(fs::exists(UserSkins() / "Mine.zip"));
  // Both packages carry the same title, so this proves that the delete went by id.
  EXPECT_TRUE(fs::exists(UserSkins() / "Neo.zip"));
  EXPECT_TRUE(r.Has("L \"\"")) << r.out;
}

TEST_F(SkinDialogModeTest, TheDeviceReportListsTheOutputPath) {
  const ModeRun r = Dialog("devices --dark --lang en-US --do click:1");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(r.Has("W devices \"Audio Devices\" 910x705 dark")) << r.out;
  // The program prints control characters as escapes, so the doubled backslashes match a literal
  // \r\n in the output. The report goes on after this text, which rules out Has().
  EXPECT_NE(r.out.find("C 5802 edit - \"Audio output report\\r\\n====================\\r\\n\\r\\n"
                       "Current output: shared (through the system mixer)"),
            std::string::npos)
      << r.out;
  // The quote right after the blank line shows that this sentence ends the report.
  EXPECT_NE(r.out.find("Vendor (ASIO) drivers are not available on this system.\\r\\n\\r\\n\" 0:0"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.Has("C 1 button focus,default \"Close\" -")) << r.out;
  // The result is the id of the button clicked, here 1 for Close.
  EXPECT_TRUE(r.Has("R 1")) << r.out;
}

}  // namespace
