#pragma once
// One CPU for a shared stream's writer and the thread a sound server's ALSA plugin runs. The
// plugin's thread and the writer take the plugin's priority-inheriting lock in turn every period
// (the server asks for data; the writer's write wakes the plugin's thread while it holds the
// lock). On two CPUs each then waits for the other spinning in the kernel, which costs more than
// the rest of the stream; on one CPU the waiter sleeps at once and the holder runs on.
//
// The thread that opens the stream runs on one CPU while it opens, so the threads the open starts
// keep that CPU for their life; a writer runs on it from its first wait for room until the stream
// ends, pinned once (pinning it for each wait and letting it go after each write cost two
// affinity calls and a migration a period). The threads a writer starts (a decoder's) take the
// process's CPUs themselves (zsys::RunOnProcessProcessors). Nothing is pinned when the process
// may run on a single CPU only.

#include <sched.h>
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace zaudio {

class StreamCpu {
 public:
  StreamCpu() = default;
  ~StreamCpu() { Release(); }
  StreamCpu(const StreamCpu&) = delete;
  StreamCpu& operator=(const StreamCpu&) = delete;

  // Before the open: the calling thread runs on the CPU it is on until EndOpen.
  void BeginOpen();
  // After the open: the calling thread gets its CPUs back; keep: the CPU stays the stream's.
  void EndOpen(bool keep);
  // The calling thread (a writer) runs on the stream's CPU until Release; nothing without one.
  void Join();
  // Every pinned thread still running gets its CPUs back; the stream has no CPU afterwards.
  void Release();

 private:
  struct Pinned {
    pid_t tid;
    cpu_set_t before;  // its CPUs when first seen
    bool pinnable;     // it may run on the stream's CPU and another
    bool pinned;       // held to the stream's CPU now
  };
  // Pins tid to cpu, remembering its CPUs the first time; false when it may run on that CPU only
  // or not at all.
  bool Pin(pid_t tid, int cpu);
  // Gives tid its CPUs back, if it is pinned.
  void Unpin(pid_t tid);

  std::atomic<int> cpu_{-1};
  std::mutex lock_;
  std::vector<Pinned> threads_;  // guarded by lock_: the threads seen
};

}  // namespace zaudio
