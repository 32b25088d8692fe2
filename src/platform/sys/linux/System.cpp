#include "platform/sys/System.h"

#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "lib/text/PathBytes.h"

namespace zsys {

namespace {

// Nice-value step that stands for "below normal" priority.
constexpr int kBelowNormalNiceStep = 1;
constexpr int kBackgroundNice = 10;
constexpr uint64_t kBytesPerKb = 1024;
// Real-time priority an audio thread asks for: above ordinary threads, below the sound server's
// and the kernel's interrupt threads.
constexpr int kAudioRealTimePriority = 10;
// Nice values tried, best first, when real-time scheduling is refused.
constexpr int kAudioNiceSteps[] = {-10, -5, 0};

std::mutex g_sinkMutex;  // guards g_sink
DebugSink g_sink;

std::mutex g_audioPriorityMutex;  // guards g_audioPriorityHooks
AudioPriorityHooks g_audioPriorityHooks;

AudioPriorityGrant RaiseThreadForAudio(ThreadSchedule* previous) {
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  ThreadSchedule was;
  was.threadId = static_cast<uint64_t>(tid);
  sched_param param{};
  was.policy = sched_getscheduler(tid);
  if (was.policy < 0 || sched_getparam(tid, &param) != 0) return {};
  was.priority = param.sched_priority;
  errno = 0;
  was.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (was.nice == -1 && errno != 0) return {};
  *previous = was;
  if (was.policy == SCHED_FIFO || was.policy == SCHED_RR)
    return {AudioPriority::RealTime, was.priority};
  sched_param fifo{};
  fifo.sched_priority = kAudioRealTimePriority;
  if (sched_setscheduler(tid, SCHED_FIFO, &fifo) == 0)
    return {AudioPriority::RealTime, kAudioRealTimePriority};
  for (int nice : kAudioNiceSteps) {
    if (nice >= was.nice) break;  // no better than what the thread has
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0)
      return {AudioPriority::RaisedNice, nice};
  }
  return {};
}

// Works on the thread by its kernel id, so the release may run on another thread.
void RestoreThreadSchedule(const ThreadSchedule& was, const AudioPriorityGrant& granted) {
  const pid_t tid = static_cast<pid_t>(was.threadId);
  if (tid <= 0) return;  // never recorded: id 0 would name the calling thread
  if (granted.kind == AudioPriority::RealTime) {
    sched_param param{};
    param.sched_priority = was.priority;
    sched_setscheduler(tid, was.policy, &param);
  } else if (granted.kind == AudioPriority::RaisedNice) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), was.nice);
  }
}

// A local time set by a test; the flag keeps the real clock's path free of the lock.
std::atomic<bool> g_fixedLocalTimeSet{false};
std::mutex g_fixedLocalTimeMutex;  // guards g_fixedLocalTime
LocalTime g_fixedLocalTime;

}  // namespace

void SetLocalTimeForTesting(const LocalTime* fixed) {
  std::lock_guard<std::mutex> g(g_fixedLocalTimeMutex);
  if (fixed) g_fixedLocalTime = *fixed;
  g_fixedLocalTimeSet.store(fixed != nullptr, std::memory_order_release);
}

LocalTime NowLocal() {
  if (g_fixedLocalTimeSet.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> g(g_fixedLocalTimeMutex);
    return g_fixedLocalTime;
  }
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tmv {};
  const time_t secs = ts.tv_sec;
  localtime_r(&secs, &tmv);
  LocalTime t;
  t.year = static_cast<uint32_t>(tmv.tm_year + 1900);
  t.month = static_cast<uint32_t>(tmv.tm_mon + 1);
  t.day = static_cast<uint32_t>(tmv.tm_mday);
  t.hour = static_cast<uint32_t>(tmv.tm_hour);
  t.minute = static_cast<uint32_t>(tmv.tm_min);
  t.second = static_cast<uint32_t>(tmv.tm_sec);
  t.millisecond = static_cast<uint32_t>(ts.tv_nsec / 1'000'000);
  return t;
}

