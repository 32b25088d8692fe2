// The Lua scripts of the application: where the scripts folder is, which files the menus list,
// the skin's effect name and own script applied at every skin load (and nothing outside the skin
// package), and the failures the menu loads report.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/window/LuaScriptFolders.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinAppMenus.h"
#include "dialogs/AppDialogs.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "scripting/LuaUiScriptHost.h"
#include "skin/DesignShortEdge.h"
#include "support/SimWindowHarness.h"
#include "support/TempDir.h"
#include "windows/MenuMainWindow.h"

namespace skin_app_scripts_test {

namespace {

namespace fs = std::filesystem;

std::u16string Wide(const fs::path& p) { return Utf8ToWide(p.string()); }

constexpr char kScript[] = "function on_frame() end\n";

struct Message {
  std::u16string text;
  std::u16string caption;
};

class RecordingDialogs final : public AppDialogs {
 public:
  void ShowMessage(const std::u16string& text, const std::u16string& caption,
                   MessageBoxIcon) override {
    shown.push_back({text, caption});
  }
  std::vector<Message> shown;
};

// A stylesheet skin whose main window carries the given declarations.
void WriteSkin(const fs::path& folder, const std::string& mainExtra) {
  ztest::WriteFile(folder / "skin.json",
                   "{ \"format\": \"zelvo-skin/1\", \"id\": \"t\", \"title\": \"T\", "
                   "\"designShortEdge\": 1080, \"roles\": [{ \"id\": \"main.window\", "
                   "\"kind\": \"window\" }] }");
  ztest::WriteFile(folder / "theme.css",
                   "[data-role=\"main.window\"] { width: 300px; height: "
                   "200px; " +
                       mainExtra + " }\n");
}

class SkinAppScriptsTest : public ::testing::Test {
 protected:
  SkinAppScriptsTest() : app(Services()) {
    fs::create_directories(user);
    fs::create_directories(dir / "builtin");
    fs::create_directories(scripts / "effects");
    app.SetSkinFolders({Wide(user), Wide(dir / "builtin")});
    app.SetSkinSessionPath(Wide(dir / "session.json"));
    app.SetSkinSettings(AppSettings{});
    app.SetScriptsFolder(Wide(scripts));
    app.SkinState().showMessage = [](const SkinMessage&) {};
    SetUiLanguage("en-US");
  }
  ~SkinAppScriptsTest() override {
    SetUiLanguage(language);
    SetReferenceShortEdge(kDefaultDesignShortEdge);
  }

  SkinAppServices Services() {
    SkinAppServices services;
    services.dialogs = &dialogs;
    services.mediaOverlay = false;
    return services;
  }
  // Loads the only skin of the user folder, as the start-up does, with its script applied.
  void Start() {
    std::u16string failure;
    ASSERT_TRUE(app.LoadSkin(std::u16string(), &failure)) << WideToUtf8(failure);
    app.ApplySkinUiScript();
  }
  bool ScriptRuns() { return app.LuaUiHost().IsActive(); }
  // The main menu's "Unload UI Script" can be chosen.
  bool UnloadOffered() {
    ztest::SimWindowHarness harness;
    SkinAppMenus menus(app, harness.Sim());
    const zwin::MenuItem* item = BuildMainMenu(menus.SnapshotMainMenu()).Find(kCmdUnloadUiScript);
    return item && !item->disabled;
  }

