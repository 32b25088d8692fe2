#pragma once
// Waiting for another process to end, by a handle on that process (a pidfd) rather than its
// number, so a recycled process id is never mistaken for it; and starting a program detached.

#include <cstdint>
#include <string>
#include <vector>

namespace zsys {

enum class ProcessWaitResult {
  Ended,      // the process is gone
  TimedOut,   // still running after the time-out
  NotOpened,  // no such process (already ended) or no access to it
  Failed,     // the wait itself failed
};

// Opens the process once and waits up to timeoutMs (real time) for it to end.
ProcessWaitResult WaitForProcessEnd(uint32_t pid, int32_t timeoutMs);
// Starts the program with the arguments, not waiting for it; false when it could not start.
bool SpawnProgram(const std::u16string& path, const std::vector<std::string>& args);
// Starts argv[0] (looked up on PATH) with the rest as its arguments, not waiting for it: it
// inherits no descriptor but the standard three, and a thread of its own reaps it so no zombie
// stays. False when it could not start.
bool SpawnDetached(const std::vector<std::string>& argv);

}  // namespace zsys
