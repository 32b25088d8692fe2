// The application's skin on the headless window system: the start-up choice and the session file,
// switching and reloading with their mends (the previous skin stays, else the built-in one),
// each skin's window place, the board insets and the rescale to another monitor's factor.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/window/SkinApp.h"
#include "dialogs/AppDialogs.h"
#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "media/SessionStore.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "platform/window/VirtualKeys.h"
#include "skin/DesignShortEdge.h"
#include "skin/SkinManifest.h"
#include "support/SimWindowHarness.h"
#include "support/TempDir.h"
#include "windows/MainSkinWindow.h"

namespace skin_app_skins_test {

namespace {

namespace fs = std::filesystem;

// Treats the path's narrow string as UTF-8 and gives the UTF-16 form the application's calls take.
std::u16string Wide(const fs::path& p) { return Utf8ToWide(p.string()); }

// Reads in binary so that comparisons are byte for byte. A missing file gives an empty string, the
// same as an empty file.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A stylesheet skin whose main window is width × height, designed for a 1080-pixel screen (so the
// simulator's monitor has the factor 1).
void WriteSkin(const fs::path& folder, const std::string& title, int width, int height,
               const std::string& windowExtra = "", int designShortEdge = 1080) {
  // Every skin gets the same id "t"; the tests tell skins apart by folder name, which is what
  // SkinId returns. The title comes back as displayName, so rewriting a folder with a new title
  // shows whether it was loaded again.
  ztest::WriteFile(folder / "skin.json",
                   "{ \"format\": \"zelvo-skin/1\", \"id\": \"t\", \"title\": \"" + title +
                       "\", \"designShortEdge\": " + std::to_string(designShortEdge) +
                       ", \"roles\": [{ \"id\": \"main.window\", \"kind\": \"window\" }, "
                       "{ \"id\": \"main.title\", \"kind\": \"label\" }] }");
  // The extra text lands inside the main window's rule, so it must be written as declarations. The
  // main.title rule gives the tests a second visual to look for when they check that a package is
  // complete.
  ztest::WriteFile(folder / "theme.css",
                   "[data-role=\"main.window\"] { width: " + std::to_string(width) +
                       "px; height: " + std::to_string(height) + "px; " + windowExtra +
                       " }\n[data-role=\"main.title\"] { --parent: main.window; color: #102030 }");
}

// Still listed (the tag and theme.css are there), but the truncated manifest names no roles.
// Every file below root with its size and bytes, to show a failed switch changed nothing there.
std::vector<std::string> Listing(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.push_back(e.path().string() + (e.is_regular_file() ? "=" + ReadAll(e.path()) : ""));
  // Directory iteration has no fixed order, so two listings can be compared only once they are
  // sorted.
  std::sort(out.begin(), out.end());
  return out;
}

// Damages both files but leaves the format tag before the cut, so the skin still appears in the
// list and fails only when it is loaded.
void BreakSkin(const fs::path& folder) {
  ztest::WriteFile(folder / "skin.json", "{ \"format\": \"zelvo-skin/1\", \"roles\": [{ \"id\"");
  ztest::WriteFile(folder / "theme.css", "main.window { width: ; height 12px; {{{");
}

class SkinAppSkinsTest : public ::testing::Test {
 protected:
  // The folders, session path and settings are set before any test loads a skin, which keeps the
  // choice and the session file inside the temporary folder. Messages are collected instead of
  // shown, so tests can check how many there were and what they said.
  SkinAppSkinsTest() : scope(harness.Sim()) {
    fs::create_directories(user);
    fs::create_directories(builtIn);
    app.SetSkinFolders({Wide(user), Wide(builtIn)});
    app.SetSkinSessionPath(Wide(session));
    app.SetSkinSettings(AppSettings{});
    app.SkinState().showMessage = [this](const SkinMessage& m) { messages.push_back(m); };
  }
  ~SkinAppSkinsTest() override {
    // The application keeps a plain pointer to the window, so it is cleared before the window is
    // destroyed.
    app.SetMainWindow(nullptr);
    window.reset();
    // This value is shared by the whole process. The rescale test uses a skin designed for another
    // short edge, and the next test must not inherit it.
    SetReferenceShortEdge(kDefaultDesignShortEdge);
  }

