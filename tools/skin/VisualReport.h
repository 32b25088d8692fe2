#pragma once
// zelvo-skin check SKIN --visuals | --visual ID: loads the skin as the player does (stylesheet
// skin, else image pack and atlas, then the user's font scheme for the skin) and prints its
// visuals.

#include <string>

// With an empty id every visual is listed in paint order with the fields that differ from their
// defaults; with an id that visual is printed whole. Returns the exit code.
int PrintSkinVisuals(const std::string& skinPath, const std::string& visualId);
