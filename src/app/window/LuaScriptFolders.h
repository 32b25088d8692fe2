#pragma once
// Where the user's Lua scripts live and which of them the menus list: the scripts folder holds
// the PCM effect scripts, its "effects" folder the UI effect scripts. A script is a regular file
// directly in the folder whose extension is ".lua" in any letter case. Nothing is cached: each
// call looks at the disk again.

#include <string>
#include <string_view>
#include <vector>

// The scripts folder for a program in executableFolder: "scripts" beside it, else two or three
// levels above it (a build tree), in canonical form; "scripts" beside it when none exists.
std::u16string FindScriptsFolder(std::u16string_view executableFolder);
// The same for this process's executable.
std::u16string FindScriptsFolder();

// The scripts directly in folder (full paths), sorted by file name ignoring letter case; empty
// for a missing folder.
std::vector<std::u16string> ListLuaScriptsIn(std::u16string_view folder);
// The PCM effect scripts and the UI effect scripts of this process's scripts folder.
std::vector<std::u16string> ListLuaDspScripts();
std::vector<std::u16string> ListLuaUiScripts();
// The UI effect scripts' folder inside a scripts folder.
std::u16string UiEffectsFolder(std::u16string_view scriptsFolder);

// The file a skin's effect name stands for inside the effects folder: ".lua" appended unless the
// name ends in it (any case), folders dropped ("fx/glow.lua" and "glow" both name glow.lua).
// Empty for a name that leaves no file name.
std::u16string UiEffectScriptPath(std::u16string_view effectsFolder, std::string_view effectName);
