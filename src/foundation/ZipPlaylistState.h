#pragma once
// One opened ZIP archive list of the controller, as the session file stores it.

#include <cstdint>
#include <string>
#include <vector>

struct ZipPlaylistState {
  std::u16string archive;             // archive path
  std::u16string name;                // display name
  std::vector<std::u16string> items;  // "zip-audio://" member locations
  int32_t index = -1;                 // current entry, -1 for none
  int32_t mode = 0;                   // play mode
};
