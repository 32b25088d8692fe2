// The settings dialog over the application: command 40202 opens it, OK goes through
// SkinApp::ApplySettings (settings adopted, saved, the language applied to the open dialog too),
// the registration commands write into the user's XDG folders, and the session clear relaunches.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/shell/ShellIntegration.h"
#include "app/window/SettingsDialogUser.h"
#include "app/window/SkinApp.h"
#include "dialogs/AppDialogs.h"
#include "dialogs/MessageBox.h"
#include "dialogs/SettingsDialog.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "engine/SettleTimes.h"
#include "foundation/AppCommands.h"
#include "foundation/FontScheme.h"
#include "foundation/Localization.h"
#include "foundation/RuntimeLog.h"
#include "foundation/SettingsStore.h"
#include "lib/text/Utf.h"
#include "platform/fs/FaultInjector.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Runs the command through the shell with its error output folded into the returned text, so a
// failed check can print what the tool said. The status is the raw value of pclose: 0 means the
// tool exited normally with code 0. If the pipe cannot be opened the status is left as the caller
// set it, so callers start it at a non-zero value.
std::string RunTool(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  *status = ::pclose(pipe);
  return out;
}

}  // namespace

TEST(SkinAppSettings, TheSettingsCommandOpensTheDialogAndOkAppliesThroughTheApplication) {
  ztest::TempDir dir;
  const std::string path = (dir / "settings.json").string();
  AppSettings stored;
  stored.uiLanguage = "de-DE";
  // The test never touches this field in the dialog. It is here to show that OK writes the whole
  // settings back and not just what the user changed.
  stored.recentOpenUrls = {u"http://127.0.0.1/stream"};
  ASSERT_TRUE(SettingsStore(Utf8ToWide(path)).Save(stored));
  SetUiLanguage("de-DE");
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  SkinAppServices services;
  services.settingsPath = Utf8ToWide(path);
  SkinApp app(services);
  app.LoadSettings();
  SettingsDialogUser user(system);
  bool relabelled = false;
  // The script runs while the command below is still inside the dialog, so everything it checks
  // happens before HandleAppCommand returns.
  user.When([&](SettingsDialog& d) {
    EXPECT_EQ(d.Caption(), u"Einstellungen");
    auto& list = *d.FindAs<DialogDropDown>(kSetLanguage);
    d.SetFocusTo(&list);
    list.ClickRow(3, d);  // English, previewed
    EXPECT_EQ(d.Caption(), u"Settings");
    d.SetCheckState(kSetGapless, 1);
    d.ClickControl(kDialogOk);
    // The application applied the language and refreshed the dialog while it was still open.
    relabelled = !d.PreviewOn() && d.Caption() == u"Settings";
  });
  // The flag starts false and is set at the end of the script, so it also proves that the dialog
  // really opened and the script ran to its last line.
  EXPECT_TRUE(app.HandleAppCommand(kCmdSettings));
  EXPECT_TRUE(relabelled);
  EXPECT_EQ(SettingsDialog::Open(), nullptr);
  EXPECT_EQ(ActiveLanguageCode(), "en-US");
  EXPECT_TRUE(app.Settings().gaplessEnabled);
  AppSettings saved;
  // Read through a fresh store, so the checks below see the file and not the application's copy in
  // memory.
  SettingsStore(Utf8ToWide(path)).Load(saved);
  EXPECT_TRUE(saved.gaplessEnabled);
  EXPECT_EQ(saved.uiLanguage, "en-US");
  EXPECT_EQ(saved.recentOpenUrls, stored.recentOpenUrls);

  // Cancel changes nothing.
  user.When([](SettingsDialog& d) {
    // Gapless is on from the first round. Switching it off and cancelling must leave it on, which
    // would fail if the dialog wrote into the live settings.
    d.SetCheckState(kSetGapless, 0);
    d.ClickControl(kDialogCancel);
  });
  app.ShowSettingsDialog(1);
  EXPECT_TRUE(app.Settings().gaplessEnabled);
  // The active language belongs to the whole process and outlives the application object, so the
  // test sets it again before it ends.
  SetUiLanguage("zh-CN");
}

