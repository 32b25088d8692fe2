#pragma once
// The desktop's file manager over the session bus (org.freedesktop.FileManager1).

#include <string>
#include <vector>

namespace zdbus {

// ShowItems: the file manager opens the items' folders with the items selected. One short
// blocking call on a fresh session-bus connection; false when no file manager answers. Never
// throws.
bool ShowItemsInFileManager(const std::vector<std::string>& uris);

}  // namespace zdbus
