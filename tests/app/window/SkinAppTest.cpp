// The interim application object: a skin that does not load leaves the built-in skin in use and
// says which skin failed and why, touching no file; a track that cannot be opened is skipped with
// a log line.

#include "app/window/SkinApp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/window/SkinAppParts.h"
#include "app/window/SkinWindowMain.h"
#include "dialogs/AppDialogs.h"
#include "engine/Player.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "support/ImageFixtures.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"
#include "windows/MainSkinWindow.h"

namespace skin_app_test {

namespace fs = std::filesystem;

namespace {

// Every file below root with its size, to show a failed load changed nothing.
std::vector<std::pair<std::string, uintmax_t>> Listing(const fs::path& root) {
  // Directories are listed with size 0, since only regular files have a size to ask for. A change
  // that keeps a file's length would not show.
  std::vector<std::pair<std::string, uintmax_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.emplace_back(e.path().string(), e.is_regular_file() ? e.file_size() : 0);
  // The order in which a directory is walked is unspecified, so two listings can be compared only
  // after sorting.
  std::sort(out.begin(), out.end());
  return out;
}

// Tries three kinds of failure: a folder whose stylesheet is malformed, a zip archive without a
// skin, and a path that does not exist. Each gets a new application, so no case starts from the
// state of another.
TEST(SkinApp, ASkinThatDoesNotLoadLeavesTheBuiltInSkin) {
  // The fallback needs the built-in skin on disk. Without it the checks below would fail for a
  // reason that has nothing to do with loading, so the test is skipped.
  if (!fs::exists(WideToUtf8(SkinApp::BuiltInSkinPath())))
    GTEST_SKIP() << "the built-in skin is not built";
  ztest::TempDir dir;
  const fs::path broken = dir / "broken";
  fs::create_directories(broken);
  ztest::WriteFile(broken / "skin.json",
                   "{\"format\": \"zelvo-skin/1\", \"id\": \"broken\", \"stylesheet\": "
                   "\"theme.css\"}");
  ztest::WriteFile(broken / "theme.css", "main.window { width: ; height 12px; {{{");
  const fs::path zip = dir / "plain.zip";
  ASSERT_TRUE(ztest::WriteZipFixture(zip.string(), {{"readme.txt", "no skin here"}}));
  const fs::path missing = dir / "missing";

  for (const fs::path& path : {broken, zip, missing}) {
    SCOPED_TRACE(path.string());
    // Taken before the application is made, so a file written by its constructor would show up as
    // well.
    const auto before = Listing(dir.Path());
    SkinApp app;
    std::u16string failure;
    EXPECT_FALSE(app.LoadSkin(path.u16string(), &failure));
    EXPECT_EQ(failure.rfind(path.u16string() + u": ", 0), 0u) << WideToUtf8(failure);
    // The 2 stands for the colon and the space after the path, so at least one character of reason
    // must follow.
    EXPECT_GT(failure.size(), path.u16string().size() + 2);  // a reason follows
    // LoadSkin returned false, yet a package is loaded: the return value speaks of the skin asked
    // for, not of whether a skin is in use.
    EXPECT_TRUE(app.Skin()->package.loaded);
    EXPECT_NE(app.Skin()->package.FindVisual("main.window"), nullptr);
    EXPECT_EQ(Listing(dir.Path()), before);
  }
}

// A picture skin without skin.json loads, but the window needs a stylesheet skin: the reason is
// said in the interface language.
TEST(SkinApp, APictureSkinIsRefusedWithItsReasonInTheInterfaceLanguage) {
  if (!fs::exists(WideToUtf8(SkinApp::BuiltInSkinPath())))
    GTEST_SKIP() << "the built-in skin is not built";
  ztest::TempDir dir;
  const fs::path pictures = dir / "pictures";
  ztest::WriteFile(
      pictures / "photo" / "main_bg.png",
      ztest::EncodePng(ztest::MakeFewColours(40, 30, 4, true), ztest::PngVariant::Rgba8));
  const std::string named = pictures.string();
  // The folder's path appears twice in the full message: once as the prefix put before every
  // reason, and once inside this reason itself.
  const std::pair<const char*, std::string> cases[] = {
      {"en-US", named + " is a picture skin without skin.json; the window needs a skin with "
                        "skin.json of format zelvo-skin/1."},
      {"de-DE", named + " ist ein Bilder-Skin ohne skin.json; das Fenster braucht einen Skin mit "
                        "einer skin.json im Format zelvo-skin/1."},
      {"fr-FR", named + " est un thème d'images sans skin.json ; la fenêtre a besoin d'un thème "
                        "avec un skin.json au format zelvo-skin/1."},
  };
  for (const auto& [language, reason] : cases) {
    SCOPED_TRACE(language);
    SetUiLanguage(language);
    SkinApp app;
    std::u16string failure;
    EXPECT_FALSE(app.LoadSkin(pictures.u16string(), &failure));
    EXPECT_EQ(WideToUtf8(failure), named + ": " + reason);
    EXPECT_TRUE(app.Skin()->package.loaded);  // the built-in skin took its place
  }
  // The language is set for the whole process and outlives each SkinApp, so it is put back for the
  // tests that run afterwards.
  SetUiLanguage("en-US");
}

// A stylesheet skin refused for what its package lacks names that in the interface language.
TEST(SkinApp, ASkinPackageFaultIsNamedInTheInterfaceLanguage) {
  if (!fs::exists(WideToUtf8(SkinApp::BuiltInSkinPath())))
    GTEST_SKIP() << "the built-in skin is not built";
  ztest::TempDir dir;
  // This package lacks both the roles and a stylesheet file. The expected message names the roles,
  // so that check must come first.
  ztest::WriteFile(dir / "noroles" / "skin.json", "{\"format\": \"zelvo-skin/1\"}");
  // The roles are present here and look.css is never written, which leaves the missing stylesheet
  // as the only fault to report.
  ztest::WriteFile(dir / "nocss" / "skin.json",
                   "{\"format\": \"zelvo-skin/1\", \"stylesheet\": \"look.css\", \"roles\": "
                   "[{\"id\": \"main.window\", \"kind\": \"window\"}]}");
  struct Case {
    const char* folder;
    const char* english;
    const char* german;
    const char* french;
  };
  const Case cases[] = {
      {"noroles", "skin.json lists no roles", "skin.json führt keine Rollen auf",
       "skin.json ne liste aucun rôle"},
      {"nocss", "The skin's stylesheet is missing: look.css",
       "Das Stylesheet des Skins fehlt: look.css",
       "La feuille de style du thème est absente : look.css"},
  };
  for (const Case& c : cases) {
    for (const char* language : {"en-US", "de-DE", "fr-FR"}) {
      SCOPED_TRACE(std::string(c.folder) + " " + language);
      SetUiLanguage(language);
      SkinApp app;
      const fs::path skin = dir / c.folder;
      std::u16string failure;
      EXPECT_FALSE(app.LoadSkin(skin.u16string(), &failure));
      // The language is a plain character pointer, so it is turned into a string first; comparing
      // the pointers would compare addresses, not text.
      const std::string reason = std::string(language) == "en-US"   ? c.english
                                 : std::string(language) == "de-DE" ? c.german
                                                                    : c.french;
      EXPECT_EQ(WideToUtf8(failure), skin.string() + ": " + reason);
    }
  }
  SetUiLanguage("en-US");
}

TEST(SkinApp, TracksThatCannotBeOpenedAreSkippedWithALogLine) {
  ztest::TempDir dir;
  const fs::path bad = dir / "not-audio.flac";
  ztest::WriteFile(bad, "this is not a flac file");
  // Declared before the application, which keeps working with a pointer to it, so that the player
  // is destroyed last.
  Player player;
  SkinApp app;
  app.SetPlayer(&player);
  // Adding the files does not check that they can be played: both the text file and the missing
  // one are accepted, and the index of the first new item, 0, comes back.
  const int32_t first = app.OpenFiles({bad.u16string(), (dir / "missing.flac").u16string()});
  ASSERT_EQ(first, 0);
  // Only the output of PlayAtIndex is captured, so both names in the log come from the attempt to
  // play and not from adding the files.
  testing::internal::CaptureStderr();
  app.PlayAtIndex(first, 1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("not-audio.flac"), std::string::npos) << log;
  EXPECT_NE(log.find("missing.flac"), std::string::npos) << log;
  // After the second failure there is nothing left to try, and the skipping must end with no track
  // open instead of going round the list again.
  EXPECT_FALSE(app.Playback().open);
  player.Shutdown(1000);
}

}  // namespace

namespace {

// Message boxes as the user would see them.
class RecordingDialogs : public AppDialogs {
 public:
  // One entry for each message box, in order. A size of 1 shows that the user is told once, even
  // when several things went wrong.
  std::vector<std::u16string> texts;
  void ShowMessage(const std::u16string& text, const std::u16string&, MessageBoxIcon) override {
    texts.push_back(text);
  }
};

// Reads in binary mode so that line ends such as the "\r\n" in the session file are compared byte
// for byte. A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the whole start and shut-down for three unusable skins. In contrast to LoadSkin, which
// returns false, Initialize succeeds with the built-in skin and reports the chosen one in a single
// message.
TEST(SkinApp, ABrokenChosenSkinStartsWithTheBuiltInOneAndNamesIt) {
  if (!fs::exists(WideToUtf8(SkinApp::BuiltInSkinPath())))
    GTEST_SKIP() << "the built-in skin is not built";
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  const fs::path broken = dir / "Broken Glass";
  fs::create_directories(broken);
  ztest::WriteFile(broken / "skin.json",
                   "{\"format\": \"zelvo-skin/1\", \"id\": \"broken\", \"stylesheet\": "
                   "\"theme.css\"}");
  ztest::WriteFile(broken / "theme.css", "main.window { width: ; height 12px; {{{");
  const fs::path truncated = dir / "Half";
  fs::create_directories(truncated);
  ztest::WriteFile(truncated / "skin.json", "{\"format\": \"zelvo-sk");
  // A sheet that yields no rule is refused with its first parse error, not shown as a bare window.
  const fs::path garbage = dir / "Garbage";
  fs::create_directories(garbage);
  // The manifest gives a role but no stylesheet name. The expected message speaks of theme.css, so
  // that is the name used when none is given.
  ztest::WriteFile(garbage / "skin.json",
                   "{\"format\": \"zelvo-skin/1\", \"roles\": [{\"id\": \"main.window\", "
                   "\"kind\": \"window\"}]}");
  ztest::WriteFile(garbage / "theme.css", "#main.window { --corner-radius: ;;; {{{");
  const fs::path session = dir / "session.json";
  // The session names the broken skin. Comparing its bytes at the end shows that falling back to
  // the built-in skin did not rewrite the user's choice.
  ztest::WriteFile(session, "{\"skinId\": \"Broken Glass\"}\r\n");
  const std::string before = ReadAll(session);

  struct Case {
    fs::path skin;
    const char16_t* reason;
  };
  // An empty reason is found in any text, so for the first two skins only the folder name is
  // checked. The third also has to give the line and selector of the first parse error.
  for (const Case& c : {Case{broken, u""}, Case{truncated, u""},
                        Case{garbage,
                             u"\nThe stylesheet theme.css yields no rule (line 1: selector "
                             u"names no role: #main.window)"}}) {
    const fs::path& skin = c.skin;
    SCOPED_TRACE(skin.string());
    RecordingDialogs dialogs;
    zsys::VirtualClock clock;
    SkinAppServices services;
    services.clock = &clock;
    services.dialogs = &dialogs;
    services.mediaOverlay = false;
    services.settingsPath = (dir / "settings.json").u16string();
    int exitCode = -1;
    // Stands in for ending the process, which would take the test run with it. The code stays at
    // -1 as long as the shut-down never calls it.
    services.exitProcess = [&](int code) { exitCode = code; };
    SkinApp app(services);
    SkinAppStart start;
    start.skinPath = skin.u16string();
    ASSERT_TRUE(app.Initialize(start));
    EXPECT_TRUE(app.Skin()->package.loaded);
    ASSERT_EQ(dialogs.texts.size(), 1u);
    EXPECT_NE(dialogs.texts[0].find(skin.filename().u16string()), std::u16string::npos)
        << WideToUtf8(dialogs.texts[0]);
    EXPECT_NE(dialogs.texts[0].find(c.reason), std::u16string::npos)
        << WideToUtf8(dialogs.texts[0]);
    EXPECT_GT(app.Actions().Size(), 0u);
    app.Shutdown();
    EXPECT_EQ(exitCode, -1);  // every stop kept the budget
    // Initialize filled the action table and Shutdown must empty it, so no action is left that
    // could reach the application afterwards.
    EXPECT_EQ(app.Actions().Size(), 0u);
  }
  EXPECT_EQ(ReadAll(session), before);
}

TEST(SkinApp, WithTheBuiltInSkinBrokenTooTheStartEndsWithOneAndNothingBound) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  const fs::path broken = dir / "Broken";
  fs::create_directories(broken);
  ztest::WriteFile(broken / "skin.json", "{\"format\": \"zelvo-sk");
  const fs::path builtIn = dir / "kelvaro-ink-jade";
  fs::create_directories(builtIn);
  ztest::WriteFile(builtIn / "skin.json",
                   "{\"format\": \"zelvo-skin/1\", \"id\": \"k\", \"stylesheet\": "
                   "\"theme.css\"}");
  ztest::WriteFile(builtIn / "theme.css", "main.window { {{{");
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  RecordingDialogs dialogs;
  SkinAppServices services;
  services.clock = &clock;
  services.dialogs = &dialogs;
  services.mediaOverlay = false;
  services.settingsPath = (dir / "settings.json").u16string();
  // Points the fallback at a second broken skin in the temporary folder. The test therefore does
  // not need the real built-in skin and has no skip.
  services.builtInSkinPath = builtIn.u16string();
  SkinApp app(services);
  MainSkinWindow window(system, app);
  SkinAppStart start;
  start.skinPath = broken.u16string();
  // Starts at 0, so the 1 checked below must have been written by the failed start.
  int exitCode = 0;
  EXPECT_FALSE(StartSkinApplication(system, app, start, window, &exitCode));
  EXPECT_EQ(exitCode, 1);
  // Two skins failed, the chosen one and the fallback, but only one message may appear.
  ASSERT_EQ(dialogs.texts.size(), 1u);
  EXPECT_EQ(dialogs.texts[0].rfind(Localize("msg.skin_load_fail"), 0), 0u)
      << WideToUtf8(dialogs.texts[0]);
  EXPECT_EQ(app.Actions().Size(), 0u);
  EXPECT_EQ(window.Hwnd(), 0u);  // no window was made
  EXPECT_EQ(system.WindowCount(), 0u);
}

TEST(SkinApp, AMainWindowThatCannotBeMadeEndsTheStartWithOne) {
  if (!fs::exists(WideToUtf8(SkinApp::BuiltInSkinPath())))
    GTEST_SKIP() << "the built-in skin is not built";
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  RecordingDialogs dialogs;
  SkinAppServices services;
  services.clock = &clock;
  services.dialogs = &dialogs;
  services.mediaOverlay = false;
  services.settingsPath = (dir / "settings.json").u16string();
  SkinApp app(services);
  MainSkinWindow window(system, app);
  // Set after the window object is made, since constructing it creates no window yet. The failure
  // then falls on the main window that the start creates.
  system.FailNextCreate();
  int exitCode = 0;
  // A default start names no skin, so nothing about skins is reported and the single message is
  // the one about the window.
  EXPECT_FALSE(StartSkinApplication(system, app, SkinAppStart{}, window, &exitCode));
  EXPECT_EQ(exitCode, 1);
  ASSERT_EQ(dialogs.texts.size(), 1u);
  EXPECT_EQ(dialogs.texts[0], Localize("msg.main_window_fail"));
  // The orderly shut-down ran: actions gone, settings written.
  EXPECT_EQ(app.Actions().Size(), 0u);
  // The skin had loaded before the window failed, so this start has state to put away and must go
  // through the normal shut-down instead of just returning.
  EXPECT_TRUE(fs::exists(dir / "settings.json"));
}

TEST(SkinApp, AcceleratorsReachTheApplicationThroughTheKeyRouting) {
  if (!fs::exists(WideToUtf8(SkinApp::BuiltInSkinPath())))
    GTEST_SKIP() << "the built-in skin is not built";
  ztest::TempDir dir;
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  RecordingDialogs dialogs;
  SkinAppServices services;
  services.clock = &clock;
  services.dialogs = &dialogs;
  services.mediaOverlay = false;
  services.settingsPath = (dir / "settings.json").u16string();
  SkinApp app(services);
  MainSkinWindow window(system, app);
  int exitCode = 0;
  int frames = 0;
  // Counts the frames shown. The callback is set before the start so that the first frame cannot
  // be missed.
  window.SetFramePresented([&] { ++frames; });
  ASSERT_TRUE(StartSkinApplication(system, app, SkinAppStart{}, window, &exitCode));
  // The renderer's start thread is done once a frame is shown; a process that ends before that
  // can meet the thread's own end inside the GL library.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The limit is 20 seconds of real time, because the virtual clock moves only through Advance.
  // Each turn runs the window loop by 1 ms and then sleeps, which gives the renderer's thread time
  // to work.
  while (frames == 0 && std::chrono::steady_clock::now() < end) {
    system.Advance(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GT(frames, 0);
  system.SetFocus(window.Hwnd());
  // F5 reloads the skin: a fresh load drops the run-time overrides, and nothing is reported.
  app.Skin()->runtime.stateOverrides.emplace("main.cover", 0);
  system.InjectKey(zwin::kVkF5, true);
  system.Advance(1);
  EXPECT_TRUE(app.Skin()->package.loaded);
  EXPECT_TRUE(app.Skin()->runtime.stateOverrides.empty());
  EXPECT_TRUE(dialogs.texts.empty());
  // With the in-place editor focused its keys stay with it: F5 reloads nothing.
  ASSERT_TRUE(app.InlineEdit().Begin(
      window.Hwnd(), {10, 10, 200, 30}, u"find", 1, [](const std::u16string&) { return true; },
      [] {}));
  system.SetFocus(app.InlineEdit().Window());
  // The first reload emptied the overrides, so the marker has to be put in again before the second
  // key press.
  app.Skin()->runtime.stateOverrides.emplace("main.cover", 0);
  system.InjectKey(zwin::kVkF5, true);
  system.Advance(1);
  EXPECT_FALSE(app.Skin()->runtime.stateOverrides.empty());
  // The editor is closed without accepting its text, before the window it belongs to is destroyed.
  app.InlineEdit().End(false);
  // The test never calls Shutdown itself. Destroying the main window and running the loop once
  // more must be enough to empty the action table.
  system.Destroy(window.Hwnd());
  system.Advance(1);
  EXPECT_EQ(app.Actions().Size(), 0u);  // the window's end ran the shut-down
}

}  // namespace

namespace {

TEST(SkinApp, TheScriptRoleRectAnswersOnlyOnceTheMainWindowExists) {
  if (!fs::exists(WideToUtf8(SkinApp::BuiltInSkinPath())))
    GTEST_SKIP() << "the built-in skin is not built";
  SkinSet skin;
  ASSERT_TRUE(skin.Load(SkinApp::BuiltInSkinPath()));
  const SkinRoleVisual* cover = skin.package.FindVisual("main.cover");
  ASSERT_NE(cover, nullptr);
  // Shows that the visual has a size, so the refusal just below is due to the missing window and
  // not to a visual without a rectangle.
  ASSERT_GT(cover->width, 0);  // a design rectangle of its own
  int x = 0, y = 0, w = 0, h = 0;
  EXPECT_FALSE(ScriptRoleRect(skin, nullptr, "main.cover", &x, &y, &w, &h));

  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  zwin::ScopedWindowSystem scope(system);
  ztest::TempDir dir;
  SkinAppServices services;
  services.clock = &clock;
  services.mediaOverlay = false;
  services.settingsPath = (dir / "settings.json").u16string();
  SkinApp app(services);
  MainSkinWindow window(system, app);
  // An empty path is not a failure, and null may be passed when the caller does not want the
  // reason. The skin is loaded before the window is created from it.
  ASSERT_TRUE(app.LoadSkin({}, nullptr));
  ASSERT_TRUE(window.Create());
  // The width and height were 0 until now and the refused call comes first, so positive values
  // must stem from this call.
  EXPECT_TRUE(ScriptRoleRect(*app.Skin(), &window, "main.cover", &x, &y, &w, &h));
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  // The window exists here, so only the unknown name can cause the refusal.
  EXPECT_FALSE(ScriptRoleRect(*app.Skin(), &window, "no.such.visual", &x, &y, &w, &h));
  system.Destroy(window.Hwnd());
  system.Advance(1);
}

}  // namespace

}  // namespace skin_app_test