// A full disk: OK tells the user over the dialog once, the settings apply for this run, and the
// file keeps the old ones whole.
TEST(SkinAppSettings, OkOnAFullDiskIsToldOverTheDialogAndTheSettingsApplyForTheRun) {
  ztest::TempDir dir;
  const std::string path = (dir / "settings.json").string();
  ASSERT_TRUE(SettingsStore(Utf8ToWide(path)).Save(AppSettings{}));
  // The exact bytes, compared at the end: a save that truncated the file before failing would show
  // up here.
  const std::string before = ztest::ReadFile(path);
  SetUiLanguage("en-US");
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  SkinAppServices services;
  services.settingsPath = Utf8ToWide(path);
  SkinApp app(services);
  app.LoadSettings();
  std::vector<MessageBoxRequest> boxes;
  // Answers each box with OK at once and keeps the request, so nothing waits for a user and the
  // number of boxes can be checked.
  SetMessageBoxScript([&](const MessageBoxRequest& box) -> std::optional<int> {
    boxes.push_back(box);
    return kMessageBoxOk;
  });
  SettingsDialogUser user(system);
  bool overTheDialog = false;
  user.When([&](SettingsDialog& d) {
    d.SetCheckState(kSetGapless, 1);
    // Only writes fail, with "no space left"; 0 lets the other file operations through. The
    // injector lives as long as this script, so loading the settings earlier and reading the file
    // back later are not affected. The flag is set again on every file operation, so it keeps the
    // answer of the last one.
    zfs::ScopedFaultInjector full([&](zfs::FsOp op, std::u16string_view) {
      overTheDialog = SettingsDialog::Open() == &d;
      return op == zfs::FsOp::Write ? ENOSPC : 0;
    });
    d.ClickControl(kDialogOk);
  });
  EXPECT_TRUE(app.HandleAppCommand(kCmdSettings));
  // The script holds a reference to the local list of boxes, so it is taken out before that list
  // goes away.
  SetMessageBoxScript(nullptr);
  // Stops the test here on any other count, because the checks below index the first box.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(overTheDialog);
  EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Error);
  EXPECT_EQ(boxes[0].text, u"The settings could not be saved to " + Utf8ToWide(path) +
                               u". The new settings apply until the program closes.");
  EXPECT_TRUE(app.Settings().gaplessEnabled);
  EXPECT_EQ(ztest::ReadFile(path), before);
  SetUiLanguage("zh-CN");
}

TEST(SkinAppSettings, TheRegistrationCommandsWriteIntoTheUsersXdgFolders) {
  // Checked first, so that a missing tool is reported by name and not as a wrong registration.
  for (const char* tool : {"desktop-file-validate", "gio", "update-mime-database"}) {
    ASSERT_EQ(std::system((std::string("command -v ") + tool + " >/dev/null").c_str()), 0)
        << tool << " is missing: scripts/setup installs it";
  }
  ztest::TempDir root;
  // The three overrides come before the host does any work. The tools started later inherit them,
  // so gio looks up the type in the same temporary folders the registration wrote to, not in the
  // home of whoever runs the tests.
  ztest::ScopedEnv dataHome("XDG_DATA_HOME", (root / "data").string().c_str());
  ztest::ScopedEnv configHome("XDG_CONFIG_HOME", (root / "config").string().c_str());
  ztest::ScopedEnv cacheHome("XDG_CACHE_HOME", (root / "cache").string().c_str());
  SkinApp app;
  const std::unique_ptr<SettingsDialogHost> host = app.MakeSettingsHost();
  std::string error;
  ASSERT_TRUE(host->RegisterDesktopEntry(&error)) << error;
  const std::string desktop = (root / "data" / "applications" / shell::kDesktopFile).string();
  // Starts as a failure, since RunTool leaves it alone when it cannot start the command.
  int status = -1;
  std::string out = RunTool("desktop-file-validate '" + desktop + "'", &status);
  EXPECT_EQ(status, 0) << out;
  ASSERT_TRUE(host->RegisterFileTypes(&error)) << error;
  out = RunTool("gio mime audio/flac", &status);
  // Looks for the desktop file's name right after a colon and a space, so the wording of the
  // sentence in front of it does not matter.
  EXPECT_NE(out.find(std::string(": ") + shell::kDesktopFile), std::string::npos) << out;
}