int64_t UnixTimeNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

uint64_t CurrentThreadId() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

uint32_t HardwareThreads() { return std::thread::hardware_concurrency(); }

namespace {

// The processors of the process's first thread, which no stream holds to one of them; false
// when they cannot be read.
bool ProcessProcessors(cpu_set_t* set) {
  CPU_ZERO(set);
  return sched_getaffinity(getpid(), sizeof *set, set) == 0 && CPU_COUNT(set) > 0;
}

}  // namespace

uint32_t UsableProcessors() {
  cpu_set_t set;
  if (ProcessProcessors(&set)) return static_cast<uint32_t>(CPU_COUNT(&set));
  return HardwareThreads();
}

void RunOnProcessProcessors() {
  cpu_set_t process;
  cpu_set_t own;
  CPU_ZERO(&own);
  if (!ProcessProcessors(&process) || sched_getaffinity(0, sizeof own, &own) != 0) return;
  if (!CPU_EQUAL(&process, &own)) sched_setaffinity(0, sizeof process, &process);
}

bool ParseProcStatus(std::string_view status, ProcessMemory* out) {
  if (!out) return false;
  bool any = false;
  uint64_t data = 0, stack = 0;
  auto field = [&](std::string_view line, std::string_view key, uint64_t* value) {
    if (line.substr(0, key.size()) != key) return false;
    std::string_view rest = line.substr(key.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    uint64_t kb = 0;
    auto r = std::from_chars(rest.data(), rest.data() + rest.size(), kb);
    if (r.ec != std::errc()) return false;
    *value = kb * kBytesPerKb;
    any = true;
    return true;
  };
  ProcessMemory m;
  size_t pos = 0;
  while (pos < status.size()) {
    size_t end = status.find('\n', pos);
    if (end == std::string_view::npos) end = status.size();
    std::string_view line = status.substr(pos, end - pos);
    field(line, "VmRSS:", &m.workingSet) || field(line, "VmData:", &data) ||
        field(line, "VmStk:", &stack) || field(line, "VmSwap:", &m.pagefile);
    pos = end + 1;
  }
  m.privateBytes = data + stack;
  if (any) *out = m;
  return any;
}

namespace {

std::atomic<uint64_t> gFreeHeapReleases{0};
std::mutex gHeapTopMutex;  // guards gHeapTopKeep and the trim threshold while it is lowered
int32_t gHeapTopKeep = 0;  // 0: the allocator's own threshold
// The allocator's own trim threshold at its start.
constexpr int kAllocatorTrimThreshold = 128 * 1024;
// A free of at least 64 KiB makes the allocator look at its heap's top; below 128 KiB the block
// comes from the heap (with a fixed threshold larger blocks are mapped apart).
constexpr size_t kTopTrimBlockBytes = 96 * 1024;
// Through a pointer the compiler cannot see through: a block taken and freed at once is
// otherwise left out.
void* (*volatile gTakeBlock)(size_t) = std::malloc;

}  // namespace

void KeepFreedHeapTop(int32_t bytes) {
  std::lock_guard<std::mutex> lock(gHeapTopMutex);
  gHeapTopKeep = bytes > 0 ? bytes : 0;
  mallopt(M_TRIM_THRESHOLD, gHeapTopKeep > 0 ? gHeapTopKeep : kAllocatorTrimThreshold);
}

void ReleaseThreadHeapTop() {
  std::lock_guard<std::mutex> lock(gHeapTopMutex);
  if (gHeapTopKeep <= 0) return;  // nothing kept beyond the allocator's own
  // For this one free the threshold is the allocator's own, so the free gives the top of this
  // thread's heap back; the kept size comes back at once (other threads' frees meanwhile may
  // give theirs back too, once).
  mallopt(M_TRIM_THRESHOLD, kAllocatorTrimThreshold);
  if (void* block = gTakeBlock(kTopTrimBlockBytes)) {
    static_cast<volatile char*>(block)[0] = 0;
    std::free(block);
  }
  mallopt(M_TRIM_THRESHOLD, gHeapTopKeep);
}

void ReleaseFreeHeap() {
  malloc_trim(0);
  ReleaseThreadHeapTop();
  gFreeHeapReleases.fetch_add(1, std::memory_order_relaxed);
}

uint64_t FreeHeapReleases() { return gFreeHeapReleases.load(std::memory_order_relaxed); }

void MergeFreedBlocksAsFreed() { mallopt(M_MXFAST, 0); }

void PrefaultWritable(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
  if (data && end > begin)
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

bool QueryProcessMemory(ProcessMemory* out) {
  std::ifstream f("/proc/self/status");
  if (!f) return false;
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return ParseProcStatus(text, out);
}

bool SetCurrentThreadBelowNormal() {
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (current == -1 && errno != 0) return false;
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), current + kBelowNormalNiceStep) == 0;
}

