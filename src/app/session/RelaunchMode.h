#pragma once
// Relaunch: the running instance starts a helper copy of the program naming its own process id
// and ends; the helper waits for that process to be gone, then starts a fresh instance without
// arguments. The helper's exit codes: 0 started, 3 the old process did not end within 60 s (or
// the wait failed), 4 the program's path is unknown, 5 the new instance could not start.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/sys/ProcessWait.h"

inline constexpr char kRelaunchSwitch[] = "--zelvo-relaunch-after-pid=";
inline constexpr int32_t kRelaunchWaitMs = 60000;
inline constexpr int32_t kRelaunchGoneSleepMs = 250;

// What the relaunch needs of the system; tests give stand-ins.
struct RelaunchServices {
  uint32_t selfPid = 0;
  std::function<zsys::ProcessWaitResult(uint32_t pid, int32_t timeoutMs)> wait;
  std::function<void(int32_t ms)> sleepMs;
  std::function<std::u16string()> selfPath;  // empty when unknown
  std::function<bool(const std::u16string& path, const std::vector<std::string>& args)> spawn;
};

RelaunchServices SystemRelaunchServices();

// The process id the first relaunch switch among the arguments names, or 0 when there is none
// or it is to be ignored (no digits, trailing characters, 0, or this process's own id). The
// switch's name is compared ignoring letter case.
uint32_t RelaunchTarget(const std::vector<std::string>& args, uint32_t selfPid);

// True when this start is a relaunch helper: the work is done and *exitCode is set.
bool RunRelaunchAfterPidMode(const std::vector<std::string>& args, int* exitCode,
                             const RelaunchServices& services);
// Starts the helper naming this process; false when it could not start.
bool StartRelaunchHelper(const RelaunchServices& services);