  // Call it after a skin is loaded, as the tests here do. Presenting is replaced before Create so
  // that no frame needs a real surface, and the application learns of the window only once it
  // exists. Settle lets the pending window work finish, so sizes can be read straight away.
  MainSkinWindow& Open() {
    window = std::make_unique<MainSkinWindow>(harness.Sim(), app);
    window->SetPresentFn([](zwin::WindowHandle, WindowRenderScene&, bool) { return true; });
    EXPECT_TRUE(window->Create());
    app.SetMainWindow(window.get());
    harness.Settle();
    return *window;
  }
  zwin::ScreenRect Rect() {
    zwin::ScreenRect r;
    harness.Sim().GetRect(window->Hwnd(), &r);
    return r;
  }
  // The empty path asks LoadSkin for the start-up choice. False means that the chosen skin failed,
  // even if the built-in one was loaded in its place.
  bool Start() {
    std::u16string failure;
    return app.LoadSkin(std::u16string(), &failure);
  }

  ztest::TempDir dir;
  fs::path user = dir / "user";
  fs::path builtIn = dir / "builtin";
  fs::path session = dir / "session.json";
  ztest::SimWindowHarness harness;
  zwin::ScopedWindowSystem scope;
  SkinApp app;
  std::unique_ptr<MainSkinWindow> window;
  std::vector<SkinMessage> messages;
};

TEST_F(SkinAppSkinsTest, StartupChoiceFollowsTheSessionThenIceThenTheFirstSkin) {
  WriteSkin(user / "Alpha", "Alpha", 300, 200);
  WriteSkin(user / "Beta", "Beta", 300, 200);

  // No session file: the first skin, and a default session naming it.
  EXPECT_EQ(app.ChooseStartupSkin(), Wide(user / "Alpha"));
  EXPECT_EQ(app.SkinId(), u"Alpha");
  SessionState s;
  ASSERT_TRUE(SessionStore(Wide(session)).Load(s));
  EXPECT_EQ(s.skinId, "Alpha");

  // The session's skin in another letter case: chosen as listed, the file untouched.
  WriteSkin(builtIn / "Ice", "Ice", 300, 200);
  // Names are matched without regard to case, but the id reported is the folder's own spelling.
  // The file keeps "ice", which shows that a match is no reason to write it.
  s.skinId = "ice";
  ASSERT_TRUE(SessionStore(Wide(session)).Save(s));
  const std::string before = ReadAll(session);
  EXPECT_EQ(app.ChooseStartupSkin(), Wide(builtIn / "Ice"));
  EXPECT_EQ(app.SkinId(), u"Ice");
  EXPECT_EQ(ReadAll(session), before);

  // A removed skin: "Ice", its layouts gone, the file naming "Ice".
  s.skinId = "Gone";
  s.skinLayouts["Gone"].windowLeft = 11;
  // The same name in two spellings: the clean-up must drop both, since case does not tell skins
  // apart.
  s.skinLayouts["gone"].windowLeft = 12;
  s.skinLayouts["Ice"].windowLeft = 33;
  s.skinLayouts["Ice"].hasWindow = true;
  ASSERT_TRUE(SessionStore(Wide(session)).Save(s));
  EXPECT_EQ(app.ChooseStartupSkin(), Wide(builtIn / "Ice"));
  SessionState after;
  ASSERT_TRUE(SessionStore(Wide(session)).Load(after));
  EXPECT_EQ(after.skinId, "Ice");
  EXPECT_EQ(after.skinLayouts.count("Gone"), 0u);
  EXPECT_EQ(after.skinLayouts.count("gone"), 0u);
  // The left edge stored in Ice's layout becomes the session's current one, so the window opens
  // where Ice was last placed.
  EXPECT_EQ(after.windowLeft, 33);

  // Nothing to choose: the built-in skin's path.
  fs::remove_all(user);
  fs::remove_all(builtIn);
  EXPECT_EQ(app.ChooseStartupSkin(), Wide(builtIn / "kelvaro-ink-jade"));
  // The path is returned although nothing exists there any more; the empty id tells that no listed
  // skin was chosen.
  EXPECT_TRUE(app.SkinId().empty());
}

TEST_F(SkinAppSkinsTest, SwitchingAndBackRestoresEachSkinsWindowPlace) {
  WriteSkin(user / "A", "A", 300, 200);
  WriteSkin(user / "B", "B", 400, 250);
  ASSERT_TRUE(Start());
  EXPECT_EQ(app.SkinId(), u"A");
  Open();
  EXPECT_EQ(Rect().right - Rect().left, 300);
  window->SetSizeFlags(true, false);
  // Gives the window 360 × 240, neither A's 300 × 200 nor B's 400 × 250. The return to A can then
  // match only if the place was remembered, not if the skin's own size was used again.
  harness.Sim().SetRect(window->Hwnd(), {50, 60, 410, 300});
  harness.Settle();

  EXPECT_TRUE(app.ApplySkin(u"A"));  // already loaded: nothing happens
  EXPECT_TRUE(app.ApplySkin(u"B"));
  EXPECT_EQ(app.SkinId(), u"B");
  EXPECT_EQ(app.Skin()->displayName, u"B");
  // B has no remembered place yet, so it opens in its own size and not in the one the user gave A.
  EXPECT_EQ(Rect().right - Rect().left, 400);
  EXPECT_EQ(Rect().bottom - Rect().top, 250);

  ASSERT_TRUE(app.ApplySkin(u"A"));
  const zwin::ScreenRect r = Rect();
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.top, 60);
  EXPECT_EQ(r.right, 410);
  EXPECT_EQ(r.bottom, 300);
  EXPECT_FALSE(app.ApplySkin(u"NotListed"));
  // A name must match a listed skin exactly as a name; one that walks through folders is refused,
  // even though a folder A exists. Both refusals are silent, as the empty message list shows.
  EXPECT_FALSE(app.ApplySkin(u"../A"));
  EXPECT_TRUE(messages.empty());
}

TEST_F(SkinAppSkinsTest, FailedSwitchKeepsThePreviousSkinElseTheBuiltInOne) {
  WriteSkin(user / "A", "A", 300, 200);
  WriteSkin(user / "B", "B", 400, 250);
  WriteSkin(builtIn / "kelvaro-ink-jade", "Jade", 320, 220);
  BreakSkin(user / "B");
  ASSERT_TRUE(Start());
  Open();
  const std::string sessionBefore = ReadAll(session);
  const std::vector<std::string> skinsBefore = Listing(user);

  // The load of B fails after the switch has begun, so A must come back complete: id, package,
  // visuals and display name. The user gets one message, and neither the session nor the skin
  // folders change.
  EXPECT_FALSE(app.ApplySkin(u"B"));
  EXPECT_EQ(Listing(user), skinsBefore);
  EXPECT_EQ(app.SkinId(), u"A");
  EXPECT_TRUE(app.Skin()->package.loaded);
  EXPECT_EQ(app.Skin()->displayName, u"A");
  EXPECT_NE(app.Skin()->package.FindVisual("main.title"), nullptr);
  ASSERT_EQ(messages.size(), 1u);
  // rfind with position 0 tests for a prefix; the reason for the failure may follow the localized
  // sentence.
  EXPECT_EQ(messages[0].text.rfind(Localize("msg.skin_switch_fail"), 0), 0u);
  EXPECT_EQ(messages[0].caption, u"Zelvo");
  EXPECT_EQ(ReadAll(session), sessionBefore);

  // The previous skin was removed meanwhile: the built-in skin, never none.
  fs::remove_all(user / "A");
  // A is still loaded but its folder is gone, so going back to it is not possible and the built-in
  // skin steps in. The call still returns false, because the skin that was asked for did not load.
  EXPECT_FALSE(app.ApplySkin(u"B"));
  EXPECT_EQ(app.SkinId(), u"kelvaro-ink-jade");
  EXPECT_TRUE(app.Skin()->package.loaded);
  EXPECT_EQ(app.Skin()->displayName, u"Jade");
  EXPECT_EQ(Rect().right - Rect().left, 320);
}

TEST_F(SkinAppSkinsTest, ABrokenChosenSkinStartsTheBuiltInOneAndLeavesTheSession) {
  WriteSkin(user / "A", "A", 300, 200);
  WriteSkin(user / "B", "B", 300, 200);
  WriteSkin(builtIn / "kelvaro-ink-jade", "Jade", 320, 220);
  BreakSkin(user / "B");
  SessionState s;
  s.skinId = "B";
  ASSERT_TRUE(SessionStore(Wide(session)).Save(s));
  const std::string before = ReadAll(session);
  std::u16string failure;
  // The result speaks of the chosen skin, not of whether any skin is loaded: it is false here
  // although the built-in one is in place.
  EXPECT_FALSE(app.LoadSkin(std::u16string(), &failure));
  EXPECT_EQ(failure.rfind(Wide(user / "B") + u": ", 0), 0u) << WideToUtf8(failure);
  EXPECT_EQ(app.SkinId(), u"kelvaro-ink-jade");
  EXPECT_EQ(app.Skin()->displayName, u"Jade");
  // The session still names B, so once its files are mended the next start takes it again.
  EXPECT_EQ(ReadAll(session), before);
  // The broken skin is listed once and says why on choice; the built-in skin stays.
  EXPECT_EQ(app.ListAvailableSkins(),
            (std::vector<std::u16string>{u"A", u"B", u"kelvaro-ink-jade"}));
  Open();
  EXPECT_FALSE(app.ApplySkin(u"B"));
  EXPECT_EQ(app.Skin()->displayName, u"Jade");
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().text.find(u"\n"), std::u16string::npos);  // the reason follows
}

