#pragma once
// Running the program as a separate process in end-to-end tests: polling a condition in real time
// (the program runs on its own clock), a shell command started in its own process group, its exit
// status, and a command's output.

#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/ConsoleRun.h"

namespace ztest {

inline constexpr int kProcessPollMs = 50;

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(kProcessPollMs));
  }
  return done();
}

inline pid_t Spawn(const std::string& command) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// The exit status once the process ended within the time; -1 otherwise.
inline int WaitExit(pid_t pid, int timeoutMs) {
  int status = 0;
  int result = -1;
  WaitUntil(
      [&] {
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      timeoutMs);
  return result;
}

inline std::string Shell(const std::string& command) {
  std::string out;
  RunCommand(command, out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The id of a window of the process whose name matches the extended regular expression, once the
// window is shown (bounded by timeoutMs); empty when none showed. Only the process's own windows
// count: others on the display may bear the same name.
inline std::string ProcessWindow(pid_t pid, const std::string& name, int timeoutMs) {
  std::string window;
  WaitUntil(
      [&] {
        window = Shell("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                       " --name '" + name + "' 2>/dev/null | head -n 1");
        return !window.empty();
      },
      timeoutMs);
  return window;
}

inline bool Have(const char* tool) {
  return Shell(std::string("command -v ") + tool + " >/dev/null && echo yes") == "yes";
}

// An "env ... " prefix that gives a program its own data, desktop and runtime folders below dir
// (the runtime folder made private), so nothing of the user's session or of another run meets it.
inline std::string PrivateDesktopEnv(const std::filesystem::path& dir) {
  const std::filesystem::path runtime = dir / "run";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  return "env LOCALAPPDATA=" + Quoted(dir / "data") + " XDG_DATA_HOME=" + Quoted(dir / "xdg-data") +
         " XDG_CONFIG_HOME=" + Quoted(dir / "xdg-config") + " XDG_RUNTIME_DIR=" + Quoted(runtime) +
         " ";
}

// Starts a PulseAudio server with one null sink under env and waits until it answers; the
// process group to end with StopProcessGroup, or -1 when it did not answer in time.
inline pid_t StartNullSink(const std::string& env, int timeoutMs) {
  const pid_t pulse = Spawn("exec " + env +
                            "pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit "
                            "-L module-native-protocol-unix "
                            "-L 'module-null-sink sink_name=zelvo_test' >/dev/null 2>&1");
  if (WaitUntil([&] { return Shell(env + "pactl info >/dev/null 2>&1 && echo ok") == "ok"; },
                timeoutMs)) {
    return pulse;
  }
  kill(-pulse, SIGTERM);
  waitpid(pulse, nullptr, 0);
  return -1;
}

// Starts a session bus of its own (dbus-daemon) that writes its address into dir; the process
// group to end with StopProcessGroup and the address, or -1 when it did not answer in time.
inline pid_t StartPrivateBus(const std::filesystem::path& dir, int timeoutMs,
                             std::string* address) {
  const std::filesystem::path file = dir / "bus-address";
  const pid_t bus = Spawn("exec dbus-daemon --session --nofork --nopidfile --print-address=1 >" +
                          Quoted(file) + " 2>/dev/null");
  // The address is whole once its line ends.
  const bool answered = WaitUntil(
      [&] {
        std::ifstream in(file);
        std::string line;
        if (!std::getline(in, line) || in.eof()) return false;
        *address = line;
        return !address->empty();
      },
      timeoutMs);
  if (answered) return bus;
  kill(-bus, SIGTERM);
  waitpid(bus, nullptr, 0);
  address->clear();
  return -1;
}

inline void StopProcessGroup(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace ztest
