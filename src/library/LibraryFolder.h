#pragma once
// One configured library folder.

#include <string>

struct LibraryFolder {
  std::u16string path;    // as configured
  bool recursive = true;  // subfolders belong to the library
};