TEST_F(SkinAppSkinsTest, FailedReloadKeepsTheLoadedSkin) {
  // With nothing loaded there is nothing to reload; the user is told so instead of getting a
  // start-up choice.
  EXPECT_FALSE(app.ReloadSkin());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, Localize("msg.no_skin_loaded"));

  WriteSkin(user / "A", "A", 300, 200);
  ASSERT_TRUE(Start());
  Open();
  BreakSkin(user / "A");
  EXPECT_FALSE(app.ReloadSkin());
  EXPECT_EQ(messages.back().caption, Localize("msg.reload_skin"));
  EXPECT_TRUE(messages.back().error);
  EXPECT_TRUE(app.Skin()->package.loaded);
  EXPECT_NE(app.Skin()->package.FindVisual("main.title"), nullptr);
  // The runtime points into the package next to it. Putting the old skin back must leave that
  // pointer on the live package and not on a temporary copy.
  EXPECT_EQ(app.Skin()->runtime.package, &app.Skin()->package);

  WriteSkin(user / "A", "A2", 500, 200);
  EXPECT_TRUE(app.ReloadSkin());
  EXPECT_EQ(app.Skin()->displayName, u"A2");
  EXPECT_EQ(Rect().right - Rect().left, 500);
}

TEST_F(SkinAppSkinsTest, RescaleToASmallerMonitorKeepsEightyPixelSides) {
  // A 3840 × 2160 monitor with a 1920 × 1080 one to its right. The skin below is designed for a
  // short edge of 2160, so the window starts at factor 1 on the large one.
  harness.Sim().PlugMonitors(
      {{{0, 0, 3840, 2160}, {0, 0, 3840, 2160}}, {{3840, 0, 5760, 1080}, {3840, 0, 5760, 1080}}});
  WriteSkin(user / "A", "A", 300, 200, "", 2160);
  ASSERT_TRUE(Start());
  Open();
  harness.Sim().SetRect(window->Hwnd(), {100, 100, 200, 500});
  harness.Settle();
  struct Case {
    float from;
    float to;
    int32_t width;
    // The rows run one after another on the same window, each starting from the size the last one
    // left. The third row has 80 / 0.675 = 118.5, so 119 and not the first 100: the floor changed
    // the width for good. The height was never held back and returns from 270 to 400.
    int32_t height;
  } const kCases[] = {
      {1.0f, 0.675f, 80, 270},     // 100 × 6750/10000 is 68: the floor holds
      {0.675f, 0.6754f, 80, 270},  // below 0.001: ignored
      {0.675f, 1.0f, 119, 400},
  };
  for (const Case& c : kCases) {
    app.ApplyLayoutScale(c.from, c.to, nullptr);
    const zwin::ScreenRect r = Rect();
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right - r.left, c.width) << c.from << " -> " << c.to;
    EXPECT_EQ(r.bottom - r.top, c.height) << c.from << " -> " << c.to;
  }
  // A target on the small monitor: the window moves into its work area.
  const zwin::ScreenRect target{5700, 900, 5819, 1300};
  // The 119 × 400 window becomes 80 × 270. At the target's corner it would reach 5780 and 1170,
  // past the work area's 5760 and 1080, so it is pushed back: the right edge to 5760 and the top
  // to 1080 − 270 = 810.
  app.ApplyLayoutScale(1.0f, 0.675f, &target);
  const zwin::ScreenRect r = Rect();
  EXPECT_EQ(r.right, 5760);
  EXPECT_EQ(r.top, 810);
  EXPECT_EQ(app.SkinState().layoutScale, 0.675f);
}