TEST(SkinAppSettings, TheSessionClearRelaunchesOrSaysWhyItCannot) {
  struct Recorder final : AppDialogs {
    std::vector<std::u16string> shown;
    void ShowMessage(const std::u16string& text, const std::u16string&, MessageBoxIcon) override {
      shown.push_back(text);
    }
  };
  ztest::TempDir data;
  // Points the application's data folder into the temporary one, where the session file below is
  // placed.
  ztest::ScopedEnv appData("LOCALAPPDATA", data.Str().c_str());
  for (const bool starts : {false, true}) {
    SCOPED_TRACE(starts);
    // Written again in each round, because the clear in the previous round deleted it.
    ztest::WriteFile(data / "Zelvo Music Suite" / "session.json", "{}");
    Recorder dialogs;
    int relaunches = 0;
    SkinAppServices services;
    services.dialogs = &dialogs;
    // Takes the place of starting a second process: it counts the calls and reports success or
    // failure as the round wants.
    services.startRelaunch = [&] {
      ++relaunches;
      return starts;
    };
    SkinApp app(services);
    app.MakeSettingsHost()->ClearSessionAndRelaunch();
    EXPECT_EQ(relaunches, 1);
    EXPECT_FALSE(fs::exists(data / "Zelvo Music Suite" / "session.json"));
    const std::vector<std::u16string> failure = {Localize("msg.relaunch_fail")};
    // A relaunch that started is silent; one that did not gives exactly one message. The session
    // file is gone in both rounds, so the clear does not depend on the relaunch.
    EXPECT_EQ(dialogs.shown, starts ? std::vector<std::u16string>{} : failure);
  }
}

namespace {

// The application with a Player and a stylesheet skin of its own, its settings in a temporary
// folder.
class ApplySettingsTest : public ::testing::Test {
 protected:
  // Services() runs inside the initializer list and reads clock and settingsPath. That works
  // because members are built in the order they are declared and both stand above app; moving app
  // up would hand it unbuilt members.
  ApplySettingsTest() : scope(system), app(Services()) {
    fs::create_directories(user / "A");
    ztest::WriteFile(user / "A" / "skin.json",
                     "{ \"format\": \"zelvo-skin/1\", \"id\": \"t\", \"title\": \"A\", "
                     "\"designShortEdge\": 1080, \"roles\": [{ \"id\": \"main.window\", "
                     "\"kind\": \"window\" }] }");
    ztest::WriteFile(user / "A" / "theme.css",
                     "[data-role=\"main.window\"] { width: 300px; height: 200px }\n");
    // The user's folder comes first, the built-in one second. The second is never created here, so
    // "A" is the only skin to find.
    app.SetSkinFolders({Utf8ToWide(user.string()), Utf8ToWide((dir / "builtin").string())});
    app.SetSkinSessionPath(Utf8ToWide((dir / "session.json").string()));
    app.SkinState().showMessage = [](const SkinMessage&) {};
    std::u16string failure;
    // An empty path makes LoadSkin choose the skin itself, which here can only be "A".
    EXPECT_TRUE(app.LoadSkin(std::u16string(), &failure));
    app.SetPlayer(&player);
  }
  ~ApplySettingsTest() override {
    // Detached by hand before the members are destroyed, so the application no longer refers to
    // the player while it is torn down.
    app.SetPlayer(nullptr);
    SetUiLanguage(language);
  }
  SkinAppServices Services() {
    SkinAppServices services;
    services.clock = &clock;
    services.mediaOverlay = false;
    services.settingsPath = Utf8ToWide(settingsPath.string());
    return services;
  }
  AppSettings Saved() {
    AppSettings saved;
    SettingsStore(Utf8ToWide(settingsPath.string())).Load(saved);
    return saved;
  }

  // Declared first so that it copies the language before any other member is built; the destructor
  // puts it back.
  const std::string language = ActiveLanguageCode();
  ztest::TempDir dir;
  fs::path user = dir / "user";
  fs::path settingsPath = dir / "settings.json";
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system{clock};
  zwin::ScopedWindowSystem scope;
  Player player;
  SkinApp app;
};

}  // namespace

