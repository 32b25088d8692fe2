#pragma once
// The desktop's file manager over the session bus (org.freedesktop.FileManager1).

#include <string>
#include <vector>

namespace zdbus {

// Asks the file manager to show its folder with these items (file URIs) selected. One blocking
// call on a fresh connection (never on the UI thread); false when no file manager answers. Never
// throws.
bool ShowItemsInFileManager(const std::vector<std::string>& uris);

}  // namespace zdbus
