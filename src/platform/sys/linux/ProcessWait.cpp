/*
 * Waits for a process to end through a descriptor that poll can watch, and starts programs with
 * posix_spawn without waiting for them. Both starters build a null-terminated argv over their own
 * string copies, because the call takes writable pointers. SpawnProgram uses its path as given,
 * while SpawnDetached searches PATH.
 */
#include "platform/sys/ProcessWait.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "lib/text/PathBytes.h"

extern char** environ;

namespace zsys {

ProcessWaitResult WaitForProcessEnd(uint32_t pid, int32_t timeoutMs) {
  // The C library's declaration lacks C linkage here; the system call is the same.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
  if (fd < 0) return ProcessWaitResult::NotOpened;
  pollfd p{fd, POLLIN, 0};
  int rc = 0;
  do {
    rc = poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  close(fd);
  if (rc < 0) return ProcessWaitResult::Failed;
  return rc == 0 ? ProcessWaitResult::TimedOut : ProcessWaitResult::Ended;
}

bool SpawnProgram(const std::u16string& path, const std::vector<std::string>& args) {
  const std::string program = PathToBytes(path);
  std::vector<std::string> copies;
  copies.reserve(args.size() + 1);
  copies.push_back(program);
  for (const std::string& a : args) copies.push_back(a);
  std::vector<char*> argv;
  // Pointers are taken once copies is complete; a later growth of the vector could leave them
  // dangling.
  for (std::string& c : copies) argv.push_back(c.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  return posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

bool SpawnDetached(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  constexpr int kFirstPrivateFd = 3;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child keeps descriptors 0 to 2 and none of the program's other open files or sockets.
  posix_spawn_file_actions_addclosefrom_np(&actions, kFirstPrivateFd);
  pid_t child = 0;
  const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  // An ended child stays a zombie until it is waited for, so a thread of its own collects it.
  std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
  return true;
}

}  // namespace zsys