TEST_F(SkinAppSkinsTest, BoardInsetsAndDockSideFollowTheSkinAndTheSetting) {
  // Four values in the usual stylesheet order: top, right, bottom, left. The checks below would
  // catch a mix-up, because all four differ.
  WriteSkin(user / "A", "A", 300, 200, "--board: 10 20 30 40");
  ASSERT_TRUE(Start());
  Open();
  const DockInsets insets = app.ScaledBoardInsets("main.window");
  EXPECT_EQ(insets.left, 40);
  EXPECT_EQ(insets.top, 10);
  EXPECT_EQ(insets.right, 20);
  EXPECT_EQ(insets.bottom, 30);
  EXPECT_EQ(app.SkinState().dock.insets[0].left, 40);
  EXPECT_EQ(app.SkinState().dock.dockSide, 1);  // no playlist window: below

  AppSettings settings;
  settings.playlistResetDockSide = 2;
  app.SetSkinSettings(settings);
  // The dock side is checked after a refresh, which works it out again from the new setting; 2 in
  // the settings gives side 0 here.
  app.RefreshDockMetrics();
  EXPECT_EQ(app.SkinState().dock.dockSide, 0);
  // This skin has no such visual, so the insets are zero instead of those of the main window.
  const DockInsets none = app.ScaledBoardInsets("eq.window");
  EXPECT_EQ(none.left + none.top + none.right + none.bottom, 0);
}

