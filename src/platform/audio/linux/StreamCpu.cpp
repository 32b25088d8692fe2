#include "platform/audio/linux/StreamCpu.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace zaudio {

namespace {

// The calling thread's id, asked of the kernel once per thread (a writer asks every period).
pid_t ThisThread() {
  thread_local const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  return tid;
}

// Whether tid is still a thread of this process (a thread that ended is left alone).
bool ThreadRuns(pid_t tid) {
  struct stat st {};
  return stat(("/proc/self/task/" + std::to_string(tid)).c_str(), &st) == 0;
}

}  // namespace

bool StreamCpu::Pin(pid_t tid, int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  {
    // A thread seen before keeps the CPUs it had then (a writer comes back every period); one
    // pinned already costs no call.
    std::lock_guard<std::mutex> g(lock_);
    for (Pinned& p : threads_) {
      if (p.tid != tid) continue;
      if (p.pinned) return true;
      if (!p.pinnable || sched_setaffinity(tid, sizeof one, &one) != 0) return false;
      p.pinned = true;
      return true;
    }
  }
  Pinned p{tid, {}, false, false};
  CPU_ZERO(&p.before);
  if (sched_getaffinity(tid, sizeof p.before, &p.before) != 0) return false;
  p.pinnable = CPU_ISSET(cpu, &p.before) && CPU_COUNT(&p.before) > 1;
  p.pinned = p.pinnable && sched_setaffinity(tid, sizeof one, &one) == 0;
  std::lock_guard<std::mutex> g(lock_);
  threads_.push_back(p);
  return p.pinned;
}

void StreamCpu::Unpin(pid_t tid) {
  std::lock_guard<std::mutex> g(lock_);
  for (Pinned& p : threads_) {
    if (p.tid != tid || !p.pinned) continue;
    sched_setaffinity(tid, sizeof p.before, &p.before);
    p.pinned = false;
  }
}

void StreamCpu::BeginOpen() {
  Release();
  const int cpu = sched_getcpu();
  if (cpu >= 0 && Pin(ThisThread(), cpu)) cpu_.store(cpu);
}

void StreamCpu::EndOpen(bool keep) {
  Unpin(ThisThread());
  if (!keep) Release();
}

void StreamCpu::Join() {
  const int cpu = cpu_.load();
  if (cpu >= 0) Pin(ThisThread(), cpu);
}

void StreamCpu::Release() {
  std::vector<Pinned> threads;
  {
    std::lock_guard<std::mutex> g(lock_);
    threads.swap(threads_);
  }
  cpu_.store(-1);
  for (const Pinned& p : threads) {
    if (p.pinned && ThreadRuns(p.tid)) sched_setaffinity(p.tid, sizeof p.before, &p.before);
  }
}

}  // namespace zaudio
