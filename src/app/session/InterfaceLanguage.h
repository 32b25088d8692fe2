#pragma once
// The interface language both front ends speak: the one asked for on the command line
// (--lang CODE), else the settings' choice, where "system" (or nothing) is the user's locale
// (LC_ALL, LC_MESSAGES, LANG; a language without texts of its own speaks English).

#include <string_view>

#include "foundation/Settings.h"

// Makes that language the active one.
void ApplyInterfaceLanguage(const AppSettings& settings, std::string_view given = {});