TEST_F(SkinAppSkinsTest, F5ReloadsThroughTheMainWindow) {
  WriteSkin(user / "A", "A", 300, 200);
  ASSERT_TRUE(Start());
  Open();
  WriteSkin(user / "A", "A3", 360, 200);
  // Ties F5 to the reload command for this window. The injected key then travels the window's own
  // way to the application, with no direct call of ReloadSkin in the test.
  harness.Sim().SetAccelerators({{zwin::kVkF5, 0, kCmdReloadSkin}}, window->Hwnd());
  harness.Sim().InjectKey(zwin::kVkF5, true, 0);
  harness.Settle();
  EXPECT_EQ(app.Skin()->displayName, u"A3");
  EXPECT_EQ(Rect().right - Rect().left, 360);
}

}  // namespace

namespace {

TEST(SkinAppCapabilities, LyricsAndEqualizerPlacesFollowTheLoadedSkin) {
  struct Case {
    const char* name;
    uint8_t lyricsLayout;
    std::vector<std::string> visuals;
    bool trackLyrics;
    const char16_t* current;
    bool embedded;
    bool separate;
    bool canShow;
    bool eqWindow;
  } const kCases[] = {
      {"none loaded", 0, {}, true, u"", false, false, false, false},
      {"main lyrics", 0, {"main.lyrics"}, true, u"", true, false, true, false},
      {"said embedded", 1, {}, true, u"", true, false, true, false},
      {"own window", 2, {"main.lyrics", "lyrics.window"}, true, u"", false, true, true, false},
      {"title line", 2, {"main.track"}, true, u"", false, false, true, false},
      {"title without", 2, {"main.track"}, false, u"", false, false, false, false},
      {"stream",
       0,
       {"main.lyrics", "eq.window"},
       true,
       u"http://radio.example/live",
       true,
       false,
       false,
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SkinApp app;
    // The package is filled in by hand, without files, so each row tests the rules for lyrics and
    // equalizer alone and not the loading.
    SkinPackage& p = app.Skin()->package;
    p.loaded = std::string_view(c.name) != "none loaded";
    p.lyricsLayout = c.lyricsLayout;
    for (const std::string& id : c.visuals) {
      SkinRoleVisual v;
      v.id = id;
      v.lyrics = c.trackLyrics;
      p.visuals.insert_or_assign(id, std::move(v));
    }
    if (*c.current) app.OpenFiles({c.current});
    // Set by hand in each case: 0 makes the opened address the current entry, -1 means that there
    // is none.
    app.Queue().index = *c.current ? 0 : -1;
    EXPECT_EQ(app.IsLyricsEmbeddedInMain(), c.embedded);
    EXPECT_EQ(app.HasSeparateLyricsWindow(), c.separate);
    EXPECT_EQ(app.CanShowLyrics(), c.canShow);
    EXPECT_EQ(app.HasEqSkinWindow(), c.eqWindow);
  }
}

}  // namespace

namespace {

class RecordingDialogs final : public AppDialogs {
 public:
  std::vector<std::u16string> texts;
  void ShowMessage(const std::u16string& text, const std::u16string&, MessageBoxIcon) override {
    texts.push_back(text);
  }
};

TEST(SkinAppStartupChoice, WithoutASkinPathTheStartTakesTheChoiceAndFallsBackOnce) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  const fs::path user = dir / "user";
  const fs::path builtIn = dir / "builtin";
  WriteSkin(user / "Alpha", "Alpha", 300, 200);
  WriteSkin(user / "Ice", "Ice", 300, 200);
  WriteSkin(builtIn / "kelvaro-ink-jade", "Jade", 320, 220);
  struct Case {
    const char* name;
    bool breakIce;
    const char16_t* title;
    size_t messages;
  } const kCases[] = {{"Ice chosen", false, u"Ice", 0}, {"Ice broken", true, u"Jade", 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Ice is broken only for the second round, which starts with the session file the first round
    // left behind, already naming Ice.
    if (c.breakIce) BreakSkin(user / "Ice");
    RecordingDialogs dialogs;
    zsys::VirtualClock clock;
    SkinAppServices services;
    services.clock = &clock;
    services.dialogs = &dialogs;
    services.mediaOverlay = false;
    services.settingsPath = (dir / "settings.json").u16string();
    services.builtInSkinPath = (builtIn / "kelvaro-ink-jade").u16string();
    // Shutdown may end the process when it misses its budget; this keeps such a call from ending
    // the test run.
    services.exitProcess = [](int) {};
    SkinApp app(services);
    app.SetSkinFolders({Wide(user), Wide(builtIn)});
    app.SetSkinSessionPath(Wide(dir / "session.json"));
    // The empty start carries no skin path, so the skin comes from the session and the folders.
    // The result is true in both rounds: a broken choice is told in one message and replaced by
    // the built-in skin.
    ASSERT_TRUE(app.Initialize(SkinAppStart{}));
    EXPECT_EQ(app.Skin()->displayName, c.title);
    EXPECT_EQ(dialogs.texts.size(), c.messages);
    if (c.messages) {
      EXPECT_NE(dialogs.texts[0].find(u"Ice"), std::u16string::npos);
    }
    // Done inside the round, while the dialogs and the clock that the services point to are still
    // alive.
    app.Shutdown();
  }
  // The fallback choice was written once ("Ice" from no session) and a broken skin changes nothing.
  SessionState s;
  ASSERT_TRUE(SessionStore(Wide(dir / "session.json")).Load(s));
  EXPECT_EQ(s.skinId, "Ice");
}

}  // namespace

}  // namespace skin_app_skins_test
