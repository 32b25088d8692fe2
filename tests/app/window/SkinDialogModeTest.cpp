// The skin manager and the audio-device report: the main window's commands open them, and zelvo
// --dialog skins and --dialog devices print them (the skin manager with a catalogue from the
// loopback server: download, install from a file, delete).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "app/window/SkinApp.h"
#include "dialogs/DialogWindow.h"
#include "dialogs/SkinManagerDialog.h"
#include "foundation/AppCommands.h"
#include "foundation/Settings.h"
#include "foundation/SettingsStore.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "platform/net/HttpClient.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "support/ConsoleRun.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace skin_dialog_mode_test {

namespace {

namespace fs = std::filesystem;

// Exercises the dialogs from outside and from within. The fixture tests start the zelvo console
// program as a child process and check its exit code, its printed lines and the files it leaves
// behind; a loopback server and a temporary data folder supply its input. Each run is a new
// process, so only what is on disk carries over to the next one. The last test instead sends
// commands to a SkinApp in this process, on a simulated window system with a virtual clock.
constexpr char kManifest[] = "{ \"format\": \"zelvo-skin/1\", \"title\": \"Neo\" }";

struct ModeRun {
  int rc = -1;
  std::string out;
  // Matches a whole line, not a fragment: "R 1" is not found in "R 10" or "ERR 1". The second test
  // covers the first line of the output, which has no newline before it. A last line without its
  // newline does not match.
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
    // The child process learns the catalogue's address only from this file, so it has to be saved
    // before the first run.
    ASSERT_TRUE(SettingsStore((Folder() / "settings.json").u16string()).Save(settings));
    ztest::HttpResponse catalogue;
    catalogue.body = R"({ "format": "zelvo-skin-catalog/1", "skins": [
        { "id": "Neo", "title": "Neo catalogue", "sizeBytes": 1000 } ] })";
    server_.Serve("/cat/catalog.json", catalogue);
    // Written before it is read back for the server, so the download can later be compared with
    // this file byte for byte.
    ASSERT_TRUE(ztest::WriteZipFixture((data_ / "neo.zip").string(),
                                       {{"skin.json", kManifest}, {"theme.css", ""}}));
    ztest::HttpResponse package;
    package.body = ztest::ReadFile(data_ / "neo.zip");
    server_.Serve("/cat/skins/Neo.zip", package);
  }

  fs::path Folder() const { return data_.Path() / "Zelvo Music Suite"; }
  fs::path UserSkins() const { return Folder() / "skins"; }

  // The arguments go into a shell command as they are, so a caller must quote paths itself.
  // DISPLAY is removed for the child, and LOCALAPPDATA points at the temporary folder that
  // Folder() builds on. Error output is dropped, so a failure message shows standard output only.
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
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(r.Has("W skins \"Skin Manager\" 700x430 light")) << r.out;
  EXPECT_TRUE(r.Has("C 5825 label - \"The online catalogue is loaded.\" -")) << r.out;
  EXPECT_NE(r.out.find("\"Neo\\t—\\t2160\\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\\tOnline\\tYes\" selected"), std::string::npos) << r.out;
  EXPECT_TRUE(r.Has("R open")) << r.out;
  // The step selected "neo", yet the file carries the catalogue's spelling, "Neo.zip".
  EXPECT_EQ(ztest::ReadFile(UserSkins() / "Neo.zip"), ztest::ReadFile(data_ / "neo.zip"));

  // A package from disk; an unknown skin id is a failed step.
  ztest::WriteFile(data_ / "Mine.zip", ztest::ReadFile(data_ / "neo.zip"));
  // The file choice is given before the click that needs it, as the answers to the delete question
  // are below.
  r = Dialog("skins --lang en-US --do choose:" + ztest::Quoted(data_ / "Mine.zip") +
             " --do click:5823 --do select-id:nosuch");
  // The failure comes from the last step alone; the installation before it has taken effect.
  EXPECT_EQ(r.rc, 1) << r.out;
  EXPECT_TRUE(fs::exists(UserSkins() / "Mine.zip"));

  // Delete asks first; No keeps the skin, Yes removes it.
  r = Dialog("skins --lang en-US --do answer:no --do select-id:Mine --do click:5824");
  // The question names "Neo" for Mine.zip because the package is a copy of neo.zip and the title
  // comes from its manifest.
  EXPECT_TRUE(r.Has("M question \"Skin Manager\" \"Delete the skin \\\"Neo\\\"?\" no")) << r.out;
  EXPECT_TRUE(fs::exists(UserSkins() / "Mine.zip"));
  r = Dialog("skins --lang en-US --do answer:yes --do select-id:Mine --do click:5824");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_FALSE(fs::exists(UserSkins() / "Mine.zip"));
  // Both packages have the same title, so this shows that the deletion went by the id.
  EXPECT_TRUE(fs::exists(UserSkins() / "Neo.zip"));
  EXPECT_TRUE(r.Has("L \"\"")) << r.out;
}

