/*
 * Builds the main, audio output and tray menus from input structs and checks their order, marks,
 * texts and size limits without opening a window. Most checks flatten a menu or one of its
 * submenus with Shape and compare the line with an expected one. Submenu picks a top-level submenu
 * by its text, while Find reaches an item by id at a deeper level too. An input left at its
 * defaults stands for a program with no skins, devices or scripts, which is how the placeholders
 * are reached.
 */
#include "windows/MenuMainWindow.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/AppCommands.h"
#include "lib/text/Utf.h"

namespace menu_main_window_test {

namespace {

// One line per item: "-" for a separator, ">text[...]" for a submenu, else the id with "c" when
// checked and "g" when grey.
std::string Shape(const std::vector<zwin::MenuItem>& items) {
  std::string out;
  for (const zwin::MenuItem& it : items) {
    if (!out.empty()) out += ' ';
    if (it.separator) {
      out += '-';
    } else if (!it.submenu.empty()) {
      // The recursion writes the nested items in brackets, so a single string can cover several
      // levels. Marks of the submenu item itself are not written.
      out += ">" + WideToUtf8(it.text) + "[" + Shape(it.submenu) + "]";
    } else {
      out += std::to_string(it.id) + (it.checked ? "c" : "") + (it.disabled ? "g" : "");
    }
  }
  return out;
}

// Looks at the top level only and returns a pointer into the menu, which must therefore outlive
// the result. An item with this text but no submenu does not count as a match.
const zwin::MenuItem* Submenu(const zwin::Menu& m, const char16_t* text) {
  for (const zwin::MenuItem& it : m.items) {
    if (!it.submenu.empty() && it.text == text) return &it;
  }
  return nullptr;
}

TEST(MenuMainWindowTest, ControlSubmenuListsOnlyWhatTheSkinLacks) {
  struct Case {
    const char* name;
    bool allButtons;
    bool separateLyrics;
    const char* control;
  };
  const Case cases[] = {
      {"skin has every button", true, false, "40110c 40113 40111 40112"},
      {"bare skin", false, true,
       "40104 40106 40103 40105 - 40110c 40113 40111 40112 - 40151 40150c 40155"},
  };
  for (const Case& c : cases) {
    MainMenuInput in;
    // All the buttons are switched together. With them present, both the playback group and the
    // toggle group vanish along with their separators, leaving 40110 to 40113.
    in.hasPrev = in.hasPlay = in.hasStop = in.hasNext = c.allButtons;
    in.hasTogglePlaylist = in.hasToggleEq = in.hasToggleLyrics = c.allButtons;
    in.separateLyricsWindow = c.separateLyrics;
    in.eqShown = true;
    const zwin::Menu m = BuildMainMenu(in);
    const zwin::MenuItem* control = Submenu(m, u"menu.control");
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_EQ(Shape(control->submenu), c.control) << c.name;
  }
  MainMenuInput bare;
  // The text carries its shortcut behind a tab. The temporary menu lives to the end of this
  // statement, long enough for the pointer from Find.
  EXPECT_EQ(BuildMainMenu(bare).Find(kCmdPrev)->text, u"menu.prev\tCtrl+Left");
}

TEST(MenuMainWindowTest, MainMenuTopLevelOrder) {
  MainMenuInput in;
  in.withLyricsItems = true;
  in.listTakesTracks = false;  // a CD list: no add items
  in.skins = {u"a", u"b"};
  in.chosenSkin = 1;
  const zwin::Menu m = BuildMainMenu(in);
  std::string top;
  for (const zwin::MenuItem& it : m.items) {
    // Unlike Shape this neither descends nor writes marks, and it puts a space after each item, so
    // the expected string ends in one.
    top += it.separator ? "-" : (!it.submenu.empty() ? ">" : std::to_string(it.id));
    top += ' ';
  }
  EXPECT_EQ(
      top,
      "40158 - 40159 40160 40163 - 40001 40002 40006 40005 - > - > > > > 40210 - 40202 40004 ");
  EXPECT_TRUE(m.Find(kCmdLyricsEmbed)->disabled);
  // The chosen skin is an index from 0: 1 checks 40301, the second id of the range.
  EXPECT_EQ(Shape(Submenu(m, u"menu.skin")->submenu), "40204 - 40300 40301c");
}

TEST(MenuMainWindowTest, ListsAreCappedAndEmptyListsGetAGreyPlaceholder) {
  MainMenuInput in;
  // 150 skins and 70 devices both exceed their limits, so the last id kept and the first one
  // dropped can be tested.
  for (int i = 0; i < 150; ++i) in.skins.push_back(u"skin" + Utf8ToWide(std::to_string(i)));
  for (int i = 0; i < 70; ++i) {
    in.audio.devices.push_back({"dev" + std::to_string(i), u"D" + Utf8ToWide(std::to_string(i))});
  }
  in.audio.deviceId = "dev3";
  const zwin::Menu m = BuildMainMenu(in);
  // The 2 are the fixed entry 40204 and the separator ahead of the skins.
  EXPECT_EQ(Submenu(m, u"menu.skin")->submenu.size(), 2 + kMenuMaxSkins);
  EXPECT_EQ(m.Find(kCmdSkinRange.first + 99)->text, u"skin99");
  EXPECT_EQ(m.Find(kCmdSkinRange.first + 100), nullptr);
  EXPECT_EQ(m.Find(kCmdKsDeviceRange.first + 63)->text, u"D63");
  EXPECT_EQ(m.Find(kCmdKsDeviceRange.first + 64), nullptr);
  const zwin::MenuItem* current = m.Find(kCmdKsDeviceRange.first + 3);
  // The device in use is marked by a dot in its text, not by a check.
  EXPECT_EQ(current->text, u"\u25CF D3");
  EXPECT_FALSE(current->checked);

  const zwin::Menu empty = BuildMainMenu({});
  // The placeholder has id 0 and is grey.
  EXPECT_EQ(Shape(Submenu(empty, u"menu.skin")->submenu), "40204 - 0g");
  EXPECT_EQ(Submenu(empty, u"menu.audio")->submenu.back().text, u"menu.no_device");
}

TEST(MenuMainWindowTest, ScriptListsCheckTheRunningScriptAndOfferTheirUnloads) {
  MainMenuInput in;
  for (int i = 0; i < 70; ++i) {
    in.dspScripts.push_back(Utf8ToWide(std::to_string(i)) + u".lua");
    in.uiScripts.push_back(u"ui" + Utf8ToWide(std::to_string(i)) + u".lua");
  }
  in.activeDspScript = 1;
  in.activeUiScript = 0;
  in.dspScriptRunning = in.uiScriptRunning = true;
  const zwin::Menu m = BuildMainMenu(in);
  const zwin::MenuItem* dsp = Submenu(m, u"menu.lua_fx");
  const zwin::MenuItem* ui = Submenu(m, u"menu.lua_ui");
  ASSERT_TRUE(dsp && ui);
  // Of the 70 scripts 64 are kept here and 32 in the UI list. The separator and the unload entry
  // add 2; the UI list has a reload entry as well, hence 3.
  EXPECT_EQ(dsp->submenu.size(), 64u + 2);
  EXPECT_EQ(ui->submenu.size(), 32u + 3);
  EXPECT_TRUE(m.Find(kCmdDspScriptRange.first + 1)->checked);
  EXPECT_EQ(m.Find(kCmdDspScriptRange.first + 63)->text, u"63.lua");
  EXPECT_EQ(m.Find(kCmdUiScriptRange.first + 31)->text, u"ui31.lua");
  EXPECT_EQ(m.Find(kCmdUiScriptRange.first + 32), nullptr);
  EXPECT_FALSE(m.Find(kCmdUnloadDspScript)->disabled);
  EXPECT_FALSE(m.Find(kCmdUnloadUiScript)->disabled);
  EXPECT_TRUE(m.Find(kCmdReloadSkinUiScript)->disabled);  // the skin names no script

  // Nothing runs: nothing to unload.
  MainMenuInput none;
  none.skinUiScript = true;
  const zwin::Menu bare = BuildMainMenu(none);
  EXPECT_EQ(Shape(Submenu(bare, u"menu.lua_fx")->submenu), "0g - 40154g");
  EXPECT_EQ(Shape(Submenu(bare, u"menu.lua_ui")->submenu), "0g - 40162 40161g");
  // Scripts run that no list holds (the skin's own UI script): each unload is offered.
  MainMenuInput unlisted = none;
  // The copy keeps skinUiScript set, so only the running flags change and only the unload entries
  // lose their grey.
  unlisted.dspScriptRunning = unlisted.uiScriptRunning = true;
  const zwin::Menu running = BuildMainMenu(unlisted);
  EXPECT_EQ(Shape(Submenu(running, u"menu.lua_fx")->submenu), "0g - 40154");
  EXPECT_EQ(Shape(Submenu(running, u"menu.lua_ui")->submenu), "0g - 40162 40161");
}

TEST(MenuMainWindowTest, OutputChecksFollowBackendAndTrack) {
  struct Case {
    const char* name;
    int backend;
    bool exclusive;
    bool dsdTrack;
    int choice;
    const char* outputs;  // 40130 40131 40135 40136
  };
  // A PCM track greys both DSD outputs, and its DSD choice is ignored: "PCM exclusive" has choice
  // 1 and still checks 40131. Backend 1 checks none of the four, although exclusive and the choice
  // are set.
  const Case cases[] = {
      {"PCM shared", 0, false, false, 0, "40130c 40131 40135g 40136g"},
      {"PCM exclusive", 0, true, false, 1, "40130 40131c 40135g 40136g"},
      {"DSD as DoP", 0, true, true, 1, "40130 40131 40135c 40136"},
      {"native DSD", 2, false, true, 0, "40130 40131 40135 40136c"},
      {"ASIO", 1, true, true, 1, "40130 40131 40135 40136"},
  };
  for (const Case& c : cases) {
    AudioMenuInput in;
    in.backend = c.backend;
    in.exclusive = c.exclusive;
    in.dsdTrack = c.dsdTrack;
    in.dsdChoice = c.choice;
    in.channelMode = 2;
    const zwin::Menu m = BuildAudioOutputMenu(in);
    // The slice relies on fixed positions: the channel submenu is item 2 and the four outputs are
    // items 4 to 7. An item added before them shifts both checks.
    std::vector<zwin::MenuItem> outputs(m.items.begin() + 4, m.items.begin() + 8);
    EXPECT_EQ(Shape(outputs), c.outputs) << c.name;
    EXPECT_EQ(Shape(m.items[2].submenu), "40120 40121 40122c 40123") << c.name;
  }
}

TEST(MenuMainWindowTest, TrayMenuHasTheRestoreItemAsDefault) {
  const zwin::Menu m = BuildTrayMenu();
  EXPECT_EQ(Shape(m.items),
            "40401 - 40106 40103 40104 40105 - 40001 40002 40006 40155 40202 - 40004");
  // Shape has no mark for the default item, so it is checked here.
  EXPECT_TRUE(m.items[0].isDefault);
  EXPECT_EQ(m.Find(kCmdStop)->text, u"menu.stop\tCtrl+C");
}

}  // namespace

}  // namespace menu_main_window_test
