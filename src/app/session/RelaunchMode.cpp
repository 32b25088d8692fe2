/*
 * Restarts the program through a second copy of itself. StartRelaunchHelper spawns that copy with
 * this process's id in the switch; there, RunRelaunchAfterPidMode reads the id, waits for the old
 * process and spawns the executable again without arguments. System access goes through
 * RelaunchServices.
 */
#include "app/session/RelaunchMode.h"

#include <charconv>
#include <string_view>

#include "platform/sys/Clock.h"
#include "platform/sys/System.h"

namespace {

constexpr int kExitStarted = 0;
constexpr int kExitWaitFailed = 3;
constexpr int kExitNoPath = 4;
constexpr int kExitStartFailed = 5;

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace

RelaunchServices SystemRelaunchServices() {
  RelaunchServices s;
  s.selfPid = zsys::ProcessId();
  s.wait = zsys::WaitForProcessEnd;
  s.sleepMs = [](int32_t ms) { zsys::Clock::Instance().SleepForMs(ms); };
  s.selfPath = zsys::ExecutablePath;
  s.spawn = zsys::SpawnProgram;
  return s;
}

uint32_t RelaunchTarget(const std::vector<std::string>& args, uint32_t selfPid) {
  const std::string_view name = kRelaunchSwitch;
  for (const std::string& a : args) {
    if (!StartsWithIgnoringCase(a, name)) continue;
    // The whole rest must be a number: "1234" gives 1234, while "12x", an empty rest or a value
    // beyond 32 bits gives 0. The first matching switch decides, even when malformed.
    const std::string_view digits = std::string_view(a).substr(name.size());
    uint32_t pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    // A process waiting for its own end would only run into the timeout.
    return pid == selfPid ? 0 : pid;
  }
  return 0;
}

bool RunRelaunchAfterPidMode(const std::vector<std::string>& args, int* exitCode,
                             const RelaunchServices& services) {
  const uint32_t pid = RelaunchTarget(args, services.selfPid);
  // False means an ordinary start, with *exitCode untouched.
  if (pid == 0) return false;
  switch (services.wait(pid, kRelaunchWaitMs)) {
    case zsys::ProcessWaitResult::Ended:
      break;
    // A process that cannot be opened is taken as already gone; after a short pause the relaunch
    // goes on.
    case zsys::ProcessWaitResult::NotOpened:
      services.sleepMs(kRelaunchGoneSleepMs);
      break;
    case zsys::ProcessWaitResult::TimedOut:
    case zsys::ProcessWaitResult::Failed:
      *exitCode = kExitWaitFailed;
      return true;
  }
  const std::u16string path = services.selfPath();
  if (path.empty()) {
    *exitCode = kExitNoPath;
    return true;
  }
  *exitCode = services.spawn(path, {}) ? kExitStarted : kExitStartFailed;
  return true;
}

bool StartRelaunchHelper(const RelaunchServices& services) {
  const std::u16string path = services.selfPath();
  if (path.empty()) return false;
  return services.spawn(path, {std::string(kRelaunchSwitch) + std::to_string(services.selfPid)});
}