TEST_F(ApplySettingsTest, OkWithoutChangesSavesAndPushesButReloadsAndRenamesNothing) {
  AppSettings settings = app.Settings();
  settings.gaplessEnabled = true;
  app.ApplySettings(settings);  // the starting point
  // With the file gone, finding it again below proves that the second apply saved, even though no
  // value changed.
  fs::remove(settingsPath);
  // Another skin on disk now: a reload would load it.
  ztest::WriteFile(user / "A" / "theme.css",
                   "[data-role=\"main.window\"] { width: 500px; height: 300px }\n");
  const int32_t width = app.Skin()->package.FindVisual("main.window")->width;
  // The engine now disagrees with the settings. The same settings applied again must set it back
  // to true, so the push cannot be skipped as "nothing changed".
  player.Engine()->gaplessEnabled.store(false);
  app.Queue().SetSourceTemporary(u"kept");
  app.ApplySettings(app.Settings());
  EXPECT_TRUE(fs::exists(settingsPath));
  EXPECT_TRUE(player.Engine()->gaplessEnabled.load());
  EXPECT_EQ(app.Skin()->package.FindVisual("main.window")->width, width);
  EXPECT_EQ(app.Queue().sourceName, u"kept");

  // Other font schemes load the skin again.
  SkinFontScheme scheme;
  scheme.id = "scheme-1";
  scheme.name = u"Big";
  scheme.skinIds = {u"A"};
  settings = app.Settings();
  settings.skinFontSchemes.push_back(scheme);
  // The reload finally picks up the 500 pixel stylesheet written above, so the width no longer
  // equals the 300 noted before.
  app.ApplySettings(settings);
  EXPECT_NE(app.Skin()->package.FindVisual("main.window")->width, width);
}

TEST_F(ApplySettingsTest, OutOfRangeValuesAreBroughtBackAndSnapped) {
  struct Case {
    int32_t rate;
    int32_t storedRate;
    int32_t settle;
    int32_t settleUsed;
    int32_t dsdMode;
    int32_t playerDsdMode;
  };
  // The highest rate kept is 1536000, and one more falls back to 0, as does 5000. The settle time
  // goes to the nearest 100 within 100 to 2000: 149 gives 100, 150 gives 200, 2500 gives 2000 and
  // 0 gives 100. Mode 2 reaches the player as 3, and 7 as 0.
  const Case cases[] = {
      {5000, 0, 149, 100, 2, 3},      {1536000, 1536000, 150, 200, 0, 0},
      {1536001, 0, 1999, 2000, 1, 1}, {44100, 44100, 2500, 2000, 7, 0},
      {0, 0, 0, 100, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    AppSettings settings = app.Settings();
    settings.dsdPcmSampleRate = c.rate;
    settings.dsdToPcmSwitchSettleMs = c.settle;
    settings.dsdBitPerfectMode = c.dsdMode;
    settings.playlistResetDockSide = 9;
    settings.playlistLibraryCoverSize = 6;
    app.ApplySettings(settings);
    EXPECT_EQ(app.Settings().dsdPcmSampleRate, c.storedRate);
    // The corrected value must be in the file as well as in memory, or the bad one would return at
    // the next start.
    EXPECT_EQ(Saved().dsdPcmSampleRate, c.storedRate);
    EXPECT_EQ(DsdToPcmSettleTime.load(), c.settleUsed);
    EXPECT_EQ(player.Engine()->dsdMode.load(), c.playerDsdMode);
    EXPECT_EQ(app.Settings().playlistResetDockSide, 0);
    EXPECT_EQ(app.Settings().playlistLibraryCoverSize, 0);
  }
}

TEST_F(ApplySettingsTest, ANewLanguageRenamesThePlayingTemporaryListAndClearsTheTextCache) {
  AppSettings settings = app.Settings();
  settings.uiLanguage = "zh-CN";
  // Fixes the language to start from, so the later change to English is a real change whatever
  // language the test began with.
  app.ApplySettings(settings);
  app.Browser();  // the panes with their text cache
  // Must come after the switch to Chinese: the list gets the localized name of that moment, which
  // is what the rename later has to replace.
  app.Queue().SetSourceTemporary(Localize("name.temp_playlist"));
  // Started only now, so a cache clear caused by the first apply is not counted.
  ASSERT_TRUE(RuntimeLog::Instance().Start());
  const std::u16string log = RuntimeLog::Instance().LogPath();
  settings.uiLanguage = "en-US";
  app.ApplySettings(settings);
  RuntimeLog::Instance().Stop();
  EXPECT_EQ(app.Queue().sourceName, u"Temporary list");
  const std::string text = ztest::ReadFile(WideToUtf8(log));
  size_t lines = 0;
  for (size_t at = text.find("track_display_cache_clear"); at != std::string::npos;
       at = text.find("track_display_cache_clear", at + 1))
    ++lines;
  // Exactly one: none would leave text of the old language in the cache, and two would mean the
  // work was done twice.
  EXPECT_EQ(lines, 1u) << text;
}
