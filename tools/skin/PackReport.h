#pragma once
// zelvo-skin check FOLDER for a folder without skin.json: loads it the way the player tries such
// folders (clean pack in "windows", clean pack in "slices_v3", photo pack in "photo", then the
// sprite atlas) and prints what each loader read, or the load's failure text.

#include <string>

// Returns the exit code: 0 when the folder loads as an image pack or atlas, else 1.
int PrintImagePackReport(const std::string& folder);
