#pragma once
// Private folders for files other users must never reach or plant (font bytes handed to the font
// engine, a chooser's result file): a folder of this user with mode 0700 under $XDG_RUNTIME_DIR,
// else $TMPDIR, else /tmp.

#include <string>
#include <string_view>

namespace zsys {

// The folder `name` below the first usable base, made (mode 0700) when missing. A folder that is a
// link, is not a folder, belongs to another user or that others can reach is refused and the next
// base is tried. False when no base gives one.
bool PrivateRuntimeFolder(std::string_view name, std::string* out);

}  // namespace zsys
