#pragma once
// The process's peak resident memory, restartable: a test resets the peak, does the work it
// guards and reads how far the resident set rose meanwhile. Linux only (/proc/self).

#include <cstdint>
#include <fstream>
#include <string>

namespace ztest {

// Makes the current resident size the new peak (false when the kernel refuses).
inline bool ResetPeakResident() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// The peak resident size in bytes since the process began or the last reset; 0 when unknown.
inline uint64_t PeakResidentBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// The current resident size in bytes; 0 when unknown.
inline uint64_t ResidentBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

}  // namespace ztest