bool SetCurrentThreadBackground() {
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (current == -1 && errno != 0) return false;
  if (current >= kBackgroundNice) return true;
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kBackgroundNice) == 0;
}

std::string AudioPriorityText(const AudioPriorityGrant& grant) {
  switch (grant.kind) {
    case AudioPriority::RealTime:
      return "SCHED_FIFO " + std::to_string(grant.level);
    case AudioPriority::RaisedNice:
      return "nice " + std::to_string(grant.level);
    case AudioPriority::Normal:
      break;
  }
  return "normal";
}

void SetAudioPriorityHooks(AudioPriorityHooks hooks) {
  std::lock_guard<std::mutex> g(g_audioPriorityMutex);
  g_audioPriorityHooks = std::move(hooks);
}

AudioPriorityGrant ScopedAudioPriority::Acquire() {
  Release();
  AudioPriorityHooks hooks;
  {
    std::lock_guard<std::mutex> g(g_audioPriorityMutex);
    hooks = g_audioPriorityHooks;
  }
  previous_ = {};
  grant_ = hooks.raise ? hooks.raise(&previous_) : RaiseThreadForAudio(&previous_);
  held_ = true;
  return grant_;
}

void ScopedAudioPriority::Release() {
  if (!held_) return;
  held_ = false;
  std::function<void(const ThreadSchedule&, const AudioPriorityGrant&)> restore;
  {
    std::lock_guard<std::mutex> g(g_audioPriorityMutex);
    restore = g_audioPriorityHooks.restore;
  }
  if (restore) {
    restore(previous_, grant_);
  } else {
    RestoreThreadSchedule(previous_, grant_);
  }
  grant_ = {};
}

void DebugOutput(std::string_view text) {
  {
    std::lock_guard<std::mutex> g(g_sinkMutex);
    if (g_sink) {
      g_sink(text);
      return;
    }
  }
  static const bool toStderr = std::getenv("ZELVO_DEBUG_OUTPUT") != nullptr;
  if (toStderr) fwrite(text.data(), 1, text.size(), stderr);
}

void SetDebugOutputSink(DebugSink sink) {
  std::lock_guard<std::mutex> g(g_sinkMutex);
  g_sink = std::move(sink);
}

std::u16string ExecutablePath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  return PathFromBytes(std::string_view(buf, static_cast<size_t>(n)));
}

std::u16string ExecutableFolder() {
  std::u16string p = ExecutablePath();
  const size_t slash = p.rfind(u'/');
  if (slash == std::u16string::npos) return {};
  if (slash == 0) return u"/";
  return p.substr(0, slash);
}

std::string UserLocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string v = GetEnv(name);
    if (v.empty()) continue;
    const size_t cut = v.find_first_of(".@");
    if (cut != std::string::npos) v.resize(cut);
    if (v == "C" || v == "POSIX") return {};
    return v;
  }
  return {};
}

std::string GetEnv(const char* name) {
  const char* v = name ? std::getenv(name) : nullptr;
  return v ? std::string(v) : std::string();
}

}  // namespace zsys
