#pragma once
// Process and thread facts the rest of the program asks the operating system for: local time with
// milliseconds, ids, memory counters, thread priority, the debug output sink, the executable's path
// and the user's locale name.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zsys {

struct LocalTime {
  uint32_t year = 0;
  uint32_t month = 0;  // 1..12
  uint32_t day = 0;    // 1..31
  uint32_t hour = 0;
  uint32_t minute = 0;
  uint32_t second = 0;
  uint32_t millisecond = 0;
};

// Wall-clock local time of this moment.
LocalTime NowLocal();

uint32_t ProcessId();
// Kernel id of the calling thread.
uint64_t CurrentThreadId();
// Hardware threads the platform reports (0 when unknown).
uint32_t HardwareThreads();

// Resource counters of the process. GDI and USER objects do not exist here and stay 0.
struct ProcessMemory {
  uint64_t workingSet = 0;    // resident set (VmRSS)
  uint64_t privateBytes = 0;  // private data + stack (VmData + VmStk)
  uint64_t pagefile = 0;      // swapped out (VmSwap)
  uint32_t gdiObjects = 0;
  uint32_t userObjects = 0;
};
bool QueryProcessMemory(ProcessMemory* out);
// Parses the text of /proc/self/status (kB values) into out; false when no field was found.
bool ParseProcStatus(std::string_view status, ProcessMemory* out);

// Lowers the calling thread's scheduling priority a step (pool workers). False when refused.
bool SetCurrentThreadBelowNormal();

// Debugger output. By default the text goes to stderr only when ZELVO_DEBUG_OUTPUT is set; tests
// install a sink (nullptr restores the default).
using DebugSink = std::function<void(std::string_view)>;
void DebugOutput(std::string_view text);
void SetDebugOutputSink(DebugSink sink);

// Full path of the running executable ("" when unreadable) and its folder.
std::u16string ExecutablePath();
std::u16string ExecutableFolder();

// The user's locale name such as "zh_CN" from LC_ALL, LC_MESSAGES or LANG ("" when none).
std::string UserLocaleName();

// Environment variable as UTF-8; "" when unset.
std::string GetEnv(const char* name);

}  // namespace zsys
