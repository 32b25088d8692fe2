#pragma once
// The paced ALSA test device (alsa/PacedSink.c) as the default ALSA device of the programs a test
// or a benchmark starts: a private .asoundrc in a home folder of their own. It plays at the pace
// of the clock in any rate and format the device list offers and counts its under-runs.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ztest {

class PacedAlsaDevice {
 public:
  // Writes home/.asoundrc naming the module of the build whose programs lie in binFolder.
  PacedAlsaDevice(const std::filesystem::path& home, const std::filesystem::path& binFolder);

  // The start of a shell command line that runs a program with this home (and so this device),
  // even where a sound server runs.
  std::string CommandPrefix() const;
  // Whether the build made the device's module.
  bool ModuleBuilt() const;

  // What the device's opens since the last Clear reported at their closes.
  struct Report {
    int closes = 0;
    uint64_t underruns = 0;
    uint64_t frames = 0;
    uint64_t starts = 0;
    uint64_t longestGapUs = 0;  // the longest gap of any open
    // The first gaps of each open: from the buffer running empty to the write after it, in
    // nanoseconds of the monotonic clock (std::chrono::steady_clock's).
    struct Gap {
      int64_t fromNs = 0;
      int64_t toNs = 0;
    };
    std::vector<Gap> gaps;
  };
  Report Read() const;
  void Clear() const;

 private:
  std::filesystem::path home_;
  std::filesystem::path module_;
  std::filesystem::path report_;
};

}  // namespace ztest