  const std::string language = ActiveLanguageCode();
  ztest::TempDir dir;
  fs::path user = dir / "user";
  fs::path scripts = dir / "scripts";
  RecordingDialogs dialogs;
  SkinApp app;
};

}  // namespace

TEST(LuaScriptFolders, TheFolderBesideTheProgramWinsOverOnesAboveIt) {
  ztest::TempDir dir;
  const fs::path exe = dir / "a" / "b" / "bin";
  fs::create_directories(exe / "scripts");
  fs::create_directories(dir / "a" / "scripts");
  fs::create_directories(dir / "scripts");
  const std::u16string canonical = Wide(fs::canonical(exe / "scripts"));
  EXPECT_EQ(FindScriptsFolder(Wide(exe)), canonical);
  fs::remove(exe / "scripts");
  EXPECT_EQ(FindScriptsFolder(Wide(exe)), Wide(fs::canonical(dir / "a" / "scripts")));
  fs::remove(dir / "a" / "scripts");
  EXPECT_EQ(FindScriptsFolder(Wide(exe)), Wide(fs::canonical(dir / "scripts")));
  fs::remove(dir / "scripts");
  // None exists: the folder beside the program as it is.
  EXPECT_EQ(FindScriptsFolder(Wide(exe)), Wide(exe / "scripts"));
}

TEST(LuaScriptFolders, OnlyLuaFilesAndLinksToThemAreListedSortedIgnoringCase) {
  ztest::TempDir dir;
  for (const char* name : {"b.LUA", "a.lua", "C.Lua", "readme.txt", ".lua"})
    ztest::WriteFile(dir / name, kScript);
  fs::create_directories(dir / "x.lua");
  // Links named like scripts: listed only when they lead to a script.
  fs::create_symlink(dir / "a.lua", dir / "alias.lua");
  fs::create_symlink(dir / "readme.txt", dir / "notes.lua");
  fs::create_symlink(dir / "gone.lua", dir / "dangling.lua");
  const std::vector<std::u16string> want = {Wide(dir / "a.lua"), Wide(dir / "alias.lua"),
                                            Wide(dir / "b.LUA"), Wide(dir / "C.Lua")};
  EXPECT_EQ(ListLuaScriptsIn(Wide(dir.Path())), want);
  EXPECT_TRUE(ListLuaScriptsIn(Wide(dir / "missing")).empty());
}

TEST_F(SkinAppScriptsTest, TheSkinsEffectNameLoadsTheEffectsFolderScriptOrUnloadsSilently) {
  ztest::WriteFile(scripts / "effects" / "glow.lua", kScript);
  const std::u16string glow = Wide(scripts / "effects" / "glow.lua");
  struct Case {
    const char* effect;
    std::u16string path;  // empty: nothing runs
  };
  const Case cases[] = {{"glow", glow}, {"fx/glow.lua", glow}, {"missing", u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    WriteSkin(user / "A", std::string("--lua-ui-effect: ") + c.effect + ";");
    Start();
    EXPECT_EQ(app.LuaUiScriptPath(), c.path);
    EXPECT_EQ(ScriptRuns(), !c.path.empty());
  }
  EXPECT_EQ(UiEffectScriptPath(u"/e", "fx/glow.lua"), u"/e/glow.lua");
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(SkinAppScriptsTest, AReloadBringsTheSkinsOwnScriptBackOverAMenuChoice) {
  ztest::WriteFile(scripts / "effects" / "a.lua", kScript);
  WriteSkin(user / "A", "--lua-ui-script: own.lua;");
  ztest::WriteFile(user / "A" / "own.lua", kScript);
  Start();
  const std::u16string own = Wide(fs::canonical(user / "A" / "own.lua"));
  EXPECT_EQ(app.SkinUiScriptPath(), own);
  EXPECT_EQ(app.LuaUiScriptPath(), own);
  EXPECT_TRUE(ScriptRuns());

  EXPECT_TRUE(app.HandleAppCommand(kCmdUiScriptRange.first));
  EXPECT_EQ(app.LuaUiScriptPath(), Wide(scripts / "effects" / "a.lua"));
  EXPECT_TRUE(app.HandleAppCommand(kCmdUiScriptRange.first + 1));  // beyond the list: nothing
  EXPECT_EQ(app.LuaUiScriptPath(), Wide(scripts / "effects" / "a.lua"));

  ASSERT_TRUE(app.ReloadSkin());
  EXPECT_EQ(app.LuaUiScriptPath(), own);
  EXPECT_TRUE(ScriptRuns());
  // The menu offers the unload of the skin's own script, which no list holds, while it runs.
  EXPECT_TRUE(UnloadOffered());
  // The unload command leaves the remembered path; the skin's script loads again on request.
  EXPECT_TRUE(app.HandleAppCommand(kCmdUnloadUiScript));
  EXPECT_FALSE(ScriptRuns());
  EXPECT_FALSE(UnloadOffered());
  EXPECT_TRUE(app.HandleAppCommand(kCmdReloadSkinUiScript));
  EXPECT_TRUE(ScriptRuns());
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(SkinAppScriptsTest, AScriptOutsideTheSkinPackageNeverLoads) {
  const fs::path outside = dir / "outside.lua";
  ztest::WriteFile(outside, kScript);
  struct Case {
    std::string value;
    bool link;  // own.lua in the skin is a link to the file outside
    bool reported;
  };
  const Case cases[] = {
      {"../outside.lua", false, false},  // refused as the skin is read: names nothing
      {outside.string(), false, true},   // read inside the package, where it does not exist
      {"own.lua", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    fs::remove_all(user / "A");
    WriteSkin(user / "A", "--lua-ui-script: \"" + c.value + "\";");
    if (c.link) fs::create_symlink(outside, user / "A" / "own.lua");
    dialogs.shown.clear();
    Start();
    EXPECT_FALSE(ScriptRuns());
    EXPECT_TRUE(app.SkinUiScriptPath().empty());
    EXPECT_TRUE(dialogs.shown.empty());
    // Asked for by the user, a script the skin names is reported when it cannot load.
    EXPECT_TRUE(app.HandleAppCommand(kCmdReloadSkinUiScript));
    EXPECT_FALSE(ScriptRuns());
    ASSERT_EQ(dialogs.shown.size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(dialogs.shown[0].caption, Localize("menu.lua_ui"));
    }
  }
}

TEST_F(SkinAppScriptsTest, LoadFailuresShowTheEnginesErrorExceptForAnEmptySkinScript) {
  WriteSkin(user / "A", "--lua-ui-script: own.lua;");
  ztest::WriteFile(user / "A" / "own.lua", "");
  Start();
  EXPECT_FALSE(app.LoadSkinUiScript(false));
  EXPECT_TRUE(dialogs.shown.empty());

  const fs::path broken = scripts / "effects" / "broken.lua";
  ztest::WriteFile(broken, "function on_frame(\n");
  EXPECT_FALSE(app.LoadLuaUiScript(Wide(broken)));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  const std::u16string& text = dialogs.shown[0].text;
  EXPECT_NE(text.find(Wide(broken)), std::u16string::npos) << WideToUtf8(text);
  EXPECT_NE(text.find(u"\n\n"), std::u16string::npos);  // the engine's own words follow
  EXPECT_EQ(dialogs.shown[0].caption, Localize("menu.lua_ui"));
  EXPECT_TRUE(app.LuaUiScriptPath().empty());
}

TEST_F(SkinAppScriptsTest, ThePcmEffectGoesOffAndLoadsAfreshFromTheMenu) {
  Player player;
  app.SetPlayer(&player);
  ztest::WriteFile(scripts / "gain.lua", "function process(buf, frames, channels) end\n");
  ztest::WriteFile(scripts / "bad.lua", "function process(\n");
  LuaPcmEffect& effect = player.Engine()->pcmEffect;
  EXPECT_TRUE(app.HandleAppCommand(kCmdDspScriptRange.first + 1));  // gain.lua
  EXPECT_TRUE(effect.IsActive());
  EXPECT_EQ(app.LuaDspScriptPath(), Wide(scripts / "gain.lua"));
  EXPECT_TRUE(app.HandleAppCommand(kCmdUnloadDspScript));
  EXPECT_FALSE(effect.IsActive());
  EXPECT_EQ(app.LuaDspScriptPath(), Wide(scripts / "gain.lua"));
  EXPECT_TRUE(app.HandleAppCommand(kCmdDspScriptRange.first + 1));
  EXPECT_TRUE(effect.IsActive());
  EXPECT_TRUE(dialogs.shown.empty());

  EXPECT_TRUE(app.HandleAppCommand(kCmdDspScriptRange.first));  // bad.lua
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].caption, Localize("menu.lua_fx"));
  EXPECT_NE(dialogs.shown[0].text.find(Wide(scripts / "bad.lua")), std::u16string::npos);
  EXPECT_EQ(app.LuaDspScriptPath(), Wide(scripts / "gain.lua"));
  app.SetPlayer(nullptr);
}

}  // namespace skin_app_scripts_test
