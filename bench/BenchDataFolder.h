#pragma once
// Points the application data folder (and with it the logs folder) at a temporary folder for the
// rest of the benchmark run, so benchmarks never write into the user's; the folder is removed at
// exit.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

inline std::string& TemporaryDataFolder() {
  static std::string folder;
  return folder;
}

inline void RemoveTemporaryDataFolder() {
  std::error_code ec;
  std::filesystem::remove_all(TemporaryDataFolder(), ec);
}

// Sets the folder up on the first call; later calls do nothing.
inline void UseTemporaryDataFolder() {
  static const bool done = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zelvo-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) {
      setenv("LOCALAPPDATA", tmpl.c_str(), 1);
      TemporaryDataFolder() = tmpl;
      std::atexit(RemoveTemporaryDataFolder);
    }
    return true;
  }();
  (void)done;
}

}  // namespace bench
