#pragma once
// Process and thread facts the rest of the program asks the operating system for: local time with
// milliseconds, ids, memory counters, thread priority, the debug output sink, the executable's path
// and the user's locale name.

#include <cstddef>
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
// Wall-clock time of this moment in seconds since 1970-01-01 UTC.
int64_t UnixTimeNow();
// Tests: NowLocal gives *fixed from now on (nullptr: the real clock again).
void SetLocalTimeForTesting(const LocalTime* fixed);

uint32_t ProcessId();
// Kernel id of the calling thread.
uint64_t CurrentThreadId();
// Hardware threads the platform reports (0 when unknown).
uint32_t HardwareThreads();
// Processors this process may run on (its first thread's affinity), else HardwareThreads.
uint32_t UsableProcessors();
// The calling thread runs on every processor this process may run on: a thread inherits the
// processors of the thread that starts it, and a stream's writer is held to a single one.
void RunOnProcessProcessors();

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

// Hands free heap memory back to the system (the allocator keeps freed blocks otherwise): the
// free pages of every heap, the top of the main heap and of the calling thread's own.
void ReleaseFreeHeap();
// How many times ReleaseFreeHeap has run in this process.
uint64_t FreeHeapReleases();
// Freed memory at the top of each heap is kept up to bytes instead of going back at the next
// large free (a frame path that frees and takes the same blocks every frame keeps its pages).
// ReleaseFreeHeap and ReleaseThreadHeapTop still hand it back.
void KeepFreedHeapTop(int32_t bytes);
// Hands back the kept top of the calling thread's own heap. The allocator gives a thread's heap
// top back only when a large free in that heap finds it above the kept size, and a release from
// another thread leaves it: for a thread that made and freed a huge number of small blocks (a
// list of a million entries read).
void ReleaseThreadHeapTop();

// Freed small blocks are merged with their neighbours as each is freed, instead of being kept
// aside and merged all at once by the next large allocation: after a huge list's half million
// entries were freed, that one allocation (a window's frame) took a third of a second. Main
// thread, first thing.
void MergeFreedBlocksAsFreed();

// Maps the whole pages of a fresh buffer the caller is about to write in full, in one call: each
// page met for the first time is otherwise a fault of its own, and under a virtual machine's
// paging a frame-sized buffer's faults took longer than writing it. Does nothing where the system
// cannot.
void PrefaultWritable(void* data, size_t bytes);

// Lowers the calling thread's scheduling priority a step (pool workers). False when refused.
bool SetCurrentThreadBelowNormal();

// Lowers the calling thread's scheduling priority to a background one, below the pool's: its work
// yields the processor to the UI thread whenever both could run. False when refused.
bool SetCurrentThreadBackground();

// What an audio priority request obtained for its thread.
enum class AudioPriority {
  Normal,      // nothing was allowed; the thread kept its schedule
  RealTime,    // SCHED_FIFO (or the real-time schedule it already had)
  RaisedNice,  // a lower nice value than before
};
struct AudioPriorityGrant {
  AudioPriority kind = AudioPriority::Normal;
  int level = 0;  // the real-time priority, or the nice value
};
// "SCHED_FIFO 10", "nice -10" or "normal", for diagnostic logs.
std::string AudioPriorityText(const AudioPriorityGrant& grant);

// A thread's schedule before an audio priority request, kept so that its release can put it back.
struct ThreadSchedule {
  uint64_t threadId = 0;  // kernel id
  int policy = 0;
  int priority = 0;
  int nice = 0;
};

// The calls behind ScopedAudioPriority: raise changes the calling thread and records its previous
// schedule; restore puts that back from any thread. Tests install recording fakes; empty functions
// restore the system's calls.
struct AudioPriorityHooks {
  std::function<AudioPriorityGrant(ThreadSchedule* previous)> raise;
  std::function<void(const ThreadSchedule& previous, const AudioPriorityGrant& granted)> restore;
};
void SetAudioPriorityHooks(AudioPriorityHooks hooks);

// Audio priority for the calling thread, held until Release or destruction: SCHED_FIFO at a modest
// priority when the system allows it, else the lowest nice value allowed, else no change.
class ScopedAudioPriority {
 public:
  ScopedAudioPriority() = default;
  ~ScopedAudioPriority() { Release(); }
  ScopedAudioPriority(const ScopedAudioPriority&) = delete;
  ScopedAudioPriority& operator=(const ScopedAudioPriority&) = delete;

  // Raises the calling thread (releasing an earlier request first) and reports what it got.
  AudioPriorityGrant Acquire();
  // Puts back the schedule the requesting thread had; nothing when no request is held. Any thread.
  void Release();
  bool Held() const { return held_; }

 private:
  bool held_ = false;
  AudioPriorityGrant grant_;
  ThreadSchedule previous_;
};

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
