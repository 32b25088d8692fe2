#include "platform/sys/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zsys {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalExitBase = 128;

// Written by the handler, read anywhere: lock-free atomics only.
std::atomic<int> g_readFd{-1};
std::atomic<int> g_writeFd{-1};
std::atomic<bool> g_taken{false};
std::atomic<int> g_firstSignal{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void OnTerminationSignal(int signo) {
  if (!g_taken.load()) {
    // Nobody takes requests yet: the default action, as if no handler were installed.
    signal(signo, SIG_DFL);
    raise(signo);
    return;
  }
  int expected = 0;
  if (!g_firstSignal.compare_exchange_strong(expected, signo)) _exit(kSignalExitBase + signo);
  const int saved = errno;
  const char byte = 1;
  const ssize_t written = write(g_writeFd.load(), &byte, 1);
  (void)written;  // a full pipe is already readable
  errno = saved;
}

}  // namespace

void InstallTerminationHandlers() {
  if (g_readFd.load() >= 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_writeFd.store(fds[1]);
  g_readFd.store(fds[0]);
  struct sigaction sa {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaddset(&sa.sa_mask, s);  // one handler at a time decides first/second
  sa.sa_flags = SA_RESTART;
  for (int s : kSignals) sigaction(s, &sa, nullptr);
}

void TakeTerminationRequests() { g_taken.store(true); }

int TerminationRequestFd() { return g_readFd.load(); }

int TakeTerminationRequest() {
  const int fd = g_readFd.load();
  char buffer[16];
  if (fd >= 0) {
    while (read(fd, buffer, sizeof(buffer)) > 0) {
    }
  }
  return g_firstSignal.load();
}

int TerminationRequestSignal() { return g_firstSignal.load(); }

}  // namespace zsys