TEST_F(SkinDialogModeTest, TheDeviceReportListsTheOutputPath) {
  const ModeRun r = Dialog("devices --dark --lang en-US --do click:1");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(r.Has("W devices \"Audio Devices\" 910x705 dark")) << r.out;
  // Line breaks inside a control's text are printed as escapes, which keeps the control on one
  // output line. Only the beginning and a later part of the report are compared, not the text
  // between.
  EXPECT_NE(r.out.find("C 5802 edit - \"Audio output report\\r\\n====================\\r\\n\\r\\n"
                       "Current output: shared (through the system mixer)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Vendor (ASIO) drivers are not available on this system.\\r\\n\\r\\n\" 0:0"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(r.Has("C 1 button focus,default \"Close\" -")) << r.out;
  // The result is the id of the button that closed the dialog.
  EXPECT_TRUE(r.Has("R 1")) << r.out;
}

// Every request fails at once: the commands' tests never reach a network.
class OfflineHttp final : public znet::HttpClient {
 public:
  znet::HttpResult Get(const znet::HttpRequest&) override {
    ++requests;
    znet::HttpResult r;
    r.error = "offline";
    return r;
  }
  std::atomic<int> requests{0};
};

// Notes the dialog that shows at a virtual time, then closes it.
struct DialogPeek : zwin::WindowHandler {
  std::string name;
  size_t rows = 0;
  // The timer is stopped first, so the peek happens once. Without an active dialog the name stays
  // empty and the test's comparison fails. Without a skin list the row count stays 0, which is
  // what the device report expects.
  void OnTimer(zwin::WindowHandle w, uint64_t id) override {
    zwin::WindowSystem::Current()->KillTimer(w, id);
    DialogWindow* d = DialogWindow::Active();
    if (!d) return;
    name = d->Name();
    if (const auto* list = d->FindAs<DialogList>(kSkinListId)) rows = list->RowCount();
    // Ending the dialog lets the command that opened it return to the test.
    d->End(kDialogOk);
  }
};

TEST(SkinDialogCommands, TheMenuCommandsOpenTheirDialogs) {
  ztest::TempDir tmp;
  fs::create_directories(tmp / "user");
  ASSERT_TRUE(ztest::WriteZipFixture((tmp / "user" / "Neo.zip").string(),
                                     {{"skin.json", kManifest}, {"theme.css", ""}}));
  OfflineHttp offline;
  // Installed before the app exists, so the skin manager's catalogue request already meets the
  // offline client.
  znet::HttpClient::SetInstanceForTesting(&offline);
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  system.RegisterClass({"peek", false});
  SkinApp app;
  // The first folder holds one package and the second does not exist; with the catalogue offline,
  // the skin manager therefore lists exactly one row.
  app.SetSkinFolders({Utf8ToWide((tmp / "user").string()), Utf8ToWide((tmp / "none").string())});
  struct Case {
    uint32_t command;
    const char* dialog;
    size_t rows;
  };
  for (const Case& c :
       {Case{kCmdSkinManager, "skins", 1}, Case{kCmdAudioDeviceInfo, "devices", 0}}) {
    auto peek = std::make_shared<DialogPeek>();
    zwin::WindowParams params;
    params.className = "peek";
    params.rect = {0, 0, 1, 1};
    const zwin::WindowHandle driver = system.Create(params, peek);
    // Armed before the command, because the command does not return while its dialog is open; the
    // timer fires after 10 virtual milliseconds, from within the dialog's run.
    system.SetTimer(driver, 1, 10);
    EXPECT_TRUE(app.HandleAppCommand(c.command));
    system.Destroy(driver);
    EXPECT_EQ(peek->name, c.dialog);
    EXPECT_EQ(peek->rows, c.rows);
  }
  // The catalogue task is over before the real client comes back.
  EXPECT_TRUE(ThreadPool::Instance().WaitIdle("test", 5000));
  // The offline client is a local of this test, so the global pointer to it must be cleared before
  // the test returns.
  znet::HttpClient::SetInstanceForTesting(nullptr);
}

}  // namespace

}  // namespace skin_dialog_mode_test
