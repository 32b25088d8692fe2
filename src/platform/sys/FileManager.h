#pragma once
// The desktop's file manager: showing a file selected in its folder, and opening a folder.

#include <string>
#include <string_view>

namespace zsys {

// "file://" and the absolute path, each byte but the unreserved ones and '/' as "%XX".
std::string FileUri(std::u16string_view path);
// Shows the file's folder with the file selected (the file manager's ShowItems on the session
// bus); false when no file manager answers. Waits for the answer (the bus may start a file manager
// first): never on the UI thread.
bool RevealInFileManager(std::u16string_view path);
// Opens the folder in the desktop's handler for folders (xdg-open, found on PATH); false when it
// cannot be started.
bool OpenFolderInFileManager(std::u16string_view folder);

}  // namespace zsys
