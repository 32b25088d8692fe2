#pragma once
// Hands folders and files to the desktop: the file manager opens a folder, or shows a file
// selected in its folder. The desktop's own tools do the work (xdg-open; the file manager's
// ShowItems over the session bus); nothing waits for them. Paths must be absolute; they travel
// as file:// URIs, so no path is ever read as an option or a web address. UI thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/FileManager.h"  // FileUri

namespace zsys {

// What the desktop is asked to do; tests install recorders.
struct ShellCalls {
  // Starts argv[0] (looked up in PATH) with the arguments and does not wait for it; false when
  // it cannot start.
  std::function<bool(const std::vector<std::string>& argv)> spawn;
  // The file manager's ShowItems with these URIs; false when none answers.
  std::function<bool(const std::vector<std::string>& uris)> showItems;
};
// Empty members restore the system's calls.
void SetShellCalls(ShellCalls calls);

// Opens a folder in the file manager (xdg-open); false for a relative path or when the opener
// cannot start.
bool ShellOpenFolder(std::u16string_view folder);
// Shows the file selected in its folder: the file manager's ShowItems, else its folder opened
// with xdg-open. Waits for the file manager's answer: never on the UI thread.
bool ShellShowItemInFolder(std::u16string_view file);

}  // namespace zsys
